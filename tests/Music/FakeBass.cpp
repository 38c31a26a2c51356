// A stand-in for the outside audio library, for the tests: streams that
// "play" on the wall clock at 176400 bytes a second without making sound,
// and the global stream volume. Built twice: with and without the plug-in
// loader, as library versions differ.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
// Handles are one-based positions in a list that only grows, so a freed stream is just marked and
// its handle is not given out again. Creating a stream records its size in bytes and playing it
// stamps a start tick; activity and position are worked out from that tick when asked, with no
// thread or timer. A failing call leaves its code in the shared error variable, where it stays
// until another failure replaces it.
constexpr double kBytesPerSecond = 176400.0;

struct Stream
{
    uint64_t bytes = 0;
    bool loop = false;
    bool playing = false;
    DWORD start = 0;
    bool freed = false;
};
std::vector<Stream> g_streams;
DWORD g_volume = 10000;
int g_error = 0;

// The pointer holds only until the next stream is created, as growing the vector may move its
// elements.
Stream* Find(DWORD handle)
{
    // Zero is tested first because handle - 1 would wrap round.
    if (handle == 0 || handle > g_streams.size() || g_streams[handle - 1].freed)
    {
        g_error = 5;  // invalid handle
        return nullptr;
    }
    return &g_streams[handle - 1];
}

uint64_t Elapsed(const Stream& s)
{
    // The unsigned difference stays right when the tick count wraps. 500 ms gives 0.5 x 176400 =
    // 88200 bytes.
    return static_cast<uint64_t>((GetTickCount() - s.start) / 1000.0 * kBytesPerSecond);
}
}

extern "C" {
__declspec(dllexport) DWORD WINAPI BASS_GetVersion() { return 0x02040F00; }
__declspec(dllexport) BOOL WINAPI BASS_Init(int, DWORD, DWORD, HWND, const GUID*)
{
    char value[8];
    // Only a non-zero result counts: a value too long for the buffer also makes the start fail.
    if (GetEnvironmentVariableA("FAKE_BASS_INIT_FAIL", value, sizeof(value)))
    {
        g_error = 23;  // no device
        return FALSE;
    }
    return TRUE;
}
__declspec(dllexport) BOOL WINAPI BASS_Free() { return TRUE; }
__declspec(dllexport) BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value)
{
    if (option == 5)
        g_volume = value;
    return TRUE;
}
__declspec(dllexport) DWORD WINAPI BASS_GetConfig(DWORD option) { return option == 5 ? g_volume : 0; }
__declspec(dllexport) DWORD WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, uint64_t, uint64_t length, DWORD)
{
    Stream s;
    if (memory)
        s.bytes = length;
    else
    {
        FILE* f = std::fopen(static_cast<const char*>(file), "rb");
        if (!f)
        {
            g_error = 2;  // cannot open the file
            return 0;
        }
        std::fseek(f, 0, SEEK_END);
        s.bytes = static_cast<uint64_t>(std::ftell(f));
        std::fclose(f);
    }
    g_streams.push_back(s);
    return static_cast<DWORD>(g_streams.size());
}
__declspec(dllexport) BOOL WINAPI BASS_StreamFree(DWORD handle)
{
    Stream* s = Find(handle);
    if (s)
        s->freed = true;
    return s != nullptr;
}
__declspec(dllexport) BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL)
{
    Stream* s = Find(handle);
    if (!s)
        return FALSE;
    s->playing = true;
    // Playing again starts over from byte 0.
    s->start = GetTickCount();
    return TRUE;
}
__declspec(dllexport) BOOL WINAPI BASS_ChannelStop(DWORD handle)
{
    Stream* s = Find(handle);
    if (s)
        s->playing = false;
    return s != nullptr;
}
__declspec(dllexport) int WINAPI BASS_ErrorGetCode() { return g_error; }
__declspec(dllexport) DWORD WINAPI BASS_ChannelIsActive(DWORD handle)
{
    Stream* s = Find(handle);
    // The playing flag stays set past the end, so the length decides: 44100 bytes go inactive
    // after 250 ms, a loop only when stopped or freed.
    return s && s->playing && (s->loop || Elapsed(*s) < s->bytes) ? 1 : 0;
}
__declspec(dllexport) DWORD WINAPI BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask)
{
    Stream* s = Find(handle);
    if (!s)
        return static_cast<DWORD>(-1);
    // A mask without bit 4 changes nothing and just reads the loop flag.
    if (mask & 4)
        s->loop = (flags & 4) != 0;
    return s->loop ? 4 : 0;
}
#ifndef FAKE_BASS_NO_PLUGINS
__declspec(dllexport) DWORD WINAPI BASS_PluginLoad(const char*, DWORD)
{
    g_error = 2;  // no plug-in files here
    return 0;
}
#endif
__declspec(dllexport) uint64_t WINAPI BASS_ChannelGetPosition(DWORD handle, DWORD)
{
    Stream* s = Find(handle);
    // Ruling out an empty stream here also keeps the modulo below from dividing by zero.
    if (!s || !s->playing || s->bytes == 0)
        return ~uint64_t(0);
    const uint64_t elapsed = Elapsed(*s);
    return s->loop ? elapsed % s->bytes : (elapsed < s->bytes ? elapsed : s->bytes);
}
__declspec(dllexport) double WINAPI BASS_ChannelBytes2Seconds(DWORD, uint64_t position)
{
    return position / kBytesPerSecond;
}
__declspec(dllexport) uint64_t WINAPI BASS_ChannelGetLength(DWORD handle, DWORD)
{
    Stream* s = Find(handle);
    return s ? s->bytes : ~uint64_t(0);
}
}
