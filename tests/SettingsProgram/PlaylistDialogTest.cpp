// The playlist dialog, run modally in this process and driven from a timer
// inside its own message loop. It stores under a product key of its own.
#include "PlaylistDlg.h"
#include "Resource.h"

#include "Engine/SystemUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <fstream>

namespace
{
// The tests run the dialog inside the test's own thread. RunDialog leaves the dialog and a script
// in two globals, starts a timer and blocks in DoModal; the timer fires in that message loop, and
// the script then works the dialog and must close it. Inside the script, Rows and Entries are
// compared to show that the list control and the dialog's own list agree. After it, the registry
// shows what the closing stored. The fixture makes the files and deletes the key around each test.
const char* const kProduct = "TickwellTest PlaylistDialog";
const std::string kKey = std::string("Software\\Quorvane\\") + kProduct;

std::string WorkingFolder()
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    return std::string(folder) + "\\";
}

void Touch(const std::string& name, const std::string& content = "")
{
    std::ofstream(name, std::ios::binary) << content;
}

void DeleteKey()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey.c_str());
}

std::string StoredPlaylist()
{
    // This text stays when the read delivers nothing, so a value never stored can be told from one
    // stored empty.
    std::string text = "(missing)";
    RegistryReadString(HKEY_LOCAL_MACHINE, kKey, "PlayList", &text, true);
    return text;
}

// A timer procedure gets no pointer of the caller's, so the dialog and the script reach RunScript
// through these two globals.
CPlaylistDlg* g_pDialog = nullptr;
std::function<void(CPlaylistDlg&)> g_Script;

void CALLBACK RunScript(HWND, UINT, UINT_PTR id, DWORD)
{
    // The timer would fire every 50 ms. It is stopped before the script, whose calls may handle
    // messages and so start the script a second time.
    KillTimer(nullptr, id);
    g_Script(*g_pDialog);
}

// Runs the dialog; the script runs once it is up and must close it.
void RunDialog(CPlaylistDlg& dialog, std::function<void(CPlaylistDlg&)> script)
{
    g_pDialog = &dialog;
    g_Script = std::move(script);
    // A timer without a window belongs to the thread, and whichever message loop runs there
    // dispatches it. It has to be set first, because DoModal returns only after the dialog has
    // closed.
    SetTimer(nullptr, 0, 50, RunScript);
    // The result is 0 after OK, Cancel and WM_CLOSE alike, so the tests tell these apart by the
    // stored value.
    EXPECT_EQ(0, dialog.DoModal(GetModuleHandleA(nullptr), IDD_PLAYLIST, nullptr));
}

std::vector<std::string> Rows(HWND list)
{
    std::vector<std::string> rows;
    const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        char text[1024] = {};
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        SendMessageA(list, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
        rows.push_back(text);
    }
    return rows;
}

std::vector<std::string> Entries(const CPlaylistDlg& dialog)
{
    std::vector<std::string> entries;
    for (int i = 0; i < dialog.GetList().GetCount(); ++i)
        entries.push_back(dialog.GetList().GetItem(i));
    return entries;
}

// Adds the row to the selection: the mask limits the change to the selected bit of this one row,
// so repeated calls build up a multiple selection.
void Select(HWND list, int row)
{
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// SendMessage returns after the dialog has handled the click, so a test can check the outcome on
// its next line.
void Click(const CPlaylistDlg& dialog, int id)
{
    SendMessageA(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

class PlaylistDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeleteKey();
        m_strFolder = WorkingFolder();
        Touch("a.mp3");
        Touch("b.ogg");
        Touch("c.wav");
        // Six lines, of which three count: the comment, the blank line and the file that does not
        // exist must all be passed over. The names carry no folder, yet the tests expect full
        // paths.
        Touch("list.m3u", "a.mp3\n#comment\nb.ogg\n\nc.wav\nnot-there.mp3\n");
        Touch("other.M3U", "a.mp3\n");
    }
    void TearDown() override { DeleteKey(); }

    std::string m_strFolder;
};
}

TEST_F(PlaylistDialog, OpensWithTheStoredFilesThatExist)
{
    RegistryWriteString(HKEY_LOCAL_MACHINE, kKey, "PlayList",
                        m_strFolder + "a.mp3\n" + m_strFolder + "gone.mp3\n" + m_strFolder + "b.ogg\n", true);
    CPlaylistDlg dialog(kProduct);
    RunDialog(dialog, [&](CPlaylistDlg& d) {
        HWND list = d.Item(IDC_PLAYLIST);
        EXPECT_EQ((std::vector<std::string>{m_strFolder + "a.mp3", m_strFolder + "b.ogg"}), Rows(list));
        EXPECT_EQ(Rows(list), Entries(d));
        char caption[64] = {};
        GetWindowTextA(d.m_hWnd, caption, sizeof(caption));
        EXPECT_STREQ("Playlist", caption);
        // OK writes the list back although the script changed nothing, which is how the missing
        // file leaves the registry too.
        Click(d, IDOK);
    });
    EXPECT_EQ(m_strFolder + "a.mp3\n" + m_strFolder + "b.ogg\n", StoredPlaylist()) << "the missing file is dropped";
}

