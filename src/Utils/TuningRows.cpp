// The tree as the editor's list of rows: one row per visible branch and leaf,
// and one per element under an open vector leaf.

#include "Engine/TuningControl.h"

#include <algorithm>
#include <limits>

namespace
{
// Stands for a hidden node or a path that breaks off; real rows are 0 or more.
const int kHiddenRow = std::numeric_limits<int>::min();

int ClampToInt(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}
}

int TuningControl::CLeaf::GetRowCount() const
{
    if (!IsVisible())
        return 0;
    // An open vector of three elements takes four rows: its own and one for each element.
    return IsVector() && m_bOpen ? 1 + GetValueCount() : 1;
}

TuningControl::CRowRef TuningControl::CLeaf::GetRow(int row, const std::string& path)
{
    // A vector's own row gives element -1 and the row after it element 0; a plain leaf gives 0.
    return CRowRef{this, IsVector() ? row - 1 : 0, path};
}

int TuningControl::CBranch::GetRowCount() const
{
    if (!IsVisible())
        return 0;
    if (!IsOpen())
        return 1;
    long long rows = 1;
    for (const CBranch& child : m_Branches)
        rows += child.GetRowCount();
    for (const CLeaf& leaf : m_Leaves)
        rows += leaf.GetRowCount();
    return ClampToInt(rows);
}

TuningControl::CRowRef TuningControl::CBranch::GetRow(int row, const std::string& path)
{
    if (row == 0)
        return CRowRef{this, -1, path};
    if (row < 0)
        return CRowRef();
    int running = 1;
    for (CBranch& child : m_Branches)
    {
        // Branches come before leaves, as in FindRowFrom. With children of 3 and 2 rows, row 4
        // fails the test 3 < 3 and then gives row 0 of the second child. Hidden nodes have 0 rows
        // and are passed over.
        int rows = child.GetRowCount();
        if (row - running < rows)
            return child.GetRow(row - running, ChildPath(path, child.GetName()));
        running += rows;
    }
    for (CLeaf& leaf : m_Leaves)
    {
        int rows = leaf.GetRowCount();
        if (row - running < rows)
            return leaf.GetRow(row - running, ChildPath(path, leaf.GetName()));
        running += rows;
    }
    return CRowRef();
}

void TuningControl::CBranch::OpenPath(const std::vector<std::string>& names)
{
    CBranch* branch = this;
    for (const std::string& name : names)
    {
        branch = branch->FindBranch(name);
        // The last name of a leaf's path need not be a branch; the walk then ends here with the
        // parents open.
        if (!branch)
            return;
        branch->SetOpen(true);
    }
}

int TuningControl::CBranch::FindRow(const std::vector<std::string>& names, int elementIndex) const
{
    return FindRowFrom(names, 0, elementIndex);
}

// The row is counted from this branch, taking the branches on the way as open without checking.
int TuningControl::CBranch::FindRowFrom(const std::vector<std::string>& names, size_t first,
                                        int elementIndex) const
{
    if (first >= names.size())
        return 0;
    long long sum = 0;
    for (const CBranch& child : m_Branches)
    {
        if (child.GetName() == names[first])
        {
            if (!child.IsVisible())
                return kHiddenRow;
            int below = child.FindRowFrom(names, first + 1, elementIndex);
            // The marker is passed up unchanged; adding to it would make it an ordinary number.
            return below == kHiddenRow ? kHiddenRow : ClampToInt(below + sum + 1);
        }
        sum += child.GetRowCount();
    }
    if (names.size() - first > 1)
        return kHiddenRow;
    for (const CLeaf& leaf : m_Leaves)
    {
        if (leaf.GetName() == names[first])
        {
            if (!leaf.IsVisible())
                return kHiddenRow;
            // After three rows of siblings, a vector's own row (element -1) is 4 and its element 0
            // is row 5.
            return ClampToInt(leaf.IsVector() ? elementIndex + sum + 2 : sum + 1);
        }
        sum += leaf.GetRowCount();
    }
    // A missing last name falls back to row 0, this branch itself.
    return 0;
}
