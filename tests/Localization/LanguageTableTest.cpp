// Checks of the shipped language table itself: every text of the renderer
// is there in all four languages, and every translation fits its code page
// and keeps what the code relies on (formats, line breaks, the "- " and
// blank prefixes of the key list).
#include "Engine/Localization.h"
#include "Engine/ProductInfo.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <map>
#include <regex>
#include <set>

namespace
{
// A plain copy of the table resource, read without CLocalization so that the checks do not depend
// on the class that uses it. The texts of a language are a list, which lets a doubled String be
// seen instead of overwritten.
struct Table
{
    std::vector<std::pair<std::string, unsigned>> languages;  // tag, code page
    // block -> key -> language -> texts
    std::map<std::string, std::map<std::string, std::map<std::string, std::vector<std::string>>>> blocks;
    // The maps sort their keys, so the order of the file is kept here separately.
    std::vector<std::string> screensaverKeys;  // in table order
};

// Parses resource 111 with TinyXML and copies it into a Table. Failures are recorded with EXPECT,
// as the ASSERT forms cannot be used in a function that returns a value. Without a resource or a
// Root the table comes back empty, and the tests then fail on its contents.
Table ReadBuiltInTable()
{
    Table table;
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(111), RT_RCDATA);
    EXPECT_NE(nullptr, found);
    if (!found)
        return table;
    // Resource data need not end with a zero, so the length comes from SizeofResource.
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    std::string text(bytes, SizeofResource(nullptr, found));
    // Searching backwards from position 0 can match only at the start, so this demands that the
    // text begins with the byte order mark and the declaration.
    EXPECT_EQ(0u, text.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0));
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    EXPECT_FALSE(document.Error()) << document.ErrorDesc();
    const TiXmlElement* root = document.FirstChildElement("Root");
    if (!root)
        return table;
    for (const TiXmlElement* l = root->FirstChildElement("Languages")->FirstChildElement("Language"); l;
         l = l->NextSiblingElement("Language"))
        table.languages.emplace_back(l->Attribute("Tag"), std::stoul(l->Attribute("Codepage")));
    for (const TiXmlElement* b = root->FirstChildElement("TextBlock"); b; b = b->NextSiblingElement("TextBlock"))
    {
        auto& block = table.blocks[b->Attribute("Tag")];
        for (const TiXmlElement* v = b->FirstChildElement("Var"); v; v = v->NextSiblingElement("Var"))
        {
            std::string key = v->Attribute("Tag");
            // Must come before block[key] below, which creates the entry: after it the count would
            // be 1 for every key.
            EXPECT_EQ(0u, block.count(key)) << "key twice: " << key;
            if (std::string(b->Attribute("Tag")) == "Screensaver")
                table.screensaverKeys.push_back(key);
            auto& texts = block[key];
            // A String without a Text attribute is kept under a marker, because a std::string
            // cannot be made from the null pointer Attribute returns.
            for (const TiXmlElement* s = v->FirstChildElement("String"); s; s = s->NextSiblingElement("String"))
                texts[s->Attribute("Lang")].push_back(s->Attribute("Text") ? s->Attribute("Text") : "(no Text)");
        }
    }
    return table;
}

// The first call returns the length with the closing zero, which the resize cuts off again: "é"
// gives n = 2 and a result of one character. Invalid UTF-8 gives n = 0, and the one zero character
// reserved for that case is cut off too, leaving an empty string.
std::wstring Wide(const std::string& utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

bool FitsCodePage(const std::string& utf8, unsigned codepage)
{
    std::wstring wide = Wide(utf8);
    if (wide.empty())
        return true;
    // Without an output buffer the call only measures, but it still reports whether a character
    // had to be replaced. WC_NO_BEST_FIT_CHARS keeps Windows from quietly taking a similar letter,
    // which would not be reported.
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &usedDefault);
    return !usedDefault;
}

