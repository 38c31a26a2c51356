/*
 * Runs the render state manager, a singleton, against a real Direct3D device with a recording
 * proxy between them. The manager talks to the proxy, which notes each call and passes it on,
 * while the tests read the outcome straight from the real device. Comparing the cached value, the
 * device value and the recorded calls shows whether cache and device agree and how much traffic
 * that took. The manager outlives each test, so set-up installs a new proxy with an empty call
 * list, and tear-down closes open save levels before it detaches that proxy.
 */
#include "Engine/DeviceObject.h"
#include "Engine/RenderStateManager.h"

#include "DeviceSuite.h"
#include "RecordingDevice.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
CRenderStateManager* Manager()
{
    return CRenderStateManager::Instance();
}

// Direct3D takes float render states as a DWORD with the same bit pattern, so 1.0f becomes
// 0x3F800000. The bytes are copied with memcpy because reading a float through a DWORD pointer
// would break the aliasing rules.
DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof(d));
    return d;
}

// A device object that notes when it is told of a device loss.
struct CProbe : CDeviceObject
{
    // Building a probe is enough to have it notified; no test registers one by hand. The event
    // list is borrowed and must outlive the probe, so tests declare the list first.
    CProbe(std::vector<std::string>* events, std::string name) : m_pEvents(events), m_strName(std::move(name)) {}
    void OnLostDevice() override
    {
        m_pEvents->push_back(m_strName);
        if (m_pVictim)
        {
            // Deleting another device object here changes the manager's set of objects in the
            // middle of its walk. The pointer is cleared so that a second notification does not
            // delete the victim again.
            delete m_pVictim;
            m_pVictim = nullptr;
        }
    }
    std::vector<std::string>* m_pEvents;
    std::string m_strName;
    CProbe* m_pVictim = nullptr;  // deleted during the notification
};

class RenderStateManagerTest : public CDeviceSuite<>
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs, and no
        // proxy is built, around a null device.
        ASSERT_NE(nullptr, s_pDevice->Device()) << s_pDevice->Error();
        m_pProxy = std::make_unique<CRecordingDevice>(s_pDevice->Device());
        Manager()->SetDevice(m_pProxy.get());
        // SetDevice sends its default table through the proxy. Dropping those calls lets a test
        // count just the ones it causes itself.
        m_pProxy->m_Calls.clear();
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT can leave levels open. They are popped while the
        // proxy is still attached, so the restoring calls have a live device to go to.
        while (Manager()->GetSaveLevel() > 0)
            Manager()->PopStates();
        // The manager has to let go of the proxy before it is destroyed, or the singleton would be
        // left with a dangling pointer.
        Manager()->SetDevice(nullptr);
        m_pProxy.reset();
    }

    // Calls through this pointer pass by both the cache and the recorder. Tests use it to change
    // the device without the manager knowing, and to check results without adding to the recorded
    // calls.
    IDirect3DDevice9* Real() const { return s_pDevice->Device(); }
    DWORD DeviceRenderState(D3DRENDERSTATETYPE state) const
    {
        // The start value differs from what the tests expect, so a read that writes nothing shows
        // up as a mismatch and not as a plausible zero.
        DWORD v = 0xDEADBEEF;
        Real()->GetRenderState(state, &v);
        return v;
    }

    std::unique_ptr<CRecordingDevice> m_pProxy;
};
}

