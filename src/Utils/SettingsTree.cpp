/*
 * Keeps settings as a tree of named entries, each holding a float, an int, a string, nothing or a
 * subtree, and carries it to and from the registry and a text file. Get walks a path split at "/"
 * and creates what is missing; HasValue walks it without changing the tree. In the registry a
 * subtree becomes a subkey and a value becomes text with a type prefix, while the file flattens
 * the tree into full paths. Loading merges into the tree as it stands, so entries the source does
 * not name remain. Each Node deletes its child nodes.
 */
#include "Engine/SettingsTree.h"
#include "Engine/FormatString.h"

#include "Engine/Log.h"
#include "Engine/SystemUtils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
constexpr DWORD kNameBufferSize = 2048;

// The registry form of a value: "<type>: <text>"; empty when the value is not
// written (a subtree, an empty string, an empty value).
std::string RegistryText(const NodeValue& value)
{
    // The number before the colon is the type that ParseRegistryValue switches on, so both must
    // change together. A float 0.5 becomes "1: 0.500000" and an int -3 becomes "2: -3"; floats
    // keep six decimals.
    switch (value.GetType())
    {
    case NodeValue::TYPE_FLOAT:
        return FormatWhole("%u: %f", 1u, static_cast<double>(value.GetFloat()));
    case NodeValue::TYPE_INT:
        return FormatWhole("%u: %i", 2u, value.GetInt());
    case NodeValue::TYPE_STRING:
        return value.GetString().empty() ? std::string() : FormatWhole("%u: %s", 3u, value.GetString().c_str());
    default:
        return std::string();
    }
}

// Parses the data of a registry value as the writer formats it; false when
// there is nothing to store. Data without a type prefix is not ours and is
// ignored. Blanks after the colon are skipped and the text ends at a tab (the
// form "%u: %[^\t]").
bool ParseRegistryValue(const std::string& name, const char* data, NodeValue* out)
{
    // The tests run left to right and stop at the first mismatch, so a text shorter than three
    // characters is not read past its NUL.
    if (!(data[0] == '1' || data[0] == '2' || data[0] == '3') || data[1] != ':' || data[2] != ' ')
        return false;
    const char* text = data + 3;
    while (*text && isspace(static_cast<unsigned char>(*text)))
        ++text;
    // For "3:  a b\tc" the blanks after the colon are passed over and the value is "a b".
    std::string value(text, strcspn(text, "\t"));
    char* end = nullptr;
    switch (data[0])
    {
    case '1':
    {
        float f = strtof(value.c_str(), &end);
        // No digit was consumed, so the warning below follows. Trailing text is tolerated: "12abc"
        // reads 12.
        if (end == value.c_str())
            break;
        *out = NodeValue(f);
        return true;
    }
    case '2':
    {
        // Base 0, as "%i": 0x1F reads 31 and 010 reads 8.
        long i = strtol(value.c_str(), &end, 0);
        if (end == value.c_str())
            break;
        *out = NodeValue(static_cast<int>(i));
        return true;
    }
    // Type 3, the one left after the prefix test. An empty text is stored as an empty string.
    default:
        *out = NodeValue(value);
        return true;
    }
    LogPrintf("Warning: settings value \"%s\" holds \"%s\", which is not a number; ignored\n",
              name.c_str(), data);
    return false;
}

void ChopCarriageReturn(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}
}

// Takes over the child pointer and clears it in the source. Two entries pointing to one child
// would make ~Node delete it twice. Without the self test, assigning an entry to itself would drop
// its own child.
NodeValue& NodeValue::operator=(NodeValue&& other) noexcept
{
    if (this == &other)
        return *this;
    m_pChild = other.m_pChild;
    m_fValue = other.m_fValue;
    m_iValue = other.m_iValue;
    m_iType = other.m_iType;
    m_strValue = std::move(other.m_strValue);
    other.m_pChild = nullptr;
    other.m_iType = TYPE_EMPTY;
    return *this;
}

