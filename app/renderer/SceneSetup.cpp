// Loading the clockwork scene and preparing what the clock and the passes
// use: cameras and the camera shake, material groups, multimaterials, the
// two object lists, water, caustics, clock, gears and the post effects.
#include "Tickwell.h"

#include "SceneSetupHelpers.h"

#include "Engine/Camera.h"
#include "Engine/DXUtil.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/CameraDirector.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SceneIterator.h"
#include "Engine/ScreensaverSettings.h"

#include <algorithm>
#include <cstdlib>

using namespace ScreensaverSettings;

namespace
{
const char* const kScenePack = "tickwell.SSS";
}  // namespace

// Parses the pack before anything is built: a refused pack or a missing part ends in RefuseScene()
// with E_FAIL, and Load() runs after both checks pass. The set-up steps then follow in an order
// that matters, since materials get their tuning before InitMultiMaterials() may replace their
// effect pattern. Water, caustics and clock may each fail with only a log line, and the scene
// still loads and returns S_OK.
HRESULT Tickwell::LoadScene()
{
    EffectManager::Instance()->SetMaterialSetName("MV");
    // A setting of 3 or more turns the offscreen path on; 2 or less leaves it off, and then no
    // bloom effect is created below.
    m_bOffscreenOn = m_Settings.Get(kGraphicsQuality).GetInt() > 2;
    // Tangent frames are computed here, not read from a cache of an
    // earlier run.
    Mesh::DisableTangentCache();

    m_pMainScene = new Scene(m_pd3dDevice);
    LogPrintf("Loading scene...\n");
    // A negative result is raised to 0 first, because cast straight to unsigned it would become a
    // huge total.
    m_uLoadingTotal = static_cast<unsigned>(std::max(0, m_pMainScene->LoadScenePack(kScenePack)));
    // Half a scene is no screensaver: nothing is built from a pack that is
    // damaged or lacks a part the screensaver needs, and the user is told to
    // reinstall.
    const ScenePack::Scene* pack = m_pMainScene->GetParsedPack(kScenePack);
    if (m_pMainScene->WasPackRefused() || !pack)
        return RefuseScene();
    // A count of zero is only logged here. Refusing such a pack is left to the list of missing
    // parts below.
    if (m_uLoadingTotal == 0)
        LogPrintf("Scene pack %s is empty: no textures, materials, lights, objects or cameras\n", kScenePack);
    const std::vector<std::string> missing = MissingSceneParts(*pack);
    if (!missing.empty())
    {
        std::string names;
        for (const std::string& part : missing)
            names += (names.empty() ? "" : ", ") + part;
        LogPrintf("Scene pack %s lacks what the screensaver needs: %s\n", kScenePack, names.c_str());
        return RefuseScene();
    }
    // The total must be set by now, since this object is also the handler that receives the
    // loading progress.
    m_pMainScene->Load(kScenePack, static_cast<Scene::CLoadingProgressHandler*>(this));

    LogPrintf("Init cameras\n");
    InitCameras();
    BindMaterialTuning();
    LogPrintf("Init multimaterials\n");
    InitMultiMaterials();
    BuildObjectLists();
    // m_bWaterReady is set only on success. PrepareWaterMesh(), RenderWater() and
    // FindWaterWindow() test it and return early without it, so a failed water costs the water
    // passes and nothing else.
    if (InitWater() < 0)
        LogPrintf("Failed to init water\n");
    else
        m_bWaterReady = true;
    if (!InitCaustic())
        LogPrintf("Failed to init caustic\n");
    if (FAILED(InitClock()))
        LogPrintf("Failed to init clock\n");
    InitGears();

    if (Material* seconds = m_pMainScene->FindMaterial("W_face_sec 01_W_face01__01"))
    {
        seconds->Rebuild();
        LogPrintf("\n");
    }
    // The pierced flange is cut by its alpha, not blended.
    if (GeomObject* flange = m_pMainScene->FindGeomObject("Casko_01"))
        flange->EnableAlphaTest();

    if (m_bOffscreenOn)
    {
        // The offscreen target is set up with the back buffer's size before the bloom effect is
        // added to it.
        m_OffscreenRendering.Init(m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight, &m_Tuning, "OffscreenRendering");
        m_pBloom = BloomEffect::Create();
        m_OffscreenRendering.AddPosteffect(m_pBloom);
    }
    return S_OK;
}

