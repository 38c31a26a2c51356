// Filling a texture map from a scene-pack record: the key names, address
// modes and channel, the size hook, the shared texture cache, the image
// bytes from the pack or the storage layer, and combining a diffuse-alpha
// map with its diffuse map.

#include "Engine/Map.h"

#include "Engine/Log.h"
#include "Engine/Storage.h"
#include "Engine/TextureLoading.h"
#include "Engine/TextureTools.h"

#include "Scene.pb.h"

namespace
{
// A plain cast would turn -1 into 4294967295, so negative sizes become 0.
UINT NonNegative(int32_t value)
{
    return value > 0 ? static_cast<UINT>(value) : 0;
}

// The image bytes of one texture name: the pack's image of that name, else
// a file of the storage layer, which is handed back when done.
class CImageBytes
{
public:
    CImageBytes(const std::string& name, const TextureImageTable& images)
    {
        auto it = images.find(name);
        // A name listed with a null image falls through to storage, but an image with empty data
        // does not: its length is 0 and the caller skips the load.
        if (it != images.end() && it->second)
        {
            // Points into the pack's own string without copying, so the image table has to outlive
            // this object.
            const std::string& bytes = it->second->data();
            m_Data.pData = bytes.data();
            m_Data.uLength = static_cast<UINT>(bytes.size());
            return;
        }
        m_pStorage = Storage::CMainStorage::Instance();
        m_pFile = m_pStorage->Open(name.c_str());
        if (!m_pFile)
        {
            LogPrintf("FAILED to find and load texture: %s\n", name.c_str());
            return;
        }
        int size = m_pFile->GetSize();
        if (size > 0)
        {
            m_pFile->Seek(0);
            m_Data.pData = m_pFile->GetData(size);
            m_Data.uLength = m_Data.pData ? static_cast<UINT>(size) : 0;
        }
    }
    // Ends the life of storage bytes: the data is freed before its file is closed. Bytes from the
    // pack have no file and are left alone.
    ~CImageBytes()
    {
        if (!m_pFile)
            return;
        if (m_Data.pData)
            m_pFile->FreeData();
        m_pStorage->Close(m_pFile);
    }
    // A copy would free the same data and close the same file twice.
    CImageBytes(const CImageBytes&) = delete;
    CImageBytes& operator=(const CImageBytes&) = delete;

    const TextureData& Get() const { return m_Data; }

private:
    TextureData m_Data;
    Storage::CMainStorage* m_pStorage = nullptr;
    Storage::IStorageFile* m_pFile = nullptr;
};
}

