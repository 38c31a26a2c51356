// Lights from the pack and the light manager's slot assignment on a real
// device: the first eight enabled lights get slots 0 to 7 in the order they
// were added, and every slot goes dark at the start of an update.

#include "Engine/Light.h"

#include <gtest/gtest.h>

#include <memory>

#include "Engine/RenderStateManager.h"
#include "ObjectTestSupport.h"
#include "TestDevice.h"

using namespace ObjectTest;

namespace
{
// Each channel and each colour gets its own value, so a swapped copy shows up in a test. With v =
// 0.8 the diffuse colour is (0.8, 0.4, 0.2), and ambient from 0.2 is (0.2, 0.1, 0.05).
ScenePack::Light PackLight(ScenePack::Light::Type type)
{
    ScenePack::Light message;
    *message.mutable_object() = Props("Lamp", {0}, {0}, 0);
    message.set_type(type);
    auto colour = [](ScenePack::Color* c, float v) {
        c->set_r(v);
        c->set_g(v * 0.5f);
        c->set_b(v * 0.25f);
        c->set_a(1.0f);
    };
    colour(message.mutable_diffuse(), 0.8f);
    colour(message.mutable_specular(), 0.4f);
    colour(message.mutable_ambient(), 0.2f);
    // Range, falloff, attenuation and cone angles are set whatever the type is, so a test can tell
    // which of them a type takes from the message and which it leaves at zero.
    message.set_range(250.0f);
    message.set_falloff(1.5f);
    message.set_attenconst(1.0f);
    message.set_attenlinear(0.01f);
    message.set_attenquad(0.001f);
    message.set_theta(0.3f);
    message.set_phi(0.6f);
    message.add_excludedobject("Glass");
    message.add_excludedobject("Water");
    return message;
}

// m_Lights owns the lights; the root and the manager are given plain pointers. Members are
// destroyed in reverse order, so the lights go first, then the manager, the root and finally the
// device. Keep that in mind when adding or moving members.
class LightManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock();
        // A fatal failure here makes gtest skip the test body, so no test runs without a device.
        // TearDown still runs.
        ASSERT_EQ(m_Device.Create(64, 64), S_OK) << m_Device.GetError();
        CRenderStateManager::Instance()->SetDevice(m_Device.GetDevice());
    }
    void TearDown() override
    {
        // The state manager is reached through Instance() and is shared by the tests, while
        // m_Manager and m_Device die with the fixture. Both pointers are taken back here, before
        // the members are destroyed.
        CRenderStateManager::Instance()->SetLightManager(nullptr);
        CRenderStateManager::Instance()->SetDevice(nullptr);
    }

    // Lights at x = 10 * i, enabled unless listed.
    void MakeLights(int count, std::initializer_list<int> disabled = {})
    {
        for (int i = 0; i < count; ++i)
        {
            auto light = std::make_unique<Light>(FormatName(i));
            light->SetLocalPosition(D3DXVECTOR3(10.0f * i, 0, 0));
            light->GetLight().Type = D3DLIGHT_POINT;
            light->GetLight().Range = 100.0f;
            light->SetDiffuse(1, 1, 1);
            // A listed light is enabled first and then disabled again. Both happen before
            // AddLight, because the manager already hands out device indices while lights are
            // being added and must see the final state.
            light->Enable();
            for (int d : disabled)
                if (d == i)
                    light->Disable();
            m_Root.AddChild(light.get());
            m_Manager.AddLight(light.get(), true);
            m_Lights.push_back(std::move(light));
        }
        // Enabled lights take their position from the world matrix during an update. Without this
        // pass the x = 10 * i positions would not have reached the D3DLIGHT9 data that the tests
        // read back.
        m_Root.UpdateSubtree();
    }
    static std::string FormatName(int i) { return "Light" + std::to_string(i); }

    BOOL DeviceEnabled(DWORD slot)
    {
        // Starting from FALSE makes a failed query read as a dark slot instead of an undefined
        // value.
        BOOL enabled = FALSE;
        m_Device.GetDevice()->GetLightEnable(slot, &enabled);
        return enabled;
    }

    TestCommon::CTestDevice m_Device;
    Object m_Root{"SceneRoot"};
    CLightManager m_Manager;
    std::vector<std::unique_ptr<Light>> m_Lights;
};
}  // namespace

