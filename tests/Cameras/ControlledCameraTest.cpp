// The controlled camera: its start from a scene camera or the state file,
// input ticks through a fake keyboard, cursor and mouse, and the state file
// with its damaged forms.
#include "Engine/ControlledCamera.h"

#include "Engine/Log.h"
#include "Engine/Timer.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Relative name, so the file lands in the working directory. It is the file the camera writes on
// destruction and Instance reads, which is why the fixture deletes it before and after each test.
const char* const kStateFile = "ControlledCameraStates.bin";

// Stands in for keyboard, cursor and mouse. A test sets the fields, then runs a tick, and the
// camera reads them back through the overridden calls.
class CFakeInput : public CControlledCamera::CInput
{
public:
    std::set<int> m_Down;
    bool m_bCapsLock = false;
    POINT m_Cursor = {100, 100};
    RECT m_Window = {0, 0, 640, 480};
    // Running totals of x, y and wheel motion, not per-tick amounts. The camera acts on the change
    // since its last poll, so these are never reset within a test; the fourth entry stays zero.
    int m_iTotals[4] = {0, 0, 0, 0};
    // Every requested cursor position in call order, so tests can check both the count and the
    // places.
    std::vector<POINT> m_CursorSets;

    SHORT GetKeyState(int key) override
    {
        // Same bit layout as the Win32 call: the high bit means the key is held, which makes the
        // returned SHORT negative.
        unsigned short state = m_Down.count(key) ? 0x8000 : 0;
        // The low bit is the toggle state. It is independent of m_Down, so Caps Lock can be on
        // while the key itself is not held.
        if (key == VK_CAPITAL && m_bCapsLock)
            state |= 1;
        return static_cast<SHORT>(state);
    }
    BOOL GetCursorPos(POINT* point) override
    {
        *point = m_Cursor;
        return TRUE;
    }
    // Only records the request. m_Cursor keeps its value, so a test that needs the cursor
    // elsewhere must move it itself.
    BOOL SetCursorPos(int x, int y) override
    {
        m_CursorSets.push_back({x, y});
        return TRUE;
    }
    BOOL GetWindowRect(HWND, RECT* rect) override
    {
        *rect = m_Window;
        return TRUE;
    }
    const int* PollMouse() override { return m_iTotals; }

    // Adds to the totals, so several calls before one tick reach the camera as a single summed
    // motion.
    void Move(int dx, int dy, int wheel = 0)
    {
        m_iTotals[0] += dx;
        m_iTotals[1] += dy;
        m_iTotals[2] += wheel;
    }
};

void ExpectVectorNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 1e-3f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Compares element by element, so a failure names the matrix entry in the one-based _11 to _44
// form that D3DX uses.
void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance) << "element _" << r + 1 << c + 1;
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into the bytes.
std::vector<char> ReadFile(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ASSERT macros leave only this helper, not the calling test. A size of zero still creates the
// file, which the empty-file case depends on.
void WriteFile(const char* name, const void* data, size_t size)
{
    FILE* file = std::fopen(name, "wb");
    ASSERT_NE(nullptr, file);
    // An empty vector may hand over a null data pointer, so fwrite is skipped for it.
    if (size)
    {
        ASSERT_EQ(size, std::fwrite(data, 1, size, file));
    }
    std::fclose(file);
}

// Builds a valid record. Everything not set here is zero, so whole records can be compared byte by
// byte. The planes 3 and 5000 differ from the camera's defaults of 2 and 70000, so a mix-up would
// show.
CControlledCamera::State MakeState(const D3DXVECTOR3& position, float yaw, float fov)
{
    CControlledCamera::State s = {};
    std::memcpy(s.position, &position, sizeof(s.position));
    D3DXMATRIX orientation;
    D3DXMatrixRotationY(&orientation, yaw);
    std::memcpy(s.orientation, &orientation, sizeof(s.orientation));
    s.valid = 1;
    s.farPlane = 5000.0f;
    s.nearPlane = 3.0f;
    s.fov = fov;
    return s;
}

// Gives each test a fresh camera on fake input. Tests that need the shared instance call
// CControlledCamera::Instance themselves, and TearDown drops it again.
class ControlledCameraTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SetTestingTimerMode(); }
    void SetUp() override
    {
        std::remove(kStateFile);
        // The camera gets a plain pointer to the fixture's member, so TearDown has to take it back
        // before the fixture is destroyed.
        CControlledCamera::SetInput(&m_Input);
        m_pCamera = std::make_unique<CControlledCamera>();
        // Off by default here, so that destroying the camera does not leave a state file behind. A
        // test that wants the file turns it on again.
        m_pCamera->SetSaveOnDestruction(false);
    }
    void TearDown() override
    {
        m_pCamera.reset();
        // A singleton exists only if the test called Instance. Its saving is switched off before
        // it is dropped, and the file is removed last, so one test's views cannot become the next
        // test's start.
        if (CControlledCamera* singleton = CControlledCamera::GetInstance())
            singleton->SetSaveOnDestruction(false);
        CControlledCamera::SetInstance(nullptr);
        CControlledCamera::SetInput(nullptr);
        // The source may be a lambda that refers to a local variable of the finished test, so it
        // must not stay registered.
        CControlledCamera::SetOrbitCentreSource(nullptr);
        std::remove(kStateFile);
    }

    // One tick with the given keys held.
    void Tick(std::set<int> keys = {})
    {
        // Replaces the whole set of held keys. A key not named is released, and a call without
        // arguments releases everything.
        m_Input.m_Down = std::move(keys);
        m_pCamera->HandleInput();
    }

    // Declared before the camera, so it is destroyed after it.
    CFakeInput m_Input;
    std::unique_ptr<CControlledCamera> m_pCamera;
};
}