TEST_F(RenderStateManagerTest, SetDeviceSendsTheDefaultTableAndTheCacheAgrees)
{
    // The device first holds other values, as after earlier drawing.
    Real()->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    Real()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Real()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    Real()->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    // The cache already holds the defaults from SetUp, but the device no longer does. SetDevice
    // must therefore send the table without trusting its old cache, or the four values above would
    // be skipped as repeats and stay.
    Manager()->SetDevice(m_pProxy.get());

    // The expected values are raw Direct3D numbers: fill mode 3 is D3DFILL_SOLID, cull mode 3 is
    // D3DCULL_CCW and depth function 4 is D3DCMP_LESSEQUAL. Float states go through Bits.
    struct Case
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } cases[] = {
        {D3DRS_ZENABLE, 1},           {D3DRS_FILLMODE, 3},           {D3DRS_SHADEMODE, 2},
        {D3DRS_SRCBLEND, 2},          {D3DRS_DESTBLEND, 1},          {D3DRS_CULLMODE, 3},
        {D3DRS_ZFUNC, 4},             {D3DRS_ALPHAFUNC, 8},          {D3DRS_FOGEND, Bits(1.0f)},
        {D3DRS_FOGDENSITY, Bits(1.0f)}, {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_LIGHTING, 1},          {D3DRS_COLORVERTEX, 1},        {D3DRS_DIFFUSEMATERIALSOURCE, 1},
        {D3DRS_SPECULARMATERIALSOURCE, 2}, {D3DRS_POINTSIZE, Bits(1.0f)}, {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
        {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE}, {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_BLENDOP, 1},
    };
    for (const Case& c : cases)
    {
        // Cache and device are each held against the literal, so the test also fails when the two
        // agree on a wrong value.
        EXPECT_EQ(c.value, Manager()->GetRenderState(c.state)) << "state " << c.state;
        EXPECT_EQ(c.value, DeviceRenderState(c.state)) << "state " << c.state;
    }
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        DWORD op = 0, index = 0;
        Real()->GetTextureStageState(stage, D3DTSS_COLOROP, &op);
        Real()->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &index);
        // Stage 0 alone has an active colour operation. Stages 1 to 7 are disabled, which also
        // proves that the D3DTOP_ADD put on stage 1 above was overwritten.
        EXPECT_EQ(stage == 0 ? DWORD(D3DTOP_MODULATE) : DWORD(D3DTOP_DISABLE), op) << "stage " << stage;
        EXPECT_EQ(op, Manager()->GetTextureStageState(stage, D3DTSS_COLOROP));
        // Each stage reads the texture coordinate set with its own number, so stage 5 expects 5.
        EXPECT_EQ(stage, index);
        DWORD address = 0;
        Real()->GetSamplerState(stage, D3DSAMP_ADDRESSU, &address);
        EXPECT_EQ(DWORD(D3DTADDRESS_WRAP), address);
        EXPECT_EQ(address, Manager()->GetSamplerState(stage, D3DSAMP_ADDRESSU));
    }

    // A set to a value the device already holds is skipped.
    m_pProxy->m_Calls.clear();
    Manager()->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    Manager()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    Manager()->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    EXPECT_TRUE(m_pProxy->m_Calls.empty());
}

TEST_F(RenderStateManagerTest, StatesOutsideTheTableAreTakenFromTheDevice)
{
    Real()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    Real()->SetTextureStageState(3, D3DTSS_CONSTANT, 0x12345678);
    // SetUp has already filled the cache once, before the two changes above. A second SetDevice is
    // needed for the manager to read them.
    Manager()->SetDevice(m_pProxy.get());
    EXPECT_EQ(DWORD(TRUE), Manager()->GetRenderState(D3DRS_SCISSORTESTENABLE));
    EXPECT_EQ(0x12345678u, Manager()->GetTextureStageState(3, D3DTSS_CONSTANT));

    // Table values that are not Direct3D's own defaults are not forced on
    // the device: the cache takes what the device holds.
    for (D3DRENDERSTATETYPE state : {D3DRS_FOGSTART, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C, D3DRS_POINTSIZE_MAX})
        EXPECT_EQ(DeviceRenderState(state), Manager()->GetRenderState(state)) << "state " << state;
    DWORD anisotropy = 0;
    Real()->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &anisotropy);
    // One is Direct3D's own default. Checking the literal as well as the cache shows that no other
    // value was sent to the device.
    EXPECT_EQ(1u, anisotropy);
    EXPECT_EQ(anisotropy, Manager()->GetSamplerState(0, D3DSAMP_MAXANISOTROPY));

    m_pProxy->m_Calls.clear();
    // The cache took TRUE from the device, so this set is a repeat and sends nothing; FALSE is
    // then a real change and costs one call. Had the cache merely assumed FALSE, the first set
    // would have gone out.
    Manager()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    EXPECT_EQ(0u, m_pProxy->Count("RS"));
    Manager()->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    EXPECT_EQ(1u, m_pProxy->Count("RS"));
    EXPECT_EQ(DWORD(FALSE), DeviceRenderState(D3DRS_SCISSORTESTENABLE));
}

