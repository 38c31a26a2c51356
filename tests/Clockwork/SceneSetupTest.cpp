// The clockwork application's scene set-up over the real scene pack: every
// named part is found, the object lists, cameras, gears and materials are
// prepared, and the clock turns the hands to the testing clock's time.
#include "SceneSetupHelpers.h"
#include "Tickwell.h"

#include "Engine/BufferManager.h"
#include "Engine/Camera.h"
#include "Engine/CameraDirector.h"
#include "Engine/EffectManager.h"
#include "Engine/GearsModifier.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Scene.h"
#include "Engine/Storage.h"
#include "Engine/Timer.h"
#include "Engine/TuningTree.h"

#include "DeviceProxy.h"
#include "SceneTestRig.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
using TestCommon::CTestTickwell;

// One load for the whole program: the pack is large.
class SceneSetup : public ::testing::Test
{
protected:
    // Runs once before the first test. The testing timer is switched on before the rig exists, so
    // the application is created and loaded under it. The rig must be created before its
    // application is taken, because s_pApp is only a pointer to what the rig holds.
    static void SetUpTestSuite()
    {
        SetTestingTimerMode();
        s_pRig = new TestCommon::CSceneTestRig;
        ASSERT_TRUE(s_pRig->Create(640, 480)) << s_pRig->GetError();
        s_pApp = &s_pRig->App();
        // The log keeps growing for the whole program, so its length is noted here and
        // s_strLoadLog later takes only the text added from this point to the end of the load.
        const size_t start = g_Log.GetText().size();
        // The texts the templates generate are kept in the run folder
        // (CompiledMetaEffects) to be read.
        SetMetaEffectDump(true);
        s_pApp->LoadScene();
        SetMetaEffectDump(false);
        s_strLoadLog = g_Log.GetText().substr(start);
    }
    // The log is written before the rig is deleted, so it holds the messages of all tests but none
    // from the deletion. The application goes with the rig, so its pointer is only cleared.
    static void TearDownTestSuite()
    {
        WriteTestFile("scene-setup.log", g_Log.GetText());
        s_pApp = nullptr;
        delete s_pRig;
        s_pRig = nullptr;
    }

    static GeomObject* Find(const std::string& name) { return s_pApp->GetScene()->FindGeomObject(name); }
    // The named material group, rebuilt when a change is pending (null when
    // the scene has none).
    static Material* RebuiltMaterial(const char* name)
    {
        // All tests share one scene, so the first test that asks for a changed material pays for
        // its rebuild. Later calls get the same object back and rebuild it only if it has become
        // dirty again.
        Material* material = s_pApp->GetScene()->FindMaterial(name);
        if (material && material->IsDirty())
            material->Rebuild();
        return material;
    }
    // Angle of a turn about the z axis, read from the first row of a row-vector matrix, which
    // holds (cos, sin) of the angle. A positive scale of that row cancels out. A row of (0, 1)
    // gives a quarter turn, about 1.5708. The result lies between -pi and pi, so differences of
    // two turns must be wrapped.
    static float TurnOf(const D3DXMATRIX& m) { return std::atan2(m._12, m._11); }

    static TestCommon::CSceneTestRig* s_pRig;
    static CTestTickwell* s_pApp;
    // Only the messages of LoadScene. What a later rebuild logs is found in g_Log alone.
    static std::string s_strLoadLog;
};

TestCommon::CSceneTestRig* SceneSetup::s_pRig = nullptr;
CTestTickwell* SceneSetup::s_pApp = nullptr;
std::string SceneSetup::s_strLoadLog;

TEST_F(SceneSetup, FindsEveryClockPartAndLogsNoMissingOne)
{
    ASSERT_NE(nullptr, s_pApp->GetScene());
    EXPECT_TRUE(s_pApp->IsClockReady()) << s_strLoadLog;
    EXPECT_EQ(std::string::npos, s_strLoadLog.find("not found")) << s_strLoadLog;
    EXPECT_EQ(std::string::npos, s_strLoadLog.find("Failed to init clock")) << s_strLoadLog;
    // EXPECT rather than ASSERT lets the loop go on, so one run names every missing part.
    for (int i = 0; i < kClockObjectCount; ++i)
        EXPECT_NE(nullptr, Find(ClockObjectName(i))) << ClockObjectName(i);
}

