// The owner of the tuning tree: access by dotted path, bindings of callbacks
// to values, path aliases and the editor's cursor.

#include "Engine/TuningControl.h"

#include <algorithm>
#include <cctype>
#include <set>

// Keeps float settings in a tree addressed by dotted paths, creating a leaf the first time its
// path is asked for. Callbacks are stored by path in one map for each arity; binding calls them
// once at once, and OnValueChanged calls them again when a value is reported as changed. Writing
// through a returned pointer reports nothing by itself. An alias moves single-path callbacks to a
// new path and disables the old leaf. The cursor is a row number that MoveCursor resolves to a
// node, an index and a path, so changes to the tree's rows are followed by a call to it.
const char* const TuningControl::kResourceType = "CONTROLFILE";

// Members are initialised in the order of their declaration, so m_pRoot has to be declared before
// the loader and the filter, which both take its raw pointer.
TuningControl::TuningControl()
    : m_pRoot(std::make_unique<CBranch>()), m_pLoader(std::make_unique<CStructLoader>(m_pRoot.get())),
      m_pFilter(std::make_unique<CVisibleFilter>(m_pRoot.get()))
{
    m_pRoot->SetRoot();
}

TuningControl::~TuningControl() = default;

// Value access

TuningControl::CLeaf* TuningControl::FindOrCreate(const std::string& path, bool vector)
{
    std::vector<std::string> names = SplitPath(path);
    // An existing leaf is returned as it is; the vector flag counts only when the leaf is created.
    if (CLeaf* leaf = FindLeafByPath(m_pRoot.get(), names))
        return leaf;
    CDescription description;
    description.m_bVector = vector;
    // A new leaf starts with the single value 0. It is then looked up again, and callers
    // dereference the result unchecked, so a leaf must stand at this path after the commit.
    CommitLeaf(m_pRoot.get(), names, description, {0.0f});
    return FindLeafByPath(m_pRoot.get(), names);
}

float* TuningControl::GetValueAddress(const std::string& path)
{
    return FindOrCreate(path)->GetValueAddress();
}

float* TuningControl::GetFloat(const std::string& path, float defaultValue)
{
    // This has to be asked before GetValueAddress, which creates the leaf and would make every
    // path look existing. The default is therefore written only to a new leaf: a stored 2 stays 2
    // when the default is 5.
    bool existed = Exists(path);
    float* value = GetValueAddress(path);
    if (!existed)
        *value = defaultValue;
    return value;
}

TuningControl::CValue* TuningControl::GetValue(const std::string& path, float defaultValue)
{
    if (Exists(path))
        return FindOrCreate(path)->GetFirstValue();
    *GetValueAddress(path) = defaultValue;
    return FindOrCreate(path)->GetFirstValue();
}

std::vector<float*> TuningControl::GetValues(const std::string& path)
{
    return FindOrCreate(path, true)->GetValueAddresses();
}

bool TuningControl::Exists(const std::string& path)
{
    return FindLeafByPath(m_pRoot.get(), SplitPath(path)) != nullptr;
}

bool TuningControl::IsModified()
{
    return m_pRoot->IsModified();
}

// Binding. Callbacks are called from copies: a callback may bind, remove
// or rewrite bindings while it runs.

void TuningControl::Bind(const std::string& path, Callback1 callback)
{
    if (!callback)
        return;
    // Stored before the first call, so a callback that removes or rewrites bindings already finds
    // its own entry. The call uses the parameter, which outlives an erased entry.
    m_Bindings1.emplace(path, callback);
    callback(Current(path));
}

void TuningControl::Bind2(const std::string& path1, const std::string& path2, Callback2 callback)
{
    if (!callback)
        return;
    // The binding is stored under both paths so that a change of either finds it. Each entry
    // carries the full list of paths, since the key alone does not tell the other value.
    SBinding2 binding{callback, path1, path2};
    m_Bindings2.emplace(path1, binding);
    m_Bindings2.emplace(path2, binding);
    // Separate statements fix the order of the lookups; C++ leaves the evaluation order of call
    // arguments open.
    float v2 = Current(path2);
    float v1 = Current(path1);
    callback(v1, v2);
}

void TuningControl::Bind3(const std::string& path1, const std::string& path2, const std::string& path3,
                          Callback3 callback)
{
    if (!callback)
        return;
    SBinding3 binding{callback, path1, path2, path3};
    for (const std::string* path : {&path1, &path2, &path3})
        m_Bindings3.emplace(*path, binding);
    float v3 = Current(path3);
    float v2 = Current(path2);
    float v1 = Current(path1);
    callback(v1, v2, v3);
}

