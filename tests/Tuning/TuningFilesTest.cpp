// Loading the tuning tree from the built-in file and from text files, and
// saving it with backups. Files are written into the working folder.

#include "Engine/Storage.h"
#include "Engine/TuningControl.h"
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

namespace
{
// Reads a CONTROLFILE resource out of the running program. A resource that is missing or cannot be
// locked gives an empty string, so callers have to check for that before they look at the text.
std::string ResourceText(int id)
{
    // A null name means the executable of the process, so the resources must be linked into the
    // test program itself.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), "CONTROLFILE");
    if (!info)
        return std::string();
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, info)));
    // The size is passed because resource data has no closing zero. It also keeps zero bytes
    // inside the text, which the ASCII test looks for.
    return data ? std::string(data, SizeofResource(module, info)) : std::string();
}

// True for a folder as well as a file, since only the existence of attributes is tested.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Clears whatever holds the path, be it a file or an empty folder. Results are ignored because
// having nothing to remove is the normal case.
void RemoveFile(const std::string& path)
{
    // DeleteFileA refuses a read-only file, and the failure test below makes one, so the attribute
    // has to go first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(path.c_str());
}

// A file and everything Save makes beside it, removed.
void RemoveSaveFiles(const std::string& path)
{
    RemoveFile(path);
    RemoveFile(path + ".tmp");
    // Goes one past the five backups that are kept. A stray .bak6 from an earlier run would
    // otherwise fail the check that none is made.
    for (int n = 1; n <= 6; ++n)
        RemoveFile(path + ".bak" + std::to_string(n));
}

// Expects text with bare line feeds. Text that already has "\r\n" would come out with "\r\r\n".
std::string Crlf(const std::string& text)
{
    std::string result;
    for (char c : text)
        result += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return result;
}
}

TEST(TuningShippedFile, IsAsciiWithACarriageReturnAndLineFeedOnEveryLine)
{
    std::string text = ResourceText(TuningControl::kResourceId);
    ASSERT_FALSE(text.empty());
    // Three bytes of a UTF-8 byte order mark. The ASCII check below would refuse them too, but
    // this names the cause.
    EXPECT_NE("\xEF\xBB\xBF", text.substr(0, 3));
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ("\r\n", text.substr(text.size() - 2));
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Where char is signed, bytes from 0x80 up are negative and would pass the comparison with
        // 0x80 without this cast.
        unsigned char c = static_cast<unsigned char>(text[i]);
        ASSERT_TRUE(c < 0x80 && c != 0) << "byte " << i;
        // The two checks work in both directions: this one finds a line feed without its carriage
        // return, the next a carriage return without its line feed.
        if (c == '\n')
        {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "byte " << i;
        }
        if (c == '\r')
        {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "byte " << i;
        }
    }
}

