/*
 * Ties C++ objects to Win32 windows and lays out dialogs whose texts have outgrown their controls.
 * A dialog or child window passes its object as the creation parameter; the static procedure
 * stores that pointer in the window at the first message that carries it, sends later messages to
 * the virtual OnMessage, and drops the pointer when the window is destroyed. The layout code sorts
 * controls by how they can grow, measures their text and moves the controls around them. Texts are
 * converted from UTF-8 at the calls of the wide functions.
 */
#include "DialogKit.h"

#include "Engine/Localization.h"

#include <algorithm>
#include <climits>

int MessageBoxUtf8(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    return MessageBoxW(owner, Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), type);
}

namespace
{
// Decides how a control may grow: Text and CheckBox wrap downwards, PushButton widens, and None is
// left as it is.
enum class TextKind
{
    None,
    Text,
    CheckBox,
    PushButton,
};

TextKind KindOf(HWND control)
{
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (lstrcmpiW(className, L"Static") == 0)
    {
        // The static types are numbers within the mask, not separate bits, and SS_LEFT is 0, so
        // they have to be compared whole.
        const LONG type = style & SS_TYPEMASK;
        return type == SS_LEFT || type == SS_RIGHT || type == SS_CENTER ? TextKind::Text : TextKind::None;
    }
    if (lstrcmpiW(className, L"SysLink") == 0)
        return TextKind::Text;
    if (lstrcmpiW(className, L"Button") == 0)
    {
        // Radio buttons count as check boxes because they too draw a box beside their text. Group
        // boxes and owner-drawn buttons match no case and end as None.
        switch (style & BS_TYPEMASK)
        {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            return TextKind::PushButton;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return TextKind::CheckBox;
        }
    }
    return TextKind::None;
}

// The text as the control shows it: a link's markup is not drawn.
std::wstring ShownText(HWND control)
{
    wchar_t text[1024] = {};
    GetWindowTextW(control, text, 1024);
    std::wstring shown;
    bool inTag = false;
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    const bool link = lstrcmpiW(className, L"SysLink") == 0;
    // Only links lose their tags: "<a>Help</a>" gives "Help", while "a < b" in a static text stays
    // complete.
    for (const wchar_t* p = text; *p; ++p)
    {
        if (link && *p == L'<')
            inTag = true;
        else if (link && *p == L'>')
            inTag = false;
        else if (!inTag)
            shown += *p;
    }
    return shown;
}

// The text's size in the control's font; wrapped at the width when it is
// given, else on one line.
SIZE MeasureText(HWND control, const std::wstring& text, int wrapWidth)
{
    HDC dc = GetDC(control);
    // A fresh device context holds the system font, so the control's own font is selected for
    // measuring and the old one put back before the release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT rect = {0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
    // DT_CALCRECT draws nothing and only resizes the rectangle. With DT_WORDBREAK the given width
    // is kept as the limit and the height grows by lines.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The room a control leaves for its text beside its box or inside its frame.
int TextPadding(TextKind kind)
{
    switch (kind)
    {
    case TextKind::CheckBox:
        return GetSystemMetrics(SM_CXMENUCHECK) + 2 * GetSystemMetrics(SM_CXEDGE) + 2;
    case TextKind::PushButton:
        // With an edge of 2 pixels this is 4 * 2 + 4 = 12 pixels.
        return 4 * GetSystemMetrics(SM_CXEDGE) + 4;
    default:
        return 0;
    }
}

RECT ChildRect(HWND dialog, HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    // The rectangle is passed as its two corner points, from screen to the dialog's client
    // coordinates, which SetWindowPos expects for a child.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void PlaceChild(HWND control, const RECT& rect)
{
    SetWindowPos(control, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsFooterButton(HWND control)
{
    const int id = GetDlgCtrlID(control);
    return id == IDOK || id == IDCANCEL;
}
}

// Works in two passes: first each control is widened or wrapped and pushes down what lies below
// it, then OK and Cancel are moved clear of the result. Rectangles are read afresh each time
// because an earlier control may have moved the later ones. Texts and fonts must be set before the
// call.
void FitTextsToControls(HWND dialog)
{
    RECT margin = {0, 0, 7, 7};
    // The margin is given in dialog units and becomes pixels of this dialog's font.
    MapDialogRect(dialog, &margin);
    RECT client;
    GetClientRect(dialog, &client);
    const int rightEdge = client.right - margin.right;

    for (HWND control = GetTopWindow(dialog); control; control = GetWindow(control, GW_HWNDNEXT))
    {
        const TextKind kind = KindOf(control);
        const std::wstring text = ShownText(control);
        if (kind == TextKind::None || text.empty())
            continue;
        RECT rect = ChildRect(dialog, control);
        const int padding = TextPadding(kind);
        // With the right edge at 300, a control from 200 to 350 counts as 100 wide. The left + 1
        // keeps the width positive for a control that starts beyond the edge.
        const int visibleRight = std::min<int>(rect.right, std::max<int>(rightEdge, rect.left + 1));
        const SIZE line = MeasureText(control, text, 0);
        if (line.cx + padding <= visibleRight - rect.left)
            continue;

        if (kind == TextKind::PushButton)
        {
            // Wider, up to the next control on its row or the margin.
            int limit = rightEdge;
            for (HWND other = GetTopWindow(dialog); other; other = GetWindow(other, GW_HWNDNEXT))
            {
                const RECT o = ChildRect(dialog, other);
                // A neighbour is a control that starts at or right of the button's right side and
                // overlaps it vertically; the nearest one sets the limit, less half a margin as a
                // gap.
                if (other != control && o.left >= rect.right && o.top < rect.bottom && o.bottom > rect.top)
                    limit = std::min<int>(limit, o.left - margin.right / 2);
            }
            rect.right = std::min<int>(limit, rect.left + line.cx + padding);
            PlaceChild(control, rect);
            continue;
        }

        // Wrapped within the visible width; the control grows downwards.
        const int width = visibleRight - rect.left;
        const SIZE wrapped = MeasureText(control, text, width - padding);
        const int oldBottom = rect.bottom;
        // Only the added lines count: one line of 13 pixels wrapped into three gives 39 - 13 = 26,
        // and the controls below move by the same 26.
        const int grow = wrapped.cy - line.cy;
        if (grow <= 0)
            continue;
        // Without this style a button draws its text on one line however tall it is.
        if (kind == TextKind::CheckBox)
            SetWindowLongW(control, GWL_STYLE, GetWindowLongW(control, GWL_STYLE) | BS_MULTILINE);
        rect.right = visibleRight;
        rect.bottom += grow;
        PlaceChild(control, rect);
        for (HWND other = GetTopWindow(dialog); other; other = GetWindow(other, GW_HWNDNEXT))
        {
            RECT o = ChildRect(dialog, other);
            // Compared with the bottom before the growth, so controls beside this one stay and
            // those below move. OK and Cancel wait for the second pass, which moves them together.
            if (other == control || IsFooterButton(other) || o.top < oldBottom)
                continue;
            OffsetRect(&o, 0, grow);
            PlaceChild(other, o);
        }
    }

    // The OK and Cancel buttons stay below everything else.
    int lowest = 0;
    int footerTop = INT_MAX;
    for (HWND control = GetTopWindow(dialog); control; control = GetWindow(control, GW_HWNDNEXT))
    {
        const RECT rect = ChildRect(dialog, control);
        // IsWindowVisible is false for every child while the dialog itself is still hidden, as
        // during WM_INITDIALOG; the style bit then tells which controls will show.
        if (IsFooterButton(control))
            footerTop = std::min<int>(footerTop, rect.top);
        else if (IsWindowVisible(control) || GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE)
            lowest = std::max<int>(lowest, rect.bottom);
    }
    // With the lowest control ending at 210, a margin of 12 and the buttons at 200, the shift is
    // 210 + 6 - 200 = 16. INT_MAX means that there is no such button, and nothing moves.
    const int shift = footerTop == INT_MAX ? 0 : lowest + margin.bottom / 2 - footerTop;
    if (shift <= 0)
        return;
    for (HWND control = GetTopWindow(dialog); control; control = GetWindow(control, GW_HWNDNEXT))
    {
        if (!IsFooterButton(control))
            continue;
        RECT rect = ChildRect(dialog, control);
        OffsetRect(&rect, 0, shift);
        PlaceChild(control, rect);
    }
    RECT window;
    GetWindowRect(dialog, &window);
    // The dialog grows by the same shift, so the space under the buttons is kept.
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + shift,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::SetText(const std::string& text) const
{
    if (m_hWnd)
        SetWindowTextW(m_hWnd, Utf8ToWide(text).c_str());
}

std::string CWnd::GetText() const
{
    if (!m_hWnd)
        return {};
    int length = GetWindowTextLengthW(m_hWnd);
    // One more for the terminator that GetWindowTextW writes. The length asked for first may be
    // larger than what is copied, so the second count sets the final size.
    std::wstring text(length + 1, L'\0');
    length = GetWindowTextW(m_hWnd, text.data(), length + 1);
    text.resize(length > 0 ? length : 0);
    return WideToUtf8(text);
}

int CComboBox::AddString(const std::string& text) const
{
    // Sent directly because Send uses the ANSI call, and because its 0 for a missing window would
    // read as the first index; CB_ERR cannot be mistaken for one.
    return m_hWnd ? static_cast<int>(SendMessageW(m_hWnd, CB_ADDSTRING, 0,
                                                  reinterpret_cast<LPARAM>(Utf8ToWide(text).c_str())))
                  : CB_ERR;
}

INT_PTR CModalDialog::DoModal(HINSTANCE instance, int resourceId, HWND owner)
{
    // The dialog object itself travels as the creation parameter.
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(resourceId), owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CModalDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CModalDialog* dialog;
    if (message == WM_INITDIALOG)
    {
        dialog = reinterpret_cast<CModalDialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->m_hWnd = window;
    }
    else
    {
        // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no pointer yet and
        // take the default handling.
        dialog = reinterpret_cast<CModalDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    if (!dialog)
        return FALSE;

    INT_PTR result = TRUE;
    const bool handled = dialog->OnMessage(message, wParam, lParam, result);
    // Cleared after OnMessage, so the subclass can still use m_hWnd in its last message; the
    // object can then outlive the window without a stale handle.
    if (message == WM_NCDESTROY)
    {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
    }
    if (!handled)
        return FALSE;
    // A dialog procedure's return value only says that a notification was handled; the answer to
    // the control has to go through DWLP_MSGRESULT.
    if (message == WM_NOTIFY)
        SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return message == WM_NOTIFY ? TRUE : result;
}

bool CChildWindow::Create(HWND parent, const RECT& rect, const char* title, DWORD style, DWORD exStyle, UINT id)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA existing = {sizeof(existing)};
    // The class is looked up by name, so a second window of the same class skips the registration.
    if (!GetClassInfoExA(instance, ClassName(), &existing))
    {
        WNDCLASSEXA wc = {sizeof(wc)};
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        // A system colour passes for a brush as its index plus one, since index 0 would otherwise
        // be a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = ClassName();
        if (!RegisterClassExA(&wc))
            return false;
    }
    // WindowProc sets m_hWnd during this call, so OnMessage can already use it for the creation
    // messages.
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
    // A handled message returns here, so the clearing below runs only when OnMessage returns false
    // for WM_NCDESTROY.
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
    // An index without an item makes the message fail and reads as no state set; the mask then
    // drops bits that were not asked for.
    if (!Send(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return 0;
    return item.state & mask;
}
