// Branches and leaves of the tuning tree: values, marks, editing and the
// lines a node writes into a tuning file.

#include "Engine/FormatString.h"
#include "Engine/TuningControl.h"
#include "TuningNumeric.h"

#include <algorithm>
#include <limits>

// Leaves

TuningControl::CLeaf::CLeaf(std::string name) : CNode(std::move(name))
{
    Resize(1);  // a leaf always holds a value
}

void TuningControl::CLeaf::Resize(size_t count)
{
    while (m_ValueSlots.size() < count)
        m_ValueSlots.emplace_back(0.0f, &m_Description, true);
    // Slots are only added, and m_iValueCount says how many are in use. Going from 3 values to 1
    // just lowers the count; a slot taken back into use later still holds its old value, so it is
    // set to 0 here.
    for (size_t i = m_iValueCount; i < count; ++i)
        Slot(i) = CValue(0.0f, &m_Description, true);
    m_iValueCount = count;
}

void TuningControl::CLeaf::Set(const CDescription& description, const std::vector<float>& values)
{
    // The description is stored and normalized first because each CValue below is built with its
    // address. An empty list of values still gives one value, 0, which keeps the rule that a leaf
    // is never without one.
    m_Description = description;
    m_Description.Normalize();
    size_t count = std::max<size_t>(values.size(), 1);
    while (m_ValueSlots.size() < count)
        m_ValueSlots.emplace_back(0.0f, &m_Description, true);
    for (size_t i = 0; i < count; ++i)
        Slot(i) = CValue(i < values.size() ? values[i] : 0.0f, &m_Description, true);
    m_iValueCount = count;
}

void TuningControl::CLeaf::SetDescription(const CDescription& description)
{
    m_Description = description;
    m_Description.Normalize();
}

float* TuningControl::CLeaf::GetValueAddress()
{
    // Asking for a value through this or the other non-const getters enables the leaf. PeekValue
    // is the way to look at a value without that effect.
    Enable();
    return Slot(0).GetValueAddress();
}

std::vector<float> TuningControl::CLeaf::GetValues()
{
    Enable();
    std::vector<float> values;
    for (size_t i = 0; i < m_iValueCount; ++i)
        values.push_back(*Slot(i).GetValueAddress());
    return values;
}

std::vector<float*> TuningControl::CLeaf::GetValueAddresses()
{
    Enable();
    std::vector<float*> addresses;
    for (size_t i = 0; i < m_iValueCount; ++i)
        addresses.push_back(Slot(i).GetValueAddress());
    return addresses;
}

TuningControl::CValue* TuningControl::CLeaf::GetFirstValue()
{
    Enable();
    return &Slot(0);
}

TuningControl::CValue* TuningControl::CLeaf::GetValueAt(int index)
{
    Enable();
    if (index < 0 || static_cast<size_t>(index) >= m_iValueCount)
        return nullptr;
    return &Slot(index);
}

const TuningControl::CValue* TuningControl::CLeaf::PeekValue(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_iValueCount)
        return nullptr;
    return &Slot(index);
}

void TuningControl::CLeaf::Step(int index, int delta)
{
    if (index < 0 || static_cast<size_t>(index) >= m_iValueCount)
        return;
    CValue& value = Slot(index);
    const auto& labels = m_Description.m_Labels;
    if (value.m_bShowLabel && !labels.empty())
    {
        long long count = static_cast<long long>(labels.size());
        // Steps through the labels in a circle. The remainder of a negative number is negative in
        // C++, so the count is added and the remainder taken again: with 3 labels, one step back
        // from label 0 gives -1, then 2.
        long long next = ((value.FindLabel() + static_cast<long long>(delta)) % count + count) % count;
        value.m_fValue = labels[next].second;
    }
    else
        value.m_fValue += static_cast<float>(delta) * m_Description.GetStep();
    value.Clamp();
}

void TuningControl::CLeaf::ChangeStepExponent(int delta)
{
    long long exponent = static_cast<long long>(m_Description.m_iStepExponent) + delta;
    exponent = std::clamp<long long>(exponent, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    m_Description.m_iStepExponent = static_cast<int>(exponent);
    m_Description.Normalize();
}

void TuningControl::CLeaf::InsertElement(int index)
{
    // The new element goes after index, so -1 puts it in front. The count is cast to int because
    // -1 compared with an unsigned count would turn into a huge number.
    if (index < -1 || index >= static_cast<int>(m_iValueCount))
        return;
    size_t count = m_iValueCount;
    size_t at = static_cast<size_t>(index + 1);
    Resize(count + 1);
    // Runs from the end down so that no value is overwritten before it has been copied. Inserting
    // after index 0 in 1, 2, 3 gives 1, 0, 2, 3.
    for (size_t k = count; k > at; --k)
        Slot(k) = Slot(k - 1);
    Slot(at) = CValue(0.0f, &m_Description, true);
}

void TuningControl::CLeaf::RemoveElement(int index)
{
    // The last remaining value cannot be removed, since other methods read slot 0 without
    // checking.
    if (m_iValueCount < 2 || index < 0 || static_cast<size_t>(index) >= m_iValueCount)
        return;
    for (size_t k = index; k + 1 < m_iValueCount; ++k)
        Slot(k) = Slot(k + 1);
    --m_iValueCount;  // the last slot stays, out of use
}

bool TuningControl::CLeaf::SetShowLabel(int index, bool show)
{
    if (index < 0 || static_cast<size_t>(index) >= m_iValueCount)
        return false;
    return Slot(index).SetShowLabel(show);
}

bool TuningControl::CLeaf::IsShowLabel(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_iValueCount)
        return false;
    return Slot(index).IsShowLabel();
}

