// CThread: start through the C run time, priority, join.
#include "win/sync.h"

#include <process.h>

bool CThread::Start(Proc proc, void *param, int priority, unsigned stackSize)
{
    if (m_hThread)
        return false;
    // Started suspended, so the priority is in force before the first instruction;
    // through the run time, so that the thread may use it.
    unsigned id = 0;
    uintptr_t handle = _beginthreadex(nullptr, stackSize, proc, param, CREATE_SUSPENDED, &id);
    if (!handle)
        return false;
    m_hThread = (HANDLE)handle;
    m_nId = id;
    SetThreadPriority(m_hThread, priority);
    ResumeThread(m_hThread);
    return true;
}

bool CThread::Join(DWORD milliseconds)
{
    if (!m_hThread)
        return true;
    if (WaitForSingleObject(m_hThread, milliseconds) != WAIT_OBJECT_0)
        return false;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_nId = 0;
    return true;
}

void CThread::Detach()
{
    if (m_hThread)
        CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_nId = 0;
}

bool CThread::IsRunning() const
{
    return m_hThread && WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
}
