#pragma once
// The tuning tree: branches and leaves addressed by dotted paths. A leaf holds
// one value or, as a vector leaf, a list of values, each a float, with one
// description (step, precision, range, labels, kind) shared by its values.
//
// Two marks decide how a leaf is written back: a value's used mark (set when
// program code asks for it) and the leaf's disabled mark (cleared by every
// accessor that hands its values out). A disabled leaf, or one whose first
// value was never asked for, is written commented out with "#".
//
// Nodes never move: children live in lists that keep their addresses, and a
// leaf keeps the storage of its values (slots) for its whole life, so the
// addresses handed out to program code stay valid.

#include "Engine/TuningControl.h"

#include <cstdio>
#include <deque>
#include <list>
#include <string>
#include <utility>
#include <vector>

struct TuningControl::CDescription
{
    enum { TYPE_FLOAT = 0, TYPE_INT = 1, TYPE_BOOL = 2 };

    int m_iStepExponent = 0;        // the editor's step is ten to this power
    int m_iPrecisionExponent = -5;  // values within half of ten to this power are equal
    float m_fMaximum = 0.0f;
    bool m_bHasMaximum = false;
    float m_fMinimum = 0.0f;
    bool m_bHasMinimum = false;
    std::vector<std::pair<std::string, float>> m_Labels;
    int m_iType = TYPE_FLOAT;
    bool m_bVector = false;
    bool m_bDisabled = false;

    void Reset() { *this = CDescription(); }
    // An int leaf steps by at least 1 and compares whole numbers; a bool
    // leaf steps by 1.
    void Normalize();
    // Half of ten to the precision exponent.
    double GetTolerance() const;
    // Ten to the step exponent.
    float GetStep() const;
};

class TuningControl::CValue
{
public:
    CValue(float value, CDescription* description, bool labelsAllowed);

    // Marks the value used.
    float* GetValueAddress();
    float GetFloat() const { return m_fValue; }
    int GetInt() const;  // truncated toward zero
    bool GetBool() const;
    float GetLoadedValue() const { return m_fLoadedValue; }
    bool IsUsed() const { return m_bUsed; }
    void SetUsed() { m_bUsed = true; }

    void SetValue(float value);
    // Minimum, then maximum (so a maximum below the minimum wins), then the
    // bool rule.
    void Clamp();
    bool IsModified() const;
    bool IsNear(const float* value) const;
    // The first label within the tolerance of the current value, or -1.
    int FindLabel() const;

    std::string GetText() const;
    std::string GetFloatText() const;
    bool SetShowLabel(bool show);
    bool IsShowLabel() const { return m_bShowLabel; }
    void AppendEditChar(char c) { m_strEditText += c; }
    const std::string& GetEditText() const { return m_strEditText; }
    // Applies the edit text as a number: true only when all of it was one
    // number; a number at its start is set in any case. Clears the edit text
    // and the label display.
    bool ParseEditText();

    const CDescription* GetDescription() const { return m_pDescription; }

private:
    friend class TuningControl::CLeaf;

    float m_fLoadedValue;
    float m_fValue;
    bool m_bUsed = false;
    CDescription* m_pDescription;  // the owning leaf's, not owned
    bool m_bShowLabel = false;
    bool m_bLabelsAllowed;
    std::string m_strEditText;
};

// One row of the editor's list: the node, the element of a vector leaf (-1
// for a node's own row, 0 for a plain leaf) and the node's dotted path.
struct TuningControl::CRowRef
{
    CNode* m_pNode = nullptr;
    int m_iIndex = 0;
    std::string m_strPath;
};

class TuningControl::CNode
{
public:
    enum { TYPE_BRANCH = 0, TYPE_LEAF = 1 };

    explicit CNode(std::string name) : m_strName(std::move(name)) {}
    virtual ~CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    virtual int GetType() const = 0;
    virtual void SetOpen(bool open) { m_bOpen = open; }
    virtual bool IsOpen() const { return m_bOpen; }
    // Rows in the editor's list (the view draws them).
    virtual int GetRowCount() const = 0;
    virtual CRowRef GetRow(int row, const std::string& path) = 0;
    // The lines of a tuning file: values of every leaf below, and the "%"
    // declarations of open nodes.
    virtual void WriteValues(FILE* file, const std::string& path) const = 0;
    virtual void WriteDeclarations(FILE* file, const std::string& path) const = 0;
    virtual bool IsDisabled() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void Disable() = 0;
    virtual void SetFilterMatch(bool match) = 0;
    // Draws the node's rows, the first at the given row number, indented by
    // depth levels and labelled with the name; only rows within the shown
    // rows around the cursor's row appear.
    virtual void Draw(CTextOutput* text, const CDisplaySettings* settings, int row, int depth,
                      const std::string& name, int cursorRow, bool details) = 0;

    const std::string& GetName() const { return m_strName; }
    bool IsActive() const { return m_bActive; }
    void SetActive(bool active) { m_bActive = active; }

protected:
    static std::string ChildPath(const std::string& path, const std::string& name)
    {
        return path.empty() ? name : path + "." + name;
    }

    std::string m_strName;
    bool m_bOpen = false;
    bool m_bActive = false;
};

class TuningControl::CLeaf : public CNode
{
public:
    explicit CLeaf(std::string name);

