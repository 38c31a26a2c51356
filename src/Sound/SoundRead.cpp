/*
 * Finds a sound among the program's raw-data resources, by number if it is nonzero, otherwise by
 * name.
 */
#include "Engine/SoundRead.h"

HRSRC CSoundRead::FindSoundResource(int resourceId, const std::string& name)
{
    if (resourceId == 0 && name.empty())
        return nullptr;
    const char* id = resourceId != 0 ? MAKEINTRESOURCEA(resourceId) : name.c_str();
    return FindResourceA(GetModuleHandleA(nullptr), id, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
}