TEST_F(RenderStateManagerTest, DepthTestingWorksOnADeviceMadeWithoutDepthBuffer)
{
    // Direct3D chooses the starting value of D3DRS_ZENABLE by whether the device was made with an
    // automatic depth buffer, so the manager cannot take it for granted. This device starts at
    // D3DZB_FALSE while the default table asks for 1.
    CTestDevice plain;
    ASSERT_TRUE(plain.Create(32, 32, false)) << plain.Error();
    DWORD before = 0;
    plain.Device()->GetRenderState(D3DRS_ZENABLE, &before);
    EXPECT_EQ(DWORD(D3DZB_FALSE), before);  // Direct3D's default without a depth buffer

    CRecordingDevice proxy(plain.Device());
    Manager()->SetDevice(&proxy);
    DWORD after = 0;
    plain.Device()->GetRenderState(D3DRS_ZENABLE, &after);
    EXPECT_EQ(DWORD(D3DZB_TRUE), after);
    EXPECT_EQ(after, Manager()->GetRenderState(D3DRS_ZENABLE));

    proxy.m_Calls.clear();
    // If the cache wrongly held FALSE, this set would be dropped as a repeat and depth testing
    // would stay on.
    Manager()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    EXPECT_EQ(1u, proxy.Count("RS"));
    // The local proxy and device are destroyed when the test body ends, before TearDown runs, so
    // the manager must be moved off them here.
    Manager()->SetDevice(m_pProxy.get());
}

TEST_F(RenderStateManagerTest, SameValueSendsNothingEvenInsideAPushedLevel)
{
    Manager()->PushStates();
    // Each of the three sets writes back the value just read, one for each kind of state. Neither
    // saving a value for the open level nor popping that level may cause a device call when
    // nothing changed.
    Manager()->SetRenderState(D3DRS_CULLMODE, Manager()->GetRenderState(D3DRS_CULLMODE));
    Manager()->SetTextureStageState(0, D3DTSS_COLOROP, Manager()->GetTextureStageState(0, D3DTSS_COLOROP));
    Manager()->SetSamplerState(0, D3DSAMP_MAGFILTER, Manager()->GetSamplerState(0, D3DSAMP_MAGFILTER));
    Manager()->PopStates();
    EXPECT_TRUE(m_pProxy->m_Calls.empty());
}

TEST_F(RenderStateManagerTest, TwoChangesInALevelAreUndoneByOneCall)
{
    Manager()->PushStates();
    Manager()->SetRenderState(D3DRS_ALPHAREF, 10);
    Manager()->SetRenderState(D3DRS_ALPHAREF, 20);
    // Both sets go out, since 0 to 10 and 10 to 20 are real changes. The level has to remember the
    // 0 from its opening and not the 10 that the second set replaced, so the pop goes from 20 to 0
    // in one call.
    EXPECT_EQ(2u, m_pProxy->Count("RS"));
    m_pProxy->m_Calls.clear();
    Manager()->PopStates();
    ASSERT_EQ(1u, m_pProxy->m_Calls.size());
    EXPECT_EQ(DWORD(D3DRS_ALPHAREF), m_pProxy->m_Calls[0].dwA);
    EXPECT_EQ(0u, m_pProxy->m_Calls[0].dwValue);
    EXPECT_EQ(0u, DeviceRenderState(D3DRS_ALPHAREF));
}

TEST_F(RenderStateManagerTest, AStateSetBackBeforeThePopCausesNoCall)
{
    Manager()->PushStates();
    Manager()->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 5);
    // Stage 2 starts with index 2, so the path 2, 5, 2 ends where the level began. The pop must
    // compare the saved value with the current one; restoring whatever was touched would send a
    // needless call.
    Manager()->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 2);
    m_pProxy->m_Calls.clear();
    Manager()->PopStates();
    EXPECT_TRUE(m_pProxy->m_Calls.empty());
}

