/*
 * Writes the device's current state into a directory for inspection: text files for render states,
 * texture stages, matrices, material and shaders, and bitmaps of the bound textures.
 * DumpRenderInformation runs the sections one after another, and each opens its own file, so one
 * that can't be opened costs only its own section. The transforms come from the render state
 * manager and the rest is read from the device. Interfaces obtained from the device carry a
 * reference, which is released once they have been written.
 */
#include "Engine/DeviceStateDump.h"

#include "Engine/FormatString.h"
#include "Engine/RenderStateManager.h"

#include <windows.h>

#include <cstdio>

namespace
{
// The 69 render states of the dump, in its order.
const D3DRENDERSTATETYPE kDumpedRenderStates[] = {
    D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE,
    D3DRS_LASTPIXEL, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE, D3DRS_ZFUNC, D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE, D3DRS_SPECULARENABLE,
    D3DRS_FOGCOLOR, D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_DEPTHBIAS,
    D3DRS_RANGEFOGENABLE, D3DRS_STENCILENABLE, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR,
    D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2, D3DRS_WRAP3, D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7,
    D3DRS_CLIPPING, D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_FOGVERTEXMODE, D3DRS_COLORVERTEX, D3DRS_LOCALVIEWER,
    D3DRS_NORMALIZENORMALS, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE,
    D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN, D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE, D3DRS_POINTSCALE_A,
    D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C, D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK,
    D3DRS_PATCHEDGESTYLE, D3DRS_DEBUGMONITORTOKEN, D3DRS_POINTSIZE_MAX, D3DRS_INDEXEDVERTEXBLENDENABLE,
    D3DRS_COLORWRITEENABLE, D3DRS_TWEENFACTOR, D3DRS_BLENDOP,
};
// Adding or dropping a state without changing this number stops the build.
static_assert(sizeof(kDumpedRenderStates) / sizeof(kDumpedRenderStates[0]) == 69);

// Each stage's block in the dump lists its states in this order.
const D3DTEXTURESTAGESTATETYPE kDumpedStageStates[] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
    D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11, D3DTSS_TEXCOORDINDEX,
    D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTSS_COLORARG0,
    D3DTSS_ALPHAARG0, D3DTSS_RESULTARG,
};

// Indexed by D3DCUBEMAP_FACES, whose values run from 0 for positive X to 5 for negative Z, so the
// order is fixed.
const char* const kCubeFaceNames[] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};

// A text file of the dump, closed when it goes; null when it cannot be
// opened (the dump then goes on without it).
struct CDumpFile
{
    // Mode "wt" replaces a file left by an earlier dump.
    explicit CDumpFile(const std::string& path) : m_pFile(fopen(path.c_str(), "wt")) {}
    ~CDumpFile()
    {
        if (m_pFile)
            fclose(m_pFile);
    }
    // A copy would hold the same FILE and close it a second time.
    CDumpFile(const CDumpFile&) = delete;
    CDumpFile& operator=(const CDumpFile&) = delete;
    FILE* m_pFile;
};

// One text line per matrix row. Direct3D multiplies row vectors from the left, so a translation
// shows up in the fourth line.
void WriteMatrix(FILE* f, const D3DMATRIX& m)
{
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
            fprintf(f, "%f ", m.m[row][column]);
        fprintf(f, "\n");
    }
}

void WriteColor(FILE* f, const char* name, const D3DCOLORVALUE& c)
{
    fprintf(f, "%s: R:%f G:%f B:%f A:%f\n", name, c.r, c.g, c.b, c.a);
}

// Saves every mip level of a 2D or cube texture as its own bitmap. Other kinds, such as volume
// textures, write nothing. The texture's reference stays with the caller.
void DumpTexture(const std::string& directory, unsigned stage, IDirect3DBaseTexture9* texture)
{
    D3DRESOURCETYPE type = texture->GetType();
    DWORD levels = texture->GetLevelCount();
    if (type == D3DRTYPE_TEXTURE)
    {
        auto* t = static_cast<IDirect3DTexture9*>(texture);
        for (DWORD level = 0; level < levels; ++level)
        {
            IDirect3DSurface9* surface = nullptr;
            // GetSurfaceLevel adds a reference that must be released below, or the texture would
            // be kept alive. A level that can't be fetched is skipped and the others are still
            // saved. Level 2 of stage 0 becomes Texture_0_2.bmp.
            if (SUCCEEDED(t->GetSurfaceLevel(level, &surface)) && surface)
            {
                DeviceStateText::SaveSurfaceToBitmap(
                    surface, directory + FormatString("\\Texture_%u_%u.bmp", stage, unsigned(level)));
                surface->Release();
            }
        }
    }
    else if (type == D3DRTYPE_CUBETEXTURE)
    {
        auto* t = static_cast<IDirect3DCubeTexture9*>(texture);
        for (DWORD level = 0; level < levels; ++level)
        {
            // Each level has six faces, with the face name placed before the level:
            // Texture_1_NegX_0.bmp is the full-size negative X face of stage 1.
            for (unsigned face = 0; face < 6; ++face)
            {
                IDirect3DSurface9* surface = nullptr;
                if (SUCCEEDED(t->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &surface)) &&
                    surface)
                {
                    DeviceStateText::SaveSurfaceToBitmap(
                        surface, directory + FormatString("\\Texture_%u_%s_%u.bmp", stage, kCubeFaceNames[face],
                                                          unsigned(level)));
                    surface->Release();
                }
            }
        }
    }
}
}

