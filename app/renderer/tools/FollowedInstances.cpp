#include "FollowedInstances.h"

#include <tlhelp32.h>

#include <vector>

namespace
{
ULONGLONG CreationTime(HANDLE process)
{
    FILETIME created = {}, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}
}  // namespace

FollowedInstances::FollowedInstances(HANDLE process, DWORD processId, const std::wstring& fileName)
    : m_strFileName(fileName)
{
    m_Instances[processId] = process;
    m_Running.insert(processId);
}

FollowedInstances::~FollowedInstances()
{
    for (const auto& instance : m_Instances)
        CloseHandle(instance.second);
}

bool FollowedInstances::Wait(DWORD milliseconds)
{
    std::vector<HANDLE> running;
    for (DWORD id : m_Running)
        running.push_back(m_Instances[id]);
    if (!running.empty())
        WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, milliseconds);
    for (auto it = m_Running.begin(); it != m_Running.end();)
    {
        HANDLE process = m_Instances[*it];
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0)
        {
            ++it;
            continue;
        }
        GetExitCodeProcess(process, &m_dwExitCode);
        it = m_Running.erase(it);
    }
    // An instance that ended after starting the next one leaves that one
    // running: it is found here before the shell could end.
    AddStartedInstances();
    return !m_Running.empty();
}

void FollowedInstances::AddStartedInstances()
{
    struct Process
    {
        DWORD id, parent;
    };
    std::vector<Process> candidates;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, m_strFileName.c_str()) == 0 && !m_Instances.count(entry.th32ProcessID))
            candidates.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
    CloseHandle(snapshot);
    // Until none is added: an instance found here may have started another
    // that the list names before it.
    for (bool added = true; added;)
    {
        added = false;
        for (const Process& candidate : candidates)
        {
            if (m_Instances.count(candidate.id) || !m_Instances.count(candidate.parent))
                continue;
            HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, candidate.id);
            if (!process)
                continue;
            // A process keeps the id of a parent that has ended, and the id
            // may have gone to a followed instance since: a child started
            // before its parent is not that parent's.
            if (CreationTime(process) < CreationTime(m_Instances[candidate.parent]))
            {
                CloseHandle(process);
                continue;
            }
            m_Instances[candidate.id] = process;
            m_Running.insert(candidate.id);
            added = true;
        }
    }
}