TEST_F(RenderStateManagerTest, NestedLevelsRestoreTheValuesOfTheirOpening)
{
    const DWORD original = Manager()->GetRenderState(D3DRS_STENCILREF);
    Manager()->PushStates();
    Manager()->SetRenderState(D3DRS_STENCILREF, 1);
    Manager()->PushStates();
    // The value runs from the original to 1 and then to 2. The inner level opened at 1, so its pop
    // returns to 1, and the outer pop returns to the original.
    Manager()->SetRenderState(D3DRS_STENCILREF, 2);
    // The mip filter changes in the inner level alone, so the inner pop must already bring it back
    // to D3DTEXF_NONE.
    Manager()->SetSamplerState(3, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    Manager()->PopStates();
    EXPECT_EQ(1u, Manager()->GetRenderState(D3DRS_STENCILREF));
    EXPECT_EQ(1u, DeviceRenderState(D3DRS_STENCILREF));
    EXPECT_EQ(DWORD(D3DTEXF_NONE), Manager()->GetSamplerState(3, D3DSAMP_MIPFILTER));
    Manager()->PopStates();
    EXPECT_EQ(original, Manager()->GetRenderState(D3DRS_STENCILREF));
    EXPECT_EQ(original, DeviceRenderState(D3DRS_STENCILREF));
    EXPECT_EQ(0u, Manager()->GetSaveLevel());
}

TEST_F(RenderStateManagerTest, PopRestoresRenderThenStageThenSamplerStates)
{
    Manager()->PushStates();
    // The states are set in the reverse of the expected order, so a pop that merely replayed the
    // changes as they were made would fail. Each value differs from its default; otherwise there
    // would be nothing to restore.
    Manager()->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Manager()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    Manager()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pProxy->m_Calls.clear();
    Manager()->PopStates();
    // This check is fatal because the lines after it index the first three calls.
    ASSERT_EQ(3u, m_pProxy->m_Calls.size());
    EXPECT_EQ("RS", m_pProxy->m_Calls[0].strKind);
    EXPECT_EQ("TSS", m_pProxy->m_Calls[1].strKind);
    EXPECT_EQ("SAMP", m_pProxy->m_Calls[2].strKind);
}

TEST_F(RenderStateManagerTest, OutOfRangeRequestsAreRefusedWithALogLine)
{
    // Most rows sit one past the end of a range: stages and samplers run from 0 to 7, stage state
    // types end at 32, sampler state types at 13 and render states at 209. The log prints the
    // plain number of a type, so D3DTSS_COLOROP appears as 1 and D3DSAMP_MAGFILTER as 5.
    struct Case
    {
        const char* what;
        // A lambda without captures converts to a plain function pointer, which works here because
        // the manager is reached through a free function.
        void (*set)();
        const char* line;
    } cases[] = {
        {"stage 8", [] { Manager()->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD); },
         "texture stage 8 state 1 is out of range"},
        {"stage type 33", [] { Manager()->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(33), 1); },
         "texture stage 0 state 33 is out of range"},
        {"sampler 8", [] { Manager()->SetSamplerState(8, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); },
         "sampler 8 state 5 is out of range"},
        {"sampler type 14", [] { Manager()->SetSamplerState(1, D3DSAMPLERSTATETYPE(14), 1); },
         "sampler 1 state 14 is out of range"},
        {"render state 210", [] { Manager()->SetRenderState(D3DRENDERSTATETYPE(210), 1); },
         "render state 210 is out of range"},
        {"render state 4096", [] { Manager()->SetRenderState(D3DRENDERSTATETYPE(4096), 1); },
         "render state 4096 is out of range"},
    };
    for (const Case& c : cases)
    {
        // The mark limits the search to text logged by this one call, so a line from an earlier
        // row cannot satisfy it.
        size_t mark = LogMark();
        c.set();
        EXPECT_NE(std::string::npos, LogSince(mark).find(c.line)) << c.what;
    }
    EXPECT_TRUE(m_pProxy->m_Calls.empty());
    // These getters return the value itself and have no room for an error code, so a bad index
    // reads as 0.
    EXPECT_EQ(0u, Manager()->GetTextureStageState(8, D3DTSS_COLOROP));
    EXPECT_EQ(0u, Manager()->GetSamplerState(8, D3DSAMP_MAGFILTER));

    size_t mark = LogMark();
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    EXPECT_EQ(D3DERR_INVALIDCALL, Manager()->SetLight(8, &light));
    EXPECT_EQ(D3DERR_INVALIDCALL, Manager()->LightEnable(8, TRUE));
    EXPECT_FALSE(Manager()->IsLightEnabled(8));
    // The same E_FAIL is returned for a light that exists but is switched off, so a caller cannot
    // tell the two cases apart by the result.
    EXPECT_EQ(E_FAIL, Manager()->GetLight(8, &light));
    EXPECT_NE(std::string::npos, LogSince(mark).find("light 8 is out of range"));
    EXPECT_EQ(0u, m_pProxy->Count("SETLIGHT") + m_pProxy->Count("LIGHTENABLE"));
}

