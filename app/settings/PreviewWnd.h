#pragma once
// The preview window: a child of the small monitor in Windows' screensaver
// dialog that shows the built-in still picture of the scene, stretched over
// the whole area, until Windows destroys the area.

#include "DialogKit.h"

#include <ocidl.h>
#include <olectl.h>

class CPreviewWnd : public CChildWindow
{
public:
    ~CPreviewWnd() override;

    // Loads resource 150 of type "JPEGFILE"; false (and no picture) when it
    // is missing or cannot be decoded.
    bool LoadPicture();
    bool HasPicture() const { return m_pPicture != nullptr; }

protected:
    const char* ClassName() const override { return "TickwellPreviewWindow"; }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnPaint();
    // The picture stretched to width x height into m_hFrame; false when it
    // could not be made.
    bool MakeFrame(HDC dc, int width, int height);

    IPicture* m_pPicture = nullptr;
    // The picture as the window shows it, made once per window size: every
    // paint copies from it, so a repaint of part of the window gives the
    // same pixels as a repaint of the whole.
    HBITMAP m_hFrame = nullptr;
    int m_iFrameWidth = 0;
    int m_iFrameHeight = 0;
    OLE_XSIZE_HIMETRIC m_Width = 0;
    OLE_YSIZE_HIMETRIC m_Height = 0;
};

CPreviewWnd& GetPreviewWindow();
