#pragma once
// Tickwell: the concrete application of the renderer program. It loads the
// clockwork scene, sets up its cameras, materials, object lists, water,
// caustics, clock and gears, drives the clock hands and the start-up fade,
// plays the loop sounds and the music, and draws the scene in its own
// passes (refraction, depth, objects, water, post effects).
//
// The code lives in Tickwell.cpp (life cycle, settings, sounds),
// SceneSetup*.cpp (loading and set-up), Clock*.cpp (the clock) and
// ScenePasses*.cpp (drawing). The water surface and the caustic renderer
// are reached only from SceneSetupWater.cpp and ScenePassesWater.cpp, so
// that their headers stay out of the rest.

#include "Engine/BloomEffect.h"
#include "Engine/Effect.h"
#include "Engine/GearsModifier.h"
#include "Engine/NoiseModifier.h"
#include "Engine/Posteffect.h"
#include "Engine/RenderToTexture.h"
#include "Engine/ScreensaverApp.h"
#include "Engine/TuningControl.h"

#include "ClockAngles.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Camera;
class CameraDirector;
class GeomObject;
class Material;
class Mesh;
class Object;
class SoundObject;
class WaterSurface;
class CausticRenderer;

class Tickwell : public CScreensaverApp, public CDynamicEnvironmentRenderer
{
public:
    explicit Tickwell(const std::string& commandLine);
    ~Tickwell() override;

    // ---- CScreensaverApp ------------------------------------------------------
    HRESULT UpdateScene() override;
    void StartLoopSounds() override;
    HRESULT LoadScene() override;
    void InitSound() override;
    int ReadSettings() override;
    void RegisterDefaultSettings() override;
    void ReleaseSceneDeviceObjects() override;
    HRESULT RenderSceneContent() override;
    void OnChange(const std::string& path, float* value) override;
    void RenderDynamicEnvironment(Camera* camera) override;
    void SetBaselineFrame(bool baseline) override { m_bBaselineFrame = baseline; }

    // ---- scene set-up (SceneSetup*.cpp) ---------------------------------------
    // A pack that cannot make the screensaver: logged, and the program
    // starts itself again to tell the user to reinstall. E_FAIL.
    HRESULT RefuseScene();
    void InitCameras();
    void BindMaterialTuning();
    void InitMultiMaterials();
    void BuildObjectLists();
    int InitWater();
    int InitDepthEffect();
    bool InitCaustic();
    void InitGears();

    // ---- clock (Clock.cpp) ------------------------------------------------------
    HRESULT InitClock();
    void UpdateClock();
    // Draws the hands, their shadows and the date and weekday pointers on
    // their own (the shadows first), showing them only for that draw; the
    // frame's passes draw them with the scene instead.
    void DrawClockHands();
    bool IsClockReady() const { return m_bClockReady; }

    // ---- passes (ScenePasses*.cpp) ------------------------------------------------
    // Moves the render camera and makes it the scene's; applies it too
    // unless the caller's scene update does that.
    HRESULT UpdateCamera(bool apply = true);
    // Windowed: only the part the refraction pass reads (FindCausticWindow).
    HRESULT RenderCaustics(bool windowed = false);
    void RenderRefraction();
    void RenderDepth();
    void RenderObjects();
    int RenderWater();
    // The water mesh of this frame, made ahead of the targets' passes.
    void PrepareWaterMesh();

    // ---- for tests and displays -----------------------------------------------------
    Scene* GetScene() const { return m_pMainScene; }
    const std::vector<std::pair<GeomObject*, bool>>& GetRefractionList() const { return m_RefractionList; }
    const std::vector<GeomObject*>& GetMainList() const { return m_MainList; }
    CameraDirector& GetCameraDirector() { return *m_pCameraDirector; }
    bool IsOffscreenOn() const { return m_bOffscreenOn; }
    bool IsWaterReady() const { return m_bWaterReady; }

private:
    // Water and caustics (SceneSetupWater.cpp).
    void ReleaseWater();
    bool IsCausticReady() const;
    void BindCausticTuning();
    void SetupCausticProjection(Material* material);

    struct CausticDeleter
    {
        void operator()(CausticRenderer* caustics) const;
    };