bool TuningControl::CLeaf::IsModified() const
{
    // While a filter is set, a leaf it leaves out is reported as unmodified.
    if (!m_bFilterMatch)
        return false;
    for (size_t i = 0; i < m_iValueCount; ++i)
        if (Slot(i).IsModified())
            return true;
    return false;
}

void TuningControl::CLeaf::WriteValues(FILE* file, const std::string& path) const
{
    // The pieces must stand in the order the loader's Parameter rule reads them. An open-ended
    // vector a.b with values 1 and 2 and a minimum of 0 gives "a.b[] 1.0000000000; 2.0000000000
    // <0.0000000000, >".
    const CDescription& d = m_Description;
    std::string line;
    // The mark goes on a leaf that is disabled or whose first value reports itself unused. A later
    // load in mode 0 drops such a line, while mode 1 reads it as an ordinary one.
    if (IsDisabled() || !Slot(0).IsUsed())
        line += "#";
    line += path;
    if (d.m_bVector)
        line += "[]";
    for (size_t i = 0; i < m_iValueCount; ++i)
        line += FormatString(i ? "; %.10f" : " %.10f", Slot(i).GetFloat());
    // No semicolon stands before the step; with one, the reader would take it as a further value.
    if (d.m_iStepExponent != 0)
        line += FormatString(" %.10f", d.GetStep());
    if (d.m_bHasMinimum || d.m_bHasMaximum)
    {
        line += " <";
        if (d.m_bHasMinimum)
            line += FormatString("%.10f", d.m_fMinimum);
        line += ", ";
        if (d.m_bHasMaximum)
            line += FormatString("%.10f", d.m_fMaximum);
        line += ">";
    }
    // The reader accepts one pair of parentheses holding either a kind name or an exponent. An
    // exponent is therefore written for floats only, and a float with exponent -5 gets no
    // parentheses at all.
    if (d.m_iType == CDescription::TYPE_FLOAT && d.m_iPrecisionExponent != -5)
        line += FormatString(" (%i)", d.m_iPrecisionExponent);
    else if (d.m_iType == CDescription::TYPE_INT)
        line += " (int)";
    else if (d.m_iType == CDescription::TYPE_BOOL)
        line += " (bool)";
    for (const auto& label : d.m_Labels)
        line += " {" + label.first + " = " + FormatString("%f", label.second) + "}";
    line += "\n";
    fputs(line.c_str(), file);
}

void TuningControl::CLeaf::WriteDeclarations(FILE* file, const std::string& path) const
{
    if (IsVector() && m_bOpen)
        fputs(("%" + path + "[] \n").c_str(), file);
}

// Branches

void TuningControl::CBranch::SetOpen(bool open)
{
    m_bOpen = open;
    // IsOpen also counts the marks set by the filter here and below, so without clearing them a
    // branch the filter had opened could not be closed.
    ClearPathOpen();
}

bool TuningControl::CBranch::IsOpen() const
{
    // The filter marks only the branch that directly holds a match. Looking below makes the
    // branches above it open as well, so the match can be reached.
    return m_bOpen || m_bPathOpen || AnyPathOpenBelow();
}

bool TuningControl::CBranch::AnyPathOpenBelow() const
{
    for (const CBranch& child : m_Branches)
        if (child.m_bPathOpen || child.AnyPathOpenBelow())
            return true;
    return false;
}

void TuningControl::CBranch::ClearPathOpen()
{
    m_bPathOpen = false;
    for (CBranch& child : m_Branches)
        child.ClearPathOpen();
}

void TuningControl::CBranch::WriteValues(FILE* file, const std::string& path) const
{
    for (const CBranch& child : m_Branches)
        child.WriteValues(file, ChildPath(path, child.GetName()));
    for (const CLeaf& leaf : m_Leaves)
        leaf.WriteValues(file, ChildPath(path, leaf.GetName()));
}

void TuningControl::CBranch::WriteDeclarations(FILE* file, const std::string& path) const
{
    // Tests the branch's own flag rather than IsOpen, so a branch opened only by the filter is not
    // saved as open. The root has an empty path and is left out, since the reader refuses a "%"
    // without a name.
    if (m_bOpen && !path.empty())
        fputs(("%" + path + " \n").c_str(), file);
    for (const CBranch& child : m_Branches)
        child.WriteDeclarations(file, ChildPath(path, child.GetName()));
    for (const CLeaf& leaf : m_Leaves)
        leaf.WriteDeclarations(file, ChildPath(path, leaf.GetName()));
}

