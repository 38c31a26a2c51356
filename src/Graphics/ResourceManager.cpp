/*
 * Keeps one lazily created manager that adds up the bytes of the 2D and cube textures reported to
 * it, using the size rules of the render-state manager.
 */
#include "Engine/ResourceManager.h"

#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/StartupOrder.h"

namespace
{
CResourceManager* g_pResourceManager = nullptr;
}

struct CResourceManagerOwner
{
    ~CResourceManagerOwner()
    {
        // Runs during static destruction. Clearing the pointer lets a later Instance() call build
        // a new object instead of returning the deleted one.
        delete g_pResourceManager;
        g_pResourceManager = nullptr;
    }
};
static CResourceManagerOwner g_ResourceManagerOwner TW_STARTUP(STARTUP_RESOURCE_MANAGER);

CResourceManager* CResourceManager::Instance()
{
    if (!g_pResourceManager)
        g_pResourceManager = new CResourceManager;
    return g_pResourceManager;
}

void CResourceManager::AddTexture(const char*, IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return;
    D3DRESOURCETYPE type = texture->GetType();
    switch (type)
    {
    case D3DRTYPE_TEXTURE:
        m_uTextureBytes += CRenderStateManager::GetTextureMemorySize(static_cast<IDirect3DTexture9*>(texture));
        break;
    case D3DRTYPE_CUBETEXTURE:
        m_uTextureBytes +=
            CRenderStateManager::GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(texture));
        break;
    // Volume textures, for example, end here: they are logged and add no bytes.
    default:
        LogPrintf("CResourceManager: unknown texture type: %u\n", static_cast<unsigned>(type));
        break;
    }
}
