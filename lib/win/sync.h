// Owners of a worker thread and of the objects threads meet on: critical section, semaphore, event.
#pragma once

#include <windows.h>

// Every owner closes or deletes its object in its destructor and cannot be
// copied. A handle that could not be created is null: Wait then fails at once.

// Guards data shared between threads; a comment beside each one says what it guards.
class CCriticalSection {
public:
    CCriticalSection() { InitializeCriticalSection(&m_cs); }
    ~CCriticalSection() { DeleteCriticalSection(&m_cs); }
    CCriticalSection(const CCriticalSection &) = delete;
    CCriticalSection &operator=(const CCriticalSection &) = delete;

    void Enter() { EnterCriticalSection(&m_cs); }
    void Leave() { LeaveCriticalSection(&m_cs); }
    bool TryEnter() { return TryEnterCriticalSection(&m_cs) != FALSE; }

private:
    CRITICAL_SECTION m_cs;
};

// Holds a critical section for the life of a scope; Unlock and Lock let a
// scope step out for a while (and the destructor leaves only when held).
class CLock {
public:
    explicit CLock(CCriticalSection &cs) : m_cs(cs) { m_cs.Enter(); }
    ~CLock()
    {
        if (m_bHeld)
            m_cs.Leave();
    }
    CLock(const CLock &) = delete;
    CLock &operator=(const CLock &) = delete;

    void Unlock()
    {
        m_cs.Leave();
        m_bHeld = false;
    }
    void Lock()
    {
        m_cs.Enter();
        m_bHeld = true;
    }

private:
    CCriticalSection &m_cs;
    bool m_bHeld = true;
};

class CSemaphore {
public:
    CSemaphore(LONG initial, LONG maximum) : m_hSemaphore(CreateSemaphoreA(nullptr, initial, maximum, nullptr)) {}
    ~CSemaphore()
    {
        if (m_hSemaphore)
            CloseHandle(m_hSemaphore);
    }
    CSemaphore(const CSemaphore &) = delete;
    CSemaphore &operator=(const CSemaphore &) = delete;

    /* False when the count would pass the maximum (it is then unchanged) */
    bool Release(LONG count = 1) const { return ReleaseSemaphore(m_hSemaphore, count, nullptr) != FALSE; }
    // True when a count was taken within milliseconds (INFINITE waits for ever).
    bool Wait(DWORD milliseconds = INFINITE) const
    {
        return WaitForSingleObject(m_hSemaphore, milliseconds) == WAIT_OBJECT_0;
    }
    HANDLE m_hSemaphore;
};

class CEvent {
public:
    // manualReset false: a Wait lets one waiter through and resets the event.
    explicit CEvent(bool manualReset = false, bool initiallySet = false)
        : m_hEvent(CreateEventA(nullptr, manualReset, initiallySet, nullptr))
    {
    }
    ~CEvent()
    {
        if (m_hEvent)
            CloseHandle(m_hEvent);
    }
    CEvent(const CEvent &) = delete;
    CEvent &operator=(const CEvent &) = delete;

    bool Set() const { return SetEvent(m_hEvent) != FALSE; }
    bool Reset() const { return ResetEvent(m_hEvent) != FALSE; }
    bool Wait(DWORD milliseconds = INFINITE) const
    {
        return WaitForSingleObject(m_hEvent, milliseconds) == WAIT_OBJECT_0;
    }
    HANDLE m_hEvent;
};

// A worker thread. The owner tells the thread to end by its own means (a quit
// flag and a semaphore, say) and then joins it; the destructor joins as well,
// so that a thread never outlives the object whose data it uses.
class CThread {
public:
    typedef unsigned(__stdcall *Proc)(void *param);

    CThread() = default;
    ~CThread() { Join(); }
    CThread(const CThread &) = delete;
    CThread &operator=(const CThread &) = delete;

    // Starts proc(param) with a priority (THREAD_PRIORITY_...) and a stack of
    // stackSize bytes (0: the program's default). False when a thread is
    // already held or cannot be started.
    bool Start(Proc proc, void *param, int priority = THREAD_PRIORITY_NORMAL, unsigned stackSize = 0);
    // Waits up to milliseconds for the thread to end; true when it has ended
    // (or none was started), and the handle is then closed.
    bool Join(DWORD milliseconds = INFINITE);
    // Lets the thread run on by itself: the handle is closed without waiting.
    // Only for a thread that ends on its own and, once told to stop, touches
    // nothing of its former owner's.
    void Detach();
    bool IsRunning() const;
    DWORD GetId() const { return m_nId; }

private:
    HANDLE m_hThread = nullptr;
    DWORD m_nId = 0;
};
