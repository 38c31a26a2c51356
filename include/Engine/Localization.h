#pragma once
// Every translatable text is written in the code in English and looked up at
// run time in a language table: an XML document (a built-in RT_RCDATA
// resource, number 111, or a disk file) with the languages and text blocks of
// Var entries, one String per language:
//
//   <Root>
//     <Languages><Language Tag="de" Codepage="1252" Name="Deutsch"/>...</Languages>
//     <TextBlock Tag="Screensaver">
//       <Var Tag="Exit"><String Lang="de" Text="Beenden"/>...</Var>
//     </TextBlock>
//   </Root>
//
// CLocalization keeps a current language and a current text block and
// translates an English text into the current language, in that language's
// ANSI code page or in UTF-16.

#include <windows.h>

#include <list>
#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

class CLocalization
{
public:
    static constexpr int kTableResourceId = 111;

    CLocalization();
    // The start-up form: loads the built-in table and selects "en". It runs
    // before the log exists, so its messages are kept and written by the
    // first later call of any operation.
    struct LoadAtStartup
    {
    };
    explicit CLocalization(LoadAtStartup);
    ~CLocalization();
    CLocalization(const CLocalization&) = delete;
    CLocalization& operator=(const CLocalization&) = delete;

    // Adds a table: the named disk file when it exists, else the built-in
    // resource. The current language and block become the first ones of all
    // tables loaded. False (with a log line) when nothing was added.
    bool Load(const std::string& fileName);
    // Forgets every table, loads one and selects "en" (start-up).
    bool Init(const std::string& fileName);

    // Exact, case-sensitive tags; false leaves the current one unchanged.
    bool SelectLanguage(const std::string& tag);
    bool SelectTextBlock(const std::string& tag);

    std::string GetLanguageTag();
    std::string GetLanguageName();
    std::string GetTextBlockTag();
    // The current language's code page; 0 (the system ANSI code page) when
    // there is none.
    unsigned GetCodepage();

    // out = the translation of an ANSI text in the current code page; false
    // (out = the text) when there is none, logged unless no language or block
    // is current.
    bool Translate(const std::string& text, std::string* out);
    // out = the translation of an ANSI text in UTF-16, for the wide window
    // functions; false (out = the text) as Translate.
    bool TranslateWide(const std::string& text, std::wstring* out);
    // The translation of a UTF-8 key in UTF-16; "translate me!" when none.
    std::wstring TranslateW(const std::string& key);
    // TranslateW converted to the current code page.
    std::string TranslateToCodepage(const std::string& key);
    // Translates the window's text and the texts of its direct children
    // (read and set through the wide functions).
    void TranslateWindow(HWND window);

private:
    void Clear();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FlushDeferredLog();
    bool LoadDocument(TiXmlDocument* document, const std::string& fileName);
    const TiXmlElement* FindString(const TiXmlElement* var, bool last) const;
    const char* LookUp(const std::string& key, const std::string& text);

    std::list<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::list<const TiXmlElement*> m_Languages;
    std::list<const TiXmlElement*> m_TextBlocks;
    const TiXmlElement* m_pLanguage = nullptr;   // current language, null: none
    const TiXmlElement* m_pTextBlock = nullptr;  // current text block, null: none
    bool m_bDeferLog = false;
    std::string m_strDeferredLog;
};

// The process-wide table, loaded from the built-in resource with "en"
// selected before the program's entry runs.
extern CLocalization g_Localization;

// g_Localization.Init with a file name; returns it.
CLocalization& InitLocalization(const std::string& fileName);

// Marks a text that is translated later, after it has passed through a
// table or a variable: the build's check of the language table finds the
// texts the programs translate by the translating calls and by this mark.
constexpr const char* Translatable(const char* text)
{
    return text;
}

// The translation through g_Localization, or the text unchanged.
std::string Translate(const std::string& text);

// The translation through g_Localization in UTF-16 (or in UTF-8), or the
// text unchanged: what the wide window functions take.
std::wstring TranslateWide(const std::string& text);
std::string TranslateUtf8(const std::string& text);

// Text conversions through UTF-16.
std::string AnsiToUtf8(const char* text);
std::string Utf8ToCodepage(const char* text, unsigned codepage);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