TEST_F(SceneSetup, ObjectListsLeaveOutTheWaterAndWhatNeverShowsThroughIt)
{
    const auto& refraction = s_pApp->GetRefractionList();
    const auto& main = s_pApp->GetMainList();
    // An entry of the refraction list is a pair: the object, and whether it receives caustic
    // light. The main list holds bare object pointers, hence the two separate searches.
    auto inRefraction = [&](const std::string& name) {
        return std::find_if(refraction.begin(), refraction.end(), [&](const std::pair<GeomObject*, bool>& e) {
                   return e.first->Object::GetName() == name;
               }) != refraction.end();
    };
    auto inMain = [&](const std::string& name) {
        return std::find_if(main.begin(), main.end(),
                            [&](GeomObject* o) { return o->Object::GetName() == name; }) != main.end();
    };
    // The cases cover all four outcomes: only refraction, only main, neither list (the water
    // itself) and both lists (the dial and the hour hand).
    struct Case
    {
        const char* name;
        bool refraction, main;
    } cases[] = {
        {"Leaf01", true, false},  {"Coin01", true, false},   {"Chain01", true, false}, {"Grass02", true, false},
        {"Grass01", false, true}, {"Shell01", false, true},  {"Snail01", false, true}, {"Water01", false, false},
        {"Dial01", true, true},   {"Arrow_hour01", true, true},
    };
    for (const Case& c : cases)
    {
        // The object must exist before its absence from a list means anything: a misspelt Water01
        // would be in neither list and would match its expected values.
        ASSERT_NE(nullptr, Find(c.name)) << c.name;
        EXPECT_EQ(c.refraction, inRefraction(c.name)) << c.name;
        EXPECT_EQ(c.main, inMain(c.name)) << c.name;
    }
    // Ascending height of the origins, and the hand shadows take no
    // caustic light.
    for (size_t i = 1; i < main.size(); ++i)
        EXPECT_LE(main[i - 1]->GetWorldPosition()->z, main[i]->GetWorldPosition()->z) << i;
    // An object receives caustic light when its name has no "shadow" or starts with it. In
    // "Arrow_hour01shadow" the word is found at position 12, so false is expected. This is the
    // rule ReceivesCaustics is tested for further down.
    for (const auto& [object, receives] : refraction)
        EXPECT_EQ(object->Object::GetName().find("shadow") == std::string::npos ||
                      object->Object::GetName().find("shadow") == 0,
                  receives)
            << object->Object::GetName();
}

TEST_F(SceneSetup, CamerasGetTheSixViewpointsAndTheShake)
{
    CameraDirector& director = s_pApp->GetCameraDirector();
    Camera* main = s_pApp->GetScene()->FindCamera("MainCamera01");
    ASSERT_NE(nullptr, main);
    // The director must render with the very camera object the scene holds, so the pointers are
    // compared and not the names.
    EXPECT_EQ(main, director.GetRenderCamera());
    EXPECT_EQ(6u, director.GetSelector().GetItems().size());
    EXPECT_NE(nullptr, main->FindModifier("NoiseTranslation"));
    EXPECT_FLOAT_EQ(50.0f, director.GetInterpolationSpeed());
    // The viewpoints' fields of view from the tuning file, in radians.
    const FovRange range = director.GetFovRange(s_pApp->GetScene()->FindCamera("Camera01_02"));
    // The tuning file gives degrees and the director returns radians: 24 degrees is about 0.4189
    // and 29 degrees about 0.5061.
    EXPECT_NEAR(24.0f * 3.14159265f / 180.0f, range.min, 1e-4f);
    EXPECT_NEAR(29.0f * 3.14159265f / 180.0f, range.max, 1e-4f);
}