void TuningControl::Bind4(const std::string& path1, const std::string& path2, const std::string& path3,
                          const std::string& path4, Callback4 callback)
{
    if (!callback)
        return;
    SBinding4 binding{callback, path1, path2, path3, path4};
    for (const std::string* path : {&path1, &path2, &path3, &path4})
        m_Bindings4.emplace(*path, binding);
    float v4 = Current(path4);
    float v3 = Current(path3);
    float v2 = Current(path2);
    float v1 = Current(path1);
    callback(v1, v2, v3, v4);
}

void TuningControl::Bind5(const std::string& path1, const std::string& path2, const std::string& path3,
                          const std::string& path4, const std::string& path5, Callback5 callback)
{
    if (!callback)
        return;
    SBinding5 binding{callback, path1, path2, path3, path4, path5};
    for (const std::string* path : {&path1, &path2, &path3, &path4, &path5})
        m_Bindings5.emplace(*path, binding);
    float v5 = Current(path5);
    float v4 = Current(path4);
    float v3 = Current(path3);
    float v2 = Current(path2);
    float v1 = Current(path1);
    callback(v1, v2, v3, v4, v5);
}

namespace
{
// The entries of a binding map, all or those of one key, copied.
template <class Map>
std::vector<typename Map::value_type> Entries(const Map& map, const std::string* key = nullptr)
{
    // A null key selects the whole map. The copy is a snapshot: an entry erased during the loop
    // over it is still called, and one added waits for the next snapshot.
    if (!key)
        return {map.begin(), map.end()};
    auto range = map.equal_range(*key);
    return {range.first, range.second};
}
}

// The values of a stored binding are looked up from the last path to the
// first, as at binding time.
void TuningControl::CallMultiBindings(const std::string* path)
{
    // Each map is copied only when its loop begins, so changes made by callbacks of the loops
    // before it are seen. With a null path, a binding on two paths is called twice, once for each
    // entry.
    for (const auto& [key, b] : Entries(m_Bindings2, path))
    {
        float v2 = Current(b.path2);
        b.callback(Current(b.path1), v2);
    }
    for (const auto& [key, b] : Entries(m_Bindings3, path))
    {
        float v3 = Current(b.path3);
        float v2 = Current(b.path2);
        b.callback(Current(b.path1), v2, v3);
    }
    for (const auto& [key, b] : Entries(m_Bindings4, path))
    {
        float v4 = Current(b.path4);
        float v3 = Current(b.path3);
        float v2 = Current(b.path2);
        b.callback(Current(b.path1), v2, v3, v4);
    }
    for (const auto& [key, b] : Entries(m_Bindings5, path))
    {
        float v5 = Current(b.path5);
        float v4 = Current(b.path4);
        float v3 = Current(b.path3);
        float v2 = Current(b.path2);
        b.callback(Current(b.path1), v2, v3, v4, v5);
    }
}

void TuningControl::CallBindings()
{
    for (const auto& [key, callback] : Entries(m_Bindings1))
        callback(Current(key));
    CallMultiBindings(nullptr);
}

void TuningControl::CallBindingsFor(const std::string& path)
{
    for (const auto& [key, callback] : Entries(m_Bindings1, &path))
        callback(Current(key));
    CallMultiBindings(&path);
}

void TuningControl::OnValueChanged(float value, const std::string& path)
{
    // The handler runs before the callbacks and gets the address of the local copy, not of the
    // leaf's own storage.
    if (m_pChangeHandler)
        m_pChangeHandler->OnChange(path, &value);
    for (const auto& [key, callback] : Entries(m_Bindings1, &path))
        callback(value);
    // These bindings look up all their values through Current and do not use the value passed in,
    // so the tree must already hold the new value.
    CallMultiBindings(&path);
}

namespace
{
template <class Map>
void EraseMatching(Map& map, const std::regex& expression)
{
    // The expression must match the whole key: "Tuning" does not match "Tuning.EnableDraw", but
    // "Tuning\..*" does. Only the key is tested, so a binding on several paths keeps its entries
    // under keys that do not match.
    for (auto it = map.begin(); it != map.end();)
        it = std::regex_match(it->first, expression) ? map.erase(it) : std::next(it);
}

// The sed notation: "&" is the whole match, a backslash and a digit that
// group (nothing when there is no such group), a backslash and any other
// character that character; a backslash at the very end is dropped.
std::string FormatReplacement(const std::smatch& match, const std::string& replacement)
{
    std::string result;
    for (size_t i = 0; i < replacement.size(); ++i)
    {
        char c = replacement[i];
        if (c == '&')
            result += match.str(0);
        else if (c != '\\')
            result += c;
        else if (++i < replacement.size())
        {
            char next = replacement[i];
            if (std::isdigit(static_cast<unsigned char>(next)))
            {
                // One digit is read, so "\12" is group 1 followed by the character 2. For
                // "Old.Speed" matched by "Old\.(.*)", the replacement "New.\1" gives "New.Speed".
                size_t group = static_cast<size_t>(next - '0');
                if (group < match.size())
                    result += match.str(group);
            }
            else
                result += next;
        }
    }
    return result;
}
}