TEST(TuningShippedFile, EveryLineParsesWithoutAMessage)
{
    std::string text = ResourceText(TuningControl::kResourceId);
    TuningControl tuning;
    CLogCapture log;
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number)
    {
        size_t end = text.find('\n', start);
        // The piece keeps its line end: in "A 1\r\nB 2" the first feed is at 4, so 5 characters
        // are taken. A last line without a feed runs to the end of the text.
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        ASSERT_TRUE(tuning.GetLoader()->ParseLine(line, 2)) << "line " << number << ": " << line;
        // The result alone is not enough, because ParseLine accepts some lines and still logs,
        // such as a parameter with text after it. Stopping here names the first line that logged.
        ASSERT_EQ("", log.Text()) << "line " << number << ": " << line;
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

TEST(TuningShippedFile, HoldsTheValuesTheEngineReads)
{
    TuningControl tuning;
    CLogCapture log;
    ASSERT_TRUE(tuning.LoadResource());
    EXPECT_EQ("", log.Text());

    const std::pair<const char*, float> values[] = {
        {"Tuning.Colors.ActiveAdd.r", 0.79f}, {"Tuning.Colors.ActiveAdd.g", 0.65f},
        {"Tuning.Colors.ActiveAdd.b", 0.65f}, {"Tuning.Colors.Branches.r", 0.64f},
        {"Tuning.Colors.Branches.g", 0.40f}, {"Tuning.Colors.Branches.b", 0.0f},
        {"Tuning.Colors.Leaves.r", 0.16f}, {"Tuning.Colors.Leaves.g", 0.60f},
        {"Tuning.Colors.Leaves.b", 0.05f}, {"Tuning.Colors.Values.r", 0.40f},
        {"Tuning.Colors.Values.g", 0.22f}, {"Tuning.Colors.Values.b", 0.50f},
        {"Tuning.Colors.Details.r", 0.18f}, {"Tuning.Colors.Details.g", 0.22f},
        {"Tuning.Colors.Details.b", 0.51f}, {"Tuning.Colors.BackgroundColor.r", 0.0f},
        {"Tuning.Colors.BackgroundColor.g", 0.0f}, {"Tuning.Colors.BackgroundColor.b", 0.0f},
        {"Tuning.Colors.Path.r", 0.70f}, {"Tuning.Colors.Path.g", 0.20f},
        {"Tuning.Colors.Path.b", 0.0f}, {"Tuning.Colors.Filter.r", 0.80f},
        {"Tuning.Colors.Filter.g", 0.70f}, {"Tuning.Colors.Filter.b", 0.50f},
        {"Tuning.EnableBackground", 1.0f}, {"Tuning.BackgroundDispl.x", 3.0f},
        {"Tuning.BackgroundDispl.y", 5.0f}, {"Tuning.TabShift", 15.0f},
        {"Tuning.FontScale", 1.0f}, {"Tuning.Pos.x", 10.0f},
        {"Tuning.Pos.y", 240.0f}, {"Tuning.ShowedParametersDispl", 7.0f},
        {"Tuning.EnableDraw", 0.0f}, {"EnableControl", 0.0f},
        {"OffscreenRendering.Bloom.Threshold", 0.8f},
        {"OffscreenRendering.Bloom.Range", 0.15f},
        {"OffscreenRendering.Bloom.Strength", 0.2f},
        {"OffscreenRendering.Bloom.BlurStrength", 40.0f},
    };
    for (const auto& [path, value] : values)
    {
        // Must come before the value is read. GetValueAddress also works for a name that no file
        // supplied, as the save tests rely on, so a missing parameter would show up only as a
        // wrong number, if at all.
        ASSERT_TRUE(tuning.Exists(path)) << path;
        EXPECT_EQ(value, *tuning.GetValueAddress(path)) << path;
    }

    const TuningControl::CDescription* pos = tuning.FindOrCreate("Tuning.Pos.x")->GetDescription();
    EXPECT_EQ(TuningControl::CDescription::TYPE_INT, pos->m_iType);
    // The step is kept as a power of ten, so exponent 1 stands for a step of 10.
    EXPECT_EQ(1, pos->m_iStepExponent);
    EXPECT_EQ(TuningControl::CDescription::TYPE_BOOL,
              tuning.FindOrCreate("Tuning.EnableBackground")->GetDescription()->m_iType);
    EXPECT_TRUE(tuning.GetRoot()->FindBranch("OffscreenRendering")->FindBranch("Bloom")->IsOpen());
    EXPECT_TRUE(tuning.GetRoot()->IsOpen());
    // Neither loading nor the reads above may count as a change by the user.
    EXPECT_FALSE(tuning.IsModified());
}

TEST(TuningLoad, MissingFileIsLogged)
{
    TuningControl tuning;
    CLogCapture log;
    EXPECT_FALSE(tuning.LoadFile("no such tuning file.txt", 2));
    EXPECT_EQ("ERROR: File 'no such tuning file.txt' not found\n", log.Text());
    EXPECT_TRUE(tuning.GetRoot()->IsOpen());
}

TEST(TuningLoad, ABadLineIsLoggedAndTheRestStillLoads)
{
    // Besides the bad second line, the text has an empty line and a last line without a line end.
    // Neither may stop A.Fourth from loading.
    WriteFileBytes("bad-line.txt", "A.First 1\r\nA.Second\r\nA.Third 3\r\n\r\nA.Fourth 4");
    TuningControl tuning;
    CLogCapture log;
    // One bad line makes the whole result false, even though the lines after it are loaded.
    EXPECT_FALSE(tuning.LoadFile("bad-line.txt", 2));
    EXPECT_EQ("ошибка описания параметра в строке 2 'A.Second'\n", log.Text());
    EXPECT_EQ(3.0f, *tuning.GetValueAddress("A.Third"));
    EXPECT_EQ(4.0f, *tuning.GetValueAddress("A.Fourth"));
    EXPECT_FALSE(tuning.Exists("A.Second"));
}

TEST(TuningLoad, ABadLineEndsTheReadingOfAResource)
{
    // Resource 109 holds "A.First", "A.Second", a line that does not parse
    // and "A.Third". The same kind of lines from a disk file read through
    // the file-or-resource loader stop at the bad line too; the plain-file
    // loader reads on (above).
    struct TCase
    {
        const char* File;  // written first when not empty
        const char* Text;
        const char* Log;
        std::vector<const char*> Loaded, NotLoaded;
    };
    // The first row names a file that does not exist, so the loader falls back to the resource,
    // and the log names the resource. A.Second is valid there, but in the second row it has no
    // value and is itself the bad line.
    const TCase cases[] = {
        {"no such tuning file.txt", nullptr,
         "ошибка описания параметра в строке 3 'this line does not parse'\n"
         "Tuning file 'CONTROLFILE resource 109': reading stopped at line 3\n",
         {"A.First", "A.Second"},
         {"A.Third", "A.Fourth"}},
        {"bad-file-or-resource.txt", "A.First 1\r\nA.Second\r\nA.Third 3\r\n",
         "ошибка описания параметра в строке 2 'A.Second'\n"
         "Tuning file 'bad-file-or-resource.txt': reading stopped at line 2\n",
         {"A.First"},
         {"A.Second", "A.Third"}},
    };
    for (const TCase& c : cases)
    {
        // A null text leaves the file absent, which is what sends the loader to resource 109.
        if (c.Text)
            WriteFileBytes(c.File, c.Text);
        TuningControl tuning;
        CLogCapture log;
        EXPECT_FALSE(tuning.LoadFileOrResource(c.File, 109, 2)) << c.File;
        EXPECT_EQ(c.Log, log.Text()) << c.File;
        for (const char* path : c.Loaded)
            EXPECT_TRUE(tuning.Exists(path)) << c.File << ": " << path;
        for (const char* path : c.NotLoaded)
            EXPECT_FALSE(tuning.Exists(path)) << c.File << ": " << path;
    }
}

TEST(TuningLoad, ALineOfBlanksEndsTheReadingButAnEmptyLineDoesNot)
{
    std::vector<std::string> lines = {"A.First 1\r", "\r", "A.Second 2\r", "   \r", "A.Third 3\r"};
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    WriteFileBytes("blank-line.txt", text);
    TuningControl tuning;
    CLogCapture log;
    EXPECT_FALSE(tuning.LoadFileOrResource("blank-line.txt", 109, 2));
    EXPECT_TRUE(tuning.Exists("A.Second"));
    EXPECT_FALSE(tuning.Exists("A.Third"));
    EXPECT_NE(std::string::npos, log.Text().find("reading stopped at line 4\n")) << log.Text();
}

TEST(TuningLoad, FileOrResource)
{
    WriteFileBytes("file-or-resource.txt", "FromFile 1\r\n");
    TuningControl tuning;
    EXPECT_TRUE(tuning.LoadFileOrResource("file-or-resource.txt", 109, 2));
    EXPECT_TRUE(tuning.Exists("FromFile"));
    // A.First is in resource 109, so its absence shows that the resource is not read in addition
    // to a file that was found.
    EXPECT_FALSE(tuning.Exists("A.First"));

    // An empty file name goes straight to the resource.
    EXPECT_TRUE(tuning.LoadFileOrResource("", TuningControl::kResourceId, 2));
    EXPECT_TRUE(tuning.Exists("EnableControl"));

    CLogCapture log;
    // With neither file nor resource the result is false, but nothing is logged, unlike LoadFile
    // with a missing file.
    EXPECT_FALSE(tuning.LoadFileOrResource("no such tuning file.txt", 999, 2));
    EXPECT_EQ("", log.Text());
}

TEST(TuningLoad, LinesLongerThanTheReadBufferStayWhole)
{
    std::string line = "Long.Vector[] 0";
    for (int i = 1; i < 400; ++i)
        line += ";" + std::to_string(i);
    // Guards the point of the test: the line has 1503 characters, and a shorter one could pass
    // without ever being split.
    ASSERT_GT(line.size(), 1024u);
    WriteFileBytes("long-line.txt", line + "\r\nAfter 1\r\n");
    TuningControl tuning;
    EXPECT_TRUE(tuning.LoadFile("long-line.txt", 2));
    std::vector<float*> values = tuning.GetValues("Long.Vector");
    ASSERT_EQ(400u, values.size());
    // Each value equals its index, so a line cut in two would show as a wrong count or a wrong
    // last value. After then proves that the next line starts in the right place.
    EXPECT_EQ(399.0f, *values[399]);
    EXPECT_TRUE(tuning.Exists("After"));
}

TEST(TuningLoad, ModesReachTheParser)
{
    WriteFileBytes("modes.txt", "#Off 1\r\n");
    // Separate trees, so that what mode 1 loads cannot hide what mode 0 dropped.
    TuningControl dropped, enabled;
    EXPECT_TRUE(dropped.LoadFile("modes.txt", 0));
    EXPECT_FALSE(dropped.Exists("Off"));
    EXPECT_TRUE(enabled.LoadFile("modes.txt", 1));
    EXPECT_FALSE(enabled.FindOrCreate("Off")->IsDisabled());
}

TEST(TuningLoad, CursorGoesToTheLastCursorLine)
{
    WriteFileBytes("cursor.txt", "A.B 1\r\nA.C 2\r\nD 3\r\n(A.C)\r\n");
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFile("cursor.txt", 2));
    EXPECT_EQ("A.C", tuning.GetCurrentPath());
    // Rows count from the root at 0: A is 1, A.B is 2 and A.C is 3. This needs A to be open, which
    // the cursor line brings about, as no line of the file opens it.
    EXPECT_EQ(3, tuning.GetCursorRow());
    EXPECT_TRUE(tuning.GetRoot()->FindBranch("A")->IsOpen());

    // A later file without a cursor line keeps the earlier one.
    WriteFileBytes("no-cursor.txt", "E 1\r\n");
    ASSERT_TRUE(tuning.LoadFile("no-cursor.txt", 2));
    EXPECT_EQ("A.C", tuning.GetCurrentPath());

    // A new tree is needed to see the cursor without any cursor line: it stays on the root, row 0,
    // whose path is empty.
    TuningControl fresh;
    ASSERT_TRUE(fresh.LoadFile("no-cursor.txt", 2));
    EXPECT_EQ(0, fresh.GetCursorRow());
    EXPECT_EQ("", fresh.GetCurrentPath());
}