TEST_F(RenderStateManagerTest, SaveLevelsBeyondTheLimitAreIgnoredAndPairsStayBalanced)
{
    const DWORD original = Manager()->GetRenderState(D3DRS_ALPHAREF);
    size_t mark = LogMark();
    for (int i = 0; i < 12; ++i)
        Manager()->PushStates();
    EXPECT_EQ(10u, Manager()->GetSaveLevel());
    // Twelve pushes stop at level 10. This value is set with the limit already reached, so it
    // belongs to the innermost level that did open, and the twelve pops must undo it and end at
    // level 0.
    Manager()->SetRenderState(D3DRS_ALPHAREF, 77);
    for (int i = 0; i < 12; ++i)
        Manager()->PopStates();
    EXPECT_EQ(0u, Manager()->GetSaveLevel());
    EXPECT_EQ(original, Manager()->GetRenderState(D3DRS_ALPHAREF));
    EXPECT_EQ(original, DeviceRenderState(D3DRS_ALPHAREF));
    EXPECT_NE(std::string::npos, LogSince(mark).find("PushStates beyond 10 nested levels ignored"));

    mark = LogMark();
    // With no level open, the pop must leave the unsigned count at 0 and not let it wrap round to
    // a huge number.
    Manager()->PopStates();
    EXPECT_EQ(0u, Manager()->GetSaveLevel());
    EXPECT_NE(std::string::npos, LogSince(mark).find("PopStates without PushStates ignored"));
}

TEST_F(RenderStateManagerTest, ProjectionNearPlaneAdjustment)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.5f, 2.0f, 500.0f);
    // In a D3DX left-handed perspective matrix _33 is f / (f - n) and _43 is -n * f / (f - n), so
    // the quotient gives back n. For n = 2 and f = 500 these are about 1.00402 and -2.00803, which
    // yields 2.
    auto nearOf = [](const D3DMATRIX& m) { return -m._43 / m._33; };

    Manager()->SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATRIX sent;
    Real()->GetTransform(D3DTS_PROJECTION, &sent);
    EXPECT_EQ(0, std::memcmp(&sent, &projection, sizeof(sent)));

    // The change takes effect at once: the manager sends the cached projection again without a new
    // SetTransform. An adjustment of 0.1 moves the near plane out by a tenth, from 2.0 to 2.2.
    Manager()->SetProjectionDepthAdjust(0.1f);
    Real()->GetTransform(D3DTS_PROJECTION, &sent);
    EXPECT_NEAR(2.2f, nearOf(sent), 1e-3f);
    // The field of view lies in _11 and _22 and must stay put; the adjustment may alter nothing
    // but the depth mapping.
    EXPECT_NEAR(projection._11, sent._11, 1e-5f);
    EXPECT_NEAR(projection._22, sent._22, 1e-5f);
    // The cache keeps the caller's matrix and not the adjusted one. Otherwise reading the
    // projection and setting it again would apply the adjustment twice.
    EXPECT_EQ(0, std::memcmp(Manager()->GetTransform(D3DTS_PROJECTION), &projection, sizeof(sent)));

    // An orthographic projection reaches the device unchanged.
    D3DXMATRIX ortho;
    D3DXMatrixOrthoLH(&ortho, 10.0f, 10.0f, 1.0f, 100.0f);
    // The adjustment is still 0.1 at this point, so it is the kind of matrix that keeps this one
    // unchanged.
    Manager()->SetTransform(D3DTS_PROJECTION, &ortho);
    Real()->GetTransform(D3DTS_PROJECTION, &sent);
    EXPECT_EQ(0, std::memcmp(&sent, &ortho, sizeof(sent)));

    // TearDown does not reset the adjustment, so the test returns it to zero itself.
    Manager()->SetProjectionDepthAdjust(0.0f);
    Manager()->SetTransform(D3DTS_PROJECTION, &projection);
    Real()->GetTransform(D3DTS_PROJECTION, &sent);
    EXPECT_EQ(0, std::memcmp(&sent, &projection, sizeof(sent)));
}