bool TuningControl::CBranch::IsDisabled() const
{
    // The root is never disabled. Any other branch is disabled when nothing below it is enabled,
    // which includes a branch with no children.
    if (m_bRoot)
        return false;
    for (const CBranch& child : m_Branches)
        if (!child.IsDisabled())
            return false;
    for (const CLeaf& leaf : m_Leaves)
        if (!leaf.IsDisabled())
            return false;
    return true;
}

bool TuningControl::CBranch::IsVisible() const
{
    // The root is shown even when the filter matches nothing, so the list keeps at least one row.
    // Other branches show only through a visible leaf somewhere below.
    if (m_bRoot)
        return true;
    for (const CBranch& child : m_Branches)
        if (child.IsVisible())
            return true;
    for (const CLeaf& leaf : m_Leaves)
        if (leaf.IsVisible())
            return true;
    return false;
}

void TuningControl::CBranch::Disable()
{
    for (CBranch& child : m_Branches)
        child.Disable();
    for (CLeaf& leaf : m_Leaves)
        leaf.Disable();
}

void TuningControl::CBranch::SetFilterMatch(bool match)
{
    // The flag is kept on the leaves; branches have none and follow through IsVisible.
    for (CBranch& child : m_Branches)
        child.SetFilterMatch(match);
    for (CLeaf& leaf : m_Leaves)
        leaf.SetFilterMatch(match);
}

// Looks one level down for the exact name, case included. Branches and leaves are kept in separate
// lists, so a branch and a leaf of the same parent may share a name.
TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::string& name)
{
    for (CBranch& child : m_Branches)
        if (child.GetName() == name)
            return &child;
    return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::string& name)
{
    for (CLeaf& leaf : m_Leaves)
        if (leaf.GetName() == name)
            return &leaf;
    return nullptr;
}

TuningControl::CBranch* TuningControl::CBranch::AddBranch(const std::string& name)
{
    // Duplicates are not checked here. Callers must try FindBranch first, as CommitLeaf does,
    // because it would never return a second branch of the same name.
    return &m_Branches.emplace_back(name);
}

TuningControl::CLeaf* TuningControl::CBranch::AddLeaf(const std::string& name)
{
    return &m_Leaves.emplace_back(name);
}

bool TuningControl::CBranch::IsModified() const
{
    for (const CBranch& child : m_Branches)
        if (child.IsModified())
            return true;
    for (const CLeaf& leaf : m_Leaves)
        if (leaf.IsModified())
            return true;
    return false;
}

void TuningControl::CBranch::SetOpenRecursive(bool open)
{
    // The root keeps its own flag, so closing everything leaves it as it was. The flag is set
    // directly, not through SetOpen, so filter marks survive and a branch the filter holds open
    // stays open.
    if (!m_bRoot)
        m_bOpen = open;
    for (CBranch& child : m_Branches)
        child.SetOpenRecursive(open);
    for (CLeaf& leaf : m_Leaves)
        leaf.SetOpen(open);
}

void TuningControl::CBranch::ClearActive()
{
    m_bActive = false;
    for (CBranch& child : m_Branches)
        child.ClearActive();
    for (CLeaf& leaf : m_Leaves)
        leaf.SetActive(false);
}

// Paths

TuningControl::CLeaf* TuningControl::FindLeafByPath(CBranch* from, const std::vector<std::string>& names)
{
    if (!from || names.empty())
        return nullptr;
    // All names but the last are branches and the last is a leaf. With a single name the loop does
    // not run and the leaf is sought directly in the starting branch. Nothing is created on the
    // way.
    for (size_t i = 0; i + 1 < names.size(); ++i)
    {
        from = from->FindBranch(names[i]);
        if (!from)
            return nullptr;
    }
    return from->FindLeaf(names.back());
}

void TuningControl::CommitLeaf(CBranch* root, const std::vector<std::string>& names,
                               const CDescription& description, const std::vector<float>& values)
{
    if (!root || names.empty())
        return;
    CBranch* branch = root;
    for (size_t i = 0; i + 1 < names.size(); ++i)
    {
        // Missing branches are created on the way: "a.b.c" in an empty tree adds branches a and b
        // and leaf c. A leaf already there is kept and refilled, its old description and values
        // replaced.
        CBranch* child = branch->FindBranch(names[i]);
        branch = child ? child : branch->AddBranch(names[i]);
    }
    CLeaf* leaf = branch->FindLeaf(names.back());
    if (!leaf)
        leaf = branch->AddLeaf(names.back());
    leaf->Set(description, values);
}

// The result holds at least one name: an empty path gives one empty name, and "a." gives "a" and
// an empty name.
std::vector<std::string> TuningControl::SplitPath(const std::string& path)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (;;)
    {
        size_t dot = path.find('.', start);
        names.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return names;
        start = dot + 1;
    }
}
