#pragma once
// Texture maps: what a material holds in each of its map slots. A map is an
// ordered list of textures (one, or the frames of a texture animation), the
// texture-coordinate channel and address modes that go with them, and an
// optional animated texture matrix. The textures belong to the scene's
// texture cache; a map only points at them.

#include "Engine/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Map ids: the index of a material's map slot, the map kind number and the
// second half of the scene's texture-cache key.
enum MaterialMapId : int
{
    kMapDiffuse = 0,
    kMapDiffuse2 = 1,
    kMapDiffuse3 = 2,
    kMapBump = 3,
    kMapEnvironment = 4,
    kMapAlpha = 5,
    kMapLight = 6,
    kMapDiffuseAlpha = 7,
    kMapEnvAlpha = 8,
    kMapProjection = 9,
    kMapSpecular = 10,
    kMapSlotCount = 11,  // also what MapIdFromName gives for an unknown name
};

class Camera;
class Scene;
namespace ScenePack
{
class TextureMap;
class TextureImage;
}

// The scene loader's texture table: the pack's images by their name.
using TextureImageTable = std::map<std::string, const ScenePack::TextureImage*>;

// The image bytes a map kind creates its texture from.
struct TextureData
{
    const void* pData = nullptr;
    UINT uLength = 0;
};

// What a map kind is asked to create besides the bytes.
struct TextureLoadRequest
{
    UINT uWidth = 0;   // after the size hook; 0 takes the file's width
    UINT uHeight = 0;  // the same for the height
    std::string strName;
    int iCount = 1;    // number of texture names of the record
    int iIndex = 0;    // position of this name in the record
    int iMipSkip = 0;  // top mip levels to drop from a compressed DDS file
};

// Texture-matrix animation: speeds and the fixed centre and scale.
struct TransformKey
{
    float fAngularSpeed = 0.0f;  // radians per second
    float fCenterU = 0.0f;
    float fCenterV = 0.0f;
    float fSpeedU = 0.0f;        // texture units per second
    float fSpeedV = 0.0f;
    float fScaleU = 1.0f;
    float fScaleV = 1.0f;

    // Speeds times factor; centre and scales stay.
    TransformKey operator*(float factor) const;
};

// Stored and copied with a map; the map's own matrix does not read it.
struct SecondaryTransformParams
{
    SecondaryTransformParams();  // 0,0,0,0, three and three draws in [0, 1000], 0
    float m_fValues[11];
};

class Map
{
public:
    // The application's hook that may shrink every texture before it loads.
    class CTextureSizeModifier
    {
    public:
        virtual ~CTextureSizeModifier() = default;
        virtual void ModifyTextureSize(const std::string& textureName, UINT* width,
                                       UINT* height) = 0;
    };

    // Where a fill finds and keeps textures: the scene's cache keyed by
    // (key name, map id), and the device to create them on. The scene hands
    // an adapter of its own cache to the materials it loads.
    class CTextureCache
    {
    public:
        virtual ~CTextureCache() = default;
        virtual IDirect3DTexture9* FindCachedTexture(const std::string& name, int mapId) = 0;
        // The cache takes the creation reference.
        virtual void AddCachedTexture(const std::string& name, int mapId,
                                      IDirect3DTexture9* texture) = 0;
        virtual IDirect3DDevice9* GetDevice() = 0;
    };

    Map();
    Map(const Map& other);
    Map& operator=(const Map& other);

