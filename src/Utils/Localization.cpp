/*
 * Translates texts with an XML table that comes from a file or, failing that, from a resource of
 * the program. Load collects the Language and TextBlock elements of the parsed document, and
 * SelectLanguage and SelectTextBlock choose the current pair that the lookups search. The elements
 * are plain pointers into m_Documents, so they are valid only until Clear. Keys are compared as
 * UTF-8. The free translation functions at the end share g_Localization, whose messages from
 * construction are held back until a later call flushes them.
 */
#include "Engine/Localization.h"
#include "Engine/FormatString.h"

#include "Engine/Log.h"
#include "Engine/StartupOrder.h"

#include <tinyxml.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

CLocalization g_Localization TW_STARTUP(STARTUP_LOCALIZATION) (CLocalization::LoadAtStartup{});

namespace
{
const char* const kUntranslated = "translate me!";

// A missing attribute matches nothing, not even an empty value.
bool HasAttribute(const TiXmlElement* element, const char* name, const std::string& value)
{
    const char* attribute = element->Attribute(name);
    return attribute && value == attribute;
}

std::wstring ToWide(const char* text, UINT codepage)
{
    if (!text || !*text)
        return std::wstring();
    // The first call only measures. With length -1 the count includes the terminator: "ab" gives
    // 3, and the result is cut to 2 below. A count of 1 is an empty text and 0 a failure.
    int n = MultiByteToWideChar(codepage, 0, text, -1, nullptr, 0);
    if (n <= 1)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codepage, 0, text, -1, wide.data(), n);
    wide.resize(static_cast<size_t>(n) - 1);
    return wide;
}

// Works like ToWide, with the same extra terminator. The text is read up to its first null
// character, and a character that the code page lacks is replaced, not reported.
std::string FromWide(const std::wstring& wide, UINT codepage)
{
    if (wide.empty())
        return std::string();
    int n = WideCharToMultiByte(codepage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codepage, 0, wide.c_str(), -1, text.data(), n, nullptr, nullptr);
    text.resize(static_cast<size_t>(n) - 1);
    return text;
}
}

std::string AnsiToUtf8(const char* text)
{
    return FromWide(ToWide(text, CP_ACP), CP_UTF8);
}

std::string Utf8ToCodepage(const char* text, unsigned codepage)
{
    return FromWide(ToWide(text, CP_UTF8), codepage);
}

std::wstring Utf8ToWide(const std::string& text)
{
    return ToWide(text.c_str(), CP_UTF8);
}

std::string WideToUtf8(const std::wstring& text)
{
    return FromWide(text, CP_UTF8);
}

std::wstring AnsiToWide(const std::string& text)
{
    return ToWide(text.c_str(), CP_ACP);
}

std::string WideToAnsi(const std::wstring& text)
{
    return FromWide(text, CP_ACP);
}

CLocalization::CLocalization(LoadAtStartup)
{
    // While this is set, Log collects its text instead of calling LogPrintf, and FlushDeferredLog
    // does nothing, so the messages of Init are kept for a later call.
    m_bDeferLog = true;
    Init(std::string());
    m_bDeferLog = false;
}

CLocalization::CLocalization() = default;
CLocalization::~CLocalization() = default;

void CLocalization::Log(const char* format, ...)
{
    // Formatted whole: a long text that cannot be translated must not cut
    // off the line break and run the next message into its line.
    va_list args;
    va_start(args, format);
    std::string text = VFormatWhole(format, args);
    va_end(args);
    if (m_bDeferLog)
        m_strDeferredLog += text;
    else
        LogPrintf("%s", text.c_str());
}

void CLocalization::FlushDeferredLog()
{
    if (m_bDeferLog || m_strDeferredLog.empty())
        return;
    std::string text;
    text.swap(m_strDeferredLog);
    LogPrintf("%s", text.c_str());
}

// Drops the element pointers together with the documents that own the elements; a text pointer
// from LookUp is invalid afterwards too.
void CLocalization::Clear()
{
    m_pLanguage = nullptr;
    m_pTextBlock = nullptr;
    m_Languages.clear();
    m_TextBlocks.clear();
    m_Documents.clear();
}

bool CLocalization::Init(const std::string& fileName)
{
    FlushDeferredLog();
    Clear();
    bool loaded = Load(fileName);
    // If the table has no "en", the first language, which Load has chosen, stays.
    SelectLanguage("en");
    return loaded;
}

