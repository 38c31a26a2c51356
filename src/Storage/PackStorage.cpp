/*
 * Reads named entries out of one pack file that is itself opened through another storage. OpenPack
 * loads the whole index into m_Entries and keeps the pack open; Open then seeks to an entry and
 * copies its bytes into a file that stays usable after the pack is closed. The source storage must
 * live until ClosePack has run, since the pack goes back to it there. One bad index entry makes
 * OpenPack refuse the whole pack.
 */
#include "Engine/Log.h"
#include "Engine/Storage.h"
#include "NamePattern.h"

#include <cstring>

namespace Storage
{
namespace
{
// Reads little-endian numbers from the index block; every read is checked
// against its end.
class CIndexReader
{
public:
    explicit CIndexReader(const std::vector<unsigned char>& data) : m_Data(data) {}

    // Goes from the highest byte down: the bytes 34 12 give 0x12, then 0x1234. m_uPos never passes
    // the end, so the subtraction cannot wrap; a failed read leaves position and value alone.
    bool Number(int bytes, uint64_t* value)
    {
        if (m_Data.size() - m_uPos < static_cast<size_t>(bytes))
            return false;
        *value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            *value = (*value << 8) | m_Data[m_uPos + i];
        m_uPos += bytes;
        return true;
    }

    // A text is a two-byte length and then that many bytes, without a terminator.
    bool Text(std::string* text)
    {
        uint64_t length;
        if (!Number(2, &length) || m_Data.size() - m_uPos < length)
            return false;
        text->assign(reinterpret_cast<const char*>(m_Data.data()) + m_uPos, length);
        m_uPos += length;
        return true;
    }

private:
    const std::vector<unsigned char>& m_Data;
    size_t m_uPos = 0;
};

bool ReadUint32(IStorageFile* file, uint32_t* value)
{
    unsigned char bytes[4];
    if (file->Read(bytes, 4) != 4)
        return false;
    *value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}
}

CSSSFileStorage::~CSSSFileStorage()
{
    ClosePack();
}

void CSSSFileStorage::ClosePack()
{
    if (m_pPack && m_pSource)
        m_pSource->Close(m_pPack);
    m_pPack = nullptr;
    m_Entries.clear();
}

// An entry "Lamp" of kind "GO" gets the key "Lamp+object"; a kind that is not in the table leaves
// the bare name.
std::string CSSSFileStorage::MakeKey(const std::string& name, const std::string& kind)
{
    static const struct
    {
        const char* code;
        const char* word;
    } kinds[] = {{"GO", "object"}, {"C", "camera"}, {"L", "light"}, {"M", "material"},
                 {"Env", "environment"}};
    for (const auto& k : kinds)
        if (kind == k.code)
            return name + "+" + k.word;
    return name;
}

bool CSSSFileStorage::OpenPack(IStorage* source, const char* name)
{
    ClosePack();
    m_pSource = source;
    m_pPack = source && name ? source->Open(name) : nullptr;
    if (!m_pPack)
        return false;
    if (!ReadIndex())
    {
        LogPrintf("Storage: pack \"%s\" is damaged; none of its entries is used\n", name);
        ClosePack();
        return false;
    }
    return true;
}

// The pack starts with a 32-bit index size. The index holds a 16-bit count and then, for each
// entry, its name, its kind and a 64-bit number.
bool CSSSFileStorage::ReadIndex()
{
    const int fileSize = m_pPack->GetSize();
    m_pPack->Seek(0);
    uint32_t indexSize;
    if (!ReadUint32(m_pPack, &indexSize) || indexSize > static_cast<uint32_t>(fileSize - 4))
        return false;
    std::vector<unsigned char> index(indexSize);
    if (m_pPack->Read(index.data(), static_cast<int>(indexSize)) != static_cast<int>(indexSize))
        return false;

    CIndexReader reader(index);
    uint64_t count;
    if (!reader.Number(2, &count))
        return false;
    for (uint64_t i = 0; i < count; ++i)
    {
        Entry entry;
        if (!reader.Text(&entry.strName) || !reader.Text(&entry.strKind) ||
            !reader.Number(8, &entry.uOffset))
            return false;
        // Only the low 32 bits are an offset; the data length must fit after it.
        entry.uOffset &= 0xFFFFFFFFu;
        // In a pack of 100 bytes offset 96 passes and 97 fails. uOffset has 64 bits, so adding 4
        // cannot wrap.
        if (entry.uOffset + 4 > static_cast<uint64_t>(fileSize))
            return false;
        // Of two entries with the same key the later one wins.
        m_Entries[MakeKey(entry.strName, entry.strKind)] = entry;
    }
    return true;
}

IStorageFile* CSSSFileStorage::Open(const char* name)
{
    if (!m_pPack || !name)
        return nullptr;
    auto found = m_Entries.find(name);
    if (found == m_Entries.end())
        return nullptr;
    const uint64_t offset = found->second.uOffset;
    const int fileSize = m_pPack->GetSize();
    m_pPack->Seek(static_cast<int>(offset));
    uint32_t length;
    // ReadIndex made sure that offset + 4 lies within the pack, so the subtraction cannot wrap:
    // with 100 bytes and offset 40, a length up to 56 is accepted.
    if (!ReadUint32(m_pPack, &length) || length > static_cast<uint64_t>(fileSize) - offset - 4)
    {
        LogPrintf("Storage: pack entry \"%s\" runs past the end of its pack\n", name);
        return nullptr;
    }
    std::vector<char> data(length);
    if (m_pPack->Read(data.data(), static_cast<int>(length)) != static_cast<int>(length))
    {
        LogPrintf("Storage: pack entry \"%s\" could not be read\n", name);
        return nullptr;
    }
    return new CSSSFile(std::move(data));
}

void CSSSFileStorage::Close(IStorageFile* file)
{
    delete file;
}

bool CSSSFileStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    std::regex re = Detail::MakeNamePattern(pattern);
    bool any = false;
    // The pattern must match the full key, so the plus sign of "Lamp+object" has to be escaped in
    // it.
    for (const auto& entry : m_Entries)
    {
        if (!Detail::NameMatches(re, entry.first))
            continue;
        any = true;
        if (!names)
            break;
        names->push_back(entry.first);
    }
    return any;
}
}
