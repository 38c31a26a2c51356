// The crash report dialog, built as an in-memory template (a static library
// cannot bring a dialog resource into the program).
#include "Engine/CrashReport.h"

#include "Engine/Localization.h"

#include <cstring>
#include <vector>

namespace
{
// Builds a dialog template in a growing byte buffer, each call appending at the end, so the order
// of calls is the layout that Windows reads. The dialog's header comes first, then one Item for
// each control, and Get last. ShowCrashDialog fills it and CrashDialogProc answers the finished
// dialog.
class CTemplateWriter
{
public:
    void Word(WORD value) { Append(&value, sizeof(value)); }
    void Dword(DWORD value) { Append(&value, sizeof(value)); }
    void Short(short value) { Append(&value, sizeof(value)); }
    // A UTF-8 text as the template's UTF-16.
    void Text(const char* text)
    {
        for (wchar_t c : Utf8ToWide(text))
            Word(static_cast<WORD>(c));
        // The zero ends the string; without it the fields that follow would be read as text.
        Word(0);
    }
    // Pads with zeros to a multiple of 4 counted from the start of the buffer: 30 bytes become 32.
    void AlignDword()
    {
        while (m_Bytes.size() % 4)
            m_Bytes.push_back(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const char* text)
    {
        // Windows expects each control's entry on a 4-byte boundary, and the texts before it can
        // end anywhere.
        AlignDword();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Short(x);
        Short(y);
        Short(cx);
        Short(cy);
        Word(id);
        // 0xFFFF announces that a predefined class number follows in place of a class name.
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0);  // no creation data
    }
    // The pointer leads into the buffer: it ends with the writer, and a further append may move
    // the bytes.
    const DLGTEMPLATE* Get()
    {
        AlignDword();
        return reinterpret_cast<const DLGTEMPLATE*>(m_Bytes.data());
    }

private:
    void Append(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
    }
    std::vector<unsigned char> m_Bytes;
};

const WORD kButton = 0x0080;
const WORD kStatic = 0x0082;
}

// Ends with one of two results: 202 to send the report, 200 not to. Escape arrives as IDCANCEL and
// counts as 200, like closing the window.
INT_PTR CALLBACK CrashDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_INITDIALOG:
    {
        RECT rect = {};
        GetWindowRect(dialog, &rect);
        // Half the screen less half the dialog: 1920 and 400 give 960 - 200 = 760.
        const int x = static_cast<int>(GetSystemMetrics(SM_CXSCREEN) * 0.5 - (rect.right - rect.left) / 2);
        const int y = static_cast<int>(GetSystemMetrics(SM_CYSCREEN) * 0.5 - (rect.bottom - rect.top) / 2);
        SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == 202)
            EndDialog(dialog, 202);
        else if (LOWORD(wParam) == 200 || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, 200);
        else
            return FALSE;
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, 200);
        return TRUE;
    default:
        return FALSE;
    }
}

// Returns the number given to EndDialog, or -1 when the dialog cannot be created.
INT_PTR ShowCrashDialog()
{
    CTemplateWriter writer;
    writer.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    writer.Dword(0);
    // Must equal the number of Item calls below, since Windows reads just so many entries.
    writer.Word(4);  // items
    writer.Short(0);
    writer.Short(0);
    // Positions and sizes are dialog units, which scale with the font, not pixels.
    writer.Short(211);
    writer.Short(86);
    writer.Word(0);  // no menu
    writer.Word(0);  // the standard dialog class
    writer.Text("Error");
    // DS_SETFONT requires the point size and the face name right after the title; style and fields
    // must be changed together.
    writer.Word(8);
    writer.Text("MS Shell Dlg");
    writer.Item(SS_LEFT, 7, 7, 197, 24, 201, kStatic,
                "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the "
                "inconvenience.");
    writer.Item(SS_LEFT, 7, 30, 197, 27, 203, kStatic,
                "We have created an error report that you can send to us.\nWe will treat this report as "
                "confidencial and anonymous.\nPlease tell Quorvane about this problem.");
    writer.Item(BS_PUSHBUTTON | WS_TABSTOP, 89, 65, 43, 14, 200, kButton, "Don't send");
    writer.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 137, 65, 67, 14, 202, kButton, "Send Error Report");
    // A wide dialog keeps the template's UTF-16 texts as they are.
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), writer.Get(), nullptr, CrashDialogProc, 0);
}