TEST(TuningSave, WritesValuesDeclarationsAndCursor)
{
    // Old results have to go first, or Save would find a file to back up and the .bak1 check below
    // would fail.
    RemoveSaveFiles("save-content.txt");
    WriteFileBytes("save-input.txt",
                   "A.B 1 0.1 <0, 2> (-3)\r\nA.V[] 1;2\r\n#A.Off 5\r\nTop 7 (int)\r\n%A\r\n%A.V[]\r\n(A.V)\r\n");
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFile("save-input.txt", 2));
    // Asking for A.B and A.V clears their disabled mark. Top is never asked for, so it is saved
    // with "#" although the input line had none.
    tuning.GetValueAddress("A.B");
    *tuning.GetValues("A.V")[1] = 3.0f;
    // Taken just before Save, so the later comparison shows that saving leaves the flag as it was,
    // whichever value it had.
    bool modified = tuning.IsModified();

    ASSERT_TRUE(tuning.Save("save-content.txt"));
    // Numbers are written with ten decimals, so 0.1 comes out as 0.1000000015, the nearest float.
    // Declarations and the cursor follow the parameters, because opening works only on nodes that
    // already exist.
    EXPECT_EQ(Crlf("A.B 1.0000000000 0.1000000015 <0.0000000000, 2.0000000000> (-3)\n"
                   "A.V[] 1.0000000000; 3.0000000000\n"
                   "#A.Off 5.0000000000\n"
                   "#Top 7.0000000000 (int)\n"
                   "%A \n"
                   "%A.V[] \n"
                   "(A.V) \n"),
              ReadFileBytes("save-content.txt"));
    EXPECT_FALSE(FileExists("save-content.txt.tmp"));
    // There was no earlier file, so there is nothing to back up.
    EXPECT_FALSE(FileExists("save-content.txt.bak1"));
    EXPECT_EQ(modified, tuning.IsModified());

    TuningControl again;
    ASSERT_TRUE(again.LoadFile("save-content.txt", 2));
    // The same parameters must be asked for here as in the first tree, or they would be written
    // with "#" and the two texts would differ.
    again.GetValueAddress("A.B");
    again.GetValues("A.V");
    EXPECT_EQ(WriteTree(*tuning.GetRoot()), WriteTree(*again.GetRoot()));
    EXPECT_EQ("A.V", again.GetCurrentPath());
}