    CNoiseTranslation m_CameraShake;
    // Held apart so that this header does not bring the director's helper
    // templates into the water's files.
    std::unique_ptr<CameraDirector> m_pCameraDirector;
    IDirect3DCubeTexture9* m_pEnvironmentCube = nullptr;
    IDirect3DCubeTexture9* m_pSpecularCube = nullptr;
    std::unique_ptr<CausticRenderer, CausticDeleter> m_pCaustics;
    std::string m_strWaterPrefix;
    WaterSurface* m_pWaterSurface = nullptr;
    CRenderToTexture m_RefractionTarget;
    CRenderToTexture m_DepthTarget;
    bool m_bWaterReady = false;
    bool m_bWaterTargets = false;  // both targets were made
    // The content's water disc in the well ("Water01"): the water shows
    // only over it. Null when the scene has none.
    GeomObject* m_pWaterDisc = nullptr;

    Effect m_DepthEffect;
    Technique m_DepthTechnique;
    EffectVariablePtr m_pDepthWorldMatrix;
    EffectVariablePtr m_pDepthViewMatrix;
    EffectVariablePtr m_pDepthViewProjectionMatrix;
    EffectVariablePtr m_pDepthDiffuse;
    EffectVariablePtr m_pDepthParams;

    SoundObject* m_pAmbientSound = nullptr;
    SoundObject* m_pClockSound = nullptr;

    std::vector<std::pair<GeomObject*, bool>> m_RefractionList;
    std::vector<GeomObject*> m_MainList;

    // The clock: pointers into the scene and what the first update took.
    GeomObject* m_ClockObjects[kClockObjectCount] = {};
    bool m_bClockReady = false;
    CClockState m_ClockState;
    D3DXMATRIX m_ClockRest[kClockObjectCount];

    // Wheel modifiers, kept for the run (objects only point at them).
    std::vector<std::unique_ptr<GearsModifier>> m_Gears;

    TuningControl m_ColorRampTuning;
    bool m_bOffscreenOn = true;
    std::shared_ptr<BloomEffect> m_pBloom;
    COffscreenRendering m_OffscreenRendering;

    // The application clock's time at the first update: the fade-in and
    // the music start count from there.
    bool m_bFirstUpdateSeen = false;
    double m_dFirstUpdateTime = 0.0;
    // Started once in the application's life: the music at the first update
    // of the fade, each loop sound at its first chance.
    bool m_bMusicStarted = false;
    bool m_bAmbientStarted = false;
    bool m_bClockStarted = false;
    // Bound on first use (see FrameTuning).
    float* m_pControlledCameraEnable = nullptr;

    // Values the passes read on their first frame, and the tuning values
    // they read every frame, bound once (the pointers stay valid for the
    // tuning's life) so that no frame looks a dotted name up.
    struct FrameTuning
    {
        float* pMipMapLodBias = nullptr;
        float* pAmbient[3] = {};
        float* pWaterPosition[3] = {};
        float* pCausticBrightBase = nullptr;
        float* pCausticRenderScene = nullptr;
        float* pCausticMipMapLodBias = nullptr;
        float* pDepthFactor = nullptr;
    };
    // Bound on first use.
    const FrameTuning& GetFrameTuning();
    FrameTuning m_FrameTuning;
    D3DXVECTOR3 WaterPosition();
    bool m_bPassValuesRead = false;

    // The part of a water target the water can read this frame
    // (WaterWindow.h): false when that is the whole target or unknown.
    bool FindWaterWindow(const CRenderToTexture& target, RECT* scissor, D3DXPLANE planes[6]);
    bool FindWaterWindow(UINT width, UINT height, RECT* scissor, D3DXPLANE planes[6]);
    // The window of the target's pass, found before the target is begun:
    // the rectangle to clear, or null for the whole target.
    const RECT* PlanWaterWindow(const CRenderToTexture& target);
    // Scissor and culling planes of the water pass being drawn.
    void BeginWaterWindow();
    void EndWaterWindow();
    bool IsInWaterWindow(Mesh* mesh) const;
    // The pixels of the caustic target that this frame's refraction pass
    // reads (steps the water ahead, after the scene's update); false when
    // that is all of it or unknown.
    bool FindCausticWindow(RECT* rect);
    std::vector<D3DXVECTOR3> m_CausticCorners;
    RECT m_WaterScissor = {};
    bool m_bWaterWindow = false;
    D3DXPLANE m_WaterWindowPlanes[6];
    bool m_bWaterOn = true;
    float m_fNearPlane = 500.0f;
    float m_fFarPlane = 10000.0f;

    // The benchmark's baseline: no caustics, water or post effects.
    bool m_bBaselineFrame = false;
};