TEST_F(SceneSetup, WheelsTurnAtTheTunedSpeeds)
{
    struct Case
    {
        const char* name;
        // The speed in the unit and sign of the tuning file. The modifier holds the negated value
        // in radians: 100 becomes about -1.7453 and -20 becomes about 0.3491.
        float degreesPerSecond;
        float stepInterval;
        bool oscillator;
    } cases[] = {
        {"Balancewheel_01", 100.0f, 1.0f, true},     {"Cogwheel_minarrow01", 5.0f, 1.0f, false},
        {"Cogwheel_hourarrow01", -20.0f, 0.0f, false}, {"Cogwheel_dayarrow03", 40.0f, 0.0f, false},
        {"Cogwheel_dataarrow02", -30.0f, 0.0f, false}, {"Cogwheel_04", -6.6667f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        GeomObject* wheel = Find(c.name);
        ASSERT_NE(nullptr, wheel) << c.name;
        // The modifier is looked up by name and then cast. The cast gives null both for a wheel
        // without the modifier and for a modifier of another type, so the one assertion below
        // covers both.
        auto* gear = dynamic_cast<GearsModifier*>(wheel->FindModifier("GearsModifier"));
        ASSERT_NE(nullptr, gear) << c.name;
        // Stored in radians per second with the sign turned.
        EXPECT_NEAR(-c.degreesPerSecond * 3.14159265f / 180.0f, gear->GetAngleSpeed(), 1e-4f) << c.name;
        EXPECT_FLOAT_EQ(c.stepInterval, gear->GetStepInterval()) << c.name;
        EXPECT_EQ(c.oscillator, gear->IsOscillator()) << c.name;
    }
    // The counter-check: a part that is not a wheel must not have been given a gear.
    EXPECT_EQ(nullptr, Find("Dial01")->FindModifier("GearsModifier"));
}

namespace
{
// The effect each checked material group gets; the bump and environment
// effects are templates, and the snail is lit one light at a time.
struct SMaterialEffect
{
    const char* material;
    const char* effect;
    // True rows are checked further by the template test, which skips the others. False makes no
    // claim about the effect: Mechanism_gear expects the same effect name as Bronze_case.
    bool generated;  // from a template
    // Compared only for rows that are marked as generated.
    bool perLight;
};
const SMaterialEffect kMaterialEffects[] = {
    {"Bronze_case", "MV.Metal", true, false},
    {"Bronze_bezel", "MV.MetalBump", true, false},
    {"Silver_dial", "MV.MetalBump", true, false},
    {"Mechanism_gear", "MV.Metal", false, false},
    {"Bronze_filigree", "MV.Metal", false, false},
    {"Glass_crystal", "WindowGlass", false, false},
    {"Stone_terrace", "MultiMaterial_Z_Light", false, false},
    {"Stone_well", "BasicDiffuse", false, false},
    {"Stone_floor", "MatDiffMix", true, false},
    {"Shell_snail", "OmniPassGlossy", true, true},
    {"Snail_skin", "OmniPassGlossy", true, true},
    // the parts with a baked light map
    {"Bronze_rim", "MV.MetalLight", false, false},
    {"Mechanism_plate", "MV.MetalBumpLight", false, false},
};
}  // namespace

TEST_F(SceneSetup, MaterialGroupsGetTheirEffectsWithoutAFailure)
{
    for (const SMaterialEffect& c : kMaterialEffects)
    {
        // The effect name is read after any pending rebuild, so it belongs to the material's
        // present state and not to the one before the change.
        Material* material = RebuiltMaterial(c.material);
        ASSERT_NE(nullptr, material) << c.material;
        EXPECT_EQ(c.effect, material->GetEffectName()) << c.material;
    }
    // These searches cover the messages of the load, not those of the rebuilds in the loop above.
    EXPECT_EQ(std::string::npos, s_strLoadLog.find("FAILED to find suitable effect")) << s_strLoadLog;
    EXPECT_EQ(std::string::npos, s_strLoadLog.find("Messages on load effect file")) << s_strLoadLog;
}

// The template effects' shader text comes from the built-in Lua libraries
// for each material's values; the pebbles' metadata names a mix mode.
TEST_F(SceneSetup, TemplateEffectsAreGeneratedForThePacksMaterials)
{
    for (const SMaterialEffect& c : kMaterialEffects)
    {
        if (!c.generated)
            continue;
        // The rebuild has to come before the checks below: a material still waiting for its first
        // rebuild would have no compiled effect and no "compiled from" line in the log.
        Material* material = RebuiltMaterial(c.material);
        ASSERT_NE(nullptr, material) << c.material;
        EXPECT_EQ(c.effect, material->GetEffectName()) << c.material;
        EXPECT_TRUE(material->GetMaterialEffect().GetEffect().IsMeta()) << c.material;
        EXPECT_TRUE(material->GetMaterialEffect().GetEffect().IsBuilt()) << c.material;
        ASSERT_NE(nullptr, material->GetTechnique()) << c.material;
        EXPECT_EQ(c.perLight, material->IsPerLightLighting()) << c.material;
        // The pebbles are compiled at their first rebuild, after the load.
        EXPECT_NE(std::string::npos, g_Log.GetText().find(std::string("Meta effect ") + c.effect + " compiled from "))
            << c.material;
    }
    const MaterialVariable* mix = s_pApp->GetScene()->FindMaterial("Stone_floor")->FindVariable("MatDiffMixType");
    ASSERT_NE(nullptr, mix);
    EXPECT_EQ(1, mix->iValue);
    // The ambient pass comes from its own effect; one pass follows for each
    // enabled light.
    Material* shell = s_pApp->GetScene()->FindMaterial("Shell_snail");
    // Asserted, not expected, since the next line reads the technique's name through this pointer.
    ASSERT_NE(nullptr, shell->GetAmbientTechnique());
    EXPECT_EQ("Ambient", shell->GetAmbientTechnique()->GetName());
    EXPECT_EQ("OmniPass", shell->GetTechnique()->GetName());
    EXPECT_EQ(std::string::npos, s_strLoadLog.find("Error CLuaMetaText::Update")) << s_strLoadLog;
    EXPECT_EQ(std::string::npos, s_strLoadLog.find("Error LoadLuaLibraries")) << s_strLoadLog;
    EXPECT_EQ(std::string::npos, s_strLoadLog.find("Messages on load meta effect")) << s_strLoadLog;
    EXPECT_EQ(std::string::npos, s_strLoadLog.find("FAILED to find suitable ambient effect")) << s_strLoadLog;
}

TEST_F(SceneSetup, ClockTurnsTheHandsToTheTestingClocksTime)
{
    // The testing clock starts at Monday 1 August 2022, 01:35:25.
    D3DXMATRIX rest[kClockObjectCount];
    // The pose is copied before the clock runs, because the hands may already be turned in the
    // scene pack. The test measures the change from this pose and not the absolute angle.
    for (int i = 0; i < kClockObjectCount; ++i)
        rest[i] = Find(ClockObjectName(i))->GetLocalMatrix();
    s_pApp->UpdateClock();
    // One value for each clock object, in index order, for 01:35:25 on the 1st, a Monday. The hour
    // hand stands at 1 + 35/60 = 1.5833 hour steps, with the seconds left out; the minute hand at
    // 35 + 25/60 = 35.4167 minute steps. Both have a small fixed offset added. The sixth to eighth
    // values repeat the first three, so that a shadow turns exactly as its hand does.
    const float expected[kClockObjectCount] = {
        -((1.0f + 35.0f / 60.0f) * kClockHourStep + 0.04f),
        -((35.0f + 25.0f / 60.0f) * kClockMinuteStep + 0.03f),
        -(25.0f * kClockMinuteStep),
        -(1.0f * kClockDateStep),
        -(1.0f * kClockWeekdayStep),
        -((1.0f + 35.0f / 60.0f) * kClockHourStep + 0.04f),
        -((35.0f + 25.0f / 60.0f) * kClockMinuteStep + 0.03f),
        -(25.0f * kClockMinuteStep),
        4.0f * kClockMinuteStep,
    };
    for (int i = 0; i < kClockObjectCount; ++i)
    {
        const D3DXMATRIX& local = Find(ClockObjectName(i))->GetLocalMatrix();
        float turn = TurnOf(local) - TurnOf(rest[i]) - expected[i];
        // Brings the error to the nearest whole turn, as TurnOf jumps at pi. With a rest turn of
        // -3.0 and an expected -0.5, the hand is at -3.5, which TurnOf reports as 2.7832. The
        // difference is then 6.2832, a full turn, and becomes 0 here.
        turn = std::remainder(turn, 6.2831853f);
        // The second hand counts in fifths of a second from a whole second,
        // which single precision may show one beat early.
        const bool second = i == CLOCK_SECOND || i == CLOCK_SECOND_SHADOW;
        // One beat is a fifth of a second, so the second hand and its shadow may be off by 0.2
        // minute steps on top of the common tolerance.
        EXPECT_NEAR(0.0f, turn, second ? 0.2f * kClockMinuteStep + 2e-3f : 2e-3f) << ClockObjectName(i);
        // The object keeps its place.
        EXPECT_FLOAT_EQ(rest[i]._41, local._41) << ClockObjectName(i);
        // The fourth row is the translation. It would change if the hand were turned about a point
        // other than its own origin.
        EXPECT_FLOAT_EQ(rest[i]._42, local._42) << ClockObjectName(i);
        EXPECT_FLOAT_EQ(rest[i]._43, local._43) << ClockObjectName(i);
    }
}

TEST_F(SceneSetup, ClockHandsDrawOnTheirOwnAndAreHiddenAgainAfterwards)
{
    IDirect3DDevice9* device = s_pRig->Device();
    GeomObject* weekday = Find(ClockObjectName(CLOCK_WEEKDAY));
    // Direct3D 9 takes draw calls only between BeginScene and EndScene. DrawClockHands is called
    // on its own here, so the test opens the scene itself.
    ASSERT_EQ(S_OK, device->BeginScene());
    s_pApp->DrawClockHands();
    EXPECT_EQ(S_OK, device->EndScene());
    // The weekday pointer is drawn last.
    EXPECT_EQ(weekday, GeomObject::GetCurrentObject());
    for (int i = 0; i < kClockObjectCount; ++i)
    {
        GeomObject* object = Find(ClockObjectName(i));
        // After the drawing only the moon may still be visible; each other clock object must have
        // been hidden again.
        EXPECT_EQ(i == CLOCK_MOON, object->IsVisible()) << ClockObjectName(i);
        // The scene is shared by the whole suite, so the parts are shown again for the tests that
        // follow.
        object->SetVisible(true, true);
    }
}

TEST_F(SceneSetup, DynamicEnvironmentDrawsFromTheEyeOfTheCurrentViewAndPutsTheCameraBack)
{
    // The eye point of a view is its negated translation carried back
    // through the view's rotation.
    const D3DXVECTOR3 eye(120.0f, -340.0f, 75.0f), at(0.0f, 0.0f, 20.0f), up(0.0f, 0.0f, 1.0f);
    // The view is built from a known eye, so EyePointOfView can be checked by a round trip: it
    // must give back the point that D3DXMatrixLookAtLH was fed.
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    const D3DXVECTOR3 found = EyePointOfView(view);
    EXPECT_NEAR(eye.x, found.x, 1e-3f);
    EXPECT_NEAR(eye.y, found.y, 1e-3f);
    EXPECT_NEAR(eye.z, found.z, 1e-3f);

    Scene* scene = s_pApp->GetScene();
    // The tests share the scene, and a current camera may not have been chosen yet. One is needed
    // so that there is something to put back after the environment is drawn.
    if (!scene->GetCurrentCamera())
        scene->SetCurrentCamera(scene->FindCamera("MainCamera01"));
    Camera* before = scene->GetCurrentCamera();
    ASSERT_NE(nullptr, before);
    // Makes the view built above the current one before the environment is drawn.
    CRenderStateManager::Instance()->SetTransform(D3DTS_VIEW, &view);
    IDirect3DDevice9* device = s_pRig->Device();
    ASSERT_EQ(S_OK, device->BeginScene());
    s_pApp->RenderDynamicEnvironment(nullptr);
    EXPECT_EQ(S_OK, device->EndScene());
    // The same camera object must be current again, or whatever is drawn next would use the
    // environment's camera.
    EXPECT_EQ(before, scene->GetCurrentCamera());
}

namespace
{
// The dotted path of every leaf under a branch.
void CollectLeafPaths(const TuningControl::CBranch& branch, const std::string& prefix, std::vector<std::string>* out)
{
    // Leaves of this branch come first, then the child branches, each with its name and a dot
    // added to the prefix. From the root with an empty prefix, the leaf Speed under Water and
    // Waves becomes "Water.Waves.Speed". Paths are appended, so keys already in the list stay.
    for (const TuningControl::CLeaf& leaf : branch.GetLeaves())
        out->push_back(prefix + leaf.GetName());
    for (const TuningControl::CBranch& child : branch.GetBranches())
        CollectLeafPaths(child, prefix + child.GetName() + ".", out);
}
}

TEST_F(SceneSetup, TheShippedTuningFileHoldsEveryKeyTheProgramReads)
{
    // A tree of its own, read from the file alone. The application's tree supplies the keys to
    // look for, and this one shows whether the file has them.
    TuningControl shipped;
    ASSERT_TRUE(shipped.LoadFile("Tuning.txt", 2));

    // Read or bound by the framework, the application's start-up, its
    // frames and the tuning editor.
    std::vector<std::string> keys = {
        "Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight", "Debug.VectorsLength", "Debug.TimerSpeed",
        "MultipassDepthBias", "MipMapNumber", "Windowed", "EnableControl", "Tuning.EnableDraw",
        "NamesTextShadowShiftX", "NamesTextShadowShiftY", "LogoColorR", "LogoColorG", "LogoColorB", "Water.Enable",
        "Water.HighQuality", "ControlledCamera.Enable", "ControlledCamera.NearPlane", "ControlledCamera.FarPlane",
        "MipMapLODBias", "Ambient.r", "Ambient.g", "Ambient.b", "Depth.factor", "Caustic.BrightBase",
        "Caustic.RenderScene", "Caustic.MipMapLodBias", "Sounds.ClockSoundMaxDist", "Sounds.ClockSoundMinDist",
        "Tuning.EnableBackground", "Tuning.BackgroundDispl.x", "Tuning.BackgroundDispl.y", "Tuning.FontScale",
        "Tuning.TabShift", "Tuning.Pos.x", "Tuning.Pos.y", "Tuning.ShowedParametersDispl"};
    // Eight colours with three channels each add 24 keys.
    for (const char* colour : {"ActiveAdd", "Branches", "Leaves", "Values", "Details", "BackgroundColor", "Path",
                               "Filter"})
        for (const char* channel : {".r", ".g", ".b"})
            keys.push_back(std::string("Tuning.Colors.") + colour + channel);
    // Everything the scene's set-up read or bound: cameras, lights, gears,
    // materials, water, caustics and the post effects.
    CollectLeafPaths(*s_pApp->GetTuning().GetRoot(), "", &keys);

    // The two sources may name the same key twice, which only repeats a lookup.
    for (const std::string& key : keys)
        EXPECT_TRUE(shipped.Exists(key)) << key;

    // The editor opens the branches of this scene and starts on the
    // controlled camera's field of view.
    TuningControl::CBranch* root = shipped.GetRoot();
    // Without a child the top branch itself must be open. With a child, the search moves on to it
    // and only the child's state is tested. A branch not found leaves null, which the assertion
    // catches before IsOpen is called.
    for (const auto& [branch, child] : {std::pair<const char*, const char*>{"ControlledCamera", nullptr},
                                        {"Water", "HighQuality"}, {"OffscreenRendering", "Bloom"}})
    {
        TuningControl::CBranch* open = root->FindBranch(branch);
        if (open && child)
            open = open->FindBranch(child);
        ASSERT_NE(nullptr, open) << branch;
        EXPECT_TRUE(open->IsOpen()) << branch;
    }
    EXPECT_EQ((std::vector<std::string>{"ControlledCamera", "FOV"}), shipped.GetLoader()->GetCursorPath());
}

namespace
{
// Remembers the depth bias each draw was made with.
class CDrawBiasRecorder : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        // Only the depth bias is remembered; every state is still passed on to the real device.
        // The value is the bit pattern of a float, as Direct3D 9 expects for this state.
        if (state == D3DRS_DEPTHBIAS)
            m_dwBias = value;
        return CDeviceProxy::SetRenderState(state, value);
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT first, UINT count,
                                                   UINT start, UINT primitives) override
    {
        // Notes the bias in force at the moment of the draw, so each entry stands for one indexed
        // draw, in the order they were made.
        m_Biases.push_back(m_dwBias);
        return CDeviceProxy::DrawIndexedPrimitive(type, base, first, count, start, primitives);
    }
    // Zero is also the bit pattern of 0.0f, so a draw made before any bias is set counts as a
    // plain one.
    DWORD m_dwBias = 0;
    std::vector<DWORD> m_Biases;
};