TEST_F(ControlledCameraTest, ConstructionDefaults)
{
    EXPECT_EQ("ControlledCamera", m_pCamera->GetName());
    // 60 degrees in radians.
    EXPECT_FLOAT_EQ(1.0471976f, m_pCamera->GetFov());
    EXPECT_FLOAT_EQ(2.0f, m_pCamera->GetNearPlane());
    EXPECT_FLOAT_EQ(70000.0f, m_pCamera->GetFarPlane());
    EXPECT_FLOAT_EQ(40.0f, m_pCamera->GetMoveSpeed());
    for (int i = 0; i < CControlledCamera::kStateCount; ++i)
        EXPECT_EQ(0, m_pCamera->GetState(i).valid);
}

// The camera counts Y as up and the scene counts Z as up. Camera position (10, 30, 20) is
// therefore (10, 20, 30) in the scene, and the scene point with y = 120 lies 120 - 20 = 100 units
// ahead.
TEST_F(ControlledCameraTest, ViewExchangesYAndZWithTheScene)
{
    m_pCamera->SetPosition(D3DXVECTOR3(10.0f, 30.0f, 20.0f));  // Y-up
    // The view and world matrices are read after this call, which brings them in line with the new
    // position.
    m_pCamera->UpdateView();
    // Identity orientation looks along the camera's +Z, the scene's +Y.
    D3DXVECTOR3 ahead;
    const D3DXVECTOR3 scenePoint(10.0f, 120.0f, 30.0f);
    D3DXVec3TransformCoord(&ahead, &scenePoint, &m_pCamera->GetView());
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 100.0f), ahead);
    EXPECT_FLOAT_EQ(10.0f, m_pCamera->GetWorldMatrix()._41);
    EXPECT_FLOAT_EQ(20.0f, m_pCamera->GetWorldMatrix()._42);
    EXPECT_FLOAT_EQ(30.0f, m_pCamera->GetWorldMatrix()._43);
    ExpectVectorNear(D3DXVECTOR3(10.0f, 30.0f, 20.0f), *m_pCamera->GetWorldPosition());
    // With the swap on, GetWorldPosition gives scene order, the same as the world matrix. Without
    // it the camera's own order comes back.
    m_pCamera->SetAxisSwap(true);
    ExpectVectorNear(D3DXVECTOR3(10.0f, 20.0f, 30.0f), *m_pCamera->GetWorldPosition());
}

