// The preview mode: the real screensaver file paints its picture into a
// window of this test, stretched over it, and ends when that window goes.
#include "ProgramHarness.h"
#include "ScreenPixels.h"

#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <cmath>

using namespace harness;

namespace
{
using Pixels = TestCommon::CScreenPixels;
using TestCommon::CaptureClient;

// The program's picture resource drawn the way the preview draws it.
Pixels RenderExpected(int width, int height)
{
    Pixels p;
    HMODULE program = LoadLibraryExA(SCREENSAVER_FILE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC found = program ? FindResourceA(program, MAKEINTRESOURCEA(150), "JPEGFILE") : nullptr;
    if (!found)
        return p;
    const DWORD size = SizeofResource(program, found);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    memcpy(GlobalLock(block), LockResource(LoadResource(program, found)), size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(block, TRUE, &stream);
    IPicture* picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, size, FALSE, IID_IPicture, reinterpret_cast<void**>(&picture))))
    {
        OLE_XSIZE_HIMETRIC w;
        OLE_YSIZE_HIMETRIC h;
        picture->get_Width(&w);
        picture->get_Height(&h);
        p = TestCommon::DrawToPixels(width, height, [&](HDC memory) {
            picture->Render(memory, 0, 0, width, height, 0, h, w, -h, nullptr);
        });
        picture->Release();
    }
    stream->Release();
    FreeLibrary(program);
    return p;
}

double MeanDifference(const Pixels& a, const Pixels& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        for (int shift : {0, 8, 16})
            sum += std::abs(static_cast<int>((a.data[i] >> shift) & 0xFF) - static_cast<int>((b.data[i] >> shift) & 0xFF));
    return sum / (a.data.size() * 3.0);
}

void Pump(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds)
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
}

// True when the window is what the screen shows at its corners and centre.
bool Uncovered(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    const POINT points[] = {{r.left + 1, r.top + 1},
                            {r.right - 2, r.top + 1},
                            {r.left + 1, r.bottom - 2},
                            {r.right - 2, r.bottom - 2},
                            {(r.left + r.right) / 2, (r.top + r.bottom) / 2}};
    for (POINT p : points)
        if (WindowFromPoint(p) != window)
            return false;
    return true;
}

class PreviewMode : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "PreviewAreaTest";
        RegisterClassA(&wc);
    }

    HWND MakeArea(int width, int height)
    {
        RECT rect = {0, 0, width, height};
        AdjustWindowRect(&rect, WS_POPUP, FALSE);
        HWND area = CreateWindowExA(WS_EX_TOPMOST, "PreviewAreaTest", "", WS_POPUP | WS_VISIBLE, 40, 40,
                                    rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        Pump(100);
        return area;
    }

    // The program's window in the area once it has made it.
    HWND WaitForChild(HWND area)
    {
        HWND child = nullptr;
        WaitForProgram(
            [&] { return (child = FindWindowExA(area, nullptr, "TickwellPreviewWindow", nullptr)) != nullptr; });
        return child;
    }

    // Waits until the area shows a picture that the test accepts, looking at
    // it every 50 ms for as long as the program makes progress. Windows of
    // other tests may pass over the area for a moment: then the area is
    // brought back to the top and the picture painted again.
    template <class F> bool WaitForPicture(HWND area, HWND child, F accept)
    {
        return WaitForProgram(
            [&] {
                if (Uncovered(child))
                    return accept(CaptureClient(area));
                SetWindowPos(area, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
                InvalidateRect(child, nullptr, TRUE);
                return false;
            },
            50);
    }
};

// Not a plain background: much of the picture differs from its first pixel.
int Differing(const Pixels& shown)
{
    int differing = 0;
    for (DWORD pixel : shown.data)
        differing += pixel != shown.data[0];
    return differing;
}
}

TEST_F(PreviewMode, PaintsTheStretchedPictureAndEndsWithItsArea)
{
    for (SIZE size : {SIZE{152, 112}, SIZE{300, 120}})
    {
        HWND area = MakeArea(size.cx, size.cy);
        ASSERT_NE(nullptr, area);
        Start(SCREENSAVER_FILE, "/p " + std::to_string(static_cast<unsigned>(reinterpret_cast<UINT_PTR>(area))));
        HWND child = WaitForChild(area);
        ASSERT_NE(nullptr, child);
        RECT client;
        GetClientRect(child, &client);
        EXPECT_EQ(size.cx, client.right);
        EXPECT_EQ(size.cy, client.bottom);

        // Covered and uncovered: the picture is painted again.
        const Pixels expected = RenderExpected(size.cx, size.cy);
        ASSERT_EQ(static_cast<size_t>(size.cx * size.cy), expected.data.size());
        double best = 1e9;
        int differing = 0;
        SetWindowPos(area, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        InvalidateRect(child, nullptr, TRUE);
        WaitForPicture(area, child, [&](const Pixels& shown) {
            const double difference = MeanDifference(shown, expected);
            if (difference < best)
            {
                best = difference;
                differing = Differing(shown);
            }
            return best < 12.0;
        });
        EXPECT_LT(best, 12.0) << size.cx << "x" << size.cy;
        // Not a plain background: the picture has detail.
        EXPECT_GT(differing, static_cast<int>(expected.data.size() / 4));

        DestroyWindow(area);
        EXPECT_EQ(0, WaitForExit()) << "the program ends with its preview area";
        CloseHandle(m_hProcess);
        m_hProcess = nullptr;
    }
}

TEST_F(PreviewMode, APartialRepaintLeavesTheSamePictureAsAWholeOne)
{
    // A size the picture does not divide evenly: the stretch rounds at
    // every edge.
    HWND area = MakeArea(301, 157);
    ASSERT_NE(nullptr, area);
    Start(SCREENSAVER_FILE, "/p " + std::to_string(static_cast<unsigned>(reinterpret_cast<UINT_PTR>(area))));
    HWND child = WaitForChild(area);
    ASSERT_NE(nullptr, child);
    ASSERT_TRUE(WaitForPicture(area, child, [](const Pixels& shown) {
        return Differing(shown) > static_cast<int>(shown.data.size() / 4);
    })) << "the program painted no picture";

    // What another window passing over part of the preview leaves to be
    // painted again: a rectangle inside it, erased first.
    const RECT part = {37, 23, 141, 98};
    int worst = 256;
    for (int attempt = 0; attempt < 60 && worst > 0; ++attempt)
    {
        SetWindowPos(area, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        InvalidateRect(child, nullptr, TRUE);
        Pump(300);
        if (!Uncovered(child))
            continue;
        const Pixels whole = CaptureClient(area);
        InvalidateRect(child, &part, TRUE);
        Pump(300);
        if (!Uncovered(child))
            continue;
        const Pixels repainted = CaptureClient(area);
        int largest = 0;
        for (size_t i = 0; i < whole.data.size(); ++i)
            for (int shift : {0, 8, 16})
                largest = std::max(largest, std::abs(static_cast<int>((whole.data[i] >> shift) & 0xFF) -
                                                     static_cast<int>((repainted.data[i] >> shift) & 0xFF)));
        worst = std::min(worst, largest);
    }
    EXPECT_EQ(0, worst) << "the repainted part differs from the whole picture";

    DestroyWindow(area);
    EXPECT_EQ(0, WaitForExit());
}

TEST_F(PreviewMode, AHandleOfNoWindowEndsAtOnce)
{
    Start(SCREENSAVER_FILE, "/p 12345678");
    EXPECT_EQ(0, WaitForExit());
}
