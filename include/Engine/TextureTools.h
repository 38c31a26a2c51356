#pragma once
// CPU reading and writing of texels of lockable textures and surfaces,
// converting between these formats and float colours:
//   R8G8B8, A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4,
//   A8R3G3B2, X4R4G4B4, V8U8 (red = U, green = V), L6V5U5 (red = U,
//   green = V, blue = L).
// X bits are read and written as alpha. Writing v into an n-bit channel
// stores trunc(v × (2^n - 1)), of which the low n bits remain (no clamping:
// values outside 0..1 wrap); reading gives field / (2^n - 1). A channel the
// format lacks reads 0 and is ignored on writing. A format outside the list
// is left alone.

#include <d3d9.h>
#include <d3dx9math.h>

#include <functional>
#include <vector>

namespace TextureTools
{
// [x][y]: the colour of column x, row y.
using ColumnArray = std::vector<std::vector<D3DXVECTOR3>>;
// (mip level, x, y) -> colour.
using FillFunction = std::function<D3DXVECTOR3(unsigned level, unsigned x, unsigned y)>;

// Every texel of every level from the function; alpha is the mean of the
// colour's channels. A level that cannot be locked is skipped.
void FillTexture(IDirect3DTexture9* texture, const FillFunction& fill);
// Every level from the same array (a smaller level takes its top-left
// part); texels outside the array are left unchanged.
void WriteTexture(IDirect3DTexture9* texture, const ColumnArray& colors);
// As WriteTexture for one surface; the lock's error when it fails.
HRESULT WriteSurface(IDirect3DSurface9* surface, const ColumnArray& colors);
// One colour, its own alpha, into every texel.
HRESULT FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& color);

// One texel of a row of texels; ReadTexel leaves the colour unchanged for a
// format outside the list. WriteTexel writes red, green and blue only.
void ReadTexel(const void* row, D3DFORMAT format, unsigned x, D3DXCOLOR* color);
void WriteTexel(void* row, D3DFORMAT format, unsigned x, const D3DXCOLOR& color);

// Copies the overlapping area texel by texel through float colours (the
// destination keeps its alpha bits); true when both have the same size.
bool CopySurface(IDirect3DSurface9* destination, IDirect3DSurface9* source);
// Copies every level both have; true when the level counts and all level
// sizes agree and every level was copied. DXT sources are refused.
bool CopyTexture(IDirect3DTexture9* destination, IDirect3DTexture9* source);

// Alpha = mean of the stored colour channels, for formats with alpha bits.
void AlphaFromColor(IDirect3DSurface9* surface);
void AlphaFromColor(IDirect3DTexture9* texture);
}