// Without a state file the new singleton takes position and planes from the source, with y and z
// exchanged: (10, 20, 30) becomes (10, 30, 20).
TEST_F(ControlledCameraTest, FirstUseWithoutFileStartsFromTheSourceCamera)
{
    Camera source("Camera01");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10.0f, 20.0f, 30.0f);
    source.SetWorldMatrix(world);
    source.SetNearPlane(5.0f);
    source.SetFarPlane(5000.0f);

    CControlledCamera* camera = CControlledCamera::Instance(&source);
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(camera, CControlledCamera::GetInstance());
    // Once the singleton exists the argument no longer matters, and a null source returns the same
    // camera.
    EXPECT_EQ(camera, CControlledCamera::Instance(nullptr));
    ExpectVectorNear(D3DXVECTOR3(10.0f, 30.0f, 20.0f), camera->GetPosition());
    EXPECT_NEAR(5.0f, camera->GetNearPlane(), 1e-3f);
    EXPECT_NEAR(5000.0f, camera->GetFarPlane(), 1.0f);
    EXPECT_NEAR(25.0f, camera->GetMoveSpeed(), 1e-2f);
    EXPECT_FLOAT_EQ(1.0471976f, camera->GetFov());
    EXPECT_NEAR(1.5707964f, camera->GetAngles()[0], 1e-5f);
    EXPECT_NEAR(0.0f, camera->GetAngles()[1], 1e-5f);
    // The source's projection stays in force.
    ExpectMatrixNear(source.GetProjection(), camera->GetProjection());
}

// With neither file nor source the planes are 100 and 260000, not the 2 and 70000 of a plainly
// constructed camera.
TEST_F(ControlledCameraTest, FirstUseWithoutFileOrSourceUsesWidePlanes)
{
    CControlledCamera* camera = CControlledCamera::Instance(nullptr);
    EXPECT_FLOAT_EQ(100.0f, camera->GetNearPlane());
    EXPECT_FLOAT_EQ(260000.0f, camera->GetFarPlane());
}

// Nothing here calls HandleInput. The ticks arrive only because the loop dispatches the window
// messages, so this covers the path that the other tests bypass.
TEST_F(ControlledCameraTest, TheTimerPollsInputFromTheMessageLoop)
{
    CControlledCamera* camera = CControlledCamera::Instance(nullptr);
    m_Input.m_Down = {VK_UP};
    // The message loop runs until the timer has ticked three times, however
    // long a busy machine takes to deliver them.
    EXPECT_TRUE(TestCommon::WaitFor([&] {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        return camera->GetPosition().z >= 40.0f * 3;
    }));
    // No message is dispatched after WaitFor returns, so z stays put and both checks below see the
    // same value.
    m_Input.m_Down.clear();
    const float z = camera->GetPosition().z;
    EXPECT_GE(z, 40.0f * 3);
    // The number of ticks is not known, but each one moves a full 40 units, so z must be 120, 160
    // or a later multiple. These values are exact in a float, hence the comparison with zero.
    EXPECT_FLOAT_EQ(0.0f, std::fmod(z, 40.0f));
}

// Record 1 is the one applied at startup. It sets position, orientation and fov, and takes
// priority over the source camera passed to Instance.
TEST_F(ControlledCameraTest, StoredViewOneIsTheStartOfTheNextRun)
{
    // Ctrl+1 in one run, exit ...
    m_pCamera->SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    D3DXMATRIX orientation;
    D3DXMatrixRotationY(&orientation, 0.4f);
    m_pCamera->SetOrientation(orientation);
    m_pCamera->SetFov(0.8f);
    Tick({VK_CONTROL, '1'});
    EXPECT_EQ(1, m_pCamera->GetState(1).valid);
    // The destructor writes the file, so saving has to be on before the reset below.
    m_pCamera->SetSaveOnDestruction(true);
    m_pCamera.reset();
    // Ten records of 128 bytes each.
    ASSERT_EQ(1280u, ReadFile(kStateFile).size());

    // ... restart, F2.
    Camera source("Camera01");
    CControlledCamera* camera = CControlledCamera::Instance(&source);
    ExpectVectorNear(D3DXVECTOR3(1.0f, 2.0f, 3.0f), camera->GetPosition());
    ExpectMatrixNear(orientation, camera->GetOrientation());
    EXPECT_FLOAT_EQ(0.8f, camera->GetFov());
    EXPECT_FLOAT_EQ(175.0f, camera->GetMoveSpeed());
    EXPECT_FLOAT_EQ(70000.0f, camera->GetFarPlane());  // the record's planes are not applied
    // The projection is rebuilt from the restored fov and the camera's current planes, unlike a
    // start without a file, where the source's matrix is kept.
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 0.8f, camera->GetAspect(), camera->GetNearPlane(), camera->GetFarPlane());
    ExpectMatrixNear(expected, camera->GetProjection());
}

