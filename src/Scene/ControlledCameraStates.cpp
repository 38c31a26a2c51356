// The controlled camera's ten stored views and their file: exactly ten
// 128-byte records, no header, in the current directory.
#include "Engine/ControlledCamera.h"

#include "Engine/Log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

static_assert(sizeof(CControlledCamera::State) == 128, "the state record is a file record");
static_assert(offsetof(CControlledCamera::State, orientation) == 36, "state record layout");
static_assert(offsetof(CControlledCamera::State, valid) == 108, "state record layout");
static_assert(offsetof(CControlledCamera::State, farPlane) == 112, "state record layout");
static_assert(offsetof(CControlledCamera::State, angle) == 124, "state record layout");

namespace
{
const size_t kFileSize = sizeof(CControlledCamera::State) * CControlledCamera::kStateCount;

bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// A record that could steer the camera to nowhere (a valid flag other than
// 0 or 1, or a number that is not finite) is not used.
bool IsUsable(const CControlledCamera::State& s)
{
    if (s.valid > 1)
        return false;
    if (!s.valid)
        return true;
    return AllFinite(s.position, 3) && AllFinite(s.centre, 3) && AllFinite(s.axis, 3) &&
           AllFinite(s.orientation, 16) && std::isfinite(s.farPlane) && std::isfinite(s.nearPlane) &&
           std::isfinite(s.fov) && std::isfinite(s.angle);
}
}

void CControlledCamera::StoreState(int index)
{
    if (index < 0 || index >= kStateCount)
        return;
    State& s = m_States[index];
    std::memcpy(s.position, &m_vPosition, sizeof(s.position));
    std::memcpy(s.orientation, &m_matOrientation, sizeof(s.orientation));
    s.farPlane = m_fFar;
    s.nearPlane = m_fNear;
    s.fov = m_fFov;
    s.valid = 1;
}

void CControlledCamera::RestoreState(int index)
{
    if (index < 0 || index >= kStateCount)
        return;
    const State& s = m_States[index];
    if (!s.valid)
        return;
    m_matOrientation = D3DXMATRIX(s.orientation);
    m_vPosition = D3DXVECTOR3(s.position);
    if (s.fov > 0.0f)
        SetFov(s.fov);
}

bool CControlledCamera::SaveStates(const char* fileName)
{
    // Written beside the file and moved over it, so that a failed write
    // never leaves a truncated file in place of the previous one.
    const std::string temporary = std::string(fileName) + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
    {
        LogPrintf("FAILED to write %s\n", fileName);
        return false;
    }
    const size_t written = std::fwrite(m_States.data(), sizeof(State), m_States.size(), file);
    const bool closed = std::fclose(file) == 0;
    if (written != m_States.size() || !closed ||
        !MoveFileExA(temporary.c_str(), fileName, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        LogPrintf("FAILED to write %s\n", fileName);
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

bool CControlledCamera::LoadStates(const char* fileName)
{
    FILE* file = std::fopen(fileName, "rb");
    if (!file)
        return false;

    // One byte more than a whole file tells a long file from a right one.
    unsigned char buffer[kFileSize + 1];
    const size_t size = std::fread(buffer, 1, sizeof(buffer), file);
    std::fclose(file);

    // The table becomes what the file holds; records it lacks are invalid.
    m_States.assign(kStateCount, State{});
    const size_t records = std::min(size, kFileSize) / sizeof(State);
    bool intact = true;
    for (size_t i = 0; i < records; ++i)
    {
        State s;
        std::memcpy(&s, buffer + i * sizeof(State), sizeof(State));
        if (IsUsable(s))
            m_States[i] = s;
        else
        {
            LogPrintf("%s: record %u is damaged and was ignored\n", fileName, static_cast<unsigned>(i));
            intact = false;
        }
    }

    if (size > kFileSize)
    {
        LogPrintf("%s: longer than %u bytes; only the first %u records were read\n", fileName,
                  static_cast<unsigned>(kFileSize), static_cast<unsigned>(records));
        return false;
    }
    if (size < kFileSize)
    {
        LogPrintf("%s: %u bytes instead of %u; %u whole records were read\n", fileName,
                  static_cast<unsigned>(size), static_cast<unsigned>(kFileSize), static_cast<unsigned>(records));
        return false;
    }
    return intact;
}
