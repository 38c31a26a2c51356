// F1: the key list as fading on-screen messages.
#include "LoadingScreen.h"

#include "Engine/MessageList.h"
#include "Engine/ScreensaverApp.h"

void CScreensaverApp::DrawHelp()
{
    // One help per process, created with its clock at the first press.
    static CHelpOverlay* help = new CHelpOverlay(GetGlobalTimer());

    HelpLayout layout;
    layout.layout.fScaleX = m_fScaleX;
    layout.layout.fScaleY = m_fScaleY;
    layout.layout.fTextScaleFactor = GetTextScale();
    layout.layout.fTextScale = m_fTextScale;
    layout.iHelpOffset = m_iHelpOffset;
    layout.colour = D3DXVECTOR4(TuningColorByte(*m_Tuning.GetValueAddress("LogoColorR")) / 255.0f,
                                TuningColorByte(*m_Tuning.GetValueAddress("LogoColorG")) / 255.0f,
                                TuningColorByte(*m_Tuning.GetValueAddress("LogoColorB")) / 255.0f, 1.0f);
    help->Press(*CMessageList::Instance(), m_KeyBindings, layout);
}