TEST(Light, PackTypesTakeTheirFields)
{
    Clock();
    Light spot(PackLight(ScenePack::Light::SPOT));
    const D3DLIGHT9& s = spot.GetLight();
    EXPECT_EQ(s.Type, D3DLIGHT_SPOT);
    EXPECT_FLOAT_EQ(s.Diffuse.r, 0.8f);
    // Green is half of red in PackLight: 0.8 * 0.5 = 0.4. Ambient blue below is a quarter: 0.2 *
    // 0.25 = 0.05.
    EXPECT_FLOAT_EQ(s.Diffuse.g, 0.4f);
    EXPECT_FLOAT_EQ(s.Specular.r, 0.4f);
    EXPECT_FLOAT_EQ(s.Ambient.b, 0.05f);
    EXPECT_FLOAT_EQ(s.Range, 250.0f);
    EXPECT_FLOAT_EQ(s.Falloff, 1.5f);
    EXPECT_FLOAT_EQ(s.Theta, 0.3f);
    EXPECT_FLOAT_EQ(s.Phi, 0.6f);
    EXPECT_FLOAT_EQ(s.Attenuation1, 0.01f);
    EXPECT_FLOAT_EQ(spot.GetShaderRange(), 250.0f);
    EXPECT_FLOAT_EQ(spot.GetShaderAttenuationSmoothing(), 0.0f);
    EXPECT_EQ(spot.GetType(), OBJECT_TYPE_LIGHT);
    EXPECT_FALSE(spot.IsEnabled());
    EXPECT_EQ(spot.GetDeviceIndex(), 0);
    EXPECT_TRUE(spot.ListsObject("Water"));
    // A mere prefix of a listed name must not match; the whole name counts.
    EXPECT_FALSE(spot.ListsObject("Wate"));

    Light point(PackLight(ScenePack::Light::POINT));
    EXPECT_EQ(point.GetLight().Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(point.GetLight().Range, 250.0f);
    EXPECT_FLOAT_EQ(point.GetLight().Attenuation2, 0.001f);
    // The message carries a falloff of 1.5 and angles of 0.3 and 0.6, but a point light has no
    // cone, so these stay zero.
    EXPECT_FLOAT_EQ(point.GetLight().Falloff, 0.0f);
    EXPECT_FLOAT_EQ(point.GetLight().Theta, 0.0f);
    EXPECT_FLOAT_EQ(point.GetLight().Phi, 0.0f);

    Light directional(PackLight(ScenePack::Light::DIRECTIONAL));
    EXPECT_EQ(directional.GetLight().Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(directional.GetLight().Diffuse.r, 0.8f);
    // A directional light takes its colours but neither range nor attenuation, although the
    // message holds 250 and 1.0. The shader range is zero along with it.
    EXPECT_FLOAT_EQ(directional.GetLight().Range, 0.0f);
    EXPECT_FLOAT_EQ(directional.GetLight().Attenuation0, 0.0f);
    EXPECT_FLOAT_EQ(directional.GetShaderRange(), 0.0f);
}

TEST(Light, OnlyAnEnabledLightFollowsItsWorldMatrix)
{
    Clock();
    Object root("SceneRoot");
    Light light("Lamp");
    root.AddChild(&light);
    light.SetLocalPosition(D3DXVECTOR3(1, 2, 3));
    root.UpdateSubtree();
    EXPECT_FLOAT_EQ(light.GetWorldMatrix()._41, 0.0f);  // disabled: not updated

    light.Enable();
    root.UpdateSubtree();
    EXPECT_TRUE(VectorNear(D3DXVECTOR3(light.GetLight().Position), D3DXVECTOR3(1, 2, 3)));
    // The pointer is fetched once and read again after the rotation below, so the test also relies
    // on the update writing the new direction to the same storage.
    const float* d = light.GetDirection();
    EXPECT_TRUE(VectorNear(D3DXVECTOR3(d[0], d[1], d[2]), D3DXVECTOR3(0, 0, -1)));

    // Turned a quarter about x, the light's -Z points along +Y.
    D3DXMATRIX rotation;
    // With row vectors, the third row of this rotation is (0, -1, 0). The light looks along the
    // negative of it, which gives (0, 1, 0).
    D3DXMatrixRotationX(&rotation, D3DX_PI / 2);
    light.SetLocalMatrix(rotation);
    root.UpdateSubtree();
    EXPECT_TRUE(VectorNear(D3DXVECTOR3(d[0], d[1], d[2]), D3DXVECTOR3(0, 1, 0)));
}

TEST_F(LightManagerTest, TenLightsFillEightSlotsInOrder)
{
    MakeLights(10);
    // The index is counted up while lights are added and does not stop at eight, so the tenth
    // light already has 9 before any update.
    EXPECT_EQ(m_Lights[9]->GetDeviceIndex(), 9);
    m_Manager.Update();

    EXPECT_EQ(CRenderStateManager::Instance()->GetLightManager(), &m_Manager);
    EXPECT_EQ(m_Manager.GetActiveLightCount(), 8);
    EXPECT_EQ(CRenderStateManager::Instance()->GetEnabledLightCount(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(m_Manager.GetActiveLight(i), m_Lights[i].get());
        EXPECT_EQ(m_Lights[i]->GetDeviceIndex(), i);
        EXPECT_TRUE(DeviceEnabled(i)) << i;
        // The position is checked both on the device and in the state manager's own record, since
        // the two could drift apart.
        D3DLIGHT9 onDevice;
        ASSERT_EQ(m_Device.GetDevice()->GetLight(i, &onDevice), D3D_OK);
        EXPECT_FLOAT_EQ(onDevice.Position.x, 10.0f * i);
        EXPECT_FLOAT_EQ(CRenderStateManager::Instance()->m_Lights[i].Light.Position.x, 10.0f * i);
    }
    // Index 8 is one past the last active light and -1 lies before the first; both give null.
    EXPECT_EQ(m_Manager.GetActiveLight(8), nullptr);
    EXPECT_EQ(m_Manager.GetActiveLight(-1), nullptr);
    // Lights without a slot keep the index from adding, so an index alone does not prove that a
    // light is lit.
    EXPECT_EQ(m_Lights[8]->GetDeviceIndex(), 8);
    EXPECT_EQ(m_Lights[9]->GetDeviceIndex(), 9);
}

TEST_F(LightManagerTest, ADisabledLightGivesItsSlotToTheNext)
{
    // The indices come out as 0, -1, 1, 2: the disabled light gets none and the later ones move
    // up.
    MakeLights(4, {1});
    EXPECT_EQ(m_Lights[1]->GetDeviceIndex(), -1);
    EXPECT_EQ(m_Lights[2]->GetDeviceIndex(), 1);
    m_Manager.Update();
    EXPECT_EQ(m_Manager.GetActiveLightCount(), 3);
    EXPECT_EQ(m_Manager.GetActiveLight(1), m_Lights[2].get());
    EXPECT_EQ(m_Lights[3]->GetDeviceIndex(), 2);
    EXPECT_TRUE(DeviceEnabled(2));
    EXPECT_FALSE(DeviceEnabled(3));
    D3DLIGHT9 onDevice;
    m_Device.GetDevice()->GetLight(1, &onDevice);
    // Slot 1 holds the third light, whose x is 10 * 2 = 20.
    EXPECT_FLOAT_EQ(onDevice.Position.x, 20.0f);
}

TEST_F(LightManagerTest, ALightDisabledSinceTheLastFrameGoesDark)
{
    MakeLights(3);
    m_Manager.Update();
    EXPECT_TRUE(DeviceEnabled(2));
    m_Lights[2]->Disable();
    // The update darkens all slots and then lights only 0 and 1 again, so slot 2 stays dark.
    m_Manager.Update();
    EXPECT_FALSE(DeviceEnabled(2));
    EXPECT_EQ(CRenderStateManager::Instance()->GetEnabledLightCount(), 2);
    EXPECT_EQ(m_Lights[2]->GetDeviceIndex(), 2);  // left as it was

    // ApplyEnable switches the slot of an enabled light only.
    m_Lights[0]->ApplyEnable(false);
    EXPECT_FALSE(DeviceEnabled(0));
    m_Lights[2]->ApplyEnable(true);
    EXPECT_FALSE(DeviceEnabled(2));
    m_Lights[0]->ApplyEnable(true);
    EXPECT_TRUE(DeviceEnabled(0));
}

TEST_F(LightManagerTest, ADestroyedManagerIsNoLongerHandedToDrawing)
{
    // Drawing reads the last updated manager from the state manager: a
    // destroyed one must not stay there, and only the one that is there
    // may clear it.
    struct Case
    {
        const char* name;
        bool updateDestroyedLast;
        bool keptManagerRemains;
    } cases[] = {
        {"the destroyed manager was updated last", true, false},
        {"another manager was updated after it", false, true},
    };
    for (const Case& c : cases)
    {
        // Runs once per case, so the fixture gains a light each round; the doomed manager uses the
        // first one both times.
        MakeLights(1);
        auto doomed = std::make_unique<CLightManager>();
        doomed->AddLight(m_Lights[0].get(), true);
        if (c.updateDestroyedLast)
        {
            m_Manager.Update();
            // The manager updated last is the one the state manager holds, so the order of these
            // two calls makes the case.
            doomed->Update();
        }
        else
        {
            doomed->Update();
            m_Manager.Update();
        }
        doomed.reset();
        CLightManager* current = CRenderStateManager::Instance()->GetLightManager();
        EXPECT_EQ(current, c.keptManagerRemains ? &m_Manager : nullptr) << c.name;
        // Clears what this case left behind, so the next one does not start with its manager.
        CRenderStateManager::Instance()->SetLightManager(nullptr);
    }
}
