#pragma once
// The playlist dialog (dialog resource 162): the user's own music files,
// stored on OK as the PlayList value of the product's settings key.

#include "DialogKit.h"

#include "Engine/Playlist.h"

#include <string>

class CPlaylistDlg : public CModalDialog
{
public:
    explicit CPlaylistDlg(const std::string& product) : m_strProduct(product) {}

    // Adds the file, or the entries of an ".m3u" playlist, at the end.
    bool AddFile(const std::string& path);
    const CPlaylist& GetList() const { return m_List; }

    // The multi-selection buffer of the file dialog: one full path, or the
    // folder followed by the names, each ending in a zero, the list ending in
    // an empty name.
    void AddChosenFiles(const char* buffer, size_t size, WORD fileOffset);

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    BOOL OnInitDialog();
    void OnAdd();
    void OnRemove();
    void OnOK();

    std::string m_strProduct;
    CListView m_ListView;
    CPlaylist m_List;
};
