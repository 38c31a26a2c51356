// Benchmark mode: the frame timed on the fixed-step clock in three
// configurations (the full frame, the baseline frame that draws the scene
// once, and the full frame read back for the wallpaper), with the calls
// that reach the device counted. The figures go to "benchmark.txt".
#include "Engine/D3DApplication.h"

#include "Engine/DeviceCallCounter.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Runs the three configurations one after another through the same loop of warm-up and measured
// frames, pumping window messages before each frame. Wall time is taken per frame and reduced to a
// median, while thread CPU time and device calls are totals over the measured frames, divided by
// their number. The results are collected per configuration and formatted only after the call
// counter has been removed. The same text goes to the log and the result file, and the device is
// cleaned up last.
const int kWarmUpFrames = 10;

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// User and kernel time of the calling thread, in milliseconds.
double ThreadCpuMilliseconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    auto value = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    // FILETIME counts units of 100 ns, so 10000 of them make a millisecond.
    return (value(kernel) + value(user)) / 10000.0;
}

// Takes its own copy because sorting reorders the values. The median keeps a few stalled frames
// from shifting the result: 5, 6 and 100 give 6, where the mean would be 37.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // An even count averages the two middle values: 4, 5, 7 and 20 give 6.
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

struct Figures
{
    double wallMs = 0.0;
    double cpuMs = 0.0;
    DeviceCallCounts calls;
};
}  // namespace

int CD3DApplication::RunBenchmark()
{
    // 0.04 s per rendered frame, as in testing mode.
    m_pGlobalTimer->SetSpeed(0.04f);
    // Without the counter the run goes on with times only; the call columns are left out below.
    if (!DeviceCallCounter::Install(m_pd3dDevice))
        LogPrintf("Benchmark: the device calls cannot be counted\n");

    // The values index both names and figures, so the order here, the name list and the array size
    // must change together.
    enum Kind
    {
        kFull,
        kBaseline,
        kWallpaper
    };
    const char* names[] = {"full", "baseline", "wallpaper"};
    Figures figures[3];
    std::vector<DWORD> desktopCopy;
    int unreadFrames = 0;
    for (int kind = kFull; kind <= kWallpaper; ++kind)
    {
        // Set anew for each configuration, so the wallpaper run draws the full frame again after
        // the baseline run.
        SetBaselineFrame(kind == kBaseline);
        std::vector<double> times;
        double cpuStart = 0.0;
        for (int frame = 0; frame < kWarmUpFrames + m_iBenchmarkFrames; ++frame)
        {
            MSG message;
            // Messages are handled before the clock starts, so they stay out of the wall time.
            // They do count in the CPU time, which spans the whole measured stretch.
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            {
                if (message.message == WM_QUIT)
                {
                    DeviceCallCounter::Uninstall();
                    return 1;
                }
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            // The first measured frame: counts and CPU time start here, so that they cover the
            // same frames as the wall times.
            if (frame == kWarmUpFrames)
            {
                DeviceCallCounter::Reset();
                cpuStart = ThreadCpuMilliseconds();
            }
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            RenderFrame();
            // The wallpaper run reads the frame back instead of presenting it, so its time holds
            // the read-back and the copy but no present.
            if (kind == kWallpaper)
            {
                // What a desktop presenter does with the rows: one copy.
                const HRESULT read = ReadBackFrame([&](const DWORD* rows) {
                    desktopCopy.assign(rows, rows + static_cast<size_t>(m_d3dpp.BackBufferWidth) *
                                                        m_d3dpp.BackBufferHeight);
                });
                // Warm-up frames are included in this count, so a failure there also marks the run
                // as failed.
                unreadFrames += FAILED(read) ? 1 : 0;
            }
            else
                PresentFrame();
            QueryPerformanceCounter(&end);
            if (frame >= kWarmUpFrames)
                times.push_back(Milliseconds(start, end));
        }
        Figures& f = figures[kind];
        f.wallMs = Median(times);
        f.cpuMs = (ThreadCpuMilliseconds() - cpuStart) / m_iBenchmarkFrames;
        f.calls = DeviceCallCounter::Counts();
    }
    // Leaves the application on the full frame, whichever configuration ran last.
    SetBaselineFrame(false);
    // Asked before the counter is removed, because the report below still depends on it.
    const bool counted = DeviceCallCounter::IsInstalled();
    DeviceCallCounter::Uninstall();

    std::string text = FormatString("size %ux%u, %i frames after %i warm-up frames per configuration\n",
                                    m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight, m_iBenchmarkFrames,
                                    kWarmUpFrames);
    // A double, so that the per-frame call counts are not cut by integer division.
    const double n = m_iBenchmarkFrames;
    for (int kind = kFull; kind <= kWallpaper; ++kind)
    {
        const Figures& f = figures[kind];
        text += FormatString("%-9s %8.2f ms/frame %7.2f fps  cpu %7.2f ms/frame", names[kind], f.wallMs,
                             f.wallMs > 0.0 ? 1000.0 / f.wallMs : 0.0, f.cpuMs);
        if (counted)
            text += FormatString("  draws %6.0f  states %6.0f  textures %6.0f  constants %6.0f  bindings %6.0f"
                                 "  device calls %6.0f",
                                 f.calls.draws / n, f.calls.states / n, f.calls.textures / n, f.calls.constants / n,
                                 f.calls.bindings / n, f.calls.Total() / n);
        if (kind == kWallpaper && unreadFrames > 0)
            text += FormatString("  FAILED: %i frames could not be read back", unreadFrames);
        text += "\n";
    }
    // Above 1 the full frame is slower than the baseline: 12 ms against 8 ms gives 1.50. A
    // baseline time of 0 prints 0.00 instead of dividing by it.
    text += FormatString("ratio full/baseline %.2f\n",
                         figures[kBaseline].wallMs > 0.0 ? figures[kFull].wallMs / figures[kBaseline].wallMs : 0.0);
    LogPrintf("Benchmark:\n%s", text.c_str());
    // Figures of frames that were not read back say nothing.
    int result = unreadFrames > 0 ? 3 : 0;
    // A file that cannot be opened gives 2, which replaces the 3 for unread frames; the figures
    // are in the log by then.
    if (FILE* file = std::fopen("benchmark.txt", "w"))
    {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    else
        result = 2;
    CleanupDevice();
    return result;
}