// Copies the bits of the float without converting its value, so 1.0f gives 0x3F800000. Going
// through memcpy avoids reading a float through a DWORD pointer, which the language does not
// define.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
}  // namespace

TEST_F(SceneSetup, RefractionDrawsCausticReceiversAgainWithADepthBias)
{
    // Without the caustics there would be no second draw to look for, so their set-up is checked
    // first.
    ASSERT_EQ(std::string::npos, s_strLoadLog.find("Failed to init caustic")) << s_strLoadLog;
    // Draws are made per part and not per object. A receiving object of three parts adds three to
    // both counts, and so asks for three plain and three biased draws.
    size_t receivingParts = 0, parts = 0;
    for (const auto& [object, receives] : s_pApp->GetRefractionList())
    {
        parts += object->GetPartCount();
        if (receives)
            receivingParts += object->GetPartCount();
    }
    // With no receiving part the check on the biased draws would hold without proving anything.
    ASSERT_GT(receivingParts, 0u);

    IDirect3DDevice9* real = s_pRig->Device();
    CDrawBiasRecorder recorder(real);
    // The state manager and the application both get the recorder. A bias can be matched to its
    // draw only if the state changes and the draws pass through the same object.
    CRenderStateManager::Instance()->SetDevice(&recorder);
    s_pApp->Prepare(&recorder);
    s_pApp->UpdateCamera();
    ASSERT_EQ(S_OK, real->BeginScene());
    s_pApp->RenderRefraction();
    real->EndScene();
    const DWORD biasAfter = CRenderStateManager::Instance()->GetRenderState(D3DRS_DEPTHBIAS);
    // The recorder is a local object, so the application and the state manager must be given the
    // real device again before the test ends; otherwise they would keep a pointer to a destroyed
    // one.
    s_pApp->Prepare(real);
    CRenderStateManager::Instance()->SetDevice(real);

    // Every part is drawn once without a bias; each receiving part once more
    // with the small negative bias that lets the caustic light win the depth
    // test; the bias does not outlive the pass.
    size_t plain = 0, biased = 0;
    // The bits are compared exactly, so a draw with some third bias is reported at once and not
    // counted as either kind.
    for (DWORD bias : recorder.m_Biases)
    {
        if (bias == 0)
            ++plain;
        else if (bias == Bits(-0.00001f))
            ++biased;
        else
            ADD_FAILURE() << "a draw with the bias " << std::hex << bias;
    }
    // The counts are lower limits: a part drawn more than once in either way does not fail the
    // test.
    EXPECT_GE(plain, parts);
    EXPECT_GE(biased, receivingParts);
    // An empty list yields 1 and fails the check, as front() must not be called on an empty
    // vector.
    EXPECT_EQ(0u, recorder.m_Biases.empty() ? 1u : recorder.m_Biases.front()) << "the first draw is a plain one";
    EXPECT_EQ(0u, biasAfter);
}

