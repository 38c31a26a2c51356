// The clockwork scene's frame: frame-wide states, camera and clock, the
// caustic pattern, the scene update, refraction and depth targets for the
// water, the objects, the water and the post-effect chain.
#include "Tickwell.h"

#include "SceneSetupHelpers.h"

#include "Engine/Camera.h"
#include "Engine/CameraDirector.h"
#include "Engine/DebugInfo.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Scene.h"
#include "Engine/SpeedUps.h"

#include <cstring>

namespace
{
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The first texture of the part's alpha-carrying or diffuse map, which the
// depth pass cuts by.
IDirect3DBaseTexture9* DepthAlphaTexture(Material* material)
{
    if (!material)
        return nullptr;
    Map* maps[] = {material->GetDiffuseAlphaMap(), material->GetAlphaMap(), material->GetDiffuseMap()};
    for (Map* map : maps)
    {
        if (map && !map->GetTextures().empty() && map->GetTextures()[0])
            return map->GetTextures()[0];
    }
    return nullptr;
}
}  // namespace

HRESULT Tickwell::RenderSceneContent()
{
    if (!m_pMainScene || !m_pRenderStateManager)
        return S_OK;
    CRenderStateManager* states = m_pRenderStateManager;
    if (!m_bPassValuesRead)
    {
        m_bPassValuesRead = true;
        m_bWaterOn = *m_Tuning.GetFloat("Water.Enable", 1.0f) != 0.0f;
        m_fNearPlane = *m_Tuning.GetFloat("ControlledCamera.NearPlane", 500.0f);
        m_fFarPlane = *m_Tuning.GetFloat("ControlledCamera.FarPlane", 10000.0f);
    }

    CDebugInfo::Instance()->Reset();
    const FrameTuning& tuning = GetFrameTuning();
    const DWORD bias = FloatBits(*tuning.pMipMapLodBias);
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        states->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, bias);
    states->SetRenderState(D3DRS_AMBIENT,
                           AmbientFromTuning(*tuning.pAmbient[0], *tuning.pAmbient[1], *tuning.pAmbient[2]));

    const bool water = m_bWaterOn && !m_bBaselineFrame;
    const bool updateFirst = water && m_bWaterTargets && SpeedUps::Enabled();
    // The scene's update applies the camera again before anything draws.
    UpdateCamera(!updateFirst);
    UpdateClock();
    if (updateFirst)
    {
        // The objects are moved first, so that the caustic pattern is drawn
        // only where this frame's refraction pass reads it.
        m_pMainScene->Update();
        RenderCaustics(true);
    }
    else
    {
        if (!m_bBaselineFrame)
            RenderCaustics();
        m_pMainScene->Update();
    }

    // Targets that were never made (the water set-up stopped before them)
    // are not drawn into.
    if (water && m_bWaterTargets)
    {
        // The mesh this frame's water draws, made before the passes that
        // fill its targets so that they know what it can show (the water
        // pass finds it made).
        if (SpeedUps::Enabled())
            PrepareWaterMesh();
        // Only the window is cleared: the water reads nothing outside it.
        if (SUCCEEDED(m_RefractionTarget.BeginRender(PlanWaterWindow(m_RefractionTarget))))
        {
            BeginWaterWindow();
            RenderRefraction();
            EndWaterWindow();
            m_RefractionTarget.EndRender();
        }
        if (SUCCEEDED(m_DepthTarget.BeginRender(PlanWaterWindow(m_DepthTarget))))
        {
            BeginWaterWindow();
            RenderDepth();
            EndWaterWindow();
            m_DepthTarget.EndRender();
        }
    }

    // A target that cannot be drawn into stops the off-screen rendering for
    // the run (the scene then goes to the back buffer).
    const bool offscreen = !m_bBaselineFrame && m_OffscreenRendering.IsReady() && m_OffscreenRendering.BeginRender();
    RenderObjects();
    if (water)
        RenderWater();
    if (offscreen)
    {
        m_OffscreenRendering.EndRender();
        m_OffscreenRendering.Render();
    }
    return S_OK;
}

const Tickwell::FrameTuning& Tickwell::GetFrameTuning()
{
    FrameTuning& t = m_FrameTuning;
    if (t.pMipMapLodBias)
        return t;
    t.pMipMapLodBias = m_Tuning.GetFloat("MipMapLODBias", 0.0f);
    t.pAmbient[0] = m_Tuning.GetFloat("Ambient.r", 0.33f);
    t.pAmbient[1] = m_Tuning.GetFloat("Ambient.g", 0.51f);
    t.pAmbient[2] = m_Tuning.GetFloat("Ambient.b", 0.44f);
    t.pWaterPosition[0] = m_Tuning.GetFloat(m_strWaterPrefix + "Position.x", 100.0f);
    t.pWaterPosition[1] = m_Tuning.GetFloat(m_strWaterPrefix + "Position.y", -300.0f);
    t.pWaterPosition[2] = m_Tuning.GetFloat(m_strWaterPrefix + "Position.z", 50.0f);
    t.pCausticBrightBase = m_Tuning.GetFloat("Caustic.BrightBase", 0.49f);
    t.pCausticRenderScene = m_Tuning.GetFloat("Caustic.RenderScene", 0.0f);
    t.pCausticMipMapLodBias = m_Tuning.GetFloat("Caustic.MipMapLodBias", 2.0f);
    t.pDepthFactor = m_Tuning.GetFloat("Depth.factor", 0.0f);
    return t;
}

