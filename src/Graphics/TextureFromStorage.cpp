// Textures read through the storage layer.

#include "Engine/DXUtil.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Storage.h"

#include <d3dx9.h>

#include <vector>

namespace
{
// The whole named file; false when no storage has it or it cannot be read
// whole.
bool ReadStorageFile(const char* name, std::vector<char>* data)
{
    if (!name)
        return false;
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(name);
    if (!file)
        return false;
    // An empty file counts as a failure, so on success the buffer holds at least one byte.
    const int size = file->GetSize();
    bool ok = size > 0;
    if (ok)
    {
        data->resize(static_cast<size_t>(size));
        // A short read is a failure too, which keeps the decoders from seeing a half-filled
        // buffer.
        ok = file->Read(data->data(), size) == size;
    }
    // Reached after a failed read as well, so each file that was opened is closed.
    storage->Close(file);
    return ok;
}
}

namespace DXUtil
{
// D3DX decodes the image from the buffer and keeps no pointer to it, so the vector may go when the
// function returns. The caller gets the texture's reference. Null means the file could not be read
// or decoded.
IDirect3DTexture9* CreateTextureFromStorage(const char* name)
{
    std::vector<char> data;
    if (!ReadStorageFile(name, &data))
        return nullptr;
    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemory(manager->GetDevice(), data.data(), UINT(data.size()), &texture)) ||
        !texture)
        return nullptr;
    // Counted only once creation has succeeded, so failed loads do not change the manager's total.
    manager->AddLoadedTextureBytes(CRenderStateManager::GetTextureMemorySize(texture));
    return texture;
}

// Differs from the plain loader in its fixed result: the image is scaled to 512 by 256 with a
// single mip level, in the managed pool and in the file's own format. The info structure describes
// the source image, so it still gives the size before scaling.
IDirect3DTexture9* CreateTextureFromStorageEx(const char* name, D3DXIMAGE_INFO* info)
{
    std::vector<char> data;
    if (!ReadStorageFile(name, &data))
        return nullptr;
    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(manager->GetDevice(), data.data(), UINT(data.size()), 512, 256, 1,
                                                   0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                   info, nullptr, &texture)) ||
        !texture)
        return nullptr;
    manager->AddLoadedTextureBytes(CRenderStateManager::GetTextureMemorySize(texture));
    return texture;
}

// Follows the same path for a cube map, whose memory is measured by the cube variant of the size
// function.
IDirect3DCubeTexture9* CreateCubeTextureFromStorage(const char* name)
{
    std::vector<char> data;
    if (!ReadStorageFile(name, &data))
        return nullptr;
    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DCubeTexture9* texture = nullptr;
    if (FAILED(D3DXCreateCubeTextureFromFileInMemory(manager->GetDevice(), data.data(), UINT(data.size()), &texture)) ||
        !texture)
        return nullptr;
    manager->AddLoadedTextureBytes(CRenderStateManager::GetCubeTextureMemorySize(texture));
    return texture;
}
}
