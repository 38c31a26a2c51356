// The tuning tree drawn as the editor's list: rows relative to the cursor's
// row, so that the cursor stays at one place on screen.

#include "Engine/TuningControl.h"

#include "Engine/FormatString.h"

#include <algorithm>
#include <cmath>

namespace
{
using CColor = TuningControl::CColor;
using CDisplaySettings = TuningControl::CDisplaySettings;

// The cast drops the fraction towards zero, so 52.9 becomes 52 and -3.7 becomes -3.
int Trunc(double value)
{
    return static_cast<int>(value);
}

float RowPitch(const TuningControl::CTextOutput* text, const CDisplaySettings* settings)
{
    return text->GetLineHeight() * settings->m_fFontScale;
}

int RowY(const TuningControl::CTextOutput* text, const CDisplaySettings* settings, int row, int cursorRow)
{
    // The cursor's row lands on m_fPosY and the others are placed by their distance from it. With
    // a line height of 16, scale 1.5 and m_fPosY 100, row 3 under a cursor on row 5 gets -2 * 16 *
    // 1.5 + 100 = 52.
    return Trunc(static_cast<double>(row - cursorRow) * text->GetLineHeight() * settings->m_fFontScale +
                 settings->m_fPosY);
}

int RowX(const CDisplaySettings* settings, int depth)
{
    return Trunc(settings->m_iTabShift * depth + settings->m_fPosX);
}

// The background behind a row's texts, from x0 to x1.
void DrawBackground(TuningControl::CTextOutput* text, const CDisplaySettings* settings, float x0, float y, float x1)
{
    // Callers draw the texts first, because x1 is the sum of the widths that AddText returns. The
    // margins widen the rectangle on all four sides of the row.
    if (!settings->m_bBackground)
        return;
    text->DrawRect(Trunc(x0 - settings->m_fMarginX), Trunc(y - settings->m_fMarginY), Trunc(x1 + settings->m_fMarginX),
                   Trunc(y + RowPitch(text, settings) + settings->m_fMarginY), settings->m_Background);
}

CColor ReadColor(TuningControl* control, const std::string& path)
{
    CColor colour;
    // Only three channels are read from the tree; alpha is fixed at 1.
    colour.r = *control->GetValueAddress(path + ".r");
    colour.g = *control->GetValueAddress(path + ".g");
    colour.b = *control->GetValueAddress(path + ".b");
    colour.a = 1.0f;
    return colour;
}
}

void TuningControl::LoadDisplaySettings(CDisplaySettings* settings, TuningControl* control, const std::string& prefix)
{
    // The display settings are themselves entries of the tuning tree. Their values are copied
    // here, so a later edit of an entry shows only after another call.
    const std::string colours = prefix + ".Colors.";
    settings->m_ActiveAdd = ReadColor(control, colours + "ActiveAdd");
    settings->m_Branches = ReadColor(control, colours + "Branches");
    settings->m_Leaves = ReadColor(control, colours + "Leaves");
    settings->m_Values = ReadColor(control, colours + "Values");
    settings->m_Details = ReadColor(control, colours + "Details");
    settings->m_Background = ReadColor(control, colours + "BackgroundColor");
    settings->m_Path = ReadColor(control, colours + "Path");
    settings->m_Filter = ReadColor(control, colours + "Filter");
    // The tree holds floats, so a switch is on for anything but zero, and the whole numbers below
    // are truncated.
    settings->m_bBackground = *control->GetValueAddress(prefix + ".EnableBackground") != 0.0f;
    settings->m_fMarginY = *control->GetValueAddress(prefix + ".BackgroundDispl.y");
    settings->m_fMarginX = *control->GetValueAddress(prefix + ".BackgroundDispl.x");
    settings->m_fFontScale = *control->GetFloat(prefix + ".FontScale", 1.0f);
    settings->m_iTabShift = Trunc(*control->GetValueAddress(prefix + ".TabShift"));
    settings->m_fPosY = *control->GetValueAddress(prefix + ".Pos.y");
    settings->m_fPosX = *control->GetValueAddress(prefix + ".Pos.x");
    settings->m_iShownRows = Trunc(*control->GetValueAddress(prefix + ".ShowedParametersDispl"));
}