// Each name is looked up in the texture cache under its prefixed key and loaded only on a miss,
// then appended to the map. Textures already in the map are not removed first.
void Map::FillFromRecord(const ScenePack::TextureMap& record, const TextureImageTable& images,
                         CTextureCache& cache, const std::string& keyPrefix)
{
    m_bChanged = true;
    int names = record.texture_size();
    // This equals the key of the first name in the loop. EnvironmentMap::Load publishes its cube
    // under m_strName and the loop searches by key, so the two must stay identical.
    m_strName = names > 0 ? keyPrefix + record.texture(0) : std::string("Unloaded");

    int id = GetMapId();
    m_uRecordFlags = static_cast<uint16_t>(record.addressmodes());
    // Two bits per direction, plus 1 to reach the D3DTEXTUREADDRESS values 1 to 4. Flags of 0x18
    // give 2 + 1 = 3 (clamp) for U and 1 + 1 = 2 (mirror) for V.
    m_dwAddressU = ((m_uRecordFlags >> 2) & 3) + 1;
    m_dwAddressV = ((m_uRecordFlags >> 4) & 3) + 1;
    m_uTexCoordChannel = static_cast<uint16_t>(record.texcoordchannel());
    if (names == 0)
        return;

    UINT recordWidth = NonNegative(record.width());
    UINT recordHeight = NonNegative(record.height());
    for (int i = 0; i < names; ++i)
    {
        const std::string& name = record.texture(i);
        std::string key = keyPrefix + name;
        UINT width = recordWidth;
        UINT height = recordHeight;
        if (CTextureSizeModifier* modifier = GetTextureSizeModifier())
            modifier->ModifyTextureSize(name, &width, &height);

        bool cubeWaiting = id == kMapEnvironment && i == 0 && EnvironmentCubeCache::Find(key);
        IDirect3DTexture9* texture = cache.FindCachedTexture(key, id);
        if (texture)
        {
            m_bFreshlyLoaded = false;
        }
        else if (!cubeWaiting)
        {
            // A cube already made from this file needs no second load.
            TextureLoadRequest request;
            request.uWidth = width;
            request.uHeight = height;
            request.strName = name;
            request.iCount = names;
            request.iIndex = i;
            // Compares the record's width with the one the size modifier may have changed, so
            // recordWidth has to stay untouched.
            request.iMipSkip = MipSkipForWidth(recordWidth, width);
            // Must stay alive until Load returns, since its destructor gives the storage bytes
            // back.
            CImageBytes bytes(name, images);
            if (bytes.Get().uLength != 0)
            {
                texture = Load(cache.GetDevice(), bytes.Get(), request);
                if (texture)
                    cache.AddCachedTexture(key, id, texture);
            }
            // Set even when no bytes were found or Load returned null; it says that the cache had
            // no texture, not that one was created.
            m_bFreshlyLoaded = true;
        }
        if (texture)
            AddTexture(texture);

        // A cube found here was either made earlier under this name or just loaded from a DDS
        // file. It covers all faces, so the remaining names are skipped.
        if (id == kMapEnvironment && i == 0)
        {
            auto* environment = dynamic_cast<EnvironmentMap*>(this);
            IDirect3DCubeTexture9* cube = EnvironmentCubeCache::Find(key);
            if (environment && cube)
            {
                environment->SetCubeTexture(cube);
                return;
            }
        }
    }
}

void Map::FillCombined(const ScenePack::TextureMap& record, const TextureImageTable& images,
                       CTextureCache& cache, const Map* diffuseMap)
{
    if (!diffuseMap)
    {
        FillFromRecord(record, images, cache, std::string());
        return;
    }
    // The diffuse name becomes the key prefix, so each pairing has its own cache entry: "a.tga"
    // with "b.tga" is stored as "a.tgab.tga". The same alpha image under another diffuse map is
    // therefore loaded separately.
    FillFromRecord(record, images, cache, diffuseMap->GetName());
    // A texture from the cache is shared with the map that loaded it, so it is not combined a
    // second time.
    if (m_bFreshlyLoaded)
        CombineWithDiffuse(*diffuseMap);
}

void Map::CombineWithDiffuse(const Map& diffuseMap)
{
    size_t count = m_Textures.size();
    // Textures are paired by index, so the lists must be equally long. A failed load leaves one
    // out and ends the combining here.
    if (count == 0 || count != diffuseMap.m_Textures.size())
        return;
    for (size_t i = 0; i < count; ++i)
    {
        IDirect3DTexture9* mine = m_Textures[i];
        IDirect3DTexture9* diffuse = diffuseMap.m_Textures[i];
        // A successful copy needs nothing more. The rest of the loop only logs how the two
        // textures differ, and the next pair is still tried.
        if (!mine || !diffuse || TextureTools::CopyTexture(mine, diffuse))
            continue;
        LogPrintf("Can't combine two textures: '%s' and '%s'. ", m_strName.c_str(),
                  diffuseMap.m_strName.c_str());
        DWORD myLevels = mine->GetLevelCount();
        DWORD diffuseLevels = diffuse->GetLevelCount();
        if (myLevels != diffuseLevels)
            LogPrintf("There are have different mipmap levels: %u and %u. ",
                      static_cast<unsigned>(myLevels), static_cast<unsigned>(diffuseLevels));
        D3DSURFACE_DESC a = {}, b = {};
        mine->GetLevelDesc(0, &a);
        diffuse->GetLevelDesc(0, &b);
        if (a.Width != b.Width || a.Height != b.Height)
            LogPrintf("There are have different sizes: (%u, %u) and (%u, %u).", a.Width, a.Height,
                      b.Width, b.Height);
        LogPrintf("\n");
    }
}
