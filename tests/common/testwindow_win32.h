// One visible top-level window for the tests of controls, a message pump that waits for a condition, and a meter of
// how long the window's thread keeps another thread waiting.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

namespace testing_support {

// Handles the parent's WM_NOTIFY while set; the answer goes back to the control.
inline std::function<LRESULT(NMHDR *)> &NotifyHandler()
{
    static std::function<LRESULT(NMHDR *)> handler;
    return handler;
}

inline LRESULT CALLBACK TestParentProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY && NotifyHandler())
        return NotifyHandler()((NMHDR *)lParam);
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// One window serves the whole test program and goes with it. Controls are
// its children.
inline HWND TestParent()
{
    static HWND hParent = [] {
        WNDCLASSA parentClass = {};
        parentClass.lpfnWndProc = TestParentProc;
        parentClass.hInstance = GetModuleHandleA(nullptr);
        parentClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
        parentClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        parentClass.lpszClassName = "TamberluxTestParent";
        RegisterClassA(&parentClass);
        return CreateWindowA("TamberluxTestParent", "Test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 360, 480, nullptr,
                             nullptr, nullptr, nullptr);
    }();
    return hParent;
}

// Dispatches the calling thread's messages until done() holds (true) or the
// time is up (false).
inline bool PumpUntil(const std::function<bool()> &done, DWORD milliseconds = 10000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done())
            return true;
        if (GetTickCount() - start > milliseconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

inline void Pump(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

// Pings a window from a thread of its own and keeps the longest time an
// answer took: how long the window's thread was kept from its messages.
class BlockMeter {
public:
    // Made on the window's thread.
    explicit BlockMeter(HWND hWnd) : m_hWnd(hWnd), m_nStartTime(ProcessorTime()), m_thread([this] { Run(); }) {}
    ~BlockMeter() { Stop(); }
    BlockMeter(const BlockMeter &) = delete;
    BlockMeter &operator=(const BlockMeter &) = delete;

    // The longest answer in milliseconds. Called on the window's thread,
    // which answers the last ping meanwhile.
    double Stop()
    {
        m_bRunning = false;
        PumpUntil([this] { return m_bDone.load(); });
        if (m_thread.joinable()) {
            m_thread.join();
            m_nProcessorTime = ProcessorTime() - m_nStartTime;
        }
        return (double)m_nLongest * 1000.0 / (double)Frequency();
    }
    int Answers() const { return m_nAnswers; }
    // Milliseconds of processor time the window's thread used until Stop:
    // unlike the clock, not stretched when other processes share the machine
    // (counted in the system's ticks, 10 ms under Wine on Linux).
    double ProcessorMs() const { return (double)m_nProcessorTime / 10000.0; }

private:
    static LONGLONG Frequency()
    {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }
    static LONGLONG Now()
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    // In 100 ns units.
    static ULONGLONG ProcessorTime()
    {
        FILETIME created, exited, kernel, user;
        if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
            return 0;
        auto units = [](const FILETIME &t) { return ((ULONGLONG)t.dwHighDateTime << 32) | t.dwLowDateTime; };
        return units(kernel) + units(user);
    }
    void Run()
    {
        while (m_bRunning) {
            const LONGLONG start = Now();
            DWORD_PTR result;
            SendMessageTimeoutA(m_hWnd, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
            const LONGLONG took = Now() - start;
            if (took > m_nLongest)
                m_nLongest = took;
            ++m_nAnswers;
            Sleep(1);
        }
        m_bDone = true;
    }

    HWND m_hWnd;
    ULONGLONG m_nStartTime;
    ULONGLONG m_nProcessorTime = 0;
    std::atomic<bool> m_bRunning{true};
    std::atomic<bool> m_bDone{false};
    std::atomic<LONGLONG> m_nLongest{0};
    std::atomic<int> m_nAnswers{0};
    std::thread m_thread;
};

}  // namespace testing_support