TEST_F(RenderStateManagerTest, TransformsAreSentOnEveryCallAndCachedPerSlot)
{
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    Manager()->SetTransform(D3DTS_WORLD, &world);
    // Unlike the states, transforms are not compared with the cache before sending, so an equal
    // matrix goes out again and the count is 2.
    Manager()->SetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(2u, m_pProxy->Count("TRANSFORM"));
    EXPECT_EQ(0, std::memcmp(Manager()->GetTransform(D3DTS_WORLD), &world, sizeof(world)));
    // Types without a slot share one.
    EXPECT_EQ(Manager()->GetTransform(D3DTS_WORLDMATRIX(5)), Manager()->GetTransform(D3DTS_WORLDMATRIX(9)));
    EXPECT_NE(Manager()->GetTransform(D3DTS_TEXTURE0), Manager()->GetTransform(D3DTS_TEXTURE7));
    m_pProxy->m_Calls.clear();
    Manager()->SetTransform(D3DTS_VIEW, nullptr);  // ignored
    EXPECT_TRUE(m_pProxy->m_Calls.empty());
}

TEST_F(RenderStateManagerTest, ClipPlaneFollowsTheBoundVertexShader)
{
    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    Manager()->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    EXPECT_FALSE(Manager()->UpdateClipPlane());
    // The state is a bit mask with one bit per plane; bit 0 switches on plane 0, the one set
    // below.
    Manager()->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    EXPECT_TRUE(Manager()->IsClipPlaneEnabled());
    Manager()->SetClipPlane(0, plane);

    Real()->SetVertexShader(nullptr);
    // Without a vertex shader Direct3D reads clip planes in world space, so the plane can go out
    // exactly as the caller gave it and is compared byte for byte.
    EXPECT_FALSE(Manager()->UpdateClipPlane());
    float onDevice[4] = {};
    Real()->GetClipPlane(0, onDevice);
    EXPECT_EQ(0, std::memcmp(plane, onDevice, sizeof(plane)));

    const char source[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
    ID3DXBuffer* code = nullptr;
    // The assembler wants the text length without the terminating zero, hence the minus one.
    ASSERT_EQ(S_OK, D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &code, nullptr));
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(S_OK, Real()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader));
    code->Release();
    // The shader is bound directly on the device, so the manager can learn of it only by asking
    // the device.
    Real()->SetVertexShader(shader);
    // With a vertex shader bound, Direct3D reads clip planes in clip space, so the first update
    // has work to do and returns true. The second finds nothing changed and returns false.
    EXPECT_TRUE(Manager()->UpdateClipPlane());
    EXPECT_FALSE(Manager()->UpdateClipPlane());
    // The device holds its own reference to a bound shader, so it is unbound first and the Release
    // below can be the last one.
    Real()->SetVertexShader(nullptr);
    shader->Release();
    Manager()->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

TEST_F(RenderStateManagerTest, LightsAreCachedAndCounted)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0.0f, -1.0f, 0.0f};
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    ASSERT_EQ(S_OK, Manager()->SetLight(3, &light));
    Manager()->LightEnable(3, FALSE);
    D3DLIGHT9 copy = {};
    // GetLight fills in the structure even when it returns E_FAIL for a light that is off. The
    // result tells whether the light is on, not whether the copy is usable.
    EXPECT_EQ(E_FAIL, Manager()->GetLight(3, &copy));
    EXPECT_EQ(0, std::memcmp(&light, &copy, sizeof(light)));

    // Other lights may already be on, so the checks below are relative to this count.
    const int count = Manager()->GetEnabledLightCount();
    m_pProxy->m_Calls.clear();
    EXPECT_EQ(S_OK, Manager()->LightEnable(3, TRUE));
    // The value must be reduced to on or off before it is compared with the cache. Compared as it
    // stands, 2 would differ from TRUE, cause a second call and could count the light twice.
    EXPECT_EQ(S_OK, Manager()->LightEnable(3, 2));  // any non-zero value is "on"
    EXPECT_EQ(1u, m_pProxy->Count("LIGHTENABLE"));
    EXPECT_EQ(count + 1, Manager()->GetEnabledLightCount());
    EXPECT_EQ(S_OK, Manager()->GetLight(3, &copy));

    // The flag and the count may change only after the device has accepted the call. Light 3
    // therefore stays on in the cache, and the later retry is a real change and not a skipped
    // repeat.
    m_pProxy->m_hrLightEnable = E_FAIL;
    EXPECT_EQ(E_FAIL, Manager()->LightEnable(3, FALSE));
    EXPECT_TRUE(Manager()->IsLightEnabled(3));
    EXPECT_EQ(count + 1, Manager()->GetEnabledLightCount());
    m_pProxy->m_hrLightEnable = S_OK;
    EXPECT_EQ(S_OK, Manager()->LightEnable(3, FALSE));
    EXPECT_EQ(count, Manager()->GetEnabledLightCount());
}