    // ---- virtual operations, in slot order ----
    // Animated texture matrix; both arguments are ignored (callers pass 0, 0).
    virtual void UpdateTransform(int a, int b);
    // Creates one texture of this kind from image bytes, or null.
    virtual IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data,
                                    const TextureLoadRequest& request) = 0;
    virtual int GetMapId() const = 0;
    virtual int GetFrameIndex() const;
    virtual void SetFrameRate(float rate);
    virtual void SetFrameDelay(float seconds);
    virtual void StartTransformAnimation(const TransformKey& key, float startTime);
    virtual TransformKey GetTransformKey() const;
    virtual void SetSecondaryTransform(const SecondaryTransformParams& params);
    virtual void AddTexture(IDirect3DTexture9* texture);
    virtual DWORD GetTexCoordIndex() const;
    virtual ~Map();
    virtual DWORD GetTransformFlags() const;
    virtual IDirect3DBaseTexture9* GetCurrentTexture() const;

    // ---- frame animation ----
    // Keeps the visible frame while the rate changes.
    void ChangeFrameRate(float rate);
    // -1 animates again.
    void SetFixedFrameIndex(int index);
    float GetFrameRate() const { return m_fFrameRate; }

    // ---- textures and sampler state ----
    void SetAddressModes(DWORD addressU, DWORD addressV);
    DWORD GetAddressU() const { return m_dwAddressU; }
    DWORD GetAddressV() const { return m_dwAddressV; }
    void ClearTextures();
    void ResetTexCoordIndex();
    IDirect3DTexture9* GetFirstTexture() const;
    const std::vector<IDirect3DTexture9*>& GetTextures() const { return m_Textures; }
    size_t GetTextureCount() const { return m_Textures.size(); }
    uint16_t GetRecordFlags() const { return m_uRecordFlags; }
    bool IsFreshlyLoaded() const { return m_bFreshlyLoaded; }

    // ---- texture matrix ----
    const D3DXMATRIX& GetTransform() const { return m_Transform; }
    void SetTransformOffset(float u, float v);
    void SetTransformScale(float u, float v);
    bool IsTransformAnimated() const { return m_bTransformAnimated; }
    bool HasSecondaryTransform() const { return m_bSecondaryTransform; }
    const SecondaryTransformParams& GetSecondaryTransform() const { return m_SecondaryParams; }

    // True on every call while the map is frame-animated and has textures;
    // otherwise the changed flag, which it clears.
    bool TakeChanged();
    std::string GetName() const { return m_strName; }

    // ---- filling from a scene-pack record ----
    void FillFromRecord(const ScenePack::TextureMap& record, const TextureImageTable& images,
                        CTextureCache& cache, const std::string& keyPrefix);
    // The diffuse-alpha slot: filled with the diffuse map's key name as
    // prefix and combined with it when freshly loaded.
    void FillCombined(const ScenePack::TextureMap& record, const TextureImageTable& images,
                      CTextureCache& cache, const Map* diffuseMap);
    // Copies the diffuse map's colour into this map's textures, keeping
    // their alpha; only when both hold the same non-zero number of textures.
    void CombineWithDiffuse(const Map& diffuseMap);

    // ---- process-wide settings ----
    // Null removes the hook.
    static void SetTextureSizeModifier(CTextureSizeModifier* modifier);
    static CTextureSizeModifier* GetTextureSizeModifier();
    // D3DX filter of every texture load; returns the previous one.
    static DWORD SetTextureFilter(DWORD filter);
    static DWORD GetTextureFilter();
    // Mip levels of the loads of each kind (0 = a full chain; initially 1).
    static void SetMipLevels(UINT diffuse, UINT diffuseAlpha, UINT alpha, UINT lightMap);
    static void SetAllMipLevels(UINT levels);
    static UINT GetDiffuseMipLevels();
    static UINT GetDiffuseAlphaMipLevels();
    static UINT GetAlphaMipLevels();
    static UINT GetLightMapMipLevels();

protected:
    // Base matrix calculation shared by the kinds that extend it.
    void ComputeBaseTransform();
    void MarkChanged() { m_bChanged = true; }
    void SetTransformMatrix(const D3DXMATRIX& m)
    {
        m_Transform = m;
        m_bChanged = true;
    }

    std::string m_strName;
    uint16_t m_uTexCoordChannel = 0;
    std::vector<IDirect3DTexture9*> m_Textures;
    mutable CLocalTimer m_FrameClock;
    float m_fFrameRate = 0.0f;
    uint16_t m_uRecordFlags = 0;
    DWORD m_dwAddressU = D3DTADDRESS_WRAP;
    DWORD m_dwAddressV = D3DTADDRESS_WRAP;
    mutable CLocalTimer m_TransformClock;
    bool m_bTransformAnimated = false;
    bool m_bSecondaryTransform = false;
    TransformKey m_TransformKey;
    SecondaryTransformParams m_SecondaryParams;
    float m_fCurrent[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    float m_fOffsetU = 0.0f;
    float m_fOffsetV = 0.0f;
    float m_fScaleFactorU = 1.0f;
    float m_fScaleFactorV = 1.0f;
    D3DXMATRIX m_Transform;
    bool m_bFreshlyLoaded = false;
    bool m_bChanged = false;
    float m_fFrameOffset = 0.0f;
    int32_t m_iFixedFrameIndex = -1;
};

