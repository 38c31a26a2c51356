#pragma once
// A registry key of its own for one test: Software\TickwellTest\<name> under
// the given root, removed (with everything below it) before and after use.
// Tests run in parallel in one Wine prefix, so every test takes its own name.

#include <windows.h>

#include <string>

class TestRegistryKey
{
public:
    TestRegistryKey(HKEY root, const std::string& name)
        : m_hRoot(root), m_strPath("Software\\TickwellTest\\" + name)
    {
        Remove();
    }
    ~TestRegistryKey() { Remove(); }
    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;

    HKEY Root() const { return m_hRoot; }
    const std::string& Path() const { return m_strPath; }

    // Writes a raw value (any type, any bytes) below the key, creating it.
    bool SetRaw(const std::string& subkey, const std::string& name, DWORD type, const void* data,
                DWORD size, REGSAM view = KEY_WOW64_64KEY) const
    {
        HKEY key;
        std::string path = subkey.empty() ? m_strPath : m_strPath + "\\" + subkey;
        if (RegCreateKeyExA(m_hRoot, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        bool ok = RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
                  ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }
    bool SetText(const std::string& name, const std::string& text, const std::string& subkey = "") const
    {
        return SetRaw(subkey, name, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
    }

    // Reads a raw value; false when it is missing.
    bool GetRaw(const std::string& subkey, const std::string& name, DWORD* type, std::string* data,
                REGSAM view = KEY_WOW64_64KEY) const
    {
        HKEY key;
        std::string path = subkey.empty() ? m_strPath : m_strPath + "\\" + subkey;
        if (RegOpenKeyExA(m_hRoot, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        bool ok = RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, &size) == ERROR_SUCCESS;
        if (ok)
        {
            data->assign(size, '\0');
            ok = RegQueryValueExA(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(data->data()),
                                  &size) == ERROR_SUCCESS;
            data->resize(size);
        }
        RegCloseKey(key);
        return ok;
    }

    bool Exists(REGSAM view = KEY_WOW64_64KEY) const
    {
        HKEY key;
        if (RegOpenKeyExA(m_hRoot, m_strPath.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

private:
    void Remove() const
    {
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        {
            HKEY key;
            if (RegOpenKeyExA(m_hRoot, "Software\\TickwellTest", 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
                continue;
            // The whole path below Software\TickwellTest: a name may itself hold
            // several levels.
            RegDeleteTreeA(key, m_strPath.substr(sizeof("Software\\TickwellTest\\") - 1).c_str());
            RegCloseKey(key);
        }
    }

    HKEY m_hRoot;
    std::string m_strPath;
};

// A chain of subkeys of one name, depth levels deep, below a key (64-bit
// view), as a damaged or hostile settings key may hold; false when a level
// cannot be made. RegDeleteTreeA of the first level removes it.
inline bool MakeNestedKeys(HKEY root, const std::string& path, const std::string& name, int depth)
{
    HKEY parent;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &parent,
                        nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (int level = 0; level < depth && ok; ++level)
    {
        HKEY child;
        ok = RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &child,
                             nullptr) == ERROR_SUCCESS;
        RegCloseKey(parent);
        parent = ok ? child : nullptr;
    }
    if (parent)
        RegCloseKey(parent);
    return ok;
}

// How many levels of that chain there are below the key (64-bit view).
inline int NestedKeyDepth(HKEY root, const std::string& path, const std::string& name)
{
    HKEY parent;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &parent) != ERROR_SUCCESS)
        return 0;
    int depth = 0;
    for (HKEY child; RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &child) == ERROR_SUCCESS;
         ++depth)
    {
        RegCloseKey(parent);
        parent = child;
    }
    RegCloseKey(parent);
    return depth;
}