void TuningControl::RemoveBindings(const std::string& expression)
{
    // A malformed expression throws here, before any map has been touched.
    std::regex re(expression, std::regex::ECMAScript);
    EraseMatching(m_Bindings1, re);
    EraseMatching(m_Bindings2, re);
    EraseMatching(m_Bindings3, re);
    EraseMatching(m_Bindings4, re);
    EraseMatching(m_Bindings5, re);
}

std::string TuningControl::RewriteByAliases(const std::string& path) const
{
    // The first alias that matches, in the order they were added, decides; its result is not
    // rewritten again. An empty result means that nothing matched or that the replacement came out
    // empty.
    for (const SAlias& alias : m_Aliases)
    {
        std::smatch match;
        // The match holds iterators into path, so it must be formatted while path is alive.
        if (std::regex_match(path, match, alias.expression))
            return FormatReplacement(match, alias.replacement);
    }
    return std::string();
}

void TuningControl::AddBindingAlias(const std::string& expression, const std::string& replacement)
{
    m_Aliases.push_back(SAlias{std::regex(expression, std::regex::ECMAScript), replacement});

    // A path that an alias maps onto itself stays where it is: moving its
    // callbacks onto their own path would only shuffle them.
    std::vector<std::pair<std::string, std::string>> moves;
    // upper_bound steps from one distinct key to the next. All aliases are tried, not just the new
    // one, so paths bound since an earlier alias move too. The moves are collected first because
    // the map must not change under this loop.
    for (auto it = m_Bindings1.begin(); it != m_Bindings1.end(); it = m_Bindings1.upper_bound(it->first))
    {
        std::string target = RewriteByAliases(it->first);
        if (!target.empty() && target != it->first)
            moves.emplace_back(it->first, target);
    }

    // A set, so that a target reached from several old paths is notified once, after all moves are
    // done.
    std::set<std::string> targets;
    for (const auto& [from, to] : moves)
    {
        auto range = m_Bindings1.equal_range(from);
        std::vector<Callback1> callbacks;
        for (auto it = range.first; it != range.second; ++it)
            callbacks.push_back(std::move(it->second));
        m_Bindings1.erase(range.first, range.second);
        for (Callback1& callback : callbacks)
            m_Bindings1.emplace(to, std::move(callback));  // after those already there
        FindOrCreate(from)->Disable();
        targets.insert(to);
    }

    for (const std::string& target : targets)
    {
        // Creates the target leaf if it is absent, before its callbacks run. The call after it
        // reaches the callbacks that were already bound there as well.
        GetValueAddress(target);
        CallBindingsFor(target);
    }
}

// The editor's cursor

void TuningControl::MoveCursor(int delta)
{
    m_pRoot->ClearActive();
    // The sum is made in 64 bits so that a large delta cannot overflow. With 10 rows, row 9 plus 1
    // stays 9 and row 0 minus 1 stays 0; an empty tree gives row 0.
    long long row = static_cast<long long>(m_iCursorRow) + delta;
    long long last = std::max(m_pRoot->GetRowCount() - 1, 0);
    m_iCursorRow = static_cast<int>(std::clamp<long long>(row, 0, last));

    CRowRef ref = m_pRoot->GetRow(m_iCursorRow, std::string());
    m_pCurrentNode = ref.m_pNode;
    m_iCurrentIndex = ref.m_iIndex;
    m_strCurrentPath = ref.m_strPath;
    if (!m_pCurrentNode)
        return;
    m_pCurrentNode->SetActive(true);
    if (m_pCurrentNode->GetType() == CNode::TYPE_LEAF)
        static_cast<CLeaf*>(m_pCurrentNode)->SetCursorIndex(m_iCurrentIndex);
}

void TuningControl::SetCursorPath(const std::vector<std::string>& names, int elementIndex)
{
    if (!names.empty())
    {
        // The last name is left out: the branches above the node are opened, not the node itself.
        // The check for empty names keeps end() - 1 valid.
        m_pRoot->OpenPath(std::vector<std::string>(names.begin(), names.end() - 1));
        m_iCursorRow = m_pRoot->FindRow(names, elementIndex);
    }
    // A delta of 0 clamps the row just found and refreshes the current node, index and path from
    // it.
    MoveCursor(0);
}
