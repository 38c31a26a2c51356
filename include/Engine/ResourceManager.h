#pragma once
// Counts the bytes of the textures registered with it by name (render
// targets register theirs). Statistics only: nothing depends on the count.

#include <d3d9.h>

class CResourceManager
{
public:
    // Made on first call, destroyed at process exit.
    static CResourceManager* Instance();

    // Adds the size of a 2D or cube texture; any other resource type adds
    // nothing and logs "CResourceManager: unknown texture type: %u\n". The
    // name is not stored.
    void AddTexture(const char* name, IDirect3DBaseTexture9* texture);
    UINT GetTextureBytes() const { return m_uTextureBytes; }

private:
    CResourceManager() = default;
    friend struct CResourceManagerOwner;

    UINT m_uTextureBytes = 0;
};