TuningControl::CColor TuningControl::AddActiveColor(const CColor& colour, const CDisplaySettings* settings, bool active)
{
    // An inactive colour passes through with its own alpha. An active one is brightened per
    // channel and capped at 1, so 0.8 plus 0.5 gives 1.0, and its alpha becomes 1.
    if (!active)
        return colour;
    CColor result;
    result.r = std::min(1.0f, colour.r + settings->m_ActiveAdd.r);
    result.g = std::min(1.0f, colour.g + settings->m_ActiveAdd.g);
    result.b = std::min(1.0f, colour.b + settings->m_ActiveAdd.b);
    result.a = 1.0f;
    return result;
}

int TuningControl::DrawRow(CTextOutput* text, const CDisplaySettings* settings, int row, int depth,
                           const std::string& name, const std::string& prefix, const CColor& colour, int cursorRow)
{
    const float x = static_cast<float>(RowX(settings, depth));
    const float y = static_cast<float>(RowY(text, settings, row, cursorRow));
    const int prefixWidth = text->AddText(x, y, prefix, colour, settings->m_fFontScale);
    // The name starts where the prefix ended. The summed width is returned so that a leaf can
    // continue its text on the same row.
    const int nameWidth = text->AddText(x + prefixWidth, y, name, colour, settings->m_fFontScale);
    DrawBackground(text, settings, x, y, x + prefixWidth + nameWidth);
    return prefixWidth + nameWidth;
}

void TuningControl::DrawHeader(CTextOutput* text, const CDisplaySettings* settings)
{
    const float x = static_cast<float>(Trunc(settings->m_fPosX));
    // The header keeps a fixed place that does not depend on the cursor's row: with m_iShownRows
    // at 10 it stands 12 row pitches above m_fPosY.
    const float y = static_cast<float>(
        Trunc((-2 - settings->m_iShownRows) * text->GetLineHeight() * settings->m_fFontScale + settings->m_fPosY));
    int width = text->AddText(x, y, m_strCurrentPath, settings->m_Path, settings->m_fFontScale);
    if (!m_pFilter->GetText().empty())
        width += text->AddText(x + width, y, " (" + m_pFilter->GetText() + ")", settings->m_Filter,
                               settings->m_fFontScale);
    DrawBackground(text, settings, x, y, x + width);
}

void TuningControl::Draw(CTextOutput* text, const CDisplaySettings* settings)
{
    DrawHeader(text, settings);
    // The root takes row 0 and depth 0. m_iCursorRow must count rows in the order the Draw methods
    // lay them out, or the list is centred on the wrong row.
    m_pRoot->Draw(text, settings, 0, 0, " --------", m_iCursorRow, m_bDetailsShown);
}

void TuningControl::CBranch::Draw(CTextOutput* text, const CDisplaySettings* settings, int row, int depth,
                                  const std::string& name, int cursorRow, bool details)
{
    if (!IsVisible())
        return;
    const bool open = IsOpen();
    // A row outside the window is skipped, but the walk goes on, because rows further down this
    // branch may still be inside it.
    if (settings->IsRowShown(row, cursorRow))
        DrawRow(text, settings, row, depth, name, open ? "- " : "+ ",
                AddActiveColor(settings->m_Branches, settings, IsActive()), cursorRow);
    if (!open)
        return;
    // Children start on the row below the branch, and each one moves the counter by its
    // GetRowCount. A branch on row 4 puts its first child on 5; if that child takes 3 rows, the
    // next starts on 8. GetRowCount therefore has to agree with what Draw lays out, for open,
    // closed and hidden nodes alike.
    int next = row + 1;
    for (CBranch& child : m_Branches)
    {
        child.Draw(text, settings, next, depth + 1, child.GetName(), cursorRow, details);
        next += child.GetRowCount();
    }
    // Leaves follow the child branches and carry on with the same row counter.
    for (CLeaf& leaf : m_Leaves)
    {
        leaf.Draw(text, settings, next, depth + 1, leaf.GetName(), cursorRow, details);
        next += leaf.GetRowCount();
    }
}