    int GetType() const override { return TYPE_LEAF; }
    int GetRowCount() const override;
    CRowRef GetRow(int row, const std::string& path) override;
    void WriteValues(FILE* file, const std::string& path) const override;
    void WriteDeclarations(FILE* file, const std::string& path) const override;
    bool IsDisabled() const override { return m_Description.m_bDisabled; }
    bool IsVisible() const override { return !IsDisabled() && m_bFilterMatch; }
    void Disable() override { m_Description.m_bDisabled = true; }
    void SetFilterMatch(bool match) override { m_bFilterMatch = match; }
    bool IsFilterMatch() const { return m_bFilterMatch; }
    void Draw(CTextOutput* text, const CDisplaySettings* settings, int row, int depth, const std::string& name,
              int cursorRow, bool details) override;
    // "(..)" or, in full, "(step [min - max])"; nothing for a bool leaf.
    int DrawDetails(CTextOutput* text, const CDisplaySettings* settings, float x, float y, const CColor& colour,
                    bool full) const;

    // New description and values; the values are fresh (loaded = current,
    // not used) but keep their storage. No values count as one value 0.
    void Set(const CDescription& description, const std::vector<float>& values);
    void SetDescription(const CDescription& description);
    CDescription* GetDescription() { return &m_Description; }
    const CDescription* GetDescription() const { return &m_Description; }
    bool IsVector() const { return m_Description.m_bVector; }
    int GetValueCount() const { return static_cast<int>(m_iValueCount); }

    // Accessors for program code; each enables the leaf.
    float* GetValueAddress();            // marks the first value used
    std::vector<float> GetValues();      // marks every value used
    CValue* GetFirstValue();             // used marks untouched
    CValue* GetValueAt(int index);       // null outside the values; used marks untouched
    std::vector<float*> GetValueAddresses();  // marks every value used
    // Reading without side effects (writers, views, tests).
    const CValue* PeekValue(int index) const;
    void Enable() { m_Description.m_bDisabled = false; }

    // Editing (the editor calls these; indices outside the values do nothing).
    void Step(int index, int delta);
    void ChangeStepExponent(int delta);
    // A value 0 after the element at index (-1: in front).
    void InsertElement(int index);
    // Refused while the leaf has fewer than two values.
    void RemoveElement(int index);
    bool SetShowLabel(int index, bool show);
    bool IsShowLabel(int index) const;
    void SetCursorIndex(int index) { m_iCursorIndex = index; }
    int GetCursorIndex() const { return m_iCursorIndex; }

    // Filter match set and any value modified.
    bool IsModified() const;

private:
    CValue& Slot(size_t index) { return m_ValueSlots[index]; }
    const CValue& Slot(size_t index) const { return m_ValueSlots[index]; }
    // Makes the leaf hold count values, reusing slots; new ones are 0.
    void Resize(size_t count);

    bool m_bFilterMatch = true;
    CDescription m_Description;
    // Slots never move or go away; the first m_iValueCount are the values.
    std::deque<CValue> m_ValueSlots;
    size_t m_iValueCount = 0;
    int m_iCursorIndex = 0;
};

class TuningControl::CBranch : public CNode
{
public:
    explicit CBranch(std::string name = std::string()) : CNode(std::move(name)) {}

    int GetType() const override { return TYPE_BRANCH; }
    void SetOpen(bool open) override;
    bool IsOpen() const override;
    int GetRowCount() const override;
    CRowRef GetRow(int row, const std::string& path) override;
    void WriteValues(FILE* file, const std::string& path) const override;
    void WriteDeclarations(FILE* file, const std::string& path) const override;
    bool IsDisabled() const override;
    bool IsVisible() const override;
    void Disable() override;
    void SetFilterMatch(bool match) override;
    void Draw(CTextOutput* text, const CDisplaySettings* settings, int row, int depth, const std::string& name,
              int cursorRow, bool details) override;
    // Marks the leaves that the filter words (upper case) let through and
    // the branches on the way to them; the caller clears the path-open
    // marks first.
    void ApplyFilter(const std::vector<std::string>& words);

    CBranch* FindBranch(const std::string& name);
    CLeaf* FindLeaf(const std::string& name);
    // Appended after the existing siblings; the name must not be taken.
    CBranch* AddBranch(const std::string& name);
    CLeaf* AddLeaf(const std::string& name);
    const std::list<CBranch>& GetBranches() const { return m_Branches; }
    const std::list<CLeaf>& GetLeaves() const { return m_Leaves; }
    std::list<CBranch>& GetBranches() { return m_Branches; }
    std::list<CLeaf>& GetLeaves() { return m_Leaves; }

    bool IsModified() const;
    // Open or close every branch below and this one (the root keeps its
    // state), and every leaf below.
    void SetOpenRecursive(bool open);
    void ClearActive();
    void SetRoot() { m_bRoot = true; }
    bool IsRoot() const { return m_bRoot; }
    void SetPathOpen(bool open) { m_bPathOpen = open; }
    bool IsPathOpen() const { return m_bPathOpen; }
    // Clears the path-open mark of this branch and of every branch below.
    void ClearPathOpen();

    // Opens every branch along the names, starting below this branch.
    void OpenPath(const std::vector<std::string>& names);
    // The row, relative to this branch's own, of the node at the names (and
    // of an element of a vector leaf); the lowest int when a node on the way
    // is hidden, 0 when a name does not exist.
    int FindRow(const std::vector<std::string>& names, int elementIndex) const;

private:
    bool AnyPathOpenBelow() const;
    int FindRowFrom(const std::vector<std::string>& names, size_t first, int elementIndex) const;

    std::list<CBranch> m_Branches;
    std::list<CLeaf> m_Leaves;
    bool m_bRoot = false;
    bool m_bPathOpen = false;
};

#include "Engine/TuningLoader.h"
