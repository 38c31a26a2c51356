// The debug overlay: life, texts, console, timed texts and graphs.
#include "Engine/DebugInfo.h"

#include "Engine/Log.h"
#include "Engine/StartupOrder.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>

namespace
{
// Gathers debug output so that it can be drawn together later. Plain texts go into the overlay
// batch, while immediate ones are drawn on the spot from a batch of their own. Labels, timed texts
// and graph values wait in lists; DrawGraph turns values into 2D lines. Reset empties the
// per-frame data and rewinds the console cursor, but timed texts and graph values outlive it. The
// single shared object is held here and made on first use.
std::unique_ptr<CDebugInfo> g_pDebugInfo TW_STARTUP(STARTUP_DEBUG_INFO);

const D3DXVECTOR4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);
constexpr size_t kMaxConsoleLines = 134217727;

// printf into a 2048-byte buffer: at most 2046 characters are kept.
std::string FormatDebugText(const char* format, va_list args)
{
    char buffer[CDebugInfo::kFormatBufferSize];
    // vsnprintf returns the length the full text would have, not what was written. For 3000
    // characters n is 3000, so the limit below is needed to avoid reading past the buffer. A
    // negative result is a formatting error and gives an empty text.
    int n = vsnprintf(buffer, sizeof(buffer) - 1, format ? format : "", args);
    if (n < 0)
        return std::string();
    size_t kept = std::min<size_t>(size_t(n), CDebugInfo::kFormatBufferSize - 2);
    return std::string(buffer, kept);
}
}

CDebugInfo* CDebugInfo::Instance()
{
    if (!g_pDebugInfo)
        g_pDebugInfo = std::make_unique<CDebugInfo>();
    return g_pDebugInfo.get();
}

// The shared object belongs to the unique_ptr and must go through reset, or it would be deleted
// twice. Any other object must have come from new. After the shared one is gone, Instance makes a
// fresh one.
void CDebugInfo::Delete(CDebugInfo* info)
{
    if (!info)
        return;
    if (info == g_pDebugInfo.get())
        g_pDebugInfo.reset();
    else
        delete info;
}

// The files are tried in this order, so the second is only a fallback.
CDebugInfo::CDebugInfo() : CDebugInfo(std::vector<std::string>{"SmallFont.fnt", "NewFont.fnt"})
{
}

CDebugInfo::CDebugInfo(const std::vector<std::string>& fontFiles) : m_Clock(1.0f, 0.0, GetGlobalTimer())
{
    LoadFont(fontFiles);
    // All three batches use one font, which is why GetTextWidth may measure with the overlay batch
    // for any of them.
    for (CachedText* batch : {&m_OverlayText, &m_ImmediateText, &m_LabelText})
    {
        batch->SetFont(&m_Font);
        batch->SetPointFiltering();
    }
}

CDebugInfo::~CDebugInfo()
{
    m_Font.Release();
}

void CDebugInfo::LoadFont(const std::vector<std::string>& fontFiles)
{
    for (const std::string& file : fontFiles)
    {
        // A failed attempt may leave a partly filled table behind.
        m_Font.Release();
        if (m_Font.LoadFromFile(file.c_str()))
            return;
    }
    m_Font.Release();
    LogPrintf("CDebugInfo: FAILED to find any fonts\n");
}

// The unnamed float is ignored and texts are drawn at scale 1.
void CDebugInfo::AddText(unsigned x, unsigned y, const char* text, const D3DXVECTOR4& colour, float, bool immediate)
{
    const D3DXVECTOR2 position{float(x), float(y)};
    std::string str(text ? text : "");
    if (immediate)
    {
        // The separate batch leaves the gathered overlay texts untouched. Clear must come first:
        // it removes the previous text and makes Draw lay out the new one.
        m_ImmediateText.Clear();
        m_ImmediateText.AddText(str, &position, &colour, 1.0f);
        m_ImmediateText.Draw();
    }
    else
    {
        m_OverlayText.AddText(str, &position, &colour, 1.0f);
    }
}

void CDebugInfo::AddTextAligned(unsigned x, unsigned y, float alignX, float alignY, const char* text,
                                const D3DXVECTOR4& colour, bool immediate)
{
    const D3DXVECTOR2 position{float(x), float(y)};
    const D3DXVECTOR2 align(alignX, alignY);
    if (immediate)
    {
        m_ImmediateText.Clear();
        m_ImmediateText.AddTextAligned(text, &position, &align, &colour, 1.0f);
        m_ImmediateText.Draw();
    }
    else
    {
        m_OverlayText.AddTextAligned(text, &position, &align, &colour, 1.0f);
    }
}

