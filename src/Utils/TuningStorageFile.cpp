// Reading the tuning tree from a file of the main storage.

#include "Engine/SystemUtils.h"
#include "Engine/TuningControl.h"

bool TuningControl::LoadStorageFile(const std::string& fileName, int mode)
{
    // The strings-file reader logs a file that is missing or empty and then
    // gives no lines at all; a file with any text gives at least one line.
    std::vector<std::string> lines;
    LoadStringsFile(fileName, &lines);
    bool parsed = !lines.empty() && ParseLines(lines, mode, fileName, true);
    FinishLoad();
    return parsed;
}