// Returns E_FAIL whatever the restart call does, so LoadScene() can hand the result straight on
// and stop before cameras, water or clock are touched.
HRESULT Tickwell::RefuseScene()
{
    LogPrintf("FAILED to load the built-in scene\n");
    RestartForMissingResource();
    return E_FAIL;
}

void Tickwell::InitCameras()
{
    // Each camera of the scene gets the aspect, not just the main one, so a change of viewpoint
    // does not bring in another picture shape.
    for (CSceneObjectIterator<Camera> it(m_pMainScene->GetObjects(".*")); !it.IsEnd(); ++it)
        (*it)->SetAspect(m_fCurrentAspect);

    Camera* mainCamera = m_pMainScene->FindCamera("MainCamera01");
    m_pCameraDirector->SetRenderCamera(mainCamera);
    Scene* scene = m_pMainScene;
    // The lookup captures the scene pointer by value, so it asks this scene even if m_pMainScene
    // is changed later. It accepts an object of any type, as MissingSceneParts() does for the
    // viewpoint's target.
    m_pCameraDirector->AddViewpoints(
        [scene](const std::string& name) { return scene->FindObject(name, OBJECT_TYPE_ANY); });
    m_pCameraDirector->SetInterpolationMode(1);

    m_Tuning.Bind3("Camera.Translation.Strength.x", "Camera.Translation.Strength.y", "Camera.Translation.Strength.z",
                   [this](float x, float y, float z) { m_CameraShake.SetAmplitude(x * 1.0f, y * 1.0f, z * 1.0f); });
    m_Tuning.Bind3("Camera.Translation.Frequency.x", "Camera.Translation.Frequency.y",
                   "Camera.Translation.Frequency.z", [this](float x, float y, float z) { m_CameraShake.SetSpeed(x, y, z); });
    // Each axis starts at its own place in the noise.
    const float r1 = static_cast<float>(rand()) / 32767.0f * 20.0f - 10.0f;
    // With the platform's rand(), which ends at 32767, the offset runs from -10 to 10: 0 gives 0 *
    // 20 - 10 = -10, and 32767 gives 1 * 20 - 10 = 10.
    const float r2 = static_cast<float>(rand()) / 32767.0f * 20.0f - 10.0f;
    const float r3 = static_cast<float>(rand()) / 32767.0f * 20.0f - 10.0f;
    m_CameraShake.SetTimeOffset(r3, r2, r1);

    if (mainCamera)
    {
        mainCamera->SetAspect(m_fCurrentAspect);
        // The camera is given the address of a member, so the shake stays owned by this object and
        // must not be deleted through the camera.
        mainCamera->AddModifier(&m_CameraShake);
    }
    m_pCameraDirector->BindTuning(m_Tuning);
    m_pCameraDirector->SetSpeedFactor(CameraDirector::SpeedFactorFromSetting(m_Settings.Get(kCameraSpeed).GetInt()));
}

