/*
 * Holds one process-wide switch, on at start, for callers to read and set.
 */
#include "Engine/SpeedUps.h"

namespace
{
bool g_bEnabled = true;
}

namespace SpeedUps
{
bool Enabled()
{
    return g_bEnabled;
}

void SetEnabled(bool enabled)
{
    g_bEnabled = enabled;
}
}  // namespace SpeedUps