// A readable file wins. An empty name, a missing file or a parse error leads to the built-in
// table, and only a failure there returns false.
bool CLocalization::LoadDocument(TiXmlDocument* document, const std::string& fileName)
{
    if (!fileName.empty() && GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES)
    {
        if (document->LoadFile(fileName.c_str(), TIXML_ENCODING_UNKNOWN))
            return true;
        Log("Error: language table \"%s\" could not be read: %s (line %d, column %d)\n",
            fileName.c_str(), document->ErrorDesc(), document->ErrorRow(), document->ErrorCol());
        // Whatever was read before the error goes, the built-in table follows.
        document->Clear();
        document->ClearError();
    }

    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kTableResourceId), RT_RCDATA);
    if (!found)
    {
        Log("Error: the language table (resource %d) is missing\n", kTableResourceId);
        return false;
    }
    DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes || size == 0)
    {
        Log("Error: the language table (resource %d) is empty\n", kTableResourceId);
        return false;
    }
    // The resource bytes carry no terminator: parse a copy.
    std::string text(bytes, size);
    FreeResource(loaded);
    document->Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (document->Error())
    {
        Log("Error: the language table (resource %d) is damaged: %s (line %d, column %d)\n",
            kTableResourceId, document->ErrorDesc(), document->ErrorRow(), document->ErrorCol());
        return false;
    }
    return true;
}

// Adds a table to those already loaded, which only Clear drops. The current language and block are
// reset first, so after a failure nothing is selected.
bool CLocalization::Load(const std::string& fileName)
{
    FlushDeferredLog();
    m_pLanguage = nullptr;
    m_pTextBlock = nullptr;
    try
    {
        auto document = std::make_unique<TiXmlDocument>("Languages.xml");
        if (!LoadDocument(document.get(), fileName))
            return false;
        const TiXmlElement* root = document->FirstChildElement("Root");
        const TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
        const TiXmlElement* language = languages ? languages->FirstChildElement("Language") : nullptr;
        if (!language)
        {
            Log("Error: the language table has no Root/Languages/Language elements\n");
            return false;
        }
        for (; language; language = language->NextSiblingElement("Language"))
            m_Languages.push_back(language);
        for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
             block = block->NextSiblingElement("TextBlock"))
            m_TextBlocks.push_back(block);
        // The document must be kept, because the collected elements live inside it. Moving the
        // pointer does not move the document.
        m_Documents.push_back(std::move(document));
    }
    catch (const std::exception& e)
    {
        Log("Error: the language table could not be loaded: %s\n", e.what());
        return false;
    }
    // There is at least one language here, as the function has returned above otherwise. A table
    // without a TextBlock still loads, but gives no translations.
    m_pLanguage = m_Languages.front();
    m_pTextBlock = m_TextBlocks.empty() ? nullptr : m_TextBlocks.front();
    return true;
}

// An unknown tag leaves the current language as it was.
bool CLocalization::SelectLanguage(const std::string& tag)
{
    FlushDeferredLog();
    for (const TiXmlElement* language : m_Languages)
    {
        if (HasAttribute(language, "Tag", tag))
        {
            m_pLanguage = language;
            return true;
        }
    }
    return false;
}

bool CLocalization::SelectTextBlock(const std::string& tag)
{
    FlushDeferredLog();
    for (const TiXmlElement* block : m_TextBlocks)
    {
        if (HasAttribute(block, "Tag", tag))
        {
            m_pTextBlock = block;
            return true;
        }
    }
    return false;
}

std::string CLocalization::GetLanguageTag()
{
    FlushDeferredLog();
    const char* tag = m_pLanguage ? m_pLanguage->Attribute("Tag") : nullptr;
    return tag ? tag : "";
}

std::string CLocalization::GetLanguageName()
{
    FlushDeferredLog();
    const char* name = m_pLanguage ? m_pLanguage->Attribute("Name") : nullptr;
    return name ? name : "";
}

std::string CLocalization::GetTextBlockTag()
{
    FlushDeferredLog();
    const char* tag = m_pTextBlock ? m_pTextBlock->Attribute("Tag") : nullptr;
    return tag ? tag : "";
}

// Gives 0 for a missing or unreadable number. As 0 is also CP_ACP, Translate then answers in the
// system's ANSI code page.
unsigned CLocalization::GetCodepage()
{
    FlushDeferredLog();
    const char* codepage = m_pLanguage ? m_pLanguage->Attribute("Codepage") : nullptr;
    unsigned value = 0;
    if (!codepage || sscanf(codepage, "%u", &value) != 1)
        return 0;
    return value;
}

// The String of the current language in a Var; a String without Text does
// not count. With several, the first or the last one.
const TiXmlElement* CLocalization::FindString(const TiXmlElement* var, bool last) const
{
    const char* tag = m_pLanguage ? m_pLanguage->Attribute("Tag") : nullptr;
    if (!tag)
        return nullptr;
    const TiXmlElement* result = nullptr;
    for (const TiXmlElement* s = var->FirstChildElement("String"); s; s = s->NextSiblingElement("String"))
    {
        if (!HasAttribute(s, "Lang", tag) || !s->Attribute("Text"))
            continue;
        result = s;
        if (!last)
            break;
    }
    return result;
}