// Sorts the materials into three cases. Those drawn per light get their two patterns and leave the
// loop at once, without cubes or tuning. Those without a group, and null entries, are skipped. The
// rest get the shared cubes, a pattern and the tuning values of their group.
void Tickwell::BindMaterialTuning()
{
    m_pEnvironmentCube = DXUtil::CreateCubeTextureFromStorage("Environment.dds");
    m_pSpecularCube = DXUtil::CreateCubeTextureFromStorage("Specular.dds");
    for (size_t i = 0; i < m_pMainScene->GetMaterialCount(); ++i)
    {
        Material* material = m_pMainScene->GetMaterialByIndex(i);
        if (material && IsDrawnPerLight(material->GetName()))
        {
            material->SetEffectPattern("OmniPass.*");
            material->SetAmbientEffectPattern("OmniAmbient");
            material->MarkDirty();
            material->Rebuild();
            continue;
        }
        const std::string group = material ? MaterialGroupOf(material->GetName()) : std::string();
        if (group.empty())
            continue;
        // The shared cubes only fill a gap: a material that already has its own environment or
        // specular map keeps it.
        if (!material->IsMapPresent(kMapEnvironment))
        {
            material->GetEnvironmentMap()->SetCubeTexture(m_pEnvironmentCube);
            material->SetMapPresent(kMapEnvironment, true);
        }
        if (!material->IsMapPresent(kMapSpecular))
        {
            material->GetSpecularMap()->SetCubeTexture(m_pSpecularCube);
            material->SetMapPresent(kMapSpecular, true);
        }
        material->SetEffectPattern(group == "Glass" ? "WindowGlass" : ".*");
        material->MarkDirty();
        if (material->IsDirty())
            material->Rebuild();
        // The technique is fetched after the rebuild, so the values are bound to the one chosen by
        // the new pattern. A material "Keys_02" reads its values under "Materials.Keys.", shared
        // with the rest of that group.
        if (Technique* technique = material->GetTechnique())
            technique->BindMaterialTuningValues(material, &m_Tuning, "Materials." + group + ".");
    }
}

// Picks the parts whose material has a second diffuse map, switches them to a MultiMaterial
// pattern and ties the ColorRamp vector to the tuning. This overrides a pattern that
// BindMaterialTuning() set earlier.
void Tickwell::InitMultiMaterials()
{
    m_ColorRampTuning.LoadStorageFile("ColorRamp.txt", 2);
    m_ColorRampTuning.SetCursorPath({}, -1);

    for (CSceneObjectIterator<GeomObject> it(m_pMainScene->GetObjects(".*")); !it.IsEnd(); ++it)
    {
        GeomObject* object = *it;
        for (unsigned part = 0; part < object->GetPartCount(); ++part)
        {
            Mesh* mesh = object->GetMesh(part);
            Material* material = mesh ? mesh->GetMaterial() : nullptr;
            if (!material || !material->IsMapPresent(kMapDiffuse2))
                continue;
            // Several parts may share one material. After the first of them the pattern already
            // begins with "MultiMaterial", so the later ones skip it and no second binding is
            // made.
            const std::string& pattern = material->GetEffectPattern();
            if (pattern.size() >= 13 && pattern.compare(0, 13, "MultiMaterial") == 0)
                continue;
            const bool vertexBlend = material->GetName().compare(0, 4, "Vert") == 0;
            material->SetEffectPattern(vertexBlend ? "MultiMaterial_C.*" : "MultiMaterial_Z.*");
            material->MarkDirty();
            material->Rebuild();
            Technique* technique = material->GetTechnique();
            if (!technique || !technique->FindVariable("ColorRamp"))
                continue;
            const std::string prefix = "MultiMaterials." + material->GetName() + ".ColorRamp.";
            m_ColorRampTuning.GetFloat(prefix + "Min", 0.0f);
            m_ColorRampTuning.GetFloat(prefix + "Max", 1.0f);
            // The callback holds a plain pointer, so the material has to outlive the binding. It
            // goes through SetMaterialVector(), which rebuilds a dirty material before writing.
            m_ColorRampTuning.Bind2(prefix + "Min", prefix + "Max", [material](float minimum, float maximum) {
                SetMaterialVector(material, "ColorRamp", minimum, maximum, 1.0f, 1.0f);
            });
        }
    }
}