// Uses the first and the last record, so a wrong offset or a short write at either end shows.
// Record i starts at byte i * 128 and its valid flag sits at byte 108 of the record.
TEST_F(ControlledCameraTest, StateFileRoundTripKeepsEveryByte)
{
    m_pCamera->GetState(0) = MakeState(D3DXVECTOR3(1.0f, 2.0f, 3.0f), 0.1f, 0.5f);
    m_pCamera->GetState(9) = MakeState(D3DXVECTOR3(-4.0f, 5.0f, -6.0f), 2.0f, 0.0f);
    // MakeState leaves angle at zero, so a nonzero value is needed to show that this field is
    // stored too.
    m_pCamera->GetState(9).angle = 0.25f;
    ASSERT_TRUE(m_pCamera->SaveStates("RoundTrip.bin"));
    const std::vector<char> bytes = ReadFile("RoundTrip.bin");
    ASSERT_EQ(1280u, bytes.size());
    EXPECT_EQ(1, bytes[108]);        // record 0 valid
    EXPECT_EQ(0, bytes[128 + 108]);  // record 1 not
    float x;
    // Copied out because the byte buffer gives no guarantee of float alignment. Record 9 starts at
    // byte 1152 with the x position.
    std::memcpy(&x, &bytes[9 * 128], sizeof(x));
    EXPECT_FLOAT_EQ(-4.0f, x);

    CControlledCamera other;
    other.SetSaveOnDestruction(false);
    ASSERT_TRUE(other.LoadStates("RoundTrip.bin"));
    // Compares all 128 bytes, so records that were never set must also come back unchanged.
    for (int i = 0; i < CControlledCamera::kStateCount; ++i)
        EXPECT_EQ(0, std::memcmp(&m_pCamera->GetState(i), &other.GetState(i), sizeof(CControlledCamera::State))) << i;
    std::remove("RoundTrip.bin");
}

// LoadStates returns false for each kind of damage but still keeps the records it can use. Records
// it cannot use end up invalid instead of holding old or partial data.
TEST_F(ControlledCameraTest, DamagedStateFilesGiveALogLineAndDefinedRecords)
{
    std::vector<CControlledCamera::State> good(10);
    for (int i = 0; i < 10; ++i)
        good[i] = MakeState(D3DXVECTOR3(float(i), 0.0f, 0.0f), 0.0f, 0.5f);

    struct Case
    {
        const char* name;
        std::vector<char> bytes;
        // Works as a count of leading records: with 5, records 0 to 4 come from the file and 5 to
        // 9 must be invalid.
        int firstValid;  // records before this one are taken from the file
        int invalid;     // one record made invalid (or -1)
        const char* log;
    };
    std::vector<char> whole(reinterpret_cast<char*>(good.data()), reinterpret_cast<char*>(good.data()) + 1280);
    // 700 bytes hold 5 whole records (640 bytes). The remaining 60 bytes are part of record 5,
    // which is dropped.
    std::vector<char> shortFile(whole.begin(), whole.begin() + 700);
    std::vector<char> longFile = whole;
    longFile.resize(1500, 'x');
    std::vector<char> badFlag = whole;
    // Byte 492, the valid flag of record 3. A flag of 7 makes the record count as damaged, not as
    // valid.
    badFlag[3 * 128 + 108] = 7;
    std::vector<char> nanPosition = whole;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Byte 768 is the x position of record 6. The flag there still says valid, so only a check of
    // the floats can find this damage.
    std::memcpy(&nanPosition[6 * 128], &nan, sizeof(nan));

    const Case cases[] = {
        {"Empty.bin", {}, 0, -1, "0 bytes instead of 1280"},
        {"Short.bin", shortFile, 5, -1, "700 bytes instead of 1280; 5 whole records"},
        {"Long.bin", longFile, 10, -1, "longer than 1280 bytes"},
        {"BadFlag.bin", badFlag, 10, 3, "record 3 is damaged"},
        {"NaN.bin", nanPosition, 10, 6, "record 6 is damaged"},
    };
    for (const Case& c : cases)
    {
        WriteFile(c.name, c.bytes.data(), c.bytes.size());
        // Puts an old view into record 8 before each load. The empty and the short file do not
        // reach that record, so the load itself has to clear it.
        m_pCamera->GetState(8) = MakeState(D3DXVECTOR3(99.0f, 0.0f, 0.0f), 0.0f, 1.0f);
        EXPECT_FALSE(m_pCamera->LoadStates(c.name)) << c.name;
        for (int i = 0; i < 10; ++i)
        {
            const bool fromFile = i < c.firstValid && i != c.invalid;
            EXPECT_EQ(fromFile ? 1 : 0, m_pCamera->GetState(i).valid) << c.name << " record " << i;
            if (fromFile)
            {
                EXPECT_FLOAT_EQ(float(i), m_pCamera->GetState(i).position[0]);
            }
        }
        // The log keeps the text of earlier cases, so the search includes the file name to tie the
        // message to this case.
        EXPECT_NE(std::string::npos, g_Log.GetText().find(std::string(c.name) + ": " + c.log))
            << c.name << "\n" << g_Log.GetText();
        std::remove(c.name);
    }
}

