// What the process holds, for tests that make and destroy things many times and look for what stays behind.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace testing_support {

struct ProcessCounts {
    int threads = 0;
    int windows = 0;  // of the calling thread, children included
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

// Cheap enough to be asked again and again while waiting for a thread to end.
inline int CountThreads()
{
    int threads = 0;
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof(thread);
    for (BOOL more = Thread32First(hSnapshot, &thread); more; more = Thread32Next(hSnapshot, &thread))
        threads += thread.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(hSnapshot);
    return threads;
}

// Workers told to stop end on their own a little later, later still on a busy
// machine. Waits, answering the calling thread's messages, until the number of
// threads has held for a second (ten seconds at most), so that counts taken
// next hold no thread on its way out.
inline void WaitForSteadyThreads()
{
    const DWORD start = GetTickCount();
    DWORD steadySince = start;
    for (int threads = CountThreads(); GetTickCount() - steadySince < 1000 && GetTickCount() - start < 10000;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        const int now = CountThreads();
        if (now != threads) {
            threads = now;
            steadySince = GetTickCount();
        }
    }
}

inline ProcessCounts CountProcess()
{
    ProcessCounts counts;
    counts.threads = CountThreads();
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

// Checks that what the process held before a run of many cycles is what it
// holds after them: no thread or window more or less, no handle, GDI or USER
// object more (slack: how many of those the system's own work may keep for a
// while; with none, not one less either). Workers end on their own a little
// after their owners, later on a busy machine: the counts are taken again,
// with the calling thread's messages answered, until they hold or half a
// minute has passed. Prints both counts after the figures of the run.
inline void ExpectNothingLeftBehind(const ProcessCounts &before, const char *figures, int slack = 0)
{
    auto settled = [&](const ProcessCounts &now) {
        return now.threads == before.threads && now.handles <= before.handles + slack &&
               (slack > 0 || now.handles == before.handles);
    };
    ProcessCounts after;
    for (const DWORD start = GetTickCount();;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        const bool late = GetTickCount() - start > 30000;
        if (CountThreads() == before.threads || late) {
            after = CountProcess();
            if (settled(after) || late)
                break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    printf("[ figures  ] %s; threads %d -> %d, windows %d -> %d, handles %d -> %d, GDI %lu -> %lu, USER %lu -> %lu\n",
           figures, before.threads, after.threads, before.windows, after.windows, before.handles, after.handles,
           before.gdi, after.gdi, before.user, after.user);
    EXPECT_EQ(before.threads, after.threads);
    EXPECT_EQ(before.windows, after.windows);
    if (slack == 0) {
        EXPECT_EQ(before.handles, after.handles);
        EXPECT_EQ(before.gdi, after.gdi);
        EXPECT_EQ(before.user, after.user);
    } else {
        EXPECT_LE(after.handles, before.handles + slack);
        EXPECT_LE(after.gdi, before.gdi + slack);
        EXPECT_LE(after.user, before.user + slack);
    }
}

}  // namespace testing_support
