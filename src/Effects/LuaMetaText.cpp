// Meta texts: splitting a text into plain pieces and Lua blocks, running the
// blocks and joining the result.

#include "Engine/Log.h"
#include "Engine/LuaMetaText.h"
#include "LuaGlue.h"

#include <cstring>

namespace
{
// Every line feed not already preceded by a carriage return becomes a
// carriage return and a line feed.
std::string ToCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        // The check looks at text, not at out: "a\nb\r\n" becomes "a\r\nb\r\n", with the second
        // pair left as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

void LogBlockError(const std::string& code, const std::string& message)
{
    LogPrintf("Error CLuaMetaText::Update in block:\n");
    LogPrintf("%s", code.c_str());
    LogPrintf("\n");
    LogPrintf("Error message: %s\n", message.c_str());
}
}

// Offsets count from the start of the whole text, and each end is one past the last character:
// "a<lua>x</lua>b" gives begin 1, content 6 to 7, end 13. When it returns false, block is
// untouched.
bool FindTextBlock(const std::string& text, const std::string& open, const std::string& close,
                   size_t from, bool sameLine, TextBlock* block)
{
    // An empty delimiter matches everywhere; with both empty, Parse would get blocks of no length
    // and never move on.
    if (open.empty() || close.empty() || from > text.size())
        return false;
    for (size_t begin = text.find(open, from); begin != std::string::npos; begin = text.find(open, begin + 1))
    {
        size_t contentBegin = begin + open.size();
        size_t contentEnd = text.find(close, contentBegin);
        if (contentEnd == std::string::npos)
            return false;  // no later open delimiter has a close after it either
        if (sameLine)
        {
            // A line break before the close rejects this open delimiter only; the search resumes
            // one character later, so a complete block further down is still found.
            size_t lineEnd = text.find_first_of("\r\n", contentBegin);
            if (lineEnd != std::string::npos && lineEnd < contentEnd)
                continue;
        }
        if (block)
        {
            block->uBegin = begin;
            block->uContentBegin = contentBegin;
            block->uContentEnd = contentEnd;
            block->uEnd = contentEnd + close.size();
        }
        return true;
    }
    return false;
}

CLuaMetaText::CLuaMetaText() : m_strOpen("<lua>"), m_strClose("</lua>")
{
}

void CLuaMetaText::SetDelimiters(const std::string& open, const std::string& close)
{
    m_strOpen = open;
    m_strClose = close;
    m_bUpdated = false;
}

void CLuaMetaText::SetText(const char* text, size_t length)
{
    if (text && length > 0)
        m_strSource.assign(text, length);
    else
        m_strSource.clear();
    m_bUpdated = false;
}

// m_Order keeps the source order as (is block, index in its list): "a<lua>x</lua>b" gives pieces
// "a" and "b", block "x" and the order (false, 0), (true, 0), (false, 1).
void CLuaMetaText::Parse()
{
    m_Pieces.clear();
    m_Blocks.clear();
    m_Order.clear();
    size_t position = 0;
    TextBlock block;
    while (FindTextBlock(m_strSource, m_strOpen, m_strClose, position, false, &block))
    {
        if (block.uBegin > position)
        {
            m_Pieces.push_back(m_strSource.substr(position, block.uBegin - position));
            m_Order.emplace_back(false, static_cast<int32_t>(m_Pieces.size() - 1));
        }
        m_Blocks.emplace_back(m_strSource.substr(block.uContentBegin, block.uContentEnd - block.uContentBegin),
                              std::string());
        m_Order.emplace_back(true, static_cast<int32_t>(m_Blocks.size() - 1));
        position = block.uEnd;
    }
    if (position < m_strSource.size())
    {
        m_Pieces.push_back(m_strSource.substr(position));
        m_Order.emplace_back(false, static_cast<int32_t>(m_Pieces.size() - 1));
    }
}

void CLuaMetaText::Invalidate()
{
    m_strGenerated.clear();
    m_bUpdated = false;
}

LuaMetaUpdate CLuaMetaText::Update(const LuaVariableMap& variables)
{
    CLuaState* lua = m_pLuaState.get();
    // Resetting drops globals left by the last update. Within one update the blocks share the
    // state, so a later block sees what an earlier one defined.
    if (!m_Blocks.empty() && lua)
        lua->Reset();
    // The reset state has no libraries loaded, so the names tried before must be forgotten, or
    // require would skip them.
    ClearLoadedLuaLibraries();
    SetCurrentLuaVariables(&variables);
    ClearNewAccessedVariables();

    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
        std::string& code = m_Blocks[i].first;
        LuaGlue::BeginBlock(static_cast<int32_t>(i));
        std::string error;
        // Like a C string: the code ends at a zero byte.
        bool ok = lua ? lua->RunChunk(code.c_str(), std::strlen(code.c_str()), code.c_str(), &error) : false;
        if (!lua)
            error = "no Lua state";
        if (!ok)
            LogBlockError(code, error);
        // Taken even after an error: what the block printed before it failed stays in the result,
        // and the blocks after it still run.
        m_Blocks[i].second = ToCrLf(LuaGlue::TakeOutput());
    }
    // The map belongs to the caller and may go away after this call.
    SetCurrentLuaVariables(nullptr);

    m_strGenerated.clear();
    for (const OrderEntry& entry : m_Order)
    {
        size_t index = static_cast<size_t>(entry.second);
        if (entry.first)
        {
            if (index < m_Blocks.size())
                m_strGenerated += m_Blocks[index].second;
        }
        else if (index < m_Pieces.size())
            m_strGenerated += m_Pieces[index];
    }
    m_bUpdated = true;

    LuaMetaUpdate result;
    result.NewVariables = GetNewAccessedVariables();
    result.GeneratedText = m_strGenerated;
    return result;
}

// Repeats Update until a run reads no unknown name. Take a block that reads b only when a is above
// 0: the first run sees a as 0 and reports it, the second, with a resolved to 1, reports b, and
// the third reports nothing.
bool UpdateLuaMetaTextVariables(CLuaMetaText& text, LuaVariableMap& variables, const std::string& sourceName,
                                const LuaVariableResolver& resolve, std::set<std::string>* readNames)
{
    for (int round = 0; round < kMaxLuaVariableRounds; ++round)
    {
        g_LuaSourceName = sourceName;
        LuaMetaUpdate update = text.Update(variables);
        if (update.NewVariables.empty())
            return true;
        for (const std::string& name : update.NewVariables)
        {
            if (readNames)
                readNames->insert(name);
            // Entered even when null: such an entry reads as 0 but counts as known, so the name is
            // not reported again.
            variables[name] = resolve ? resolve(name) : nullptr;
        }
    }
    // The names found by the last run are in variables by now, but the generated text was made
    // with them reading as 0.
    LogPrintf("Error: the Lua blocks of %s still read new variables after %d runs\n", sourceName.c_str(),
              kMaxLuaVariableRounds);
    return false;
}
