#include "DialogKit.h"

std::string CWnd::GetText() const
{
    if (!m_hWnd)
        return {};
    int length = GetWindowTextLengthA(m_hWnd);
    std::string text(length + 1, '\0');
    length = GetWindowTextA(m_hWnd, text.data(), length + 1);
    text.resize(length > 0 ? length : 0);
    return text;
}

INT_PTR CModalDialog::DoModal(HINSTANCE instance, int resourceId, HWND owner)
{
    // The dialog object itself travels as the creation parameter.
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(resourceId), owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CModalDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CModalDialog* dialog;
    if (message == WM_INITDIALOG)
    {
        dialog = reinterpret_cast<CModalDialog*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        dialog->m_hWnd = window;
    }
    else
    {
        dialog = reinterpret_cast<CModalDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    }
    if (!dialog)
        return FALSE;

    INT_PTR result = TRUE;
    const bool handled = dialog->OnMessage(message, wParam, lParam, result);
    if (message == WM_NCDESTROY)
    {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
    }
    if (!handled)
        return FALSE;
    if (message == WM_NOTIFY)
        SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
    return message == WM_NOTIFY ? TRUE : result;
}

bool CChildWindow::Create(HWND parent, const RECT& rect, const char* title, DWORD style, DWORD exStyle, UINT id)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA existing = {sizeof(existing)};
    if (!GetClassInfoExA(instance, ClassName(), &existing))
    {
        WNDCLASSEXA wc = {sizeof(wc)};
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = ClassName();
        if (!RegisterClassExA(&wc))
            return false;
    }
    HWND window = CreateWindowExA(exStyle, ClassName(), title, style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                  instance, this);
    return window != nullptr;
}

LRESULT CALLBACK CChildWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CChildWindow* self;
    if (message == WM_NCCREATE)
    {
        self = static_cast<CChildWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_hWnd = window;
    }
    else
    {
        self = reinterpret_cast<CChildWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    LRESULT result = 0;
    if (self && self->OnMessage(message, wParam, lParam, result))
        return result;
    if (message == WM_NCDESTROY && self)
    {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int CListView::InsertColumn(int index, const char* text, int width, int format) const
{
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<char*>(text);
    column.iSubItem = 0;
    return static_cast<int>(Send(LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column)));
}

int CListView::InsertItem(int index, const std::string& text) const
{
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<char*>(text.c_str());
    return static_cast<int>(Send(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

UINT CListView::GetItemState(int index, UINT mask) const
{
    LVITEMA item = {};
    item.mask = LVIF_STATE;
    item.iItem = index;
    item.stateMask = mask;
    if (!Send(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return 0;
    return item.state & mask;
}