int CDebugInfo::GetTextWidth(const char* text)
{
    return int(m_OverlayText.GetTextWidth(1.0f, text));
}

// Keeps the world position; DrawLabels projects it with the matrices in force at drawing time.
void CDebugInfo::AddLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXVECTOR4& colour,
                          float scale)
{
    CDebugLabel label;
    label.m_vPosition = position;
    label.m_strText = text;
    label.m_vColor = colour;
    label.m_fScale = scale;
    m_Labels.push_back(std::move(label));
}

void CDebugInfo::SetConsole(int x, int y, int lineStep)
{
    m_iConsoleX = x;
    m_iConsoleTop = y;
    m_iConsoleLineStep = lineStep;
    // The cursor must equal the top while no line is printed, as Draw uses the difference to
    // decide on the background panel.
    m_iConsoleCursor = y;
}

void CDebugInfo::ConsoleLine(const char* text)
{
    AddText(unsigned(m_iConsoleX), unsigned(m_iConsoleCursor), text, kWhite);
    // With top 10 and step 12, two lines land at 10 and 22 and leave the cursor at 34.
    m_iConsoleCursor += m_iConsoleLineStep;
    // The widest line so far sets the panel width; Reset does not shrink it.
    m_iConsoleWidth = std::max(m_iConsoleWidth, GetTextWidth(text));
}

void CDebugInfo::PrintConsole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatDebugText(format, args);
    va_end(args);
    // A frame that never resets would grow the list without end: drop
    // further lines instead of failing the frame.
    if (m_ConsoleLines.size() >= kMaxConsoleLines)
    {
        LogPrintf("CDebugInfo: console list too long\n");
        return;
    }
    m_ConsoleLines.push_back(std::move(text));
}

void CDebugInfo::PrintTimed(float seconds, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CDebugTimedText timed;
    timed.m_fRemaining = seconds;
    // Formatted at once, because the arguments are gone by the time the text is shown.
    timed.m_strText = FormatDebugText(format, args);
    va_end(args);
    m_TimedTexts.push_back(std::move(timed));
}

void CDebugInfo::AddGraphValue(const std::string& name, float value)
{
    // The first value for a name creates its graph.
    m_Graphs[name].push_back(value);
}

const std::vector<float>* CDebugInfo::GetGraph(const std::string& name) const
{
    auto it = m_Graphs.find(name);
    return it == m_Graphs.end() ? nullptr : &it->second;
}

void CDebugInfo::DrawGraph(int x, int y, int width, int height, const std::string& name, float valueScale,
                           const D3DXVECTOR4& labelColour, const D3DXVECTOR4& frameColour)
{
    AddText(unsigned(x + 1), unsigned(y + 1), name.c_str(), labelColour);
    auto it = m_Graphs.find(name);
    if (it != m_Graphs.end())
    {
        const std::vector<float>& values = it->second;
        // The zero line. With y = 20 and height = 102 it lies at 71; positive values rise from it
        // because screen y grows downwards.
        const float middle = float(y + (height - 2) / 2 + 1);
        // One column per value inside the frame. The width is held at 0 or more before the cast,
        // since a negative number would turn into a huge size_t.
        const size_t shown = std::min(values.size(), size_t(std::max(width - 2, 0)));
        for (size_t k = 0; k < shown; ++k)
        {
            // Walks back from the newest value, which takes the rightmost column. With x = 10 and
            // width = 102 it stands at 110, and the hundredth value back stands at 11.
            float value = values[values.size() - 1 - k];
            float column = float(x + width - 2) - float(k);
            AddLine2D(D3DXVECTOR2(column, middle), D3DXVECTOR2(column, middle - value * valueScale), labelColour);
        }
    }
    const float x0 = float(x), y0 = float(y), x1 = float(x + width), y1 = float(y + height);
    AddLine2D(D3DXVECTOR2(x0, y0), D3DXVECTOR2(x1, y0), frameColour);
    AddLine2D(D3DXVECTOR2(x1, y0), D3DXVECTOR2(x1, y1), frameColour);
    AddLine2D(D3DXVECTOR2(x1, y1), D3DXVECTOR2(x0, y1), frameColour);
    AddLine2D(D3DXVECTOR2(x0, y1), D3DXVECTOR2(x0, y0), frameColour);
}

void CDebugInfo::Reset()
{
    m_Lines.Clear();
    m_ScreenLines.Clear();
    m_Triangles.Clear();
    m_OverlayText.Clear();
    m_Labels.clear();
    m_ConsoleLines.clear();
    m_iConsoleCursor = m_iConsoleTop;
}