TEST_F(SceneSetup, TuningChangesReachTheCameraDirectorByPathPrefix)
{
    struct Case
    {
        const char* path;
        // Whether the path starts with "Camera". "Cameras" therefore counts, while
        // "ControlledCamera.Enable" has the word only further in and does not.
        bool rebinds;
    } cases[] = {
        {"Camera.WaitInPositionMin", true},
        {"Camera.Camera01_02.FovMin", true},
        {"Cameras", true},  // the prefix alone decides
        {"ControlledCamera.Enable", false},
        {"Water.Waves.Speed", false},
        {"Caustic.BrightStep", false},
        {"Sounds.ClockSoundMinDist", false},
        {"MultipassDepthBias", false},
    };
    // Points at the value inside the application's tuning tree, so writing through it changes the
    // tree before OnChange is told.
    float* wait = s_pApp->GetTuning().GetValueAddress("Camera.WaitInPositionMin");
    ASSERT_NE(nullptr, wait);
    const float saved = *wait;
    // Each case writes a new number, so a rebind always shows. The first three write 21, 22 and 23
    // and the director must follow; the fourth writes 24 and the director must stay at 23.
    float value = 20.0f;
    for (const Case& c : cases)
    {
        const float before = s_pApp->GetCameraDirector().GetWaitMin();
        value += 1.0f;
        *wait = value;
        // The address is the same for every case, which leaves the path as the only thing that can
        // decide.
        s_pApp->OnChange(c.path, wait);
        EXPECT_EQ(c.rebinds ? value : before, s_pApp->GetCameraDirector().GetWaitMin()) << c.path;
    }
    *wait = saved;
    // Restoring the value is not enough: the director follows only after a path that rebinds, so
    // it is told once more for the tests to come.
    s_pApp->OnChange("Camera.WaitInPositionMin", wait);
}

