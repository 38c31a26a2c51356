#pragma once
// The live parameter tree of the scene. Several hundred named numbers are read
// from the tuning file, addressed by dotted paths ("Camera.InterpolationTime")
// and handed to the code as stable float pointers or through callbacks that
// run once when bound and again whenever a value changes.
//
// TuningControl is a class, and the tree's types are nested in it
// (TuningControl::CNode, TuningControl::CBranch, ...), so that the family
// reads as one name space while the owner itself is TuningControl.
// The nested types are defined in TuningTree.h and TuningLoader.h, which come
// with this header.

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

class TuningControl
{
public:
    struct CDescription;
    class CValue;
    class CNode;
    class CBranch;
    class CLeaf;
    struct CRowRef;
    class CChangeHandler;
    class CStructLoader;
    // The on-screen editor's pieces (TuningEditor.h): the filter, the
    // display settings read from the "Tuning" values, a colour, and the text
    // output the application gives the editor to draw with.
    class CVisibleFilter;
    struct CDisplaySettings;
    struct CColor;
    class CTextOutput;

    typedef std::function<void(float)> Callback1;
    typedef std::function<void(float, float)> Callback2;
    typedef std::function<void(float, float, float)> Callback3;
    typedef std::function<void(float, float, float, float)> Callback4;
    typedef std::function<void(float, float, float, float, float)> Callback5;

    // The resource type and id of the built-in tuning file.
    static const char* const kResourceType;
    static constexpr int kResourceId = 108;

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // Value access. Every accessor that takes a path creates a missing leaf
    // (and the branches on its way) with one value 0. All but FindOrCreate
    // enable the leaf, and they mark the values they hand out as used, so that
    // a saved file keeps them as active lines. A returned pointer stays valid
    // for the life of this object: nodes never move and a leaf keeps the
    // storage of its values when it is loaded again.
    CLeaf* FindOrCreate(const std::string& path, bool vector = false);
    float* GetValueAddress(const std::string& path);
    // A missing leaf gets the default as its current value (its loaded value
    // stays 0, so the tree then counts as modified).
    float* GetFloat(const std::string& path, float defaultValue);
    // Like GetFloat, but the value record; marks it used only when it creates
    // the leaf.
    CValue* GetValue(const std::string& path, float defaultValue);
    // Every value of the leaf; a missing leaf is created as a vector leaf.
    std::vector<float*> GetValues(const std::string& path);
    bool Exists(const std::string& path);
    // Whether a leaf that the editor's filter lets through differs from the
    // value it was loaded with.
    bool IsModified();

    // Binding. A callback is stored under each of its paths and called once
    // at once with the current values, in the order of the paths.
    void Bind(const std::string& path, Callback1 callback);
    void Bind2(const std::string& path1, const std::string& path2, Callback2 callback);
    void Bind3(const std::string& path1, const std::string& path2, const std::string& path3,
               Callback3 callback);
    void Bind4(const std::string& path1, const std::string& path2, const std::string& path3,
               const std::string& path4, Callback4 callback);
    void Bind5(const std::string& path1, const std::string& path2, const std::string& path3,
               const std::string& path4, const std::string& path5, Callback5 callback);
    // Calls every stored callback (a binding of n paths n times).
    void CallBindings();
    void CallBindingsFor(const std::string& path);
    // Both take an ECMAScript expression that must match a whole path; an
    // invalid one throws std::regex_error and changes nothing.
    void RemoveBindings(const std::string& expression);
    // Moves the one-value callbacks of every path that an alias rewrites to
    // the rewritten path ("&" and "\1".."\9" in the replacement) and calls
    // them with its value; the old path is disabled.
    void AddBindingAlias(const std::string& expression, const std::string& replacement);
    void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }
    CChangeHandler* GetChangeHandler() const { return m_pChangeHandler; }
    // Announces a change of the value at the path: the change handler first,
    // then the one-value callbacks of the path with the value given, then the
    // bindings of several values with their current values.
    void OnValueChanged(float value, const std::string& path);

    // Loading: every loader returns true when every line parsed. A line that
    // does not parse is logged with its number; LoadFile reads on after it,
    // the other loaders stop reading there (a line of blanks ends the text).
    // After any load the root is opened and the editor cursor is put on the
    // last cursor line read.
    bool LoadResource();
    bool LoadFile(const std::string& fileName, int mode);
    bool LoadFileOrResource(const std::string& fileName, int resourceId, int mode);
    // A file read through the main storage; its lines are split at every
    // line feed and every carriage return. False as well when the file is
    // missing or empty.
    bool LoadStorageFile(const std::string& fileName, int mode);
    // Writes the tree to fileName through fileName.tmp, keeping the five
    // previous versions as fileName.bak1 (newest) to .bak5. False, with the
    // existing file untouched, when the new one cannot be written in full.
    bool Save(const std::string& fileName);

    CBranch* GetRoot() { return m_pRoot.get(); }
    CStructLoader* GetLoader() { return m_pLoader.get(); }

    // The editor's cursor. MoveCursor moves it by a number of rows, clamped
    // to the rows shown; SetCursorPath opens the branches on the way to a
    // node and puts the cursor on it (and on the element of a vector leaf).
    void MoveCursor(int delta);
    void SetCursorPath(const std::vector<std::string>& names, int elementIndex);
    int GetCursorRow() const { return m_iCursorRow; }
    CNode* GetCurrentNode() const { return m_pCurrentNode; }
    int GetCurrentIndex() const { return m_iCurrentIndex; }
    const std::string& GetCurrentPath() const { return m_strCurrentPath; }

    // The on-screen editor. The application draws it after the scene and
    // hands it the virtual-key code of every key press.
    static void LoadDisplaySettings(CDisplaySettings* settings, TuningControl* control, const std::string& prefix);
    void Draw(CTextOutput* text, const CDisplaySettings* settings);
    void DrawHeader(CTextOutput* text, const CDisplaySettings* settings);
    void OnKeyDown(int key);
    // Opens or closes every branch and leaf below the root; cursor to row 0.
    void ExpandAll(bool open);
    CVisibleFilter* GetFilter() { return m_pFilter.get(); }
    bool IsDetailsShown() const { return m_bDetailsShown; }
    // One row's label part: prefix and name at the row's place, with the
    // background behind them; returns their width.
    static int DrawRow(CTextOutput* text, const CDisplaySettings* settings, int row, int depth,
                       const std::string& name, const std::string& prefix, const CColor& colour, int cursorRow);
    static CColor AddActiveColor(const CColor& colour, const CDisplaySettings* settings, bool active);

    // The tree's own operations on name lists.
    static CLeaf* FindLeafByPath(CBranch* from, const std::vector<std::string>& names);
    static void CommitLeaf(CBranch* root, const std::vector<std::string>& names,
                           const CDescription& description, const std::vector<float>& values);
    // Splits at every "."; adjacent dots give an empty name between them.
    static std::vector<std::string> SplitPath(const std::string& path);

