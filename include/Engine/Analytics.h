#pragma once
// Usage analytics of the renderer: the switch that turns them off, the
// session that start-up opens and the client that the frame loop's
// keep-alive talks to.

#include <windows.h>

#include <string>

class CD3DApplication;

// The analytics client. Its request format and transport are not part of
// the program yet: until they are, a client sends nothing. Nothing makes one
// before StartAnalyticsSession does.
class GoogleAnalytics4
{
public:
    virtual ~GoogleAnalytics4() = default;
    // One event without parameters; "supportSession" is the keep-alive.
    void SendEvent(const std::string& name);
    void SendScreenView(const std::string& screenName);
};

// True when the string value DisableAnalytics can be read under HKLM
// "Software\Quorvane" (64-bit view), whatever it holds.
bool IsAnalyticsDisabled();
// The same test under another key (tests use their own).
bool IsAnalyticsDisabledAt(HKEY root, const std::string& path);

// Opens the run's analytics session for the application: this is where the
// client is made and the start-up events are sent. For now it does nothing.
void StartAnalyticsSession(CD3DApplication* application);