// Saving and loading both use this flag, so a node reads the same registry view that it writes.
Node::Node() : m_bUseView64(IsWindows64Bit()) {}

Node::~Node()
{
    // Deleting a child runs this destructor for its own entries, which frees the whole subtree.
    // Plain values give null, which delete ignores.
    for (auto& entry : m_Values)
        delete entry.second.GetNode();
}

// Returns the entry for a path such as "a/b/c": head "a" is found here and the child resolves
// "b/c". Missing steps become nodes and a missing last name becomes an empty entry, so a mere
// lookup can grow the tree. A path through an entry without a child throws KeyNotFound. "a/" means
// the same as "a".
NodeValue& Node::Get(const std::string& path)
{
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    auto found = m_Values.find(head);
    if (rest.empty())
    {
        if (found == m_Values.end())
            found = m_Values.emplace(head, NodeValue()).first;
        return found->second;
    }
    if (found == m_Values.end())
    {
        // The new entry owns the child from here on; ~Node deletes it.
        Node* child = new Node;
        m_Values.emplace(head, NodeValue(child));
        return child->Get(rest);
    }
    if (Node* child = found->second.GetNode())
        return child->Get(rest);
    throw KeyNotFound();
}

// An empty entry counts as missing. Both lookups go through Get, so they can leave empty entries
// behind, and a KeyNotFound from the first path is passed on without trying the second.
NodeValue& Node::GetWithFallback(const std::string& path, const std::string& otherPath)
{
    NodeValue& value = Get(path);
    if (value.GetType() != NodeValue::TYPE_EMPTY)
        return value;
    return Get(otherPath);
}

// Tests for an exact type: an int entry is not found when a float is asked for. Unlike Get, it
// answers false for a path that runs through a plain value, and creates nothing.
bool Node::HasValue(const std::string& path, int type) const
{
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    auto found = m_Values.find(head);
    if (found == m_Values.end())
        return false;
    if (rest.empty())
        return found->second.GetType() == type;
    const Node* child = found->second.GetNode();
    return child && child->HasValue(rest, type);
}

