// The on-screen tuning editor's keys: cursor, opening, stepping, typing
// values, vector elements, disabling nodes and the filter.

#include "Engine/TuningControl.h"

#include <windows.h>

#include <cctype>

namespace
{
// Turns key presses into changes of the tuning tree at the cursor. OnKeyDown picks the handler by
// modifier: Ctrl types into the filter, Shift deletes, and plain keys edit. Edits of a value end
// in Announce, which enables the leaf and reports it under the cursor's path, so it must run
// before the cursor moves on.
const char* const kEnableDraw = "Tuning.EnableDraw";
const char* const kEnableBackground = "Tuning.EnableBackground";

bool IsPressed(int key)
{
    // GetKeyState sets the high bit of its signed result while the key is down, which makes it
    // negative.
    return GetKeyState(key) < 0;
}
}

void TuningControl::ExpandAll(bool open)
{
    m_pRoot->SetOpenRecursive(open);
    m_iCursorRow = 0;
    MoveCursor(0);
}

void TuningControl::Announce(CLeaf* leaf)
{
    leaf->Enable();
    // For a vector the first element is reported, whichever element was edited. The leaf passed in
    // must be the one under the cursor, as m_strCurrentPath names it.
    OnValueChanged(leaf->GetFirstValue()->GetFloat(), m_strCurrentPath);
}

void TuningControl::RestoreCursor()
{
    const std::string path = m_strCurrentPath;
    const int index = m_iCurrentIndex;
    SetCursorPath(SplitPath(path), index);
}

void TuningControl::OnKeyDown(int key)
{
    // Everything but X waits until the editor is switched on.
    if (*GetValueAddress(kEnableDraw) == 0.0f && key != 'X')
        return;
    const bool shift = IsPressed(VK_SHIFT);
    const bool ctrl = IsPressed(VK_CONTROL);
    // Ctrl is tested first, so Ctrl and Shift together go to the filter.
    if (ctrl)
        OnFilterKey(key);
    else if (shift)
    {
        if (key == VK_DELETE)
            OnShiftDelete();
    }
    else
        OnEditKey(key);
}

void TuningControl::OnFilterKey(int key)
{
    char c = 0;
    // The range is checked first because isalnum is undefined for most negative arguments. Letter
    // keys have the codes of capital letters, so the filter receives 'A', not 'a'.
    if (key >= 0 && key < 128 && std::isalnum(key))
        c = static_cast<char>(key);
    else if (key == VK_OEM_PERIOD)
        c = '.';
    else if (key == VK_OEM_MINUS)
        c = '_';
    if (!c)
        return;
    m_pFilter->AddChar(c);
    MoveCursor(0);
}

void TuningControl::OnShiftDelete()
{
    if (!m_pCurrentNode)
        return;
    CLeaf* leaf = m_pCurrentNode->GetType() == CNode::TYPE_LEAF ? static_cast<CLeaf*>(m_pCurrentNode) : nullptr;
    if (leaf && leaf->IsVector() && m_iCurrentIndex >= 0)
    {
        // A vector keeps its last element: with three elements one is removed, with one none is.
        // On the vector's header row the index is negative, and the whole node is disabled
        // instead.
        if (leaf->GetValueCount() >= 2)
            leaf->RemoveElement(m_iCurrentIndex);
        Announce(leaf);
    }
    else
        m_pCurrentNode->Disable();
    MoveCursor(0);
}

void TuningControl::OnEditKey(int key)
{
    CLeaf* leaf = m_pCurrentNode && m_pCurrentNode->GetType() == CNode::TYPE_LEAF
                      ? static_cast<CLeaf*>(m_pCurrentNode)
                      : nullptr;
    // A value row: a plain leaf's row or an element row of an open vector.
    CValue* value = leaf && m_iCurrentIndex >= 0 ? leaf->GetValueAt(m_iCurrentIndex) : nullptr;
    auto appendEdit = [&](char c) {
        if (!value)
            return;
        // The character only extends the edit text; the number is parsed on Return.
        leaf->Enable();
        value->AppendEditChar(c);
    };

    switch (key)
    {
    case VK_BACK:
        if (!m_pFilter->GetText().empty())
            m_pFilter->Backspace();
        RestoreCursor();
        break;
    case VK_TAB:
        // Branches and the header row of a vector can be opened; a plain leaf and an element row
        // cannot.
        if (m_pCurrentNode && (!leaf || (leaf->IsVector() && m_iCurrentIndex < 0)))
        {
            m_pCurrentNode->SetOpen(!m_pCurrentNode->IsOpen());
            MoveCursor(0);
        }
        break;
    case VK_RETURN:
        if (value)
        {
            leaf->Enable();
            // Parsing comes before Announce, so that callbacks receive the new number.
            value->ParseEditText();
            Announce(leaf);
        }
        break;
    case VK_DELETE:
        m_pFilter->Clear();
        RestoreCursor();
        break;
    case 'A':
        MoveCursor(+1);
        break;
    case 'D':
    case 'E':
        if (leaf)
            leaf->ChangeStepExponent(key == 'D' ? -1 : +1);
        break;
    case 'I':
        m_bDetailsShown = !m_bDetailsShown;
        break;
    case 'N':
        if (value)
        {
            value->SetShowLabel(!value->IsShowLabel());
            Announce(leaf);
        }
        break;
    case 'Q':
        MoveCursor(-1);
        break;
    case 'S':
    case 'W':
        if (value)
        {
            leaf->Step(m_iCurrentIndex, key == 'S' ? -1 : +1);
            Announce(leaf);
        }
        break;
    case 'X':
    {
        float* enable = GetValueAddress(kEnableDraw);
        *enable = *enable == 0.0f ? 1.0f : 0.0f;
        // Reported directly and not through Announce, because this path is usually not the one
        // under the cursor.
        OnValueChanged(*enable, kEnableDraw);
        break;
    }
    case 'Z':
    {
        float* background = GetValueAddress(kEnableBackground);
        *background = *background == 0.0f ? 1.0f : 0.0f;
        break;
    }
    case VK_ADD:
        if (leaf && leaf->IsVector() && leaf->IsOpen())
        {
            // On the header row of an open vector the index passed is negative; on an element row
            // it is that element's.
            leaf->InsertElement(m_iCurrentIndex);
            Announce(leaf);
            MoveCursor(+1);
        }
        break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        appendEdit('-');
        break;
    case VK_F5:
        ExpandAll(true);
        break;
    case VK_F6:
        ExpandAll(false);
        break;
    case VK_OEM_PERIOD:
        appendEdit('.');
        break;
    default:
        // The codes of the digit keys equal their characters, so they are appended unchanged.
        if (key >= '0' && key <= '9')
            appendEdit(static_cast<char>(key));
        break;
    }
}
