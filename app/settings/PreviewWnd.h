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

    IPicture* m_pPicture = nullptr;
    OLE_XSIZE_HIMETRIC m_Width = 0;
    OLE_YSIZE_HIMETRIC m_Height = 0;
};

CPreviewWnd& GetPreviewWindow();
