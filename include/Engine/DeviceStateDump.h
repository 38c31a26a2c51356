#pragma once
// A debugging aid: writes a readable picture of the current Direct3D 9
// device state into a directory, and the vocabulary that names states and
// their values.

#include <d3d9.h>

#include <string>

// Creates the directory (an existing one is written into) and writes
// "RenderStates.txt", "TextureStageStates.txt", "Matrices.txt" (the
// render-state manager's cached transforms), "Material.txt", "Shaders.txt"
// and the textures bound to stage 0 onwards, up to the first empty stage,
// as bitmaps "Texture_<stage>_<level>.bmp" (cube faces
// "Texture_<stage>_<face>_<level>.bmp"). Reads the render-state manager's
// device and changes nothing on it; a file that cannot be opened is
// skipped. Nothing happens without a device.
void DumpRenderInformation(const std::string& directory);

namespace DeviceStateText
{
// "ZEnable" and so on; "Undefined: %u" for a state not in the list.
std::string RenderStateName(D3DRENDERSTATETYPE state);
// The value as the state's kind reads it ("True", "0x%08x", "%f", a name);
// empty for a value its table lacks; "Undefined: %u" (the state's number)
// for a state without a kind.
std::string RenderStateValue(D3DRENDERSTATETYPE state, DWORD value);
std::string TextureStageStateName(D3DTEXTURESTAGESTATETYPE type);
std::string TextureStageValue(D3DTEXTURESTAGESTATETYPE type, DWORD value);
std::string SamplerStateName(D3DSAMPLERSTATETYPE type);
std::string SamplerValue(D3DSAMPLERSTATETYPE type, DWORD value);
// "View", "World1", "Texture3"...; "Undefined" for others.
std::string TransformName(D3DTRANSFORMSTATETYPE type);
// 16 values in memory order, "%f" each, ", " between the values of a row,
// "\n" after every fourth.
std::string MatrixText(const D3DMATRIX& matrix);

// One state read from a device.
std::string RenderStateText(IDirect3DDevice9* device, D3DRENDERSTATETYPE state);
std::string TextureStageStateText(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type);
DWORD TextureStageStateValue(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type);
float TextureStageStateFloat(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type);
// Saves a surface as a BMP file.
HRESULT SaveSurfaceToBitmap(IDirect3DSurface9* surface, const std::string& path);
}