TEST_F(ControlledCameraTest, MissingFileLeavesRecordsInvalid)
{
    EXPECT_FALSE(m_pCamera->LoadStates("NoSuchFile.bin"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0, m_pCamera->GetState(i).valid);
}

// Saving goes through a temporary file beside the target. When that step fails, SaveStates returns
// false and the old file keeps its bytes.
TEST_F(ControlledCameraTest, FailedWriteKeepsThePreviousFile)
{
    m_pCamera->GetState(2) = MakeState(D3DXVECTOR3(7.0f, 7.0f, 7.0f), 0.0f, 0.5f);
    ASSERT_TRUE(m_pCamera->SaveStates("Keep.bin"));
    const std::vector<char> before = ReadFile("Keep.bin");
    // The temporary file cannot be made: a folder stands in its place.
    ASSERT_TRUE(CreateDirectoryA("Keep.bin.tmp", nullptr));
    // Changes the data in memory, so a save that did reach the file would make it differ from the
    // earlier copy.
    m_pCamera->GetState(2).valid = 0;
    EXPECT_FALSE(m_pCamera->SaveStates("Keep.bin"));
    EXPECT_EQ(before, ReadFile("Keep.bin"));
    RemoveDirectoryA("Keep.bin.tmp");
    std::remove("Keep.bin");
}

// One tick moves 40 units along the camera's axes. The orientation stays identity throughout, so
// these are also the coordinate axes.
TEST_F(ControlledCameraTest, KeysMoveBySpeedPerTick)
{
    struct Case
    {
        std::set<int> keys;
        D3DXVECTOR3 move;
    };
    const Case cases[] = {
        {{VK_UP}, {0.0f, 0.0f, 40.0f}},    {{VK_DOWN}, {0.0f, 0.0f, -40.0f}}, {{VK_LEFT}, {-40.0f, 0.0f, 0.0f}},
        {{VK_RIGHT}, {40.0f, 0.0f, 0.0f}}, {{VK_END}, {0.0f, 40.0f, 0.0f}},   {{VK_INSERT}, {0.0f, -40.0f, 0.0f}},
        {{'W'}, {0.0f, 0.0f, 0.0f}},  // letter keys are off
    };
    for (const Case& c : cases)
    {
        // Each case starts at the origin, otherwise the moves would add up.
        m_pCamera->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        Tick(c.keys);
        ExpectVectorNear(c.move, m_pCamera->GetPosition());
    }
    m_pCamera->SetLetterKeys(true);
    m_pCamera->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    // The three axes are independent and the sum is not scaled back: each gets the full 40, a
    // diagonal of about 69 units.
    Tick({'W', 'D', 'R'});
    ExpectVectorNear(D3DXVECTOR3(40.0f, 40.0f, 40.0f), m_pCamera->GetPosition());
}

TEST_F(ControlledCameraTest, CapsLockSlowsEveryTranslationButNotRotation)
{
    m_Input.m_bCapsLock = true;
    Tick({VK_UP});
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 8.0f), m_pCamera->GetPosition());
    m_Input.Move(0, 0, 10);
    Tick();
    // The wheel adds 8 * 10 * 0.05 = 4 to the 8 already travelled, giving 12.
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 8.0f + 8.0f * 10.0f * 0.05f), m_pCamera->GetPosition());
    m_pCamera->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    m_Input.Move(10, 0);
    Tick({VK_RBUTTON});
    // A right drag slides sideways by 8 * 10 * 0.3 = 24. The wheel total is still 10 but has not
    // changed, so z stays at 0.
    ExpectVectorNear(D3DXVECTOR3(8.0f * 10.0f * 0.3f, 0.0f, 0.0f), m_pCamera->GetPosition());
    m_Input.Move(100, 0);
    Tick({VK_LBUTTON});
    D3DXMATRIX yaw;
    // 100 counts at 0.002 rad give 0.2, the same as without Caps Lock.
    D3DXMatrixRotationY(&yaw, 0.2f);
    ExpectMatrixNear(yaw, m_pCamera->GetOrientation());
}

