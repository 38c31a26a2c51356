#pragma once
// The moving light pattern the rippling water throws on the objects under
// it. Once per frame the application draws the water grid into an
// off-screen target with the vertex shader "Caustic.vsh", which bends every
// water vertex along a refracted ray down to a floor plane and projects the
// hit point into the target. The triangles carry a small texture whose mip
// levels grow brighter level by level and are added up: where refracted
// rays converge the triangles shrink, the sampler picks brighter levels and
// light gathers. When receiving objects are drawn, SetupProjection projects
// the target onto them from a fixed projection camera and blends it over
// their colour.
//
// The application's caustic pass:
//   states->PushStates(); caustic.BeginRender(); clear to Caustic.BrightBase;
//   caustic.SetShaderConstants(); caustic.SetPassStates(bias); water->DrawGeometry();
//   caustic.EndRender(); states->PopStates();
// Main thread only.

#include "Engine/RenderToTexture.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>
#include <vector>

class Camera;
class Material;
class TuningControl;

// rand() / 32767 x (max - min) + min.
float RandomFloat(float min, float max);

class CausticRenderer
{
public:
    // The resource name of the assembled vertex shader and the file tried first.
    static constexpr const char* kShaderName = "Caustic.vsh";
    static constexpr UINT kCausticTextureSize = 256;

    CausticRenderer();
    ~CausticRenderer();
    CausticRenderer(const CausticRenderer&) = delete;
    CausticRenderer& operator=(const CausticRenderer&) = delete;

    // The render target (no depth buffer, the back buffer's colour format,
    // width x height), the shader and the caustic texture; ready on success.
    bool Init(float brightStart, int width, int height, float brightStep);
    // "Caustic.vsh" from the current folder, else the program's resource.
    bool LoadShader();
    // (Re)creates the 256 x 256 caustic texture with its full mip chain;
    // level i is the grey brightStart + i x brightStep.
    HRESULT CreateTexture(float brightStart, float brightStep);
    // Reads BrightStep, BrightStart, ProjectionHeight, ProjectionWidth,
    // NormalScale, Refraction and BottomHeight under the prefix ("Caustic.")
    // and rebuilds the caustic texture.
    void BindTuning(TuningControl& tuning, const std::string& prefix);

    void SetPosition(float x, float y, float z) { m_vPosition = D3DXVECTOR3(x, y, z); }
    void SetProjectionCamera(Camera* camera) { m_pProjectionCamera = camera; }
    void SetProjectionSize(float width, float height);
    void SetNormalScale(float value) { m_fNormalScale = value; }
    void SetRefraction(float value) { m_fRefraction = value; }
    void SetBottomHeight(float value) { m_fBottomHeight = value; }

    bool IsReady() const { return m_bReady; }
    IDirect3DTexture9* GetCausticTexture() const { return m_pCausticTexture; }
    D3DXMATRIX GetCausticView() const { return m_matCausticView; }
    D3DXMATRIX GetProjection() const { return m_matProjection; }
    D3DXMATRIX GetTranslation() const { return m_matTranslation; }
    // The target's texture, made first when missing.
    IDirect3DTexture9* GetRenderTexture();
    // The target itself (the application's pass begins and ends it).
    CRenderToTexture& GetRenderTarget() { return m_RenderTarget; }

    Camera* GetProjectionCamera() const { return m_pProjectionCamera; }
    const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
    float GetProjectionWidth() const { return m_fProjectionWidth; }
    float GetProjectionHeight() const { return m_fProjectionHeight; }
    float GetNormalScale() const { return m_fNormalScale; }
    float GetRefraction() const { return m_fRefraction; }
    float GetBottomHeight() const { return m_fBottomHeight; }

    // E_FAIL when not ready; else the target's BeginRender and, on success,
    // SetShaderConstants.
    HRESULT BeginRender();
    HRESULT EndRender();
    // The shader, its declaration, constants c0-c15 and the caustic texture
    // on stage 0 (UpdateMatrices first).
    void SetShaderConstants();
    // The translation, the projection and the projection camera's view of
    // this frame, as the pass and the projection use them.
    void UpdateMatrices();
    // The pixels of the target that texture coordinates of the projection
    // reach from points inside the given world boxes (eight corners each),
    // widened by two pixels for filtering and rounding; the matrices are
    // this frame's (UpdateMatrices). False when that is the whole target.
    bool FindReadRect(const std::vector<D3DXVECTOR3>& corners, RECT* rect);
    // The pass's stage and blend states: the caustic texture summed onto
    // the target at the given mip bias, no culling, no pixel shader.
    void SetPassStates(float mipLodBias);
    // Texture stages and render states that project the caustic target onto
    // the next draw, seen from viewCamera, cut out by the material's alpha
    // texture when it has one. Nothing when not ready.
    void SetupProjection(Camera* viewCamera, Material* material);

private:
    IDirect3DDevice9* m_pDevice = nullptr;
    CRenderToTexture m_RenderTarget;
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    float m_fRefraction = 0.0f;
    float m_fBottomHeight = 0.0f;
    float m_fNormalScale = 1.0f;
    bool m_bReady = false;
    D3DXMATRIX m_matCausticView;
    D3DXMATRIX m_matProjection;
    D3DXMATRIX m_matTranslation;
    float m_fProjectionWidth = 0.0f;
    float m_fProjectionHeight = 0.0f;
    UINT m_uTextureWidth = 0;
    UINT m_uTextureHeight = 0;
    IDirect3DTexture9* m_pCausticTexture = nullptr;
    D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    Camera* m_pProjectionCamera = nullptr;
};
