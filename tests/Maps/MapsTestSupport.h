#pragma once
// Shared pieces of the texture-map tests: a texture cache like the scene's,
// image files made in memory, and reading texels back.

#include "Engine/Map.h"

#include "Scene.pb.h"

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The scene's cache keyed by (key name, map id); owns what it holds.
class CTestTextureCache : public Map::CTextureCache
{
public:
    explicit CTestTextureCache(IDirect3DDevice9* device) : m_pDevice(device) {}
    ~CTestTextureCache() override
    {
        for (auto& entry : m_Textures)
            entry.second->Release();
    }
    IDirect3DTexture9* FindCachedTexture(const std::string& name, int mapId) override
    {
        auto it = m_Textures.find({name, mapId});
        return it == m_Textures.end() ? nullptr : it->second;
    }
    void AddCachedTexture(const std::string& name, int mapId, IDirect3DTexture9* texture) override
    {
        m_Textures[{name, mapId}] = texture;
        ++m_iAdded;
    }
    IDirect3DDevice9* GetDevice() override { return m_pDevice; }

    size_t Size() const { return m_Textures.size(); }
    int Added() const { return m_iAdded; }

private:
    IDirect3DDevice9* m_pDevice;
    std::map<std::pair<std::string, int>, IDirect3DTexture9*> m_Textures;
    int m_iAdded = 0;
};

// Images by name, as the scene loader hands them over; owns the records.
class CTestImages
{
public:
    void Add(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        auto* image = new ScenePack::TextureImage;
        image->set_name(name);
        image->set_data(std::string(bytes.begin(), bytes.end()));
        m_Owned.emplace_back(image);
        m_Table[name] = image;
    }
    const TextureImageTable& Table() const { return m_Table; }
    ~CTestImages()
    {
        for (auto* image : m_Owned)
            delete image;
    }

private:
    std::vector<ScenePack::TextureImage*> m_Owned;
    TextureImageTable m_Table;
};

inline ScenePack::TextureMap MakeRecord(const std::string& type,
                                        const std::vector<std::string>& names, int width = 0,
                                        int height = 0, int addressModes = 0, int channel = 0)
{
    ScenePack::TextureMap record;
    record.set_typename_(type);
    record.set_addressmodes(addressModes);
    record.set_texcoordchannel(channel);
    record.set_width(width);
    record.set_height(height);
    for (const std::string& name : names)
        record.add_texture(name);
    return record;
}

// A DXT1 or DXT5 DDS with a mip chain; every byte of level i is i + 1, so
// where a level's data begins can be seen.
std::vector<uint8_t> MakeDxtDds(uint32_t width, uint32_t height, uint32_t mips, bool dxt1);
// A PNG or other D3DX file of one colour with alpha (A8R8G8B8 source).
std::vector<uint8_t> MakeImageFile(IDirect3DDevice9* device, UINT width, UINT height,
                                   D3DCOLOR color, int fileFormat);
// The 32-bit texel (x, y) of a level of an A8R8G8B8/X8R8G8B8 texture, or of
// a 16-bit texture (in the low half).
uint32_t ReadTexel(IDirect3DTexture9* texture, UINT level, UINT x, UINT y);
uint32_t ReadCubeTexel(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT x, UINT y);

// One real device for the whole program, made on first use and attached to
// the render-state manager; null (with the reason printed) when none can be
// made.
IDirect3DDevice9* MapsTestDevice();
