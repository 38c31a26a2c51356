// The water's share of the scene set-up: the water surface with its
// refraction and depth targets and depth effect, and the caustic renderer.
#include "Tickwell.h"

#include "Engine/Camera.h"
#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"

#include <algorithm>

#include "CausticRenderer.h"
#include "WaterSurface.h"

namespace
{
// Drops the fraction toward zero, so 512.9 becomes 512 and -0.5 becomes 0. The value must fit an
// int.
int TruncatedInt(float value)
{
    return static_cast<int>(value);
}
}  // namespace

// Defined here because the delete needs the complete CausticRenderer type, which Tickwell.h only
// declares; with the incomplete type its destructor might not run.
void Tickwell::CausticDeleter::operator()(CausticRenderer* caustics) const
{
    delete caustics;
}

// Returns 0 on success, -1 when the depth effect fails, or the failing HRESULT of a target. The
// surface already exists when a target fails, so m_bWaterTargets is what tells that both were
// made.
int Tickwell::InitWater()
{
    LogPrintf("InitWater started.\n");
    if (InitDepthEffect() < 0)
        return -1;

    // Any non-zero value picks the high-quality branch. The prefix ends with a dot and must be set
    // before the lookups and bindings below, which append their names to it.
    m_strWaterPrefix = *m_Tuning.GetFloat("Water.HighQuality", 1.0f) != 0.0f ? "Water.HighQuality." : "Water.LowQuality.";
    ReleaseWater();
    m_pWaterSurface = new WaterSurface();
    if (Material* water = m_pMainScene->FindMaterial("Water 01"))
    {
        m_pWaterSurface->SetMaterial(water);
        water->Rebuild();
    }
    // Before the first frame no camera has been applied: the grid then
    // follows the director's render camera.
    Camera* anchor = m_pMainScene->GetCurrentCamera();
    if (!anchor)
        anchor = m_pMainScene->FindCamera("MainCamera01");
    m_pWaterSurface->SetAnchorCamera(anchor);
    // The grid is a rectangle laid out from the tuning values; the water
    // shows only inside the well, over the content's own water disc.
    m_pWaterDisc = m_pMainScene->FindGeomObject("Water01");
    // The material must be set by now, since the binding goes through its technique, and the wave
    // sources added here are what the prewarm drops from.
    m_pWaterSurface->BindTuning(m_Tuning, m_strWaterPrefix);
    // With the defaults, 25 seconds in steps of 0.03 make 834 updates, so the water starts already
    // in motion.
    m_pWaterSurface->Prewarm(*m_Tuning.GetFloat(m_strWaterPrefix + "WavesInitTime", 25.0f), 0.03f);

    const int width = TruncatedInt(*m_Tuning.GetFloat(m_strWaterPrefix + "Textures.Refraction.Width", 0.0f));
    const int height = TruncatedInt(*m_Tuning.GetFloat(m_strWaterPrefix + "Textures.Refraction.Height", 0.0f));
    // Negative sizes are raised to 0 before the cast; -1 would otherwise turn into 4294967295 as a
    // UINT.
    HRESULT hr = m_RefractionTarget.Create(m_pd3dDevice, true, static_cast<UINT>(std::max(width, 0)),
                                           static_cast<UINT>(std::max(height, 0)), false, false, D3DFMT_UNKNOWN,
                                           0, D3DFMT_D24S8);
    if (FAILED(hr))
    {
        LogPrintf("Water: Failed to create refraction texture: %s\n", DXErrorName(hr));
        return hr;
    }
    hr = m_DepthTarget.Create(m_pd3dDevice, true, static_cast<UINT>(std::max(width, 0)),
                              static_cast<UINT>(std::max(height, 0)), false, false, D3DFMT_R16F, 0, D3DFMT_UNKNOWN);
    if (FAILED(hr))
    {
        LogPrintf("Water: Failed to create depth texture: %s\n", DXErrorName(hr));
        return hr;
    }
    m_bWaterTargets = true;
    m_pWaterSurface->SetEnvironmentTexture(m_pEnvironmentCube);
    m_pWaterSurface->SetSpecularTexture(m_pSpecularCube);
    if (!m_Tuning.Exists("Water.Enable"))
        m_Tuning.GetFloat("Water.Enable", 1.0f);
    LogPrintf("InitWater end.\n");
    return 0;
}

// Can run again: an existing renderer is kept and initialised anew. The tuning is bound whatever
// Init returns, but the projection camera is set only once the renderer reports ready.
bool Tickwell::InitCaustic()
{
    const float brightStep = *m_Tuning.GetFloat("Caustic.BrightStep", 0.043f);
    const float brightStart = *m_Tuning.GetFloat("Caustic.BrightStart", 0.0115f);
    const float textureHeight = *m_Tuning.GetFloat("Caustic.TextureHeight", 1024.0f);
    const float textureWidth = *m_Tuning.GetFloat("Caustic.TextureWidth", 2048.0f);
    if (!m_pCaustics)
        m_pCaustics.reset(new CausticRenderer());
    const bool result = m_pCaustics->Init(brightStart, static_cast<int>(textureWidth), static_cast<int>(textureHeight),
                                          brightStep);
    BindCausticTuning();
    if (m_pCaustics->IsReady())
        m_pCaustics->SetProjectionCamera(m_pMainScene->FindCamera("Camera_projection01"));
    return result;
}

void Tickwell::BindCausticTuning()
{
    if (m_pCaustics)
        m_pCaustics->BindTuning(m_Tuning, "Caustic.");
}

bool Tickwell::IsCausticReady() const
{
    return m_pCaustics && m_pCaustics->IsReady();
}

void Tickwell::SetupCausticProjection(Material* material)
{
    if (m_pCaustics)
        m_pCaustics->SetupProjection(m_pMainScene->GetCurrentCamera(), material);
}

// The member is cleared before the surface is torn down, so nothing reaches a half-released
// surface through it, and a second call does nothing.
void Tickwell::ReleaseWater()
{
    WaterSurface* surface = m_pWaterSurface;
    m_pWaterSurface = nullptr;
    if (surface)
    {
        surface->Release();
        delete surface;
    }
}