D3DXVECTOR3 Tickwell::WaterPosition()
{
    const FrameTuning& t = GetFrameTuning();
    return D3DXVECTOR3(*t.pWaterPosition[0], *t.pWaterPosition[1], *t.pWaterPosition[2]);
}

HRESULT Tickwell::UpdateCamera(bool apply)
{
    if (Camera* camera = m_pCameraDirector->GetRenderCamera())
    {
        m_pMainScene->SetCurrentCamera(camera);
        camera->SetFarPlane(m_fFarPlane);
        camera->SetNearPlane(m_fNearPlane);
        m_pCameraDirector->Update(static_cast<float>(m_AppClock.GetFrameTime()));
    }
    Camera* current = m_pMainScene->GetCurrentCamera();
    if (!current)
        return E_FAIL;
    return apply ? current->Apply(m_pd3dDevice) : S_OK;
}

void Tickwell::RenderRefraction()
{
    // Every part binds through the cache, so the span covers the pass.
    CBindingSpan span(m_pRenderStateManager->Bindings(), m_pd3dDevice);
    const bool caustics = IsCausticReady();
    for (const auto& [object, receives] : m_RefractionList)
    {
        for (unsigned part = 0; part < object->GetPartCount(); ++part)
        {
            Mesh* mesh = object->GetMesh(part);
            if (!IsInWaterWindow(mesh))
                continue;
            m_pRenderStateManager->SetRenderState(D3DRS_DEPTHBIAS, 0);
            object->RenderPart(m_pd3dDevice, part);
            if (!caustics || !receives || !mesh)
                continue;
            // A second draw adds the caustic light; the bias lets it win the
            // depth test against the first.
            mesh->EnableMaterial(false);
            m_pRenderStateManager->PushStates();
            m_pRenderStateManager->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(-0.00001f));
            SetupCausticProjection(mesh->GetMaterial());
            object->RenderPart(m_pd3dDevice, part);
            m_pRenderStateManager->PopStates();
            mesh->EnableMaterial(true);
        }
    }
}

void Tickwell::RenderDepth()
{
    Camera* camera = m_pMainScene->GetCurrentCamera();
    if (!camera || m_DepthTechnique.GetPassCount() == 0)
        return;
    D3DXMATRIX transposed;
    if (m_pDepthViewMatrix)
    {
        D3DXMatrixTranspose(&transposed, &camera->GetView());
        m_pDepthViewMatrix->SetMatrix(transposed);
    }
    if (m_pDepthViewProjectionMatrix)
    {
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &camera->GetView(), &camera->GetProjection());
        D3DXMatrixTranspose(&transposed, &viewProjection);
        m_pDepthViewProjectionMatrix->SetMatrix(transposed);
    }
    CBindingSpan span(m_pRenderStateManager->Bindings(), m_pd3dDevice);
    if (m_pDepthParams)
        m_pDepthParams->SetVector(*GetFrameTuning().pDepthFactor, 0.0f, 0.0f, 0.0f);

    for (const auto& entry : m_RefractionList)
    {
        GeomObject* object = entry.first;
        for (unsigned part = 0; part < object->GetPartCount(); ++part)
        {
            Mesh* mesh = object->GetMesh(part);
            if (!mesh || !IsInWaterWindow(mesh))
                continue;
            if (m_pDepthWorldMatrix)
            {
                D3DXMatrixTranspose(&transposed, &object->GetWorldMatrix());
                m_pDepthWorldMatrix->SetMatrix(transposed);
            }
            if (m_pDepthDiffuse)
                m_pDepthDiffuse->SetTexture(DepthAlphaTexture(mesh->GetMaterial()));
            mesh->SetUseVertexDeclaration(true);
            mesh->EnableMaterial(false);
            for (int pass = 0; pass < m_DepthTechnique.GetPassCount(); ++pass)
            {
                m_DepthTechnique.ApplyPass(pass);
                object->RenderPart(m_pd3dDevice, part);
            }
            mesh->SetUseVertexDeclaration(false);
            mesh->EnableMaterial(true);
        }
    }
}

void Tickwell::RenderObjects()
{
    m_pRenderStateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    CBindingSpan span(m_pRenderStateManager->Bindings(), m_pd3dDevice);
    for (GeomObject* object : m_MainList)
    {
        for (unsigned part = 0; part < object->GetPartCount(); ++part)
            object->RenderPart(m_pd3dDevice, part);
    }
}

void Tickwell::RenderDynamicEnvironment(Camera*)
{
    Camera* previous = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!previous)
        return;
    CSimpleCamera camera(*previous);
    camera.SetProjection(*m_pRenderStateManager->GetTransform(D3DTS_PROJECTION));
    camera.SetView(*m_pRenderStateManager->GetTransform(D3DTS_VIEW));
    camera.SetWorldPosition(EyePointOfView(*m_pRenderStateManager->GetTransform(D3DTS_VIEW)));
    m_pMainScene->SetCurrentCamera(&camera);
    RenderCaustics();
    m_pMainScene->Update();
    RenderObjects();
    if (*m_Tuning.GetFloat("Water.Enable", 1.0f) != 0.0f && m_bWaterTargets)
    {
        if (SUCCEEDED(m_RefractionTarget.BeginRender()))
        {
            RenderRefraction();
            m_RefractionTarget.EndRender();
        }
        if (SUCCEEDED(m_DepthTarget.BeginRender()))
        {
            RenderDepth();
            m_DepthTarget.EndRender();
        }
        RenderWater();
    }
    m_pMainScene->SetCurrentCamera(previous);
}