// Without a device nothing is written, not even the directory. The order of the sections doesn't
// matter, as each one only reads state.
void DumpRenderInformation(const std::string& directory)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    if (!device)
        return;
    // The result isn't needed: an existing directory is fine, and if creation fails the text files
    // don't open and their sections are skipped. Only the last part of the path is created, so its
    // parent must exist.
    CreateDirectoryA(directory.c_str(), nullptr);

    {
        // The braces around each section end the CDumpFile's life there, so this file is flushed
        // and closed before the next one opens.
        CDumpFile file(directory + "\\RenderStates.txt");
        if (FILE* f = file.m_pFile)
            for (D3DRENDERSTATETYPE state : kDumpedRenderStates)
                fprintf(f, "%s = %s\n", DeviceStateText::RenderStateName(state).c_str(),
                        DeviceStateText::RenderStateText(device, state).c_str());
    }
    {
        CDumpFile file(directory + "\\TextureStageStates.txt");
        if (FILE* f = file.m_pFile)
        {
            // The fixed-function pipeline has eight texture stages, and all are listed whether or
            // not a texture is bound.
            for (unsigned stage = 0; stage < 8; ++stage)
            {
                fprintf(f, "Stage: %u\n", stage);
                for (D3DTEXTURESTAGESTATETYPE type : kDumpedStageStates)
                    fprintf(f, "\t%s = %s\n", DeviceStateText::TextureStageStateName(type).c_str(),
                            DeviceStateText::TextureStageStateText(device, stage, type).c_str());
            }
        }
    }
    {
        CDumpFile file(directory + "\\Matrices.txt");
        if (FILE* f = file.m_pFile)
        {
            fprintf(f, "World:\n");
            // The returned pointer is dereferenced at once, so the manager must supply a matrix
            // for each transform asked for here.
            WriteMatrix(f, *manager->GetTransform(D3DTS_WORLD));
            fprintf(f, "View:\n");
            WriteMatrix(f, *manager->GetTransform(D3DTS_VIEW));
            fprintf(f, "Projections:\n");
            WriteMatrix(f, *manager->GetTransform(D3DTS_PROJECTION));
            for (int i = 0; i < 8; ++i)
            {
                fprintf(f, "Texture%02i:\n", i);
                // The texture transforms have consecutive values, so D3DTS_TEXTURE0 + 3 is stage
                // 3, printed under the heading Texture03.
                WriteMatrix(f, *manager->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i)));
            }
        }
    }
    for (unsigned stage = 0; stage < 8; ++stage)
    {
        IDirect3DBaseTexture9* texture = nullptr;
        // The first stage without a texture ends the loop: with textures on stages 0, 1 and 3,
        // only 0 and 1 are saved.
        if (FAILED(device->GetTexture(stage, &texture)) || !texture)
            break;
        DumpTexture(directory, stage, texture);
        // GetTexture added a reference, and DumpTexture leaves releasing it to this loop.
        texture->Release();
    }
    {
        CDumpFile file(directory + "\\Material.txt");
        if (FILE* f = file.m_pFile)
        {
            // Zeroed first, so that a failed GetMaterial prints zeros instead of stack contents.
            D3DMATERIAL9 material = {};
            device->GetMaterial(&material);
            WriteColor(f, "Ambient", material.Ambient);
            WriteColor(f, "Diffuse", material.Diffuse);
            WriteColor(f, "Emissive", material.Emissive);
            WriteColor(f, "Specular", material.Specular);
            fprintf(f, "Power: %f\n", material.Power);
        }
    }
    {
        CDumpFile file(directory + "\\Shaders.txt");
        if (FILE* f = file.m_pFile)
        {
            // Both start as null so that a failed query prints a null pointer and skips the
            // Release below. Null is also the normal answer when the fixed-function pipeline is in
            // use.
            IDirect3DVertexShader9* vertexShader = nullptr;
            IDirect3DPixelShader9* pixelShader = nullptr;
            device->GetVertexShader(&vertexShader);
            device->GetPixelShader(&pixelShader);
            // Only the interface pointers are written, which is enough to see whether a shader is
            // bound or whether two dumps of one run used the same one.
            fprintf(f, "VertexShader: 0x%p\n", static_cast<void*>(vertexShader));
            fprintf(f, "PixelShader: 0x%p\n", static_cast<void*>(pixelShader));
            if (vertexShader)
                vertexShader->Release();
            if (pixelShader)
                pixelShader->Release();
        }
    }
}