// When both are present only the wheel counts: 4 notches give 40 * 4 * 0.05 = 8, not 48.
TEST_F(ControlledCameraTest, WheelTakesPrecedenceOverForwardKeys)
{
    m_Input.Move(0, 0, 4);
    Tick({VK_UP});
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 40.0f * 4.0f * 0.05f), m_pCamera->GetPosition());
}

// A pitch step that would reach the vertical is dropped as a whole, not shortened, while the yaw
// of the same tick still applies.
TEST_F(ControlledCameraTest, PitchStopsNearTheVerticalWhileYawGoesOn)
{
    // Looking 0.02 rad below straight up.
    D3DXMATRIX start;
    D3DXMatrixRotationX(&start, -(1.5707964f - 0.02f));
    m_pCamera->SetOrientation(start);
    // Row 3 of the orientation is the viewing direction, so _32 is its upward part and the arc
    // cosine gives the angle from straight up.
    ASSERT_NEAR(0.02f, std::acos(m_pCamera->GetOrientation()._32), 1e-4f);
    m_Input.Move(50, -10);  // pitch -0.02 would reach the vertical
    Tick({VK_LBUTTON});
    D3DXMATRIX yaw;
    D3DXMatrixRotationY(&yaw, 0.1f);
    // With row vectors, multiplying the yaw on the right turns about the fixed vertical axis, not
    // the camera's tilted one. 50 counts give 0.1 rad.
    ExpectMatrixNear(start * yaw, m_pCamera->GetOrientation());

    m_Input.Move(0, 5);  // away from the vertical is allowed
    Tick({VK_LBUTTON});
    // Five counts add 0.01 rad to the unchanged 0.02, which also confirms that the earlier pitch
    // step left nothing behind.
    EXPECT_NEAR(0.03f, std::acos(m_pCamera->GetOrientation()._32), 1e-3f);
}

// The place where the button went down is remembered. Every cursor request goes there, even after
// the cursor has moved to (320, 210).
TEST_F(ControlledCameraTest, DraggingHoldsTheCursorAndPutsItBackOnce)
{
    m_Input.m_Cursor = {300, 200};
    Tick({VK_LBUTTON});
    m_Input.m_Cursor = {320, 210};
    Tick({VK_LBUTTON});
    Tick();
    // A second tick without a button, so that putting the cursor back repeatedly would raise the
    // count above three.
    Tick();
    ASSERT_EQ(3u, m_Input.m_CursorSets.size());
    for (const POINT& p : m_Input.m_CursorSets)
    {
        EXPECT_EQ(300, p.x);
        EXPECT_EQ(200, p.y);
    }
    EXPECT_FALSE(m_pCamera->m_bCursorCaptured);
}

// The orbit turns position and view together about the centre. 785 counts at 0.002 rad give 1.57,
// which swings the camera from 50 units behind the object to 50 units beside it, near (50, 0, 0).
TEST_F(ControlledCameraTest, MiddleDragOrbitsTheSelectedObject)
{
    const D3DXVECTOR3 selected(100.0f, 0.0f, 0.0f);  // scene coordinates
    CControlledCamera::SetOrbitCentreSource([&selected]() { return &selected; });
    m_pCamera->SetPosition(D3DXVECTOR3(100.0f, 0.0f, -50.0f));
    m_Input.Move(785, 0);  // yaw 1.57 rad
    Tick({VK_MBUTTON});
    ExpectVectorNear(D3DXVECTOR3(100.0f - 50.0f * std::sin(1.57f), 0.0f, -50.0f * std::cos(1.57f)),
                     m_pCamera->GetPosition(), 1e-2f);
}

