// Worker threads and what they meet on, and the window's posted commands and timers that workers and controls use.
#include "win/sync.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs real worker threads against the thread, semaphore, event and lock wrappers, then checks
// posted commands and timers in a window's queue. Each worker gets a pointer to a probe on the
// test's stack and reports through its atomics and events. The probe therefore has to outlive the
// thread: it is declared before the CThread, whose destructor joins, and the detached test waits
// for the worker's last write. The semaphore in ThreadProbe parks the worker, so that "still
// running" is a state the tests can rely on.
struct ThreadProbe {
    CSemaphore go{0, 1};
    std::atomic<int> priority{-100};
    std::atomic<bool> ended{false};
};

unsigned __stdcall ProbeProc(void *param)
{
    auto *probe = (ThreadProbe *)param;
    // Stored before the wait, so the test can read it while the thread is parked. The initial -100
    // is outside the range of Windows thread priorities.
    probe->priority = GetThreadPriority(GetCurrentThread());
    probe->go.Wait();
    probe->ended = true;
    return 0;
}

TEST(Thread, RunsAtItsPriorityAndJoinWaitsForTheEnd)
{
    for (int priority : {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL}) {
        SCOPED_TRACE(priority);
        ThreadProbe probe;
        CThread thread;
        ASSERT_TRUE(thread.Start(ProbeProc, &probe, priority, 65280));
        EXPECT_FALSE(thread.Start(ProbeProc, &probe)) << "one thread per owner";
        EXPECT_NE(0u, thread.GetId());
        // A timed-out Join returns false and keeps the thread, so it can be joined again below.
        // The priority is read only after this wait.
        EXPECT_FALSE(thread.Join(50)) << "still waiting on its semaphore";
        EXPECT_TRUE(thread.IsRunning());
        EXPECT_EQ(priority, probe.priority.load());
        probe.go.Release();
        EXPECT_TRUE(thread.Join());
        EXPECT_TRUE(probe.ended);
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_TRUE(thread.Join()) << "nothing left to join";
    }
}

TEST(Thread, DestructorJoinsAThreadStillRunning)
{
    ThreadProbe probe;
    {
        CThread thread;
        ASSERT_TRUE(thread.Start(ProbeProc, &probe));
        // Must come before the scope ends: the destructor waits for the thread, which would
        // otherwise stay parked on the semaphore.
        probe.go.Release();
    }
    EXPECT_TRUE(probe.ended);
}

TEST(Thread, DetachedThreadRunsOnAndEndsByItself)
{
    ThreadProbe probe;
    {
        CThread thread;
        ASSERT_TRUE(thread.Start(ProbeProc, &probe));
        thread.Detach();
        EXPECT_FALSE(thread.IsRunning()) << "the owner holds nothing any more";
        // With no thread held, Join succeeds at once, even with a timeout of 0.
        EXPECT_TRUE(thread.Join(0));
    }
    EXPECT_FALSE(probe.ended) << "the destructor did not wait";
    probe.go.Release();
    // A detached thread cannot be joined, so its flag is polled for up to 500 times 10 ms, about 5
    // seconds.
    for (int i = 0; i < 500 && !probe.ended; ++i)
        Sleep(10);
    EXPECT_TRUE(probe.ended);
}

TEST(Semaphore, CountsUpToItsMaximum)
{
    CSemaphore semaphore(0, 2);
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Release());
    EXPECT_TRUE(semaphore.Release());
    // The count went 0, 1, 2. The third release is refused and leaves it at 2, so exactly two
    // waits succeed below.
    EXPECT_FALSE(semaphore.Release()) << "beyond the maximum";
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(20));
}

TEST(Event, AutoResetLetsOneWaiterThroughManualResetAll)
{
    CEvent automatic;
    EXPECT_FALSE(automatic.Wait(0));
    automatic.Set();
    EXPECT_TRUE(automatic.Wait(0));
    // The successful wait before this one has already reset the event.
    EXPECT_FALSE(automatic.Wait(0));

    // Manual reset and set from the start: waiting does not use it up, only Reset does.
    CEvent manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

// The section is borrowed from the caller. In got, -1 means not tried yet, 0 refused and 1 taken.
struct LockProbe {
    CCriticalSection *cs;
    CEvent tried;
    std::atomic<int> got{-1};
};

unsigned __stdcall TryLockProc(void *param)
{
    auto *probe = (LockProbe *)param;
    probe->got = probe->cs->TryEnter() ? 1 : 0;
    // Only the thread that entered may leave, and without this the section would stay taken after
    // the probe.
    if (probe->got)
        probe->cs->Leave();
    probe->tried.Set();
    return 0;
}

// Whether another thread can take the critical section at this moment.
bool FreeForOthers(CCriticalSection &cs)
{
    LockProbe probe;
    probe.cs = &cs;
    // A separate thread is needed because a critical section lets its own holder enter again, so
    // trying from the calling thread would succeed even while the lock is held.
    CThread thread;
    EXPECT_TRUE(thread.Start(TryLockProc, &probe));
    EXPECT_TRUE(probe.tried.Wait(5000));
    thread.Join();
    return probe.got == 1;
}

TEST(Lock, HoldsTheSectionForItsScopeAndStepsOutOnRequest)
{
    CCriticalSection cs;
    {
        CLock lock(cs);
        EXPECT_FALSE(FreeForOthers(cs));
        lock.Unlock();
        EXPECT_TRUE(FreeForOthers(cs));
        lock.Lock();
        EXPECT_FALSE(FreeForOthers(cs));
    }
    EXPECT_TRUE(FreeForOthers(cs));
    {
        CLock lock(cs);
        // The destructor now has nothing to leave. Leaving a section that is not held can make
        // later threads wait for ever.
        lock.Unlock();
    }
    EXPECT_TRUE(FreeForOthers(cs)) << "a scope that stepped out does not leave twice";
}

TEST(Window, PostedCommandsAndTimersArriveInTheQueue)
{
    CWindow window(CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(window.IsWindow());
    EXPECT_TRUE(window.PostCommand(6483));
    MSG msg;
    // The message is taken from the queue and not dispatched, so the window's own procedure plays
    // no part.
    ASSERT_TRUE(PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(6483, LOWORD(msg.wParam));
    // A zero high word and a zero lParam give the command the form of a menu choice, with no
    // control as sender.
    EXPECT_EQ(0, HIWORD(msg.wParam));
    EXPECT_EQ(0, msg.lParam);

    ASSERT_EQ(6485u, window.SetTimer(6485, 30));
    const DWORD start = GetTickCount();
    bool fired = false;
    // WM_TIMER is produced only when the queue is looked at and nothing more urgent waits, so the
    // loop waits in slices of 100 ms and looks again, giving up after 5 seconds.
    while (!fired && GetTickCount() - start < 5000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_TIMER);
        fired = PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE) && msg.wParam == 6485;
    }
    EXPECT_TRUE(fired);
    EXPECT_TRUE(window.KillTimer(6485));
    EXPECT_FALSE(window.KillTimer(6485)) << "already gone";
    DestroyWindow(window);
    EXPECT_FALSE(window.PostCommand(1)) << "posting to a window that is gone fails";
}

}  // namespace