// The UTF-8 translation of a UTF-8 key in the current language and block;
// null when there is none (logged with the text as the caller gave it).
const char* CLocalization::LookUp(const std::string& key, const std::string& text)
{
    // Without a language or a block the answer is null and nothing is logged; only a failed search
    // is.
    if (!m_pLanguage || !m_pTextBlock)
        return nullptr;
    try
    {
        for (const TiXmlElement* var = m_pTextBlock->FirstChildElement("Var"); var;
             var = var->NextSiblingElement("Var"))
        {
            // A Var that has the key but no text in this language does not end the search: a later
            // Var with the same Tag may have one.
            if (!HasAttribute(var, "Tag", key))
                continue;
            // A Var without a text for this language counts as no translation.
            if (const TiXmlElement* string = FindString(var, true))
                return string->Attribute("Text");
        }
        Log("Can't translate string \"%s\"\n", text.c_str());
    }
    catch (const std::exception&)
    {
    }
    return nullptr;
}

bool CLocalization::Translate(const std::string& text, std::string* out)
{
    FlushDeferredLog();
    // Set first, so that the caller has the original text when there is no translation.
    if (out)
        *out = text;
    // The key goes from ANSI to UTF-8, while the log gets the text as given. The result is in the
    // code page of the language, which may differ from that of the input.
    const char* translation = LookUp(AnsiToUtf8(text.c_str()), text);
    if (!translation)
        return false;
    if (out)
        *out = Utf8ToCodepage(translation, GetCodepage());
    return true;
}

bool CLocalization::TranslateWide(const std::string& text, std::wstring* out)
{
    FlushDeferredLog();
    const std::string key = AnsiToUtf8(text.c_str());
    const char* translation = LookUp(key, text);
    if (out)
        *out = Utf8ToWide(translation ? translation : key);
    return translation != nullptr;
}

// Unlike TranslateWide, this takes a key that is already UTF-8, uses the first matching String
// where LookUp uses the last, logs no miss and then returns the fixed text kUntranslated instead
// of the key.
std::wstring CLocalization::TranslateW(const std::string& key)
{
    FlushDeferredLog();
    if (!m_pTextBlock)
        return ToWide(kUntranslated, CP_UTF8);
    for (const TiXmlElement* var = m_pTextBlock->FirstChildElement("Var"); var;
         var = var->NextSiblingElement("Var"))
    {
        if (!HasAttribute(var, "Tag", key))
            continue;
        if (const TiXmlElement* string = FindString(var, false))
            return ToWide(string->Attribute("Text"), CP_UTF8);
    }
    return ToWide(kUntranslated, CP_UTF8);
}

std::string CLocalization::TranslateToCodepage(const std::string& key)
{
    std::wstring wide = TranslateW(key);
    if (wide.empty())
        return std::string();
    return FromWide(wide, GetCodepage());
}

// The text shown in a window is itself the key. Once it is replaced, a second call, perhaps for
// another language, looks up the translated text and not the original.
void CLocalization::TranslateWindow(HWND window)
{
    FlushDeferredLog();
    // Through the wide functions: the texts reach the window as UTF-16,
    // whatever the system's ANSI code page, and the template's texts are
    // read the same way.
    auto translateOne = [this](HWND hwnd) {
        // Holds 1023 characters and the terminator; a longer text is cut, and the cut text is then
        // the key.
        wchar_t text[1024] = {};
        GetWindowTextW(hwnd, text, 1024);
        const std::string key = WideToUtf8(text);
        if (const char* translation = LookUp(key, key))
            SetWindowTextW(hwnd, Utf8ToWide(translation).c_str());
    };
    translateOne(window);
    // Walks the direct children only; windows inside them keep their texts.
    for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT))
        translateOne(child);
}

// Replaces the table of the shared object, so language and block go back to the defaults of Init.
// The reference comes back even when loading failed.
CLocalization& InitLocalization(const std::string& fileName)
{
    g_Localization.Init(fileName);
    return g_Localization;
}

std::string Translate(const std::string& text)
{
    std::string out;
    if (g_Localization.Translate(text, &out))
        return out;
    return text;
}

std::wstring TranslateWide(const std::string& text)
{
    std::wstring out;
    g_Localization.TranslateWide(text, &out);
    return out;
}

std::string TranslateUtf8(const std::string& text)
{
    return WideToUtf8(TranslateWide(text));
}