class DiffuseMap : public Map
{
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data,
                            const TextureLoadRequest& request) override;
    int GetMapId() const override { return kMapDiffuse; }
    virtual void SetByteOption(uint8_t option);
    virtual uint8_t GetByteOption() const;

protected:
    uint8_t m_uByteOption = 255;
};

class DiffuseAlphaMap : public DiffuseMap
{
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data,
                            const TextureLoadRequest& request) override;
    int GetMapId() const override { return kMapDiffuseAlpha; }
};

class LightMap : public Map
{
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data,
                            const TextureLoadRequest& request) override;
    int GetMapId() const override { return kMapLight; }
};

class AlphaMap : public Map
{
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data,
                            const TextureLoadRequest& request) override;
    int GetMapId() const override { return m_iMapId; }

protected:
    int32_t m_iMapId = kMapAlpha;
};

class EnvironmentMap : public Map
{
public:
    EnvironmentMap() = default;
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);

    void UpdateTransform(int a, int b) override;
    // ".dds": a cube from the file; otherwise one face image per call.
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data,
                            const TextureLoadRequest& request) override;
    int GetMapId() const override { return kMapEnvironment; }
    DWORD GetTexCoordIndex() const override;
    ~EnvironmentMap() override;
    DWORD GetTransformFlags() const override;
    IDirect3DBaseTexture9* GetCurrentTexture() const override;

    // Takes the cube with a reference of its own; the cube is complete.
    void SetCubeTexture(IDirect3DCubeTexture9* cube);
    IDirect3DCubeTexture9* GetCubeTexture() const { return m_pCube; }
    bool IsCubeComplete() const { return m_bCubeComplete; }

    // The scene's current camera, published every frame (null: none).
    static void SetCamera(Camera* camera);
    static Camera* GetCamera();
    // The texture matrix of a cube for a camera view: the inverse view
    // without translation, turned from the Z-up scene into cube space.
    static D3DXMATRIX CubeMatrixForView(const D3DXMATRIX& view);
    // The fixed matrix that maps camera-space normals to sphere-map texels.
    static const D3DXMATRIX& SphereMapMatrix();

protected:
    IDirect3DCubeTexture9* m_pCube = nullptr;
    bool m_bCubeComplete = false;
};

class ProjectionMap : public DiffuseMap
{
public:
    void UpdateTransform(int a, int b) override;
    int GetMapId() const override { return kMapProjection; }

    void SetProjectorSize(float width, float height);
    float GetProjectorWidth() const { return m_fProjectorWidth; }
    float GetProjectorHeight() const { return m_fProjectorHeight; }

    // The scene's current camera, published every frame (null: none).
    static void SetCamera(Camera* camera);
    static Camera* GetCamera();
    // The camera the texture is projected from; nothing sets it by default.
    static void SetProjectorCamera(Camera* camera);
    static Camera* GetProjectorCamera();
    // inverse(view) x projector view x bias, the bias taking the base
    // matrix's translation.
    D3DXMATRIX ProjectionMatrixFor(const D3DXMATRIX& view, const D3DXMATRIX& projectorView) const;

protected:
    float m_fProjectorWidth = 1024.0f;
    float m_fProjectorHeight = 768.0f;
};

// Environment cubes shared by key name across all environment maps. The
// cache keeps one reference to each cube.
namespace EnvironmentCubeCache
{
// The cube under the name, or null; no reference is added.
IDirect3DCubeTexture9* Find(const std::string& name);
// Stores the cube, taking over one reference the caller hands in; a cube
// already stored under the name is released.
void Insert(const std::string& name, IDirect3DCubeTexture9* cube);
// Releases every cube (before the device goes at shutdown).
void Clear();
size_t GetCount();
}