// While the cursor is outside, keys and drags have no effect, but the mouse totals are still taken
// in. Otherwise the 300 counts would turn the camera on return.
TEST_F(ControlledCameraTest, CursorOutsideTheWindowDropsTheTick)
{
    // The fake rectangle lookup ignores the handle, so a made-up value is enough.
    m_pCamera->SetWindow(reinterpret_cast<HWND>(1));
    m_Input.m_Cursor = {700, 100};
    m_Input.Move(300, 300);
    Tick({VK_UP, VK_LBUTTON});
    EXPECT_TRUE(m_pCamera->IsCursorOutside());
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 0.0f), m_pCamera->GetPosition());
    m_Input.m_Cursor = {640, 480};  // the bounds count as inside
    Tick({VK_LBUTTON});
    EXPECT_FALSE(m_pCamera->IsCursorOutside());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(identity, m_pCamera->GetOrientation());  // the motion made outside is gone
}

// The mouse is polled even while frozen. Without that, the first drag after unfreezing would turn
// the camera by the 0.2 rad collected in the meantime.
TEST_F(ControlledCameraTest, FrozenCameraIgnoresInputButTracksTheMouse)
{
    m_pCamera->SetFrozen(true);
    m_Input.Move(100, 0);
    Tick({VK_UP, VK_LBUTTON});
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 0.0f), m_pCamera->GetPosition());
    m_pCamera->SetFrozen(false);
    Tick({VK_LBUTTON});
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(identity, m_pCamera->GetOrientation());
}

// Control with a digit stores the view, the digit alone restores it, and Shift with the digit
// clears the record. Restoring a cleared record leaves the camera where it is.
TEST_F(ControlledCameraTest, DigitKeysStoreClearAndRestoreViews)
{
    m_pCamera->SetPosition(D3DXVECTOR3(5.0f, 6.0f, 7.0f));
    Tick({VK_CONTROL, '3'});
    EXPECT_EQ(1, m_pCamera->GetState(3).valid);
    EXPECT_FLOAT_EQ(70000.0f, m_pCamera->GetState(3).farPlane);
    EXPECT_FLOAT_EQ(2.0f, m_pCamera->GetState(3).nearPlane);

    m_pCamera->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    Tick({'3'});
    ExpectVectorNear(D3DXVECTOR3(5.0f, 6.0f, 7.0f), m_pCamera->GetPosition());

    Tick({VK_SHIFT, '3'});
    EXPECT_EQ(0, m_pCamera->GetState(3).valid);
    m_pCamera->SetPosition(D3DXVECTOR3(1.0f, 1.0f, 1.0f));
    Tick({'3'});
    ExpectVectorNear(D3DXVECTOR3(1.0f, 1.0f, 1.0f), m_pCamera->GetPosition());
}

TEST_F(ControlledCameraTest, CameraKeys)
{
    const int camera[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_SHIFT, VK_CONTROL, VK_CAPITAL, '0', '5', '9',
                          255,        VK_END,     VK_LEFT,    VK_UP,    VK_RIGHT,   VK_DOWN,    VK_INSERT};
    for (int key : camera)
        EXPECT_TRUE(m_pCamera->IsCameraKey(key)) << key;
    // W is in this list only because letter keys start switched off; the checks after
    // SetLetterKeys show it change sides.
    const int other[] = {VK_ESCAPE, VK_F1, VK_F2, VK_SPACE, 'A', 'W', VK_DELETE, VK_NEXT};
    for (int key : other)
        EXPECT_FALSE(m_pCamera->IsCameraKey(key)) << key;
    m_pCamera->SetLetterKeys(true);
    EXPECT_TRUE(m_pCamera->IsCameraKey('W'));
    EXPECT_TRUE(m_pCamera->IsCameraKey('F'));
}

namespace
{
// Adds a round camera on the same fake input. Only this camera is ticked through RoundTick; the
// one from the base fixture stays idle.
class RoundCameraTest : public ControlledCameraTest
{
protected:
    void SetUp() override
    {
        ControlledCameraTest::SetUp();
        m_pRound = std::make_unique<CRoundControlledCamera>(false);
    }
    void RoundTick(std::set<int> keys = {})
    {
        m_Input.m_Down = std::move(keys);
        m_pRound->HandleInput();
    }
    std::unique_ptr<CRoundControlledCamera> m_pRound;
};
}

