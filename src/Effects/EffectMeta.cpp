// Meta effects: descriptions whose text carries Lua blocks. The name and
// condition come from the raw text; the techniques from the text the blocks
// generate.
#include "Engine/Effect.h"

#include "Engine/EffectLoader.h"
#include "Engine/Log.h"

#include <string_view>

#include <tinyxml.h>

namespace
{
// The first "open ... close" whose content lies on one line (no line feed,
// no carriage return), searched from the position given: a hand-written
// scan, linear in the text, so raw texts of any length are safe. On each
// line only its first open delimiter can start the match: a close after a
// later one is after the first one as well.
bool FindOneLineBlock(const std::string& text, const std::string& open, const std::string& close,
                      size_t from, size_t* begin, size_t* end)
{
    while (from < text.size())
    {
        size_t at = text.find(open, from);
        if (at == std::string::npos)
            return false;
        size_t contentBegin = at + open.size();
        size_t lineEnd = text.find_first_of("\r\n", contentBegin);
        size_t limit = lineEnd == std::string::npos ? text.size() : lineEnd;
        size_t closeAt = std::string_view(text).substr(contentBegin, limit - contentBegin).find(close);
        if (closeAt != std::string_view::npos)
        {
            *begin = at;
            *end = contentBegin + closeAt + close.size();
            return true;
        }
        if (lineEnd == std::string::npos)
            return false;
        from = lineEnd + 1;
    }
    return false;
}
}

bool Effect::SetMetaText(const char* text, size_t length)
{
    m_MetaText.SetText(text, length);
    m_MetaText.Parse();
    if (!m_MetaText.HasLuaBlocks())
        return false;
    m_strName.clear();
    m_Techniques.clear();
    m_Condition.clear();
    m_bIsMeta = true;
    ReadMetaBlock("Name");
    ReadMetaBlock("Condition");
    return true;
}

void Effect::ReadMetaBlock(const std::string& blockName)
{
    const std::string& source = m_MetaText.GetSourceText();
    const std::string open = "<" + blockName + ">";
    const std::string close = "</" + blockName + ">";
    size_t begin = 0, end = 0;
    if (!FindOneLineBlock(source, open, close, 0, &begin, &end))
        return;

    TiXmlDocument document;
    std::string message;
    ParseEffectXml(source.substr(begin, end - begin), &document, &message);
    const TiXmlElement* element = document.FirstChildElement();
    if (blockName == "Name")
        m_strName = element ? GetElementText(element) : std::string();
    else if (blockName == "Condition")
    {
        EffectLoader loader;
        loader.SetEffect(this);
        loader.ReadCondition(element);
    }
    else
        LogPrintf("Error: unknown block name '%s' in meta effect \n", blockName.c_str());

    size_t secondBegin = 0, secondEnd = 0;
    if (blockName == "Condition" && FindOneLineBlock(source, open, close, end, &secondBegin, &secondEnd))
        LogPrintf("Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::LoadFromMetaText()
{
    m_Condition.clear();
    m_Techniques.clear();
    const std::string& text = m_MetaText.GetGeneratedText();
    EffectLoader loader;
    loader.LoadFromMemory(text.data(), text.size(), this);
    if (!loader.GetMessages().empty())
    {
        LogPrintf("Messages on load meta effect %s:\n", m_strName.c_str());
        for (const std::string& message : loader.GetMessages())
            LogPrintf("%s\n", message.c_str());
    }
    m_bBuilt = true;
}