// Creates the key or opens the existing one, then adds or overwrites values and removes none. The
// first failure ends the loop at every level above it too; what was written before it stays.
bool Node::SaveToRegistry(HKEY root, const std::string& subkey) const
{
    HKEY key;
    char noClass[] = "";
    // The flag takes a 32-bit program to the 64-bit view instead of the redirected one.
    REGSAM access = KEY_SET_VALUE | (m_bUseView64 ? KEY_WOW64_64KEY : 0);
    if (RegCreateKeyExA(root, subkey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE, access, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const auto& [name, value] : m_Values)
    {
        if (const Node* child = value.GetNode())
            ok = child->SaveToRegistry(key, name);
        else
        {
            // Stored without a terminating NUL, as every reader expects.
            std::string data = RegistryText(value);
            if (!data.empty())
                ok = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
        }
        if (!ok)
            break;
    }
    if (ok)
        RegFlushKey(key);
    RegCloseKey(key);
    return ok;
}

// The flag is shared by the whole recursion, so one load reports excessive depth once. The subkey
// is passed twice because the second copy grows into the full path shown in warnings, while the
// first is relative to the open key.
bool Node::LoadFromRegistry(HKEY root, const std::string& subkey)
{
    bool depthReported = false;
    return LoadFromRegistry(root, subkey, subkey, 0, &depthReported);
}

bool Node::LoadFromRegistry(HKEY root, const std::string& subkey, const std::string& path, unsigned depth,
                            bool* depthReported)
{
    HKEY key;
    REGSAM access = KEY_READ | (m_bUseView64 ? KEY_WOW64_64KEY : 0);
    if (RegOpenKeyExA(root, subkey.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return false;
    DWORD valueCount = 0, longestName = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, &longestName,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    {
        RegCloseKey(key);
        return false;
    }

    // Each level of the recursion holds its own buffer of 2048 bytes on the stack, which is why
    // the depth has to be bounded.
    char keyName[kNameBufferSize];
    for (DWORD index = 0; RegEnumKeyA(key, index, keyName, sizeof(keyName)) == ERROR_SUCCESS; ++index)
    {
        // Nothing the programs store lies this deep: a deeper chain is left
        // unread (one line says where), so that reading it cannot exhaust
        // the stack.
        if (depth >= kMaxRegistryDepth)
        {
            if (!*depthReported)
                LogPrintf("Warning: settings key \"%s\" has subkeys nested more than %u levels deep; the deeper "
                          "ones are not read\n",
                          path.c_str(), kMaxRegistryDepth);
            *depthReported = true;
            // Ends the subkey loop alone; this key's own values are still read below.
            break;
        }
        // The name is one entry, even when it holds a "/".
        NodeValue& entry = m_Values[keyName];
        // A subtree already present is kept and loaded into; a plain value gives way to a new
        // subtree.
        if (entry.GetType() != NodeValue::TYPE_NODE)
            entry = NodeValue(new Node);
        // A subkey that cannot be read fails the whole load, unlike a single bad value, which is
        // skipped. Entries read so far stay in the tree.
        if (!entry.GetNode()->LoadFromRegistry(key, keyName, path + "\\" + keyName, depth + 1, depthReported))
        {
            RegCloseKey(key);
            return false;
        }
    }

    // Names as long as the longest the key holds (counted in UTF-16 units; a
    // unit takes up to three bytes in the ANSI code page), data as long as
    // each value holds, up to kMaxRegistryValueSize.
    std::vector<char> name(static_cast<size_t>(longestName) * 3 + 1);
    std::vector<BYTE> data;
    for (DWORD index = 0; index < valueCount; ++index)
    {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataLength = 0;
        // Without a data buffer the call reports just the name and the data size, so the limit is
        // checked before memory is taken.
        LONG result = RegEnumValueA(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, &dataLength);
        if (result != ERROR_SUCCESS)
        {
            LogPrintf("Warning: settings value %lu of \"%s\" could not be read (error %ld); ignored\n", index,
                      path.c_str(), result);
            continue;
        }
        std::string valueName(name.data(), nameLength);
        if (dataLength > kMaxRegistryValueSize)
        {
            LogPrintf("Warning: settings value \"%s\" of \"%s\" is longer than %lu bytes; ignored\n",
                      valueName.c_str(), path.c_str(), kMaxRegistryValueSize);
            continue;
        }
        data.assign(static_cast<size_t>(dataLength), 0);
        // The first call replaced the buffer size with the length of the name, so the size has to
        // be set again.
        nameLength = static_cast<DWORD>(name.size());
        result = RegEnumValueA(key, index, name.data(), &nameLength, nullptr, nullptr, data.data(), &dataLength);
        // The value can change between the two calls; data that has outgrown the buffer ends up
        // here.
        if (result != ERROR_SUCCESS)
        {
            LogPrintf("Warning: settings value \"%s\" of \"%s\" could not be read (error %ld); ignored\n",
                      valueName.c_str(), path.c_str(), result);
            continue;
        }
        // The writer stores no terminating NUL: parse a terminated copy. The
        // value's name is one entry, as a key's name is, even when it holds a
        // "/": read as a path it could run through another value.
        std::string text(reinterpret_cast<const char*>(data.data()), dataLength);
        // Moved into the tree only after parsing succeeds, so text that is turned down leaves an
        // existing entry of that name as it was.
        NodeValue value;
        if (ParseRegistryValue(valueName, text.c_str(), &value))
            m_Values[valueName] = std::move(value);
    }
    RegCloseKey(key);
    return true;
}

// Appends to out. The prefix carries its own "/" at the end: an int 5 at b inside a gives the
// lines "a/b", the type number and "5". A subtree without entries leaves no trace.
void Node::SaveValuesToFile(std::string& out, const std::string& prefix) const
{
    for (const auto& [name, value] : m_Values)
    {
        const std::string path = prefix + name;
        if (const Node* child = value.GetNode())
        {
            child->SaveValuesToFile(out, path + "/");
            continue;
        }
        // The stream's default precision is six significant digits: 0.123456789 is written as
        // 0.123457.
        std::ostringstream lines;
        lines << path << "\n" << value.GetType() << "\n";
        switch (value.GetType())
        {
        case NodeValue::TYPE_FLOAT: lines << value.GetFloat() << "\n"; break;
        case NodeValue::TYPE_INT: lines << value.GetInt() << "\n"; break;
        case NodeValue::TYPE_STRING: lines << value.GetString() << "\n"; break;
        // An empty entry has two lines instead of three; LoadFromFile reads no value line for a
        // type outside the float to string range.
        default: break;
        }
        out += lines.str();
    }
}

void Node::SaveToFile(const std::string& path) const
{
    // Opening empties an existing file, so afterwards it holds this tree alone.
    std::ofstream file(path);
    if (!file)
    {
        LogPrintf("Warning: settings file \"%s\" could not be created\n", path.c_str());
        return;
    }
    std::string text;
    SaveValuesToFile(text, std::string());
    file << text;
}

// Returns false when the file cannot be opened or its line grouping breaks off; entries stored
// before that stay. A bad single entry is skipped with a warning and the result can still be true.
bool Node::LoadFromFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return false;
    std::string entryPath, typeLine, valueLine;
    int lineNumber = 0;
    while (std::getline(file, entryPath))
    {
        ++lineNumber;
        ChopCarriageReturn(entryPath);
        char* end = nullptr;
        long type = 0;
        if (std::getline(file, typeLine))
        {
            ChopCarriageReturn(typeLine);
            type = strtol(typeLine.c_str(), &end, 10);
        }
        // A null end means that the type line is missing. Reading stops because without a type it
        // is unknown whether a value line follows. The type line is not counted yet, hence the + 1
        // in the warning.
        if (!end || end == typeLine.c_str())
        {
            LogPrintf("Warning: settings file \"%s\" has no type number at line %d; reading stopped\n",
                      path.c_str(), lineNumber + 1);
            return false;
        }
        ++lineNumber;
        if (type < NodeValue::TYPE_FLOAT || type > NodeValue::TYPE_STRING)
            continue;
        if (!std::getline(file, valueLine))
        {
            LogPrintf("Warning: settings file \"%s\" ends before the value of \"%s\"\n", path.c_str(),
                      entryPath.c_str());
            return false;
        }
        ++lineNumber;
        ChopCarriageReturn(valueLine);
        NodeValue value;
        // Strings leave this null, so the number test below passes them by and an empty string is
        // accepted.
        end = nullptr;
        if (type == NodeValue::TYPE_FLOAT)
            value = NodeValue(strtof(valueLine.c_str(), &end));
        else if (type == NodeValue::TYPE_INT)
            value = NodeValue(static_cast<int>(strtol(valueLine.c_str(), &end, 10)));
        else
            value = NodeValue(valueLine);
        if (end && end == valueLine.c_str())
        {
            LogPrintf("Warning: settings file \"%s\", line %d: \"%s\" is not a number; ignored\n",
                      path.c_str(), lineNumber, valueLine.c_str());
            continue;
        }
        try
        {
            // Get builds the missing nodes on the way. After an entry "a" with a plain value,
            // "a/b" throws and just that entry is lost.
            Get(entryPath) = std::move(value);
        }
        catch (const KeyNotFound&)
        {
            LogPrintf("Warning: settings file \"%s\": \"%s\" runs through a value; ignored\n",
                      path.c_str(), entryPath.c_str());
        }
    }
    return true;
}
