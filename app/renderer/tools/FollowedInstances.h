#pragma once
// The instances of a program that the stand-in shell stays for: the process
// it started, and every process of the same program file that a followed
// instance starts (the wallpaper's "Restart" starts the next instance as its
// own child just before it ends). Other processes of that file, such as a
// screensaver started beside the wallpaper, are not followed.

#include <windows.h>

#include <map>
#include <set>
#include <string>

class FollowedInstances
{
public:
    // Follows the process given, whose handle it takes over; the file name
    // (without its folder) is the program's.
    FollowedInstances(HANDLE process, DWORD processId, const std::wstring& fileName);
    ~FollowedInstances();
    FollowedInstances(const FollowedInstances&) = delete;
    FollowedInstances& operator=(const FollowedInstances&) = delete;

    // Waits up to the time given for an instance to end, then takes in the
    // instances the followed ones have started meanwhile; false once none
    // is left running.
    bool Wait(DWORD milliseconds);
    bool IsFollowing(DWORD processId) const { return m_Running.count(processId) != 0; }
    const std::set<DWORD>& Running() const { return m_Running; }
    // The exit code of the instance that ended last.
    DWORD ExitCode() const { return m_dwExitCode; }

private:
    void AddStartedInstances();

    std::wstring m_strFileName;
    // Every instance followed, running or ended, with its handle: an ended
    // one keeps its handle until the end, so that its process id is not
    // given to another process, whose children would pass for its own.
    std::map<DWORD, HANDLE> m_Instances;
    std::set<DWORD> m_Running;
    DWORD m_dwExitCode = 0;
};