// Returns the printf conversions in the order they occur: "Loading... %.1i%%" gives "%.1i" and
// "%%". A blank is a valid flag, so a bare percent sign followed by a blank and a letter is taken
// for a conversion as well.
std::vector<std::string> Formats(const std::string& text)
{
    static const std::regex format("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), format); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

// Only the first two characters count: "- Help" gives "- ", "  around" gives two blanks and "Help"
// gives nothing.
std::string Prefix(const std::string& text)
{
    if (text.rfind("- ", 0) == 0)
        return "- ";
    if (text.rfind("  ", 0) == 0)
        return "  ";
    return "";
}

// The table is read once, at the first call, so a failure while reading is reported in whichever
// test asks first.
const Table& BuiltIn()
{
    static const Table table = ReadBuiltInTable();
    return table;
}
}

// The order matters because the first language of the table is the current one after a Load.
TEST(LanguageTable, FourLanguagesInOrder)
{
    EXPECT_EQ((std::vector<std::pair<std::string, unsigned>>{{"ru", 1251}, {"en", 1252}, {"de", 1252}, {"fr", 1252}}),
              BuiltIn().languages);
    CLocalization table;
    ASSERT_TRUE(table.Load(""));
    // Language names are expected in UTF-8 whatever the code page of the language: the ç is C3 A7
    // here, not the single E7 of page 1252.
    const char* names[][2] = {{"ru", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"},
                              {"en", "English"},
                              {"de", "Deutsch"},
                              {"fr", "Fran\xC3\xA7" "ais"}};
    for (const auto& n : names)
    {
        ASSERT_TRUE(table.SelectLanguage(n[0]));
        EXPECT_EQ(n[1], table.GetLanguageName());
    }
}

TEST(LanguageTable, EveryKeyHasAllFourLanguages)
{
    for (const auto& [blockTag, block] : BuiltIn().blocks)
    {
        for (const auto& [key, texts] : block)
        {
            // Together with the search for each of the four tags below, this count also rules out
            // a language that the table does not declare.
            EXPECT_EQ(4u, texts.size()) << blockTag << ": " << key;
            for (const auto& [tag, codepage] : BuiltIn().languages)
            {
                auto found = texts.find(tag);
                ASSERT_NE(texts.end(), found) << blockTag << ": " << key << " lacks " << tag;
                // With two texts for one language, Translate would take the last and TranslateW
                // the first.
                ASSERT_EQ(1u, found->second.size()) << key << " has several " << tag;
                const std::string& text = found->second.front();
                if (tag == "en")
                {
                    // The keys are the English texts themselves, so rewording one means changing
                    // its key and the code that asks for it too.
                    EXPECT_EQ(key, text);
                }
                if (key.empty())
                {
                    // The empty key must stay empty in every language and skips the checks below,
                    // which demand a text.
                    EXPECT_EQ("", text) << tag;
                    continue;
                }
                EXPECT_FALSE(text.empty()) << key << " " << tag;
                EXPECT_TRUE(FitsCodePage(text, codepage)) << key << " " << tag << ": " << text;
                // The conversions must agree in kind, number and order, since arguments are passed
                // by position and a swapped pair would read the wrong one.
                EXPECT_EQ(Formats(key), Formats(text)) << key << " " << tag << ": " << text;
                EXPECT_EQ(Prefix(key), Prefix(text)) << key << " " << tag << ": " << text;
                EXPECT_EQ(std::count(key.begin(), key.end(), '\n'), std::count(text.begin(), text.end(), '\n'))
                    << key << " " << tag;
            }
        }
    }
}

// Compares the whole Screensaver block, order included, so a key added, removed or moved in the
// table has to be changed here as well.
TEST(LanguageTable, TheRendererTextsAreThere)
{
    // These two come from the product's constants, while the table holds them written out within
    // its keys. Changing only one side makes the comparison fail.
    const std::string help = kMakerHelpPage;
    const std::string mail = kMakerSupportMail;
    // Key list, loading screen, error messages, tray menu and balloon, and
    // the messages of a settings program that cannot be started.
    const std::vector<std::string> keys = {
        "- Help", "- Widescreen emulation", "- Show FPS", "- Mute", "- Take a screenshot to My Pictures",
        "- Show Cuckoo", "- Show clock", "- Old Movie effect", "Loading... %.1i%%",
        "This screensaver will now exit.", "Not enough memory.", "Not enough video memory for selected mode.",
        "- switch to/from", "  the interactive mode", "- move", "  around", "- turn", "Interactive mode",
        "Settings...", "Start", "Restart", "Stop", "Exit", "Animated Wallpaper", "Run at Windows startup",
        "Wallpaper has been stopped.", "- Change camera", "- cockpit view", "  on/off", "- look around",
        "- Open settings", "- Show satellite", "Enable music", "Enable sounds",
        "- Start/stop video recording",
        "Can't find the resource file! Please reinstall screensaver.", "Error!",
        "Could not find any compatible Direct3D devices.\nPlease refer to " + help,
        "Could not initialize wallpaper mode. Please write us at " + mail,
        "No hardware-accelerated Direct3D devices were found.\nPlease refer to " + help,
        "Can't find the settings program! Please reinstall screensaver.", "Can't start the settings program!",
        ""};
    EXPECT_EQ(keys, BuiltIn().screensaverKeys);
    EXPECT_EQ("", BuiltIn().screensaverKeys.back()) << "the empty key comes last";
}