TEST(TuningSave, KeepsFiveBackups)
{
    const std::string file = "backups.txt";
    RemoveSaveFiles(file);
    TuningControl tuning;
    // The address is used through all the saves, so changing the number behind it is enough to
    // change what the next Save writes.
    float* n = tuning.GetValueAddress("N");
    auto saveNumber = [&](int i) {
        *n = static_cast<float>(i);
        return tuning.Save(file);
    };
    // Each file is read into a new tree, so a number from another file cannot linger.
    auto numberIn = [](const std::string& path) {
        TuningControl reader;
        reader.LoadFile(path, 2);
        return *reader.GetValueAddress("N");
    };

    ASSERT_TRUE(saveNumber(1));
    // The second save is the first that finds a file, and moves 1 into .bak1.
    ASSERT_TRUE(saveNumber(2));
    EXPECT_EQ(2.0f, numberIn(file));
    EXPECT_EQ(1.0f, numberIn(file + ".bak1"));
    EXPECT_FALSE(FileExists(file + ".bak2"));

    for (int i = 3; i <= 7; ++i)
        ASSERT_TRUE(saveNumber(i));
    EXPECT_EQ(7.0f, numberIn(file));
    // After seven saves the file holds 7, .bak1 holds 6 and .bak5 holds 2. The number 1 has
    // dropped off the end.
    for (int b = 1; b <= 5; ++b)
        EXPECT_EQ(static_cast<float>(7 - b), numberIn(file + ".bak" + std::to_string(b))) << b;
    EXPECT_FALSE(FileExists(file + ".bak6"));
    EXPECT_FALSE(FileExists(file + ".tmp"));
}

