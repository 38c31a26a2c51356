/*
 * Edits a list of music files that is held twice: m_ListView shows the rows and m_List keeps the
 * paths. Row i and entry i must be the same file, so every insertion and removal is made on both.
 * The list is read from the registry when the dialog opens and written back only by OnOK; Cancel
 * and closing drop the changes. Files chosen in OnAdd are converted to ANSI and pass through
 * AddChosenFiles to AddFile.
 */
#include "PlaylistDlg.h"

#include "Resource.h"
#include "SettingsProgram.h"

#include "Engine/Localization.h"
#include "Engine/SystemUtils.h"

#include <commdlg.h>

#include <vector>

namespace
{
constexpr size_t kFileBufferSize = 65535;
}

bool CPlaylistDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result)
{
    switch (message)
    {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return true;
    case WM_COMMAND:
        // Other notifications from the controls, such as focus changes, are left unhandled.
        if (HIWORD(wParam) != BN_CLICKED)
            return false;
        switch (LOWORD(wParam))
        {
        case IDC_PLAYLIST_ADD:
            OnAdd();
            return true;
        case IDC_PLAYLIST_REMOVE:
            OnRemove();
            return true;
        case IDOK:
            OnOK();
            return true;
        case IDCANCEL:
            EndDialog(0);
            return true;
        }
        return false;
    case WM_CLOSE:
        EndDialog(0);
        return true;
    }
    return false;
}

BOOL CPlaylistDlg::OnInitDialog()
{
    m_ListView = CListView(Item(IDC_PLAYLIST));
    // The 98 spaces widen the measured text, which gives the column room for long paths without
    // measuring the rows.
    const std::string header = "FileName" + std::string(98, ' ');
    m_ListView.InsertColumn(0, header.c_str(), m_ListView.GetStringWidth(header.c_str()) + 15, LVCFMT_LEFT);

    // OnOK writes to the same key and value name; change both together or saved lists are no
    // longer found.
    const std::string text = ReadRegistryText(HKEY_LOCAL_MACHINE, GetSettingsKey(m_strProduct), "PlayList", true);
    m_List.Parse("", text);
    for (int i = 0; i < m_List.GetCount(); ++i)
        m_ListView.InsertItem(i, m_List.GetItem(i));

    g_Localization.SelectTextBlock("Screensaver Settings Dialog");
    g_Localization.TranslateWindow(m_hWnd);
    FitTextsToControls(m_hWnd);
    return TRUE;
}

// Only the last three characters are tested, in lower case. Entries of a playlist are added as
// they stand, not through AddFile again, so a playlist named inside another remains one row.
bool CPlaylistDlg::AddFile(const std::string& path)
{
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "m3u") == 0)
    {
        CPlaylist playlist;
        playlist.Load(path);
        for (int i = 0; i < playlist.GetCount(); ++i)
        {
            // The row goes in before the entry, while GetCount is still the index the new entry
            // will get.
            m_ListView.InsertItem(m_List.GetCount(), playlist.GetItem(i));
            m_List.Add(playlist.GetItem(i));
        }
        return true;
    }
    m_ListView.InsertItem(m_List.GetCount(), path);
    m_List.Add(path);
    return true;
}

// fileOffset tells where the first name starts. In C:\Music, zero, a.mp3, zero, b.mp3, zero, zero
// it is 9 and the character at 8 is a zero, so C:\Music\a.mp3 and C:\Music\b.mp3 are added. With
// any other character before the offset, or offset 0, the buffer is one full path.
void CPlaylistDlg::AddChosenFiles(const char* buffer, size_t size, WORD fileOffset)
{
    if (size == 0 || buffer[0] == '\0')
        return;
    // The range tests come first so that the index fileOffset - 1 stays inside the buffer.
    if (fileOffset == 0 || fileOffset > size || buffer[fileOffset - 1] != '\0')
    {
        AddFile(std::string(buffer, strnlen(buffer, size)));
        return;
    }
    std::string folder(buffer, strnlen(buffer, size));
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    // Names follow the folder, each ending in a zero; an empty name (or the
    // end of the buffer) ends the list.
    size_t position = strnlen(buffer, size) + 1;
    while (position < size && buffer[position] != '\0')
    {
        const size_t length = strnlen(buffer + position, size - position);
        AddFile(folder + std::string(buffer + position, length));
        position += length + 1;
    }
}