// Fills the two draw lists by name. An object in neither file goes into both lists, one in
// "abovewater.txt" is kept out of the refraction list, and one in "underwater.txt" is kept out of
// the main list. Water01 enters neither, as the water has its own pass.
void Tickwell::BuildObjectLists()
{
    std::vector<std::string> under;
    std::vector<std::string> above;
    LoadNameList("underwater.txt", &under);
    LoadNameList("abovewater.txt", &above);
    auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };

    m_RefractionList.clear();
    m_MainList.clear();
    for (CSceneObjectIterator<GeomObject> it(m_pMainScene->GetObjects(".*")); !it.IsEnd(); ++it)
    {
        GeomObject* object = *it;
        // The passes draw every part whatever the frustum and occluders say.
        object->SetOctreeCullable(false);
        // The scene's light is the sun, a directional light: no object lies
        // beyond its reach, so the range test (which objects lit light by
        // light would otherwise run) must not switch it off.
        object->SetLightRangeTest(false);
        for (unsigned part = 0; part < object->GetPartCount(); ++part)
        {
            if (Mesh* mesh = object->GetMesh(part))
                mesh->SetCullingEnabled(false);
        }
        const std::string& name = object->Object::GetName();
        // The flag stored beside the object is what FindCausticWindow() reads to pass over parts
        // that take no caustics.
        if (!listed(above, name) && name != "Water01")
            m_RefractionList.emplace_back(object, ReceivesCaustics(name));
    }
    // Lowest object first. The order is fixed here from the positions at load time, and objects of
    // equal height may come out in either order.
    std::sort(m_RefractionList.begin(), m_RefractionList.end(),
              [](const std::pair<GeomObject*, bool>& a, const std::pair<GeomObject*, bool>& b) {
                  return CompareObjectHeight(a, b);
              });

    // The first loop has already switched culling and the range test off for all objects, listed
    // or not, so this one only has to choose names.
    for (CSceneObjectIterator<GeomObject> it(m_pMainScene->GetObjects(".*")); !it.IsEnd(); ++it)
    {
        const std::string& name = (*it)->Object::GetName();
        if (!listed(under, name) && name != "Water01")
            m_MainList.push_back(*it);
    }
    std::sort(m_MainList.begin(), m_MainList.end(),
              [](GeomObject* a, GeomObject* b) { return CompareObjectHeight(a, b); });
}

// Returns -1 if the effect is absent or has no technique, else 0. The steps depend on each other:
// the technique comes from the member copy of the effect, and the variables from the member
// technique.
int Tickwell::InitDepthEffect()
{
    Effect* effect = EffectManager::Instance()->GetEffect("ClockWaterDepth");
    if (!effect || effect->GetTechniqueCount() == 0)
        return -1;
    m_DepthEffect = *effect;
    m_DepthTechnique = m_DepthEffect.GetTechnique(0);
    m_pDepthWorldMatrix = m_DepthTechnique.FindVariable("WorldMatrix");
    m_pDepthViewMatrix = m_DepthTechnique.FindVariable("ViewMatrix");
    m_pDepthViewProjectionMatrix = m_DepthTechnique.FindVariable("ViewProjectionMatrix");
    m_pDepthDiffuse = m_DepthTechnique.FindVariable("Diffuse");
    m_pDepthParams = m_DepthTechnique.FindVariable("DepthParams");
    return 0;
}

// Gives each object named "Cogwheel..." or "Balancewheel..." its own modifier, tuned under its
// full name: "Cogwheel03" reads "Gears.Cogwheel03.".
void Tickwell::InitGears()
{
    for (CSceneObjectIterator<GeomObject> it(m_pMainScene->GetObjects("(Cog|Balance)wheel.*")); !it.IsEnd(); ++it)
    {
        auto gear = std::make_unique<GearsModifier>();
        gear->BindTuning(&m_Tuning, "Gears." + (*it)->Object::GetName() + ".");
        (*it)->AddModifier(gear.get());
        // m_Gears owns the modifier while the object has a plain pointer. Moving the unique_ptr,
        // now or when the vector grows, leaves the modifier at the same address.
        m_Gears.push_back(std::move(gear));
    }
}
