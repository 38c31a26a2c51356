#pragma once
// The on-screen tuning editor's pieces: the filter that narrows the tree to
// paths matching typed words, the display settings, and the output the
// editor draws through (the application's text batch with its font, and
// filled rectangles drawn at once).

#include "Engine/TuningControl.h"

#include <string>
#include <vector>

struct TuningControl::CColor
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

class TuningControl::CTextOutput
{
public:
    // The font's line height in pixels.
    virtual int GetLineHeight() const = 0;
    // Queues a text; returns its width in pixels.
    virtual int AddText(float x, float y, const std::string& text, const CColor& colour, float scale) = 0;
    // Draws a filled rectangle at once, under the queued texts.
    virtual void DrawRect(int x0, int y0, int x1, int y1, const CColor& colour) = 0;

protected:
    ~CTextOutput() = default;
};

struct TuningControl::CDisplaySettings
{
    CColor m_ActiveAdd;
    CColor m_Branches;
    CColor m_Leaves;
    CColor m_Values;
    CColor m_Details;
    CColor m_Background;
    CColor m_Filter;
    CColor m_Path;
    bool m_bBackground = false;
    float m_fMarginX = 0.0f;
    float m_fMarginY = 0.0f;
    int m_iTabShift = 0;
    float m_fFontScale = 1.0f;
    float m_fPosX = 0.0f;
    float m_fPosY = 0.0f;
    int m_iShownRows = 0;

    bool IsRowShown(int row, int cursorRow) const
    {
        const long long distance = static_cast<long long>(row) - cursorRow;
        return distance <= m_iShownRows && -distance <= m_iShownRows;
    }
};

class TuningControl::CVisibleFilter
{
public:
    explicit CVisibleFilter(CBranch* root) : m_pRoot(root) {}

    void AddChar(char c);
    void Backspace();
    void Clear();
    // True when the whole text had the filter's form.
    bool SetText(const std::string& text);
    const std::string& GetText() const { return m_strText; }
    const std::vector<std::string>& GetWords() const { return m_Words; }
    // Reads the words (runs of letters, digits and "_" separated by dots,
    // blanks skipped), marks the tree and rewrites the text as the words
    // joined by dots (with a final dot when it had one). True when the whole
    // text had that form.
    bool Apply();

private:
    CBranch* m_pRoot;
    std::vector<std::string> m_Words;
    std::string m_strText;
};
