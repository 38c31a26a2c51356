#pragma once
// User settings as a tree of named, typed values kept in the registry: a
// subtree is a key, every other value a string value whose text starts with
// its type number ("1: 0.500000", "2: 25", "3: text"). A text-file form of
// the tree exists beside the registry form.

#include <windows.h>

#include <map>
#include <string>

class Node;

class NodeValue
{
public:
    enum Type
    {
        TYPE_NODE = 0,
        TYPE_FLOAT = 1,
        TYPE_INT = 2,
        TYPE_STRING = 3,
        TYPE_EMPTY = 4,
    };

    NodeValue() = default;
    NodeValue(int value) : m_iValue(value), m_iType(TYPE_INT) {}
    NodeValue(float value) : m_fValue(value), m_iType(TYPE_FLOAT) {}
    NodeValue(double value) : m_fValue(static_cast<float>(value)), m_iType(TYPE_FLOAT) {}
    NodeValue(const std::string& value) : m_strValue(value), m_iType(TYPE_STRING) {}
    NodeValue(const char* value) : m_strValue(value ? value : ""), m_iType(TYPE_STRING) {}
    NodeValue(Node* child) : m_pChild(child), m_iType(TYPE_NODE) {}

    // A value never deletes its child: the owning Node does. Moving hands the
    // child pointer over (the source is left empty); a subtree that the target
    // held is not freed. Values are not copied, so that no subtree gets two
    // owners.
    NodeValue(NodeValue&& other) noexcept { *this = std::move(other); }
    NodeValue& operator=(NodeValue&& other) noexcept;
    NodeValue(const NodeValue&) = delete;
    NodeValue& operator=(const NodeValue&) = delete;
    ~NodeValue() = default;

    int GetType() const { return m_iType; }
    // No accessor converts between types: a float reads as 0 through GetInt.
    int GetInt() const { return m_iType == TYPE_INT ? m_iValue : 0; }
    bool GetBool() const { return m_iType == TYPE_INT && m_iValue != 0; }
    float GetFloat() const { return m_iType == TYPE_FLOAT ? m_fValue : 0.0f; }
    std::string GetString() const { return m_iType == TYPE_STRING ? m_strValue : std::string(); }
    Node* GetNode() const { return m_iType == TYPE_NODE ? m_pChild : nullptr; }

private:
    Node* m_pChild = nullptr;
    float m_fValue = 0.0f;
    int m_iValue = 0;
    std::string m_strValue;
    int m_iType = TYPE_EMPTY;
};

class Node
{
public:
    // Thrown by Get when a path runs through a value that is not a subtree.
    class KeyNotFound
    {
    };

    Node();
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The value at a path of names separated by "/"; missing entries are
    // created on the way. References stay valid while the entry exists.
    NodeValue& Get(const std::string& path);
    // Get of the path; when that value is empty, Get of the other path.
    NodeValue& GetWithFallback(const std::string& path, const std::string& otherPath);
    // Whether every name on the path exists, every inner step is a subtree and
    // the last value has the type. Creates nothing.
    bool HasValue(const std::string& path, int type) const;

    // Loading merges: entries read replace those of the same name. Subkeys
    // nested deeper than kMaxRegistryDepth below the key are not read, and
    // a value longer than kMaxRegistryValueSize bytes is ignored; a log line
    // names each.
    bool LoadFromRegistry(HKEY root, const std::string& subkey);
    static constexpr unsigned kMaxRegistryDepth = 32;
    static constexpr unsigned long kMaxRegistryValueSize = 65536;
    // Values that exist in the registry but not in the tree are left alone.
    bool SaveToRegistry(HKEY root, const std::string& subkey) const;

    // Text form: per value the path, the type number and the value, a line
    // each.
    void SaveToFile(const std::string& path) const;
    bool LoadFromFile(const std::string& path);

    const std::map<std::string, NodeValue>& GetValues() const { return m_Values; }
    bool UsesRegistryView64() const { return m_bUseView64; }

private:
    void SaveValuesToFile(std::string& out, const std::string& prefix) const;
    // One level of the load: path names the key for the log, depth counts
    // the levels below the first key.
    bool LoadFromRegistry(HKEY root, const std::string& subkey, const std::string& path, unsigned depth,
                          bool* depthReported);

    std::map<std::string, NodeValue> m_Values;
    bool m_bUseView64;
};
