// The F1 help: the key list shown as staggered, fading on-screen messages.
#include "LoadingScreen.h"

#include "Engine/MessageList.h"

// Puts the key list up as pairs of messages, name and description, and on a second press hurries
// them to their fade-out. The clock counts from the moment the list was put up, while m_fStagger
// and m_fLastDuration remember its timing for that second press. The lines themselves live in the
// message list.
CHelpOverlay::CHelpOverlay(CTimer* parentClock) : m_Clock(1.0f, 0.0, parentClock) {}

void CHelpOverlay::Press(CMessageList& messages, const KeyBindingTable& table, const HelpLayout& help)
{
    const float t = static_cast<float>(m_Clock.GetTime());
    const OverlayLayout& layout = help.layout;
    // Each line starts 0.1 s later but lasts 0.25 s less, so the first line ends last, at 7 s.
    // After that a press puts up a new list.
    if (m_bFirstShow || t > 7.0f)
    {
        m_bFirstShow = false;
        const int x0 = static_cast<int>(layout.fScaleX * 37.0f);
        const int x1 = static_cast<int>(layout.fScaleX * 20.0f + static_cast<float>(x0));
        int y = static_cast<int>(static_cast<float>(help.iHelpOffset + 100) * layout.fScaleY);
        const int step = static_cast<int>(layout.fScaleY * 15.0f + 2.0f * layout.fTextScaleFactor);
        float delay = 0.0f;
        float duration = 7.0f;
        for (const CKeyBinding& binding : table)
        {
            // An incomplete binding takes no row and no delay.
            if (binding.m_strName.empty() || binding.m_strDescription.empty())
                continue;
            CMessage message;
            message.m_vColor = help.colour;
            message.m_fScale = layout.fTextScale;
            message.m_fDelay = delay;
            message.m_fDuration = duration;
            message.m_fY = static_cast<float>(y);
            message.m_strText = binding.m_strName;
            message.m_fX = static_cast<float>(x0);
            messages.Add(message);
            message.m_strText = binding.m_strDescription;
            message.m_fX = static_cast<float>(x1);
            messages.Add(message);
            delay += 0.1f;
            y += step;
            duration -= 0.25f;
        }
        // Both values are one step past the last line: ten lines leave 1.0 and 4.5.
        m_fStagger = delay;
        m_fLastDuration = duration;
        m_Clock.SetTime(0.0f);
        return;
    }

    // Pressed again while the list shows: once every line has faded in and
    // none has begun to fade out, every line jumps to its fade-out.
    const float fadeIn = messages.GetFadeInTime();
    const float fadeOut = messages.GetFadeOutTime();
    if (t > fadeIn + m_fStagger && m_fLastDuration + m_fStagger - fadeOut > t)
    {
        // With those values and, say, fades of 0.5 in and 1.0 out, a press at 2.0 s gives 4.5 -
        // 0.5 - 1.0 = 3.0. The test above keeps the shift larger than the fade-in time.
        const float shift = m_fLastDuration - (t - (fadeIn + m_fStagger)) - fadeOut;
        // Moves each entry in the list, including messages that did not come from the help.
        for (CMessageEntry& entry : messages.GetEntries())
            entry.m_fStartTime -= shift;
        // The clock jumps with the messages, here to 5.0, past the 4.5 s limit of the test, so
        // another press does not shift them again.
        m_Clock.SetTime(t + shift);
    }
}