// The starting view is along +Y from (0, 0, 20000), so a point 10 units along that axis has depth
// 10. The position enters the world matrix without the exchange of y and z that the other camera
// makes.
TEST_F(RoundCameraTest, LooksAlongItsAxisFromItsPosition)
{
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 20000.0f), m_pRound->GetPosition());
    ExpectVectorNear(D3DXVECTOR3(0.0f, 1.0f, 0.0f), m_pRound->GetAxis());
    D3DXVECTOR3 ahead;
    const D3DXVECTOR3 point(0.0f, 10.0f, 20000.0f);
    D3DXVec3TransformCoord(&ahead, &point, &m_pRound->GetView());
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 10.0f), ahead, 1e-2f);
    EXPECT_FLOAT_EQ(20000.0f, m_pRound->GetWorldMatrix()._43);
}

// The limits are 30 and 120 degrees, so the middle is 75. From a position on +Z, inward is -Z, and
// the dot product of the two unit vectors is cos 75, about 0.259.
TEST_F(RoundCameraTest, TiltLimitsAimTheAxisAndDistanceScales)
{
    m_pRound->SetTiltLimits(0.5235988f, 2.0943952f);
    // The axis is the inward direction turned by the middle tilt (75 degrees).
    const D3DXVECTOR3 inward(0.0f, 0.0f, -1.0f);
    D3DXVECTOR3 axis = m_pRound->GetAxis();
    EXPECT_NEAR(std::cos(1.3089969f), D3DXVec3Dot(&axis, &inward), 1e-4f);
    // Keeps the direction from the origin and changes only the length, from 20000 to 500.
    m_pRound->SetDistance(500.0f);
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 500.0f), m_pRound->GetPosition());
}

// End and Insert change the distance by 100 in opposite directions, and Page Down adds 0.01 rad to
// the angle.
TEST_F(RoundCameraTest, ZoomAngleAndDigitKeys)
{
    RoundTick({VK_END});
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 20100.0f), m_pRound->GetPosition());
    RoundTick({VK_INSERT});
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 20000.0f), m_pRound->GetPosition());
    RoundTick({VK_NEXT});
    EXPECT_NEAR(0.01f, m_pRound->GetAngle(), 1e-6f);
    // Stores distance 20000 and angle 0.01. The End tick then moves away, so the restore has
    // something to undo.
    RoundTick({VK_CONTROL, '2'});
    RoundTick({VK_END});
    RoundTick({'2'});
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 20000.0f), m_pRound->GetPosition());
    EXPECT_NEAR(0.01f, m_pRound->GetAngle(), 1e-6f);
    EXPECT_TRUE(m_pRound->IsCameraKey(VK_DELETE));
    // The key sets of the two cameras differ: this one takes Delete but not the right button, the
    // other the reverse.
    EXPECT_FALSE(m_pRound->IsCameraKey(VK_RBUTTON));
}

// ShowCursor works with a counter, so each hide needs exactly one show. Two drag ticks must lower
// it once, and the release must bring it back to zero.
TEST_F(RoundCameraTest, LeftDragHidesTheCursorAndShowsItAgain)
{
    int shown = 0;
    struct CCountingInput : CFakeInput
    {
        int* m_pShown;
        int ShowCursor(BOOL show) override { return *m_pShown += show ? 1 : -1; }
    } input;
    input.m_pShown = &shown;
    CControlledCamera::SetInput(&input);
    input.m_Down = {VK_LBUTTON};
    input.m_Cursor = {100, 100};
    m_pRound->HandleInput();
    input.m_Cursor = {150, 100};
    m_pRound->HandleInput();
    EXPECT_EQ(-1, shown);
    input.m_Down = {};
    m_pRound->HandleInput();
    EXPECT_EQ(0, shown);
    ASSERT_FALSE(input.m_CursorSets.empty());
    // Back at the place of the press, not at 150 where the drag ended.
    EXPECT_EQ(100, input.m_CursorSets.back().x);
    // The local input dies at the end of this test, before TearDown runs, so the fixture's input
    // is put back first.
    CControlledCamera::SetInput(&m_Input);
}