// ---- the small rules of the set-up ------------------------------------------------------------

TEST(SceneSetupRules, MaterialGroupsByName)
{
    // "Glass" counts anywhere in the name and also as "glass". The other groups count only at the
    // start and with their exact case, so "Old_Bronze" and "bronze_case" have none. A name without
    // a group gives an empty string.
    struct Case
    {
        const char* name;
        const char* group;
    } cases[] = {
        {"Glass_crystal", "Glass"}, {"Window glass", "Glass"}, {"Old_Glass_pane", "Glass"}, {"Bronze_case", "Bronze"},
        {"Old_Bronze", ""},         {"bronze_case", ""},       {"Silver_dial", "Silver"},   {"Keys_brass", "Keys"},
        {"Mechanism_gear", "Mechanism"}, {"Coin_gold", "Coin"}, {"Hand_blued", "Hand"},     {"Lid_outer", "Lid"},
        {"Chain_gold", "Chain"},    {"Stone_terrace", ""},     {"Glas", ""},                {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.group, MaterialGroupOf(c.name)) << c.name;
}

TEST(SceneSetupRules, CausticLightSkipsNamesWithSomethingBeforeShadow)
{
    // The word must be found after the first character to shut the light out: position 10 in
    // "Arrow_sec_shadow01", but 0 in "shadow_plate". The search heeds case, so "Shadow" is not
    // found at all.
    EXPECT_FALSE(ReceivesCaustics("Arrow_hour01shadow"));
    EXPECT_FALSE(ReceivesCaustics("Arrow_sec_shadow01"));
    EXPECT_TRUE(ReceivesCaustics("shadow_plate"));
    EXPECT_TRUE(ReceivesCaustics("Leaf01"));
    EXPECT_TRUE(ReceivesCaustics("Shadow"));
}

TEST(SceneSetupRules, NameListsAreTrimmedAndKeepTheirOrder)
{
    // Only the end is trimmed: a string of nothing but blanks becomes empty, and a blank between
    // letters stays.
    EXPECT_EQ("Leaf01", TrimRight("Leaf01 \t\r\n", " \t\r\n"));
    EXPECT_EQ("", TrimRight(" \t\r\n", " \t\r\n"));
    EXPECT_EQ("a b", TrimRight("a b", " \t\r\n"));

    // LoadNameList finds its file through the main storage, so the current folder is added to it
    // for the length of this test.
    Storage::CDiskStorage here;
    here.SetRoot(".");
    Storage::CMainStorage::Instance()->AddStorage(&here, false);
    // Five lines, of which three give names. The empty line and the one of blanks only are
    // dropped, the blank or tab after a name is cut off, and the last line counts without a line
    // end.
    ASSERT_TRUE(WriteTestFile("names.txt", "First \r\n\r\n  \t\r\nSecond\t\nThird"));
    std::vector<std::string> names;
    LoadNameList("names.txt", &names);
    EXPECT_EQ((std::vector<std::string>{"First", "Second", "Third"}), names);
    const size_t start = g_Log.GetText().size();
    // A file that cannot be opened leaves the list as it was, with its three names, and logs an
    // error.
    LoadNameList("missing-names.txt", &names);
    EXPECT_EQ(3u, names.size());
    EXPECT_NE(std::string::npos,
              g_Log.GetText().substr(start).find("Error: Failed to open strings file name \"missing-names.txt\"."));
    // The storage was registered by its address and is a local object, so it has to be taken out
    // before the test returns.
    Storage::CMainStorage::Instance()->RemoveStorage(&here);
}

TEST(SceneSetupRules, AmbientFromTheTuningChannels)
{
    EXPECT_EQ(0xFFFF0080u, AmbientFromTuning(1.2f, -0.1f, 0.5f));
    EXPECT_EQ(0xFF5C8270u, AmbientFromTuning(0.36f, 0.51f, 0.44f));
}
}  // namespace