private:
    struct SBinding2 { Callback2 callback; std::string path1, path2; };
    struct SBinding3 { Callback3 callback; std::string path1, path2, path3; };
    struct SBinding4 { Callback4 callback; std::string path1, path2, path3, path4; };
    struct SBinding5 { Callback5 callback; std::string path1, path2, path3, path4, path5; };
    struct SAlias { std::regex expression; std::string replacement; };

    float Current(const std::string& path) { return *GetValueAddress(path); }
    // The bindings of two to five values, all or those stored under a path.
    void CallMultiBindings(const std::string* path);
    // Each parses its lines and logs a line that does not parse with its
    // number; with stopAtError the reading of the source (named in the log)
    // ends there. True when every line read parsed.
    bool ParseLines(const std::vector<std::string>& lines, int mode, const std::string& source, bool stopAtError);
    bool ParseFile(FILE* file, int mode, const std::string& source, bool stopAtError);
    bool ParseResource(int resourceId, int mode, bool* found);
    void FinishLoad();
    // The alias rewrite of one path; empty when no alias applies.
    std::string RewriteByAliases(const std::string& path) const;
    // The editor's key groups.
    void OnFilterKey(int key);
    void OnShiftDelete();
    void OnEditKey(int key);
    // Clears the leaf's disabled mark and calls the bindings of the current
    // path with the leaf's first value.
    void Announce(CLeaf* leaf);
    // The cursor back on the path and element it had (after a filter change).
    void RestoreCursor();

    std::unique_ptr<CBranch> m_pRoot;
    std::unique_ptr<CStructLoader> m_pLoader;
    std::unique_ptr<CVisibleFilter> m_pFilter;
    CChangeHandler* m_pChangeHandler = nullptr;

    CNode* m_pCurrentNode = nullptr;
    int m_iCurrentIndex = -1;
    std::string m_strCurrentPath;
    int m_iCursorRow = 0;
    bool m_bDetailsShown = true;

    std::multimap<std::string, Callback1> m_Bindings1;
    std::multimap<std::string, SBinding2> m_Bindings2;
    std::multimap<std::string, SBinding3> m_Bindings3;
    std::multimap<std::string, SBinding4> m_Bindings4;
    std::multimap<std::string, SBinding5> m_Bindings5;
    std::vector<SAlias> m_Aliases;
};

// Told of every change made through the editor, before the bound callbacks.
class TuningControl::CChangeHandler
{
public:
    virtual void OnChange(const std::string& path, float* value) = 0;

protected:
    ~CChangeHandler() = default;
};

// The nested types (TuningTree.h includes TuningLoader.h in turn, so that any
// of the three headers can be included first).
#include "Engine/TuningTree.h"
#include "Engine/TuningEditor.h"
