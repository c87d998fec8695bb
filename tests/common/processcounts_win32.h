// What the process holds, for tests that make and destroy things many times and look for what stays behind.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include "common/testwindow_win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace testing_support {

struct ProcessCounts {
    std::set<DWORD> threads;  // their ids
    int windows = 0;          // of the calling thread, children included
    int handles = 0;
    DWORD gdi = 0;   // 0 where the platform does not count them
    DWORD user = 0;  // likewise
};

inline BOOL CALLBACK CountWindow(HWND, LPARAM counter)
{
    ++*(int *)counter;
    return TRUE;
}

// A window and all its descendants.
inline BOOL CALLBACK CountWindowAndChildren(HWND hWnd, LPARAM counter)
{
    ++*(int *)counter;
    EnumChildWindows(hWnd, CountWindow, counter);
    return TRUE;
}

// The ids of the process's threads; cheap enough to be asked again and again
// while waiting for a thread to end.
inline std::set<DWORD> ThreadIds()
{
    std::set<DWORD> ids;
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof(thread);
    for (BOOL more = Thread32First(hSnapshot, &thread); more; more = Thread32Next(hSnapshot, &thread))
        if (thread.th32OwnerProcessID == GetCurrentProcessId())
            ids.insert(thread.th32ThreadID);
    CloseHandle(hSnapshot);
    return ids;
}

inline int CountThreads()
{
    return (int)ThreadIds().size();
}

inline ProcessCounts CountProcess()
{
    ProcessCounts counts;
    counts.threads = ThreadIds();
    EnumThreadWindows(GetCurrentThreadId(), CountWindowAndChildren, (LPARAM)&counts.windows);
    // Every handle value asked about (slow: some 16,000 calls): Wine's
    // GetProcessHandleCount answers 0.
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags;
        counts.handles += GetHandleInformation((HANDLE)value, &flags) != FALSE;
    }
    counts.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    counts.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    return counts;
}

// Checks that a run of many cycles left nothing behind of what the process
// held before it: no thread that the run started, no window more or less, no
// handle, GDI or USER object more (slack: how many of those the system's own
// work may keep for a while). Threads are told by their ids, so that a worker
// of the warm-up that ends meanwhile is no difference. Workers end on their
// own a little after their owners, later on a busy machine: the counts are
// taken again, with the calling thread's messages answered, until they hold
// or half a minute has passed. Prints both counts after the figures of the run.
inline void ExpectNothingLeftBehind(const ProcessCounts &before, const char *figures, int slack = 0)
{
    auto started = [&](const std::set<DWORD> &now) {
        int count = 0;
        for (DWORD id : now)
            count += before.threads.count(id) == 0;
        return count;
    };
    // The handles are slow to count: only once the threads are back.
    ProcessCounts after;
    const bool settled = PumpUntil(
        [&] {
            if (started(ThreadIds()) != 0)
                return false;
            after = CountProcess();
            return started(after.threads) == 0 && after.handles <= before.handles + slack;
        },
        30000);
    if (!settled)
        after = CountProcess();
    printf("[ figures  ] %s; threads %d -> %d, windows %d -> %d, handles %d -> %d, GDI %lu -> %lu, USER %lu -> %lu\n",
           figures, (int)before.threads.size(), (int)after.threads.size(), before.windows, after.windows,
           before.handles, after.handles, before.gdi, after.gdi, before.user, after.user);
    EXPECT_EQ(0, started(after.threads)) << "threads the run started that are still there";
    EXPECT_EQ(before.windows, after.windows);
    EXPECT_LE(after.handles, before.handles + slack);
    EXPECT_LE(after.gdi, before.gdi + slack);
    EXPECT_LE(after.user, before.user + slack);
}

}  // namespace testing_support
