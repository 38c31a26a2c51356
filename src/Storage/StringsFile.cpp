// LoadStringsFile is one of the system utilities, but it reads through the
// main storage, so it is built with the storage layer.
#include "Engine/Log.h"
#include "Engine/Storage.h"
#include "Engine/SystemUtils.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

void LoadStringsFile(const std::string& name, std::vector<std::string>* lines)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    const int size = file ? file->GetSize() : 0;
    if (size <= 0)
    {
        LogPrintf("Error: Failed to open strings file name \"%s\".\n", name.c_str());
        if (file)
            storage->Close(file);
        return;
    }
    std::string text(static_cast<size_t>(size), '\0');
    text.resize(static_cast<size_t>(file->Read(text.data(), size)));
    storage->Close(file);
    if (lines)
        boost::algorithm::split(*lines, text, boost::algorithm::is_any_of("\n\r"),
                                boost::algorithm::token_compress_off);
}
