// Short-lived screen texts with fades and a shadow.
#include "Engine/MessageList.h"

#include "Engine/CachedText.h"
#include "Engine/StartupOrder.h"

#include <memory>

namespace
{
std::unique_ptr<CMessageList> g_pMessageList TW_STARTUP(STARTUP_MESSAGE_LIST);
}

// Created on the first call, with a clock that has the global timer as its parent.
CMessageList* CMessageList::Instance()
{
    if (!g_pMessageList)
        g_pMessageList = std::make_unique<CMessageList>(GetGlobalTimer());
    return g_pMessageList.get();
}

CMessageList::CMessageList(CTimer* parentTimer) : m_Clock(1.0f, 0.0, parentTimer)
{
}

void CMessageList::Add(CMessage message)
{
    CMessageEntry entry;
    entry.m_strText = std::move(message.m_strText);
    // Times are on the list's own clock: a message added at 10 with delay 2 and duration 3 shows
    // from 12 to 15.
    entry.m_fStartTime = float(m_Clock.GetTime()) + message.m_fDelay;
    entry.m_fDuration = message.m_fDuration;
    entry.m_fX = message.m_fX;
    entry.m_fY = message.m_fY;
    entry.m_vColor = message.m_vColor;
    entry.m_fScale = message.m_fScale;
    entry.m_iAlpha = 0;
    m_Entries.push_back(std::move(entry));
}

void CMessageList::Draw(CachedText* batch)
{
    // Finished entries are removed before drawing. A delayed message has a negative elapsed time
    // here, so it is kept.
    for (auto it = m_Entries.begin(); it != m_Entries.end();)
    {
        float now = float(m_Clock.GetTime());
        if (now - it->m_fStartTime > it->m_fDuration)
            it = m_Entries.erase(it);
        else
            ++it;
    }

    for (CMessageEntry& entry : m_Entries)
    {
        float elapsed = float(m_Clock.GetTime()) - entry.m_fStartTime;
        if (!(elapsed > 0.0f && elapsed < entry.m_fDuration))
            continue;
        float a = entry.m_vColor.w;
        // With alpha 0.8 and a fade-in of 0.5, an elapsed time of 0.25 gives 0.4, stored as 102.
        // In a message too short for both fades, the two factors multiply.
        if (elapsed < m_fFadeIn)
            a = elapsed / m_fFadeIn * a;
        if (elapsed > entry.m_fDuration - m_fFadeOut)
            a = a * (entry.m_fDuration - elapsed) / m_fFadeOut;
        entry.m_iAlpha = int(a * 255.0f);
        // Without a batch, entries still expire and their alpha is still updated.
        if (!batch)
            continue;
        // The shadow takes the message position and is added before the text, which is shifted
        // from it by the shadow offset. Both share the faded alpha, so they vanish together.
        const D3DXVECTOR2 shadowPos(entry.m_fX, entry.m_fY);
        const D3DXVECTOR4 shadowColour(0.0f, 0.0f, 0.0f, a);
        batch->AddText(entry.m_strText, &shadowPos, &shadowColour, entry.m_fScale);
        const D3DXVECTOR2 textPos(entry.m_fX - m_fShadowX, entry.m_fY - m_fShadowY);
        const D3DXVECTOR4 textColour(entry.m_vColor.x, entry.m_vColor.y, entry.m_vColor.z, a);
        batch->AddText(entry.m_strText, &textPos, &textColour, entry.m_fScale);
    }
}