TEST(TuningSave, FailureKeepsThePreviousFile)
{
    TuningControl tuning;
    *tuning.GetValueAddress("N") = 1.0f;

    // The new file cannot be created.
    EXPECT_FALSE(tuning.Save("no such folder\\values.txt"));

    // The temporary name is taken by a folder.
    const std::string blocked = "blocked.txt";
    // A folder left by a stopped run would make the CreateDirectoryA call below fail.
    RemoveSaveFiles(blocked);
    WriteFileBytes(blocked, "old\r\n");
    ASSERT_TRUE(CreateDirectoryA((blocked + ".tmp").c_str(), nullptr));
    // Save needs the .tmp name for the new text, so it fails before the old file is touched.
    EXPECT_FALSE(tuning.Save(blocked));
    EXPECT_EQ("old\r\n", ReadFileBytes(blocked));
    RemoveFile(blocked + ".tmp");

    // The file is a folder: it cannot be backed up, so it is not replaced.
    const std::string folder = "folder.txt";
    RemoveSaveFiles(folder);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_FALSE(tuning.Save(folder));
    EXPECT_TRUE(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // A failed Save also has to clean up the temporary file it wrote.
    EXPECT_FALSE(FileExists(folder + ".tmp"));
    RemoveSaveFiles(folder);

    // A read-only file is not replaced; its backup copy is made.
    const std::string locked = "read-only.txt";
    // Also clears the read-only attribute that a stopped run may have left, which would keep the
    // file from being written again.
    RemoveSaveFiles(locked);
    WriteFileBytes(locked, "old\r\n");
    ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(tuning.Save(locked));
    EXPECT_EQ("old\r\n", ReadFileBytes(locked));
    EXPECT_FALSE(FileExists(locked + ".tmp"));
    RemoveSaveFiles(locked);
}

TEST(TuningLoad, StorageFile)
{
    Storage::CDiskStorage folder;
    folder.SetRoot(".");
    // LoadStorageFile finds its files through the main storage, so the working folder has to be
    // registered before the first load.
    Storage::CMainStorage::Instance()->AddStorage(&folder, true);

    // Split at line feeds and at carriage returns alike: the line numbers
    // count the lines of the strings file.
    WriteFileBytes("storage-tuning.txt", "A.First 1\r\nnot a line\r\nA.Second 2\r\n(A.Second)\r\n");
    TuningControl tuning;
    CLogCapture log;
    // Reading stops at the line that does not parse.
    EXPECT_FALSE(tuning.LoadStorageFile("storage-tuning.txt", 2));
    EXPECT_EQ("ошибка описания параметра в строке 3 'not a line'\n"
              "Tuning file 'storage-tuning.txt': reading stopped at line 3\n",
              log.Text());
    EXPECT_TRUE(tuning.Exists("A.First"));
    EXPECT_FALSE(tuning.Exists("A.Second"));

    WriteFileBytes("storage-cursor.txt", "A.First 1\r\nA.Second 2\r\n(A.Second)\r\n");
    EXPECT_TRUE(tuning.LoadStorageFile("storage-cursor.txt", 2));
    EXPECT_EQ("A.Second", tuning.GetCurrentPath());

    // A lone carriage return and a lone line feed each end a line, so this is two parameters.
    WriteFileBytes("storage-good.txt", "#Off 1\rOn 2\n");
    TuningControl modes;
    EXPECT_TRUE(modes.LoadStorageFile("storage-good.txt", 1));
    EXPECT_FALSE(modes.FindOrCreate("Off")->IsDisabled());
    EXPECT_TRUE(modes.Exists("On"));

    WriteFileBytes("storage-empty.txt", "");
    CLogCapture missing;
    // An empty file is treated like a missing one: same result, same message.
    EXPECT_FALSE(tuning.LoadStorageFile("storage-empty.txt", 2));
    EXPECT_FALSE(tuning.LoadStorageFile("no such tuning file.txt", 2));
    EXPECT_EQ("Error: Failed to open strings file name \"storage-empty.txt\".\n"
              "Error: Failed to open strings file name \"no such tuning file.txt\".\n",
              missing.Text());

    // The main storage outlives this test while the folder is a local object, so it must be taken
    // out before the test returns. The test uses EXPECT checks throughout, since a failing ASSERT
    // would return early and skip this line.
    Storage::CMainStorage::Instance()->RemoveStorage(&folder);
}