TEST_F(PlaylistDialog, AddsFilesAndPlaylistsAndRemovesTheSelectedRows)
{
    CPlaylistDlg dialog(kProduct);
    RunDialog(dialog, [&](CPlaylistDlg& d) {
        HWND list = d.Item(IDC_PLAYLIST);
        EXPECT_TRUE(Rows(list).empty());
        d.AddFile(m_strFolder + "a.mp3");
        d.AddFile(m_strFolder + "list.m3u");   // its three existing files
        d.AddFile(m_strFolder + "other.M3U");  // not lower-case "m3u": the path itself
        d.AddFile(m_strFolder + "a.mp3");      // twice is allowed
        const std::vector<std::string> added = {m_strFolder + "a.mp3", m_strFolder + "a.mp3", m_strFolder + "b.ogg",
                                                m_strFolder + "c.wav", m_strFolder + "other.M3U",
                                                m_strFolder + "a.mp3"};
        EXPECT_EQ(added, Rows(list));
        EXPECT_EQ(added, Entries(d));

        Click(d, IDC_PLAYLIST_REMOVE);  // nothing selected
        EXPECT_EQ(added, Entries(d));

        // Rows 2, 3 and 5 are b.ogg, c.wav and the last a.mp3. Removing row 2 moves the later ones
        // up, so 3 becomes 2 and 5 becomes 4; a removal that kept using the old numbers would take
        // the wrong files. Rows 0, 1 and 4 must remain.
        Select(list, 2);
        Select(list, 3);
        Select(list, 5);
        Click(d, IDC_PLAYLIST_REMOVE);
        const std::vector<std::string> left = {m_strFolder + "a.mp3", m_strFolder + "a.mp3",
                                               m_strFolder + "other.M3U"};
        EXPECT_EQ(left, Rows(list));
        EXPECT_EQ(left, Entries(d));
        Click(d, IDOK);
    });
    EXPECT_EQ(m_strFolder + "a.mp3\n" + m_strFolder + "a.mp3\n" + m_strFolder + "other.M3U\n", StoredPlaylist());
}

TEST_F(PlaylistDialog, TheFileDialogsSelectionBuffer)
{
    CPlaylistDlg dialog(kProduct);
    RunDialog(dialog, [&](CPlaylistDlg& d) {
        // One file: the offset points into the path.
        const char single[] = "C:\\Music\\a.mp3\0";
        // Offset 9 is the "a" after the nine characters of "C:\Music\".
        d.AddChosenFiles(single, sizeof(single), 9);
        // Several: folder, names, an empty name.
        const char several[] = "C:\\Music\0a.mp3\0b.ogg\0\0";
        // The offset is 9 again, now eight characters of folder and its NUL. What sets this apart
        // from a single file is the NUL just before the offset.
        d.AddChosenFiles(several, sizeof(several), 9);
        // In a root folder no second backslash is added.
        const char root[] = "C:\\\0x.mp3\0y.mp3\0\0";
        // Three characters of "C:\" and a NUL put the first name at 4.
        d.AddChosenFiles(root, sizeof(root), 4);
        EXPECT_EQ((std::vector<std::string>{"C:\\Music\\a.mp3", "C:\\Music\\a.mp3", "C:\\Music\\b.ogg", "C:\\x.mp3",
                                            "C:\\y.mp3"}),
                  Entries(d));
        Click(d, IDCANCEL);
    });
    EXPECT_EQ("(missing)", StoredPlaylist()) << "Cancel stores nothing";
}

TEST_F(PlaylistDialog, CancelKeepsTheStoredListAndOkStoresAnEmptyOne)
{
    const std::string stored = m_strFolder + "a.mp3\n";
    RegistryWriteString(HKEY_LOCAL_MACHINE, kKey, "PlayList", stored, true);
    {
        CPlaylistDlg dialog(kProduct);
        RunDialog(dialog, [&](CPlaylistDlg& d) {
            d.AddFile(m_strFolder + "b.ogg");
            // Closing the window must act as Cancel: b.ogg is in the list by now but may not reach
            // the registry.
            SendMessageA(d.m_hWnd, WM_CLOSE, 0, 0);
        });
    }
    EXPECT_EQ(stored, StoredPlaylist());
    {
        CPlaylistDlg dialog(kProduct);
        RunDialog(dialog, [&](CPlaylistDlg& d) {
            // Row 0 is the stored a.mp3, the only row, so the list is empty afterwards.
            Select(d.Item(IDC_PLAYLIST), 0);
            Click(d, IDC_PLAYLIST_REMOVE);
            Click(d, IDOK);
        });
    }
    DWORD type = 0;
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key));
    // Starts at a value other than 0, so that the 0 expected below can only come from the query.
    // Even a lone terminating NUL would count as 1.
    DWORD size = 99;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "PlayList", nullptr, &type, nullptr, &size));
    RegCloseKey(key);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(0u, size) << "an empty list is an empty text";
}
