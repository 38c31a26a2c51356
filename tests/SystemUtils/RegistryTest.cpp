/*
 * Exercises the registry helpers on keys made for each test, under the user and the machine root.
 * Values are planted or inspected raw through TestRegistryKey, then read, written or deleted
 * through the helpers, so each side checks the other. Failures give E_FAIL and leave the output as
 * it was; a value of the wrong type or size also logs a line, while a missing one does not. The
 * last argument of the string helpers picks the 64-bit view.
 */
#include "Engine/SystemUtils.h"
#include "TestFiles.h"
#include "TestRegistryKey.h"

#include <gtest/gtest.h>

TEST(Registry, Windows64BitAndTheView)
{
    EXPECT_TRUE(IsWindows64Bit());
    // The flag for the 64-bit view is added to the rights asked for, not put in their place.
    EXPECT_EQ(static_cast<REGSAM>(KEY_READ | KEY_WOW64_64KEY), RegistryAccess(KEY_READ, true));
    EXPECT_EQ(static_cast<REGSAM>(KEY_READ), RegistryAccess(KEY_READ, false));
}

TEST(Registry, StringsRoundTrip)
{
    TestRegistryKey key(HKEY_CURRENT_USER, "RegistryStrings");
    const std::string path = key.Path() + "\\Inner";  // made by the write
    ASSERT_EQ(S_OK, RegistryWriteString(HKEY_CURRENT_USER, path, "Text", "3: de", true));
    std::string value = "old";
    EXPECT_EQ(S_OK, RegistryReadString(HKEY_CURRENT_USER, path, "Text", &value, true));
    EXPECT_EQ("3: de", value);

    // An empty text is stored as an empty REG_SZ and leaves the output alone.
    ASSERT_EQ(S_OK, RegistryWriteString(HKEY_CURRENT_USER, path, "Empty", "", false));
    DWORD type = 0;
    std::string raw;
    ASSERT_TRUE(key.GetRaw("Inner", "Empty", &type, &raw));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(0u, raw.size()) << "no terminating NUL is stored";
    // The read succeeds, yet the old text stays: a caller that needs to notice an empty value
    // cannot do so from the output alone.
    value = "unchanged";
    EXPECT_EQ(S_OK, RegistryReadString(HKEY_CURRENT_USER, path, "Empty", &value, false));
    EXPECT_EQ("unchanged", value);
}

TEST(Registry, StringReadsCheckTheType)
{
    TestRegistryKey key(HKEY_CURRENT_USER, "RegistryTypes");
    DWORD number = 7;
    ASSERT_TRUE(key.SetRaw("", "Number", REG_DWORD, &number, sizeof(number)));
    // The 7 bytes are the six characters and the closing NUL. REG_EXPAND_SZ is refused like a
    // number, so no variable gets expanded.
    ASSERT_TRUE(key.SetRaw("", "Expand", REG_EXPAND_SZ, "%TEMP%", 7));
    // Five bytes cover both halves around the inner NUL but not the one that ends the literal, so
    // the stored text has no NUL at its end.
    ASSERT_TRUE(key.SetRaw("", "Nul", REG_SZ, "ab\0cd", 5));

    std::string value = "kept";
    for (const char* name : {"Number", "Expand"})
    {
        LogWatch log;
        EXPECT_EQ(E_FAIL, RegistryReadString(HKEY_CURRENT_USER, key.Path(), name, &value, true)) << name;
        EXPECT_EQ(1, log.Lines()) << name;
    }
    EXPECT_EQ("kept", value);

    // Missing values and keys fail quietly: callers keep their defaults.
    LogWatch quiet;
    EXPECT_EQ(E_FAIL, RegistryReadString(HKEY_CURRENT_USER, key.Path(), "Missing", &value, true));
    EXPECT_EQ(E_FAIL, RegistryReadString(HKEY_CURRENT_USER, key.Path() + "\\No", "Text", &value, true));
    // A null output is refused quietly even though the value exists.
    EXPECT_EQ(E_FAIL, RegistryReadString(HKEY_CURRENT_USER, key.Path(), "Nul", nullptr, true));
    EXPECT_EQ(0, quiet.Lines());

    // The text ends at its first NUL.
    EXPECT_EQ(S_OK, RegistryReadString(HKEY_CURRENT_USER, key.Path(), "Nul", &value, true));
    EXPECT_EQ("ab", value);
}

TEST(Registry, DwordsUnderTheMachineKey)
{
    TestRegistryKey key(HKEY_LOCAL_MACHINE, "RegistryDword");
    DWORD number = 0x12345678;
    ASSERT_TRUE(key.SetRaw("", "Good", REG_DWORD, &number, sizeof(number)));
    // Each bad value breaks one thing: "Short" has the right type but 2 bytes, "Binary" the right
    // 4 bytes but another type, and "Text" is a string.
    ASSERT_TRUE(key.SetRaw("", "Short", REG_DWORD, &number, 2));
    ASSERT_TRUE(key.SetRaw("", "Binary", REG_BINARY, &number, sizeof(number)));
    ASSERT_TRUE(key.SetText("Text", "5"));

    DWORD value = 0;
    EXPECT_EQ(S_OK, RegistryReadDword(key.Path(), "Good", &value));
    EXPECT_EQ(0x12345678u, value);
    for (const char* name : {"Short", "Binary", "Text"})
    {
        // Set anew for each name, so that a write during a failed read would show.
        value = 99;
        LogWatch log;
        EXPECT_EQ(E_FAIL, RegistryReadDword(key.Path(), name, &value)) << name;
        EXPECT_EQ(99u, value) << name;
        EXPECT_EQ(1, log.Lines()) << name;
    }
    EXPECT_EQ(E_FAIL, RegistryReadDword(key.Path(), "Missing", &value));
}

TEST(Registry, DeleteValueUnderTheMachineKey)
{
    TestRegistryKey key(HKEY_LOCAL_MACHINE, "RegistryDelete");
    ASSERT_EQ(S_OK, RegistryWriteString(HKEY_LOCAL_MACHINE, key.Path(), "Gone", "x", true));
    EXPECT_EQ(S_OK, RegistryDeleteValue(key.Path(), "Gone"));
    std::string value;
    EXPECT_EQ(E_FAIL, RegistryReadString(HKEY_LOCAL_MACHINE, key.Path(), "Gone", &value, true));
    // The second delete fails because the value is already gone; a missing key gives the same
    // result.
    EXPECT_EQ(E_FAIL, RegistryDeleteValue(key.Path(), "Gone"));
    EXPECT_EQ(E_FAIL, RegistryDeleteValue(key.Path() + "\\Missing", "Gone"));
}

TEST(Registry, TheViewFlagReachesThe64BitView)
{
    TestRegistryKey key(HKEY_LOCAL_MACHINE, "RegistryView");
    ASSERT_EQ(S_OK, RegistryWriteString(HKEY_LOCAL_MACHINE, key.Path(), "V", "64", true));
    // 64-bit Windows keeps separate 32-bit and 64-bit views of parts of the machine root. The key
    // must exist in just the one the flag chose.
    EXPECT_TRUE(key.Exists(KEY_WOW64_64KEY));
    EXPECT_FALSE(key.Exists(KEY_WOW64_32KEY));
}
