// Reading description texts: files from disk and the nesting check made
// before TinyXML, whose recursive reader would otherwise let a deeply
// nested text exhaust the stack.
#include "Engine/EffectLoader.h"

#include "Engine/FormatString.h"

#include <cstdio>
#include <cstring>

#include <tinyxml.h>

namespace
{
// Position after the terminator, or the end of the text.
size_t SkipPast(const std::string& text, size_t from, const char* terminator)
{
    size_t at = text.find(terminator, from);
    return at == std::string::npos ? text.size() : at + std::strlen(terminator);
}
}

bool IsXmlNestingWithin(const std::string& text, size_t limit)
{
    size_t depth = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos)
    {
        if (text.compare(i, 4, "<!--") == 0)
            i = SkipPast(text, i + 4, "-->");
        else if (text.compare(i, 9, "<![CDATA[") == 0)
            i = SkipPast(text, i + 9, "]]>");
        else if (text.compare(i, 2, "<?") == 0 || text.compare(i, 2, "<!") == 0)
        {
            // The reader ends a declaration, a processing instruction or a
            // DOCTYPE at its first ">" (not at "?>"): what follows is read
            // as elements again, so it must be counted.
            i = SkipPast(text, i + 2, ">");
        }
        else if (text.compare(i, 2, "</") == 0)
        {
            if (depth > 0)
                --depth;
            i = SkipPast(text, i + 2, ">");
        }
        else
        {
            // A start tag: up to its ">" outside quoted attribute values.
            char quote = 0;
            size_t j = i + 1;
            for (; j < text.size(); ++j)
            {
                char c = text[j];
                if (quote)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            bool empty = j < text.size() && text[j - 1] == '/';
            if (!empty && ++depth > limit)
                return false;
            i = j;
        }
    }
    return true;
}

bool ParseEffectXml(const std::string& text, TiXmlDocument* document, std::string* message)
{
    if (!IsXmlNestingWithin(text, EffectLoader::kMaxXmlDepth))
    {
        *message = FormatString("Error: XML elements nested deeper than %u levels; the text is not read\n",
                                static_cast<unsigned>(EffectLoader::kMaxXmlDepth));
        return false;
    }
    document->Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return true;
}

bool ReadDiskFile(const char* path, std::string* bytes)
{
    bytes->clear();
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes->append(buffer, n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}
