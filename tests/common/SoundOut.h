#pragma once
// What the harness's sound device wrote: every program that opens it
// appends what DirectSound mixes (32-bit float samples, channels
// interleaved) to the file named by TW_SOUND_OUT.

#include <windows.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace TestCommon
{
// The file as a Windows path; empty outside the harness.
inline std::string SoundOutPath()
{
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("TW_SOUND_OUT", path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
        return std::string();
    // The variable holds a Linux path; Wine maps the Linux root to drive Z:.
    return path[0] == '/' ? std::string("Z:") + path : std::string(path);
}

// The size of the file, or -1 outside the harness.
inline long long SoundOutSize()
{
    const std::string file = SoundOutPath();
    if (file.empty())
        return -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The largest magnitude of the samples written from the offset on (0 for
// silence), or -1 outside the harness.
inline float SoundOutPeak(long long offset)
{
    const std::string file = SoundOutPath();
    if (file.empty())
        return -1.0f;
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    float peak = 0.0f;
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
    {
        const size_t count = static_cast<size_t>(in.gcount()) / sizeof(float);
        for (size_t i = 0; i < count; ++i)
        {
            float sample;
            std::memcpy(&sample, block.data() + i * sizeof(float), sizeof(float));
            if (std::isfinite(sample) && std::fabs(sample) > peak)
                peak = std::fabs(sample);
        }
    }
    return peak;
}
}  // namespace TestCommon
