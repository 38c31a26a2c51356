// Testing mode: a reproducible run on the fixed-step clock that saves
// numbered screenshots, for comparing builds.
#include "Engine/D3DApplication.h"

#include "Engine/Diagnostics.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"

#include <psapi.h>

#include <algorithm>
#include <exception>

namespace
{
// The frame after which the process's memory is first logged, and the step
// between later lines: by then the scene, the driver and their caches have
// settled, so what the rest of the run adds to it is what the frames
// themselves keep.
constexpr int kMemoryLogFrames = 500;

// The private memory committed in the process's address space, region by
// region. On Windows this is the private-bytes figure again; under Wine it
// leaves out what the host's libraries (the software rasteriser among them)
// allocate outside that address space, which swings by tens of megabytes from
// frame to frame, so it is the figure that shows what the program keeps.
unsigned long long CommittedPrivateBytes()
{
    unsigned long long committed = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof(region)) == sizeof(region))
    {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return committed;
}

// Waits (a few seconds at most) until the device has carried out every call
// made so far. A driver may hand work, the release of a surface among it, to
// a thread of its own: a reading taken before that thread has caught up
// counts a screenshot's copy of the frame, already released, as still held.
void WaitForDeviceIdle(IDirect3DDevice9* device)
{
    IDirect3DQuery9* query = nullptr;
    if (!device || FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) || !query)
        return;
    if (SUCCEEDED(query->Issue(D3DISSUE_END)))
        for (int i = 0; i < 5000 && query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE; ++i)
            Sleep(1);
    query->Release();
}

void LogProcessMemory(IDirect3DDevice9* device, long long frame)
{
    WaitForDeviceIdle(device);
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters)))
    {
        LogPrintf("GetProcessMemoryInfo FAILED: %u\n", static_cast<unsigned>(GetLastError()));
        return;
    }
    // Windows gives the private bytes twice (PagefileUsage is the same
    // figure); Wine fills only PagefileUsage.
    const SIZE_T privateBytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    LogPrintf("Process memory after frame %lld: %llu private bytes, %llu working set bytes, %llu committed private "
              "bytes\n",
              frame, static_cast<unsigned long long>(privateBytes),
              static_cast<unsigned long long>(counters.WorkingSetSize), CommittedPrivateBytes());
}
}  // namespace

int CD3DApplication::RunTestingMode()
{
    // 0.04 s per rendered frame: 25 frames per simulated second.
    m_pGlobalTimer->SetSpeed(0.04f);
    int result = 0;
    // Frame counts in 64 bits: seconds times 25, and a whole run of them,
    // would not fit an int.
    long long frames = m_iFirstScreenshotDelay * 25LL;
    // Forced device resets ("/TESTRESETS=") are spread over every frame
    // before the last screenshot; each takes the path of a real loss.
    const long long totalFrames =
        m_iScreenshotCount > 0
            ? (m_iFirstScreenshotDelay + (m_iScreenshotCount - 1LL) * m_iScreenshotInterval) * 25LL
            : 0;
    long long frameIndex = 0;
    long long rendered = 0;
    int resets = 0;
    for (int i = 1; i <= m_iScreenshotCount; ++i)
    {
        const std::string name = FormatString("%s%.2i.jpg", GetApplicationName().c_str(), i);
        // The picture is read from the back buffer before it is presented
        // (see Screenshot), so every screenshot needs a frame of its own: a
        // delay or interval of 0 still renders one.
        frames = std::max(frames, 1LL);
        for (long long frame = 0; frame < frames; ++frame)
        {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            {
                if (message.message == WM_QUIT)
                    return 1;
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            for (int n = TestingResetsBefore(frameIndex++, totalFrames, m_iTestingResets); n > 0; --n)
            {
                // Numbered, so that two resets before one frame are two
                // lines rather than one counted repeat.
                LogPrintf("Testing mode: device reset %d before frame %lld\n", ++resets, frameIndex - 1);
                RestoreDeviceObjects();
            }
            RenderFrame();
            if (frame == frames - 1 && !TakeTestingScreenshot(name))
                result = 2;
            PresentFrame();
            // The process's memory after a settled start, every so many
            // frames after it and at the end, so that a long run shows
            // whether frames leave memory behind.
            if (++rendered % kMemoryLogFrames == 0)
                LogProcessMemory(m_pd3dDevice, rendered);
        }
        frames = m_iScreenshotInterval * 25LL;
    }
    if (rendered > kMemoryLogFrames && rendered % kMemoryLogFrames != 0)
        LogProcessMemory(m_pd3dDevice, rendered);
    CleanupDevice();
    return result;
}

bool CD3DApplication::TakeTestingScreenshot(const std::string& fileName)
{
    // A lost picture must not end the run: the other screenshots are still
    // taken, and the result tells that one failed.
    UINT adapter = m_dwNumAdapters ? m_Adapters[m_iSelectedAdapter].uOrdinal : 0;
    return SaveScreenshot(adapter, m_bMultiHead, nullptr, fileName.c_str());
}

bool CD3DApplication::SaveScreenshot(UINT adapter, bool perAdapterSwapChain, const char* namePrefix,
                                     const char* fileName)
{
    try
    {
        Screenshot(adapter, perAdapterSwapChain, m_pd3dDevice, namePrefix, fileName);
        return true;
    }
    catch (const std::exception& error)
    {
        LogPrintf("%s\n", error.what());
        return false;
    }
}
