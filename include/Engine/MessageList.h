#pragma once
// Short-lived screen texts: each message fades in, stays, fades out and is
// removed by itself, drawn with a dark shadow. The list runs on its own
// clock (a child of the global timer, so it stands still while the frame
// clock is paused), which lets a message start after a delay.
// Main thread only.

#include "Engine/Timer.h"

#include <d3dx9math.h>

#include <string>
#include <vector>

class CachedText;

// What a caller hands to CMessageList::Add.
struct CMessage
{
    std::string m_strText;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    D3DXVECTOR4 m_vColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_fScale = 1.0f;
    float m_fDelay = 0.0f;     // seconds until the start
    float m_fDuration = 0.0f;  // seconds from the start
};

struct CMessageEntry
{
    std::string m_strText;
    float m_fStartTime = 0.0f;  // on the list's clock
    float m_fDuration = 0.0f;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    D3DXVECTOR4 m_vColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_fScale = 1.0f;
    int m_iAlpha = 0;  // last computed opacity 0-255
};

class CMessageList
{
public:
    // The process-wide list, made on first call; lives until the process ends.
    static CMessageList* Instance();

    // A list on its own clock, a child of the given timer (tests drive it
    // with a clock of their own).
    explicit CMessageList(CTimer* parentTimer);
    CMessageList(const CMessageList&) = delete;
    CMessageList& operator=(const CMessageList&) = delete;

    // Starts at clock time + delay, alpha 0.
    void Add(CMessage message);
    // Removes expired entries and adds each visible one to the batch twice:
    // the shadow in black at (x, y), the text at (x - shadow x, y - shadow y).
    void Draw(CachedText* batch);
    // The first entry's alpha as last computed by Draw; 0 when empty.
    int GetFirstAlpha() const { return m_Entries.empty() ? 0 : m_Entries.front().m_iAlpha; }

    void SetShadowOffset(float x, float y)
    {
        m_fShadowX = x;
        m_fShadowY = y;
    }
    float GetShadowOffsetX() const { return m_fShadowX; }
    float GetShadowOffsetY() const { return m_fShadowY; }
    float GetFadeInTime() const { return m_fFadeIn; }
    float GetFadeOutTime() const { return m_fFadeOut; }
    CLocalTimer& GetClock() { return m_Clock; }
    // The help moves start times; everything else only reads.
    std::vector<CMessageEntry>& GetEntries() { return m_Entries; }

private:
    float m_fFadeIn = 0.25f;
    float m_fFadeOut = 0.25f;
    float m_fShadowX = 0.8f;
    float m_fShadowY = 0.9f;
    CLocalTimer m_Clock;
    std::vector<CMessageEntry> m_Entries;
};