TEST_F(RenderStateManagerTest, ResetTellsDeviceObjectsFirstAndKeepsCacheAndDeviceInStep)
{
    std::vector<std::string> events;
    CProbe probe(&events, "OnLostDevice");
    // The probe and the proxy write to the same list, so the positions in it give the order of
    // events across both objects.
    m_pProxy->m_pEvents = &events;

    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Range = 10.0f;
    light.Attenuation0 = 1.0f;
    ASSERT_EQ(S_OK, Manager()->SetLight(0, &light));
    ASSERT_EQ(S_OK, Manager()->LightEnable(0, TRUE));
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 5.0f);
    Manager()->SetTransform(D3DTS_VIEW, &view);
    Manager()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);

    // Direct3D may write to the structure passed to Reset, so the call gets a copy of the suite's
    // parameters.
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    ASSERT_TRUE(Manager()->ResetDevice(&parameters));
    // The notice must come first because Direct3D refuses a reset while default-pool resources are
    // still alive.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("OnLostDevice", events[0]);
    EXPECT_EQ("Reset", events[1]);

    // The reset cleared the scissor test: the cache knows.
    EXPECT_EQ(DWORD(FALSE), Manager()->GetRenderState(D3DRS_SCISSORTESTENABLE));
    m_pProxy->m_Calls.clear();
    // Had the cache kept TRUE from before the reset, this set would be dropped and the device
    // would stay at FALSE.
    Manager()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    EXPECT_EQ(1u, m_pProxy->Count("RS"));
    // Lights and transforms are back on the device.
    BOOL enabled = FALSE;
    // A reset returns the device to its defaults, so the light and the view can only have come
    // from the manager's cache, sent again afterwards.
    Real()->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(Manager()->IsLightEnabled(0));
    D3DMATRIX onDevice;
    Real()->GetTransform(D3DTS_VIEW, &onDevice);
    EXPECT_EQ(0, std::memcmp(&onDevice, &view, sizeof(view)));
    // TearDown just pops save levels, and none is open here, so the light and the view are put
    // back by hand.
    Manager()->LightEnable(0, FALSE);
    D3DXMatrixIdentity(&view);
    Manager()->SetTransform(D3DTS_VIEW, &view);
}

TEST_F(RenderStateManagerTest, FailedResetIsLoggedAndTheObjectsWereToldAnyway)
{
    std::vector<std::string> events;
    CProbe probe(&events, "OnLostDevice");
    m_pProxy->m_pEvents = &events;
    m_pProxy->m_hrReset = D3DERR_DEVICELOST;
    size_t mark = LogMark();
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    EXPECT_FALSE(Manager()->ResetDevice(&parameters));
    EXPECT_NE(std::string::npos, LogSince(mark).find("FAILED to reset device: D3DERR_DEVICELOST\n"));
    // The attempt is recorded although it fails. Objects hear of the loss before the outcome is
    // known, so they must cope with a notice that no successful reset follows.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("OnLostDevice", events[0]);
}

TEST_F(RenderStateManagerTest, NotificationSkipsObjectsRemovedDuringTheWalk)
{
    std::vector<std::string> events;
    CProbe first(&events, "first");
    // This probe lives on the heap because the first one deletes it while being notified. The walk
    // must then neither call the deleted object nor lose its place before the third.
    CProbe* second = new CProbe(&events, "second");
    CProbe third(&events, "third");
    first.m_pVictim = second;
    Manager()->NotifyLostDevice();
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), events);
}

TEST_F(RenderStateManagerTest, DeviceCapsComeFromTheDevice)
{
    const D3DCAPS9* caps = Manager()->GetDeviceCaps();
    EXPECT_GT(caps->MaxTextureWidth, 0u);
    // Both calls return the same address, so callers share one stored structure and do not receive
    // copies of their own.
    EXPECT_EQ(caps, Manager()->GetDeviceCaps());
}

TEST_F(RenderStateManagerTest, SelfTestFindsTheCacheEqualToTheDevice)
{
    size_t mark = LogMark();
    EXPECT_EQ(0u, Manager()->RunSelfTest(20, 500));
    EXPECT_EQ(std::string::npos, LogSince(mark).find("Error:"));
    // The self test must close whatever levels it opens, or later pushes and pops would start from
    // the wrong depth.
    EXPECT_EQ(0u, Manager()->GetSaveLevel());
}