void CPlaylistDlg::OnAdd()
{
    // The file dialog is a wide one, so that the translated filter names read
    // right on any system; the list keeps its paths in the ANSI code page,
    // as the stored value holds them.
    std::wstring filter;
    // Appends one filter entry as the file dialog expects it: the shown name and the pattern, each
    // ending in a zero. An extra zero after the last entry closes the list.
    auto add = [&filter](const std::string& text, const char* pattern) {
        filter += Utf8ToWide(text);
        filter += L'\0';
        filter += Utf8ToWide(pattern);
        filter += L'\0';
    };
    add(TranslateUtf8("All supported files") + " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
        "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid");
    add(TranslateUtf8("Playlist Files") + " (*.m3u,*.pls)", "*.m3u;*.pls");
    add("MP3 (*.mp3)", "*.mp3");
    add("Windows Media Audio (*.wma)", "*.wma");
    add("Advanced Audio Coding (*.aac)", "*.aac");
    add("Ogg Vorbis (*.ogg)", "*.ogg");
    add("Advanced Audio Coding (*.m4a)", "*.m4a");
    add("FLAC (*.flac)", "*.flac");
    add("Windows Audio File (*.wav)", "*.wav");
    add("MIDI File (*.mid)", "*.mid");
    filter += L'\0';

    // One more zero than the dialog may fill, so the list always ends.
    std::vector<wchar_t> files(kFileBufferSize + 2, L'\0');
    wchar_t title[MAX_PATH + 1] = {};
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_hWnd;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = files.data();
    dialog.nMaxFile = kFileBufferSize;
    dialog.lpstrFileTitle = title;
    dialog.nMaxFileTitle = MAX_PATH + 1;
    dialog.lpstrDefExt = L"*.*";
    // With multiple selection, the Explorer style is what makes the dialog separate names by
    // zeros, which the splitting below depends on; the old style uses spaces.
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
    // Cancelling and a failed dialog both leave the list unchanged.
    if (!GetOpenFileNameW(&dialog))
    {
        CommDlgExtendedError();
        return;
    }
    // The same pieces in the ANSI code page: the full path alone, or the
    // folder and the names.
    std::string pieces;
    // Counted anew, since a wide character may take more than one byte in the ANSI code page: a
    // folder of 5 characters that becomes 7 bytes moves the first name from 6 to 8. It stays 0 for
    // a single file.
    WORD offset = 0;
    const bool several = dialog.nFileOffset > 0 && files[dialog.nFileOffset - 1] == L'\0';
    for (size_t position = 0; position < files.size() && files[position] != L'\0';)
    {
        const std::wstring piece(files.data() + position);
        pieces += WideToAnsi(piece);
        pieces += '\0';
        if (position == 0 && several)
            offset = static_cast<WORD>(pieces.size());
        if (!several)
            break;
        position += piece.size() + 1;
    }
    // This empty name ends the list for AddChosenFiles.
    pieces += '\0';
    AddChosenFiles(pieces.data(), pieces.size(), offset);
}

void CPlaylistDlg::OnRemove()
{
    if (m_ListView.GetSelectedCount() == 0)
        return;
    // After a deletion i stays put, because the next row has moved into its place. With rows 1 and
    // 2 selected, both are deleted at i = 1; stepping on would skip the second.
    for (int i = 0; i < m_ListView.GetItemCount();)
    {
        if (m_ListView.GetItemState(i, 0xFFFF) & LVIS_SELECTED)
        {
            m_ListView.DeleteItem(i);
            m_List.Remove(i);
        }
        else
        {
            ++i;
        }
    }
}

void CPlaylistDlg::OnOK()
{
    std::string text;
    m_List.ToString(text);
    RegistryWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(m_strProduct), "PlayList", text, true);
    // The result is 0 here as well as on Cancel, so it doesn't tell whether the list was stored.
    EndDialog(0);
}