void TuningControl::CLeaf::Draw(CTextOutput* text, const CDisplaySettings* settings, int row, int depth,
                                const std::string& name, int cursorRow, bool details)
{
    if (!IsVisible())
        return;
    const float scale = settings->m_fFontScale;
    const float x0 = static_cast<float>(RowX(settings, depth));
    const float y = static_cast<float>(RowY(text, settings, row, cursorRow));
    // The cursor index is 0 for a single value, -1 for the heading row of a vector and k for its
    // element k.
    auto isCursor = [&](int index) { return IsActive() && m_iCursorIndex == index; };

    // A single value takes one row: name, equals sign, value and details, each placed after the
    // width of the text before it.
    if (!IsVector())
    {
        if (!settings->IsRowShown(row, cursorRow))
            return;
        const bool active = isCursor(0);
        const CColor leafColour = AddActiveColor(settings->m_Leaves, settings, active);
        float x = x0 + DrawRow(text, settings, row, depth, name, "", leafColour, cursorRow);
        x += text->AddText(x, y, " = ", leafColour, scale);
        x += text->AddText(x, y, Slot(0).GetText(), AddActiveColor(settings->m_Values, settings, active), scale);
        x += text->AddText(x, y, " ", settings->m_Leaves, scale);
        // Step and limits are spelled out only on the cursor's row and only when details are
        // switched on; otherwise DrawDetails shows the short form.
        x += DrawDetails(text, settings, x, y, AddActiveColor(settings->m_Details, settings, active), details && active);
        DrawBackground(text, settings, x0, y, x);
        return;
    }

    // The heading may be scrolled out of the window while elements are still inside, so this case
    // does not return early as the single value does.
    if (settings->IsRowShown(row, cursorRow))
    {
        const bool active = isCursor(-1);
        float x = x0 + DrawRow(text, settings, row, depth, name, m_bOpen ? "- " : "+ ",
                               AddActiveColor(settings->m_Leaves, settings, active), cursorRow);
        x += text->AddText(x, y, " ", settings->m_Leaves, scale);
        x += DrawDetails(text, settings, x, y, AddActiveColor(settings->m_Details, settings, active), details && active);
        DrawBackground(text, settings, x0, y, x);
    }
    if (!m_bOpen)
        return;
    const float ex = x0 + settings->m_iTabShift;
    float ey = y;
    for (int k = 0; k < GetValueCount(); ++k)
    {
        // The position moves on before the visibility test, so that a skipped element still takes
        // up its row. The result is truncated at each step: from 100 with a pitch of 16.5 the
        // elements stand at 116, 132 and 148.
        ey = static_cast<float>(Trunc(ey + RowPitch(text, settings)));
        // Element k lies k + 1 rows below the heading.
        if (!settings->IsRowShown(row + 1 + k, cursorRow))
            continue;
        const bool active = isCursor(k);
        float x = ex + text->AddText(ex, ey, "[" + std::to_string(k) + "] = ",
                                     AddActiveColor(settings->m_Leaves, settings, active), scale);
        x += text->AddText(x, ey, Slot(k).GetText(), AddActiveColor(settings->m_Values, settings, active), scale);
        DrawBackground(text, settings, ex, ey, x);
    }
}

int TuningControl::CLeaf::DrawDetails(CTextOutput* text, const CDisplaySettings* settings, float x, float y,
                                      const CColor& colour, bool full) const
{
    // A switch has no step or range to show. The width of 0 leaves the caller's x where it was.
    if (m_Description.m_iType == CDescription::TYPE_BOOL)
        return 0;
    // Step and limits are printed in the leaf's own type, so an integer leaf shows them without
    // decimals.
    auto format = [&](float value) {
        return m_Description.m_iType == CDescription::TYPE_INT ? FormatString("%i", static_cast<int>(value))
                                                                 : FormatString("%.10f", value);
    };
    std::string details = "(";
    if (!full)
        details += "..";
    else
    {
        details += format(m_Description.GetStep());
        // One limit is enough for the brackets, and the absent one is shown as dots. An integer
        // leaf with step 1, minimum 0 and no maximum gives "(1 [0 - ..])"; without limits it gives
        // "(1)".
        if (m_Description.m_bHasMinimum || m_Description.m_bHasMaximum)
            details += " [" + (m_Description.m_bHasMinimum ? format(m_Description.m_fMinimum) : std::string("..")) +
                       " - " + (m_Description.m_bHasMaximum ? format(m_Description.m_fMaximum) : std::string("..")) +
                       "]";
    }
    details += ")";
    return text->AddText(x, y, details, colour, settings->m_fFontScale);
}
