#pragma once
// Ogg Vorbis files as they can meet a player: damaged as a bad disk or
// download damages one (below), or cut short while it plays. Damaged: one
// byte changed in the body of every audio page but the last, so that each of
// them fails its checksum. The header pages and the last page stay whole, so
// the file still opens (its length is read from the last page) and the
// decoder meets the damage only when it plays.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TestCommon
{
inline std::string DamageOggAudioPages(std::string bytes)
{
    std::vector<size_t> pages;
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 4))
        pages.push_back(at);
    for (size_t i = 0; i + 1 < pages.size(); ++i)
    {
        const size_t page = pages[i];
        // The page header: 27 bytes, then one byte per segment.
        if (page + 27 > bytes.size())
            break;
        int64_t granule = 0;
        std::memcpy(&granule, &bytes[page + 6], sizeof(granule));
        if (granule <= 0)
            continue;  // the headers
        const size_t body = page + 27 + static_cast<unsigned char>(bytes[page + 26]);
        if (body < pages[i + 1])
            bytes[body] = static_cast<char>(bytes[body] ^ 0x5A);
    }
    return bytes;
}

// The length of an Ogg Vorbis file up to the end of its first page of
// sound: cut there, it still opens and plays a moment from its start, and a
// reader that opened it whole (and so expects more) finds nothing after that
// moment. The whole length when it has no second page of sound.
inline size_t OggLengthThroughFirstAudioPage(const std::string& bytes)
{
    for (size_t at = bytes.find("OggS"); at != std::string::npos && at + 14 <= bytes.size();
         at = bytes.find("OggS", at + 4))
    {
        int64_t granule = 0;
        std::memcpy(&granule, &bytes[at + 6], sizeof(granule));
        if (granule <= 0)
            continue;  // the headers
        const size_t next = bytes.find("OggS", at + 4);
        return next == std::string::npos ? bytes.size() : next;
    }
    return bytes.size();
}
}  // namespace TestCommon
