#pragma once
// A small window layer for the screensaver file's dialogs and its preview
// window: a window handle with the calls the dialogs use, a modal dialog
// base whose subclasses answer messages in one switch, a child window base
// with a class of its own, and thin wrappers of the common controls.
//
// Texts that reach the screen are UTF-8 in the code and pass through the
// wide window functions, so that every language of the table reads right
// whatever the system's ANSI code page.

#include <windows.h>
#include <commctrl.h>

#include <string>

// A message box with UTF-8 texts.
int MessageBoxUtf8(HWND owner, const std::string& text, const std::string& caption, UINT type);

// Makes every text of a dialog fit its control once the texts are set (a
// translation may be much longer than the template's English): a text or a
// check box whose text is too wide wraps onto more lines and the controls
// below move down, the dialog growing when they would reach its OK and
// Cancel buttons; a push button grows to the right up to its neighbour or
// the dialog's margin. The visible part of a control counts: what lies
// past the dialog's edge cannot be seen.
void FitTextsToControls(HWND dialog);

class CWnd
{
public:
    HWND m_hWnd = nullptr;

    CWnd() = default;
    explicit CWnd(HWND window) : m_hWnd(window) {}

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return m_hWnd ? SendMessageA(m_hWnd, message, wParam, lParam) : 0;
    }
    HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }
    void Enable(bool enable) const
    {
        if (m_hWnd)
            EnableWindow(m_hWnd, enable ? TRUE : FALSE);
    }
    // The window's text in UTF-8.
    void SetText(const std::string& text) const;
    std::string GetText() const;
    bool IsChecked() const { return Send(BM_GETCHECK) == BST_CHECKED; }
    void SetCheck(bool checked) const { Send(BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED); }
};

// A modal dialog from a dialog resource. The subclass answers the messages
// it handles in OnMessage and returns true for them; the rest take the
// default dialog handling.
class CModalDialog : public CWnd
{
public:
    virtual ~CModalDialog() = default;

    // Runs the dialog (a wide dialog: its controls hold UTF-16 texts); its
    // EndDialog result, or -1 when it could not be made.
    INT_PTR DoModal(HINSTANCE instance, int resourceId, HWND owner);
    void EndDialog(INT_PTR result) const { ::EndDialog(m_hWnd, result); }

protected:
    // result is what the dialog procedure returns for a handled message
    // (TRUE unless set otherwise; WM_INITDIALOG's TRUE lets the system set
    // the focus).
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) = 0;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// A child window of its own class (registered on the first creation with
// CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, the window colour as background and
// the arrow cursor).
class CChildWindow : public CWnd
{
public:
    virtual ~CChildWindow() = default;

    bool Create(HWND parent, const RECT& rect, const char* title, DWORD style, DWORD exStyle, UINT id);

protected:
    virtual const char* ClassName() const = 0;
    // Returns true for handled messages, with their result; the rest go to
    // DefWindowProc.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

class CTrackBar : public CWnd
{
public:
    using CWnd::CWnd;
    void SetRange(int low, int high) const { Send(TBM_SETRANGE, TRUE, MAKELPARAM(low, high)); }
    void SetPos(int position) const { Send(TBM_SETPOS, TRUE, position); }
    int GetPos() const { return static_cast<int>(Send(TBM_GETPOS)); }
};

class CComboBox : public CWnd
{
public:
    using CWnd::CWnd;
    void ResetContent() const { Send(CB_RESETCONTENT); }
    // A UTF-8 text.
    int AddString(const std::string& text) const;
    void SetItemData(int index, LPARAM data) const { Send(CB_SETITEMDATA, index, data); }
    LPARAM GetItemData(int index) const { return Send(CB_GETITEMDATA, index); }
    int GetCurSel() const { return m_hWnd ? static_cast<int>(Send(CB_GETCURSEL)) : CB_ERR; }
    void SetCurSel(int index) const { Send(CB_SETCURSEL, index); }
    int GetCount() const { return static_cast<int>(Send(CB_GETCOUNT)); }
};

class CListView : public CWnd
{
public:
    using CWnd::CWnd;
    int InsertColumn(int index, const char* text, int width, int format) const;
    int InsertItem(int index, const std::string& text) const;
    bool DeleteItem(int index) const { return Send(LVM_DELETEITEM, index) != 0; }
    int GetItemCount() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }
    int GetSelectedCount() const { return static_cast<int>(Send(LVM_GETSELECTEDCOUNT)); }
    UINT GetItemState(int index, UINT mask) const;
    int GetStringWidth(const char* text) const
    {
        return static_cast<int>(Send(LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
    }
};
