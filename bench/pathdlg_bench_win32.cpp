// Measures the folder chooser's user-interface thread while its worker lists big folders: the worst answer time of
// the dialog's window during a listing (median of three runs), the time until the rows are shown and the processor
// time the process used for it, and the time from OK (or Abbrechen) to the end of the dialog while a listing runs.
//
// Usage: pathdlg_bench [FOLDER]
// Makes FOLDER\Big<N> with N subfolders for each size, and FOLDER\Slow, unless they are there (kept for later runs);
// without FOLDER a folder below the temporary folder, removed at the end.
#include "ui/pathdlg.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kSizes[] = {1000, 3000, 10000, 30000};

double Milliseconds(const LARGE_INTEGER &from, const LARGE_INTEGER &to)
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// The processor time of all the process's threads in ms: unlike the clock,
// not stretched when other processes share the machine (Wine counts in 10 ms ticks).
double ProcessorMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    auto ms = [](const FILETIME &t) { return (double)(((ULONGLONG)t.dwHighDateTime << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

// Read-only subfolders may carry icons of their own, so the shell is asked
// about each on disk: a slow listing.
bool MakeBigFolder(const std::string &path, int count, bool readOnly = false)
{
    if (GetFileAttributesA((path + "\\done").c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    CreateDirectoryA(path.c_str(), nullptr);
    char name[32];
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof(name), "\\Ordner %05d", i);
        if (!CreateDirectoryA((path + name).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        if (readOnly)
            SetFileAttributesA((path + name).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    return CreateDirectoryA((path + "\\done").c_str(), nullptr) != FALSE;
}

// The first visible dialog window of the thread (stdcall, so no lambda in the 32-bit build).
BOOL CALLBACK MatchChooser(HWND hWnd, LPARAM param)
{
    char name[16] = "";
    GetClassNameA(hWnd, name, sizeof(name));
    if (strcmp(name, "#32770") != 0 || !IsWindowVisible(hWnd))
        return TRUE;
    *(HWND *)param = hWnd;
    return FALSE;
}

HWND FindChooser(DWORD thread)
{
    HWND found = nullptr;
    EnumThreadWindows(thread, MatchChooser, (LPARAM)&found);
    return found;
}

struct Figures {
    double worstAnswer = 0;  // ms, the dialog's worst answer time while the listing ran and was shown
    double shown = 0;        // ms from the request to all rows in the list
    double shownCpu = 0;     // the process's processor time in ms meanwhile: worker, dialog and probe
    int rows = 0;
};

// Opens the chooser on parent, then lists big by a double-click on its row
// while a probe asks the dialog's window for an answer every 2 ms.
Figures MeasureListing(const std::string &parent, const std::string &big, int expectedRows)
{
    Figures figures;
    CPathDlg dialog;
    dialog.SetPath(parent.c_str());
    DWORD uiThread = GetCurrentThreadId();
    std::thread script([&] {
        HWND hDialog = nullptr;
        while (!(hDialog = FindChooser(uiThread)))
            Sleep(10);
        HWND hList = GetDlgItem(hDialog, IDC_PD_FOLDERS);
        // The parent's listing has ended once its row is selected; before
        // that, its end could select the row again over the one chosen below.
        while (dialog.GetCurrentRow() < 0 || SendMessageA(hList, LB_GETCURSEL, 0, 0) != dialog.GetCurrentRow())
            Sleep(10);
        // The big folder's row, then its double-click as the list sends it.
        int row = dialog.GetCurrentRow() + 1;
        while (dialog.GetRowText(row) != big)
            ++row;
        SendMessageA(hList, LB_SETCURSEL, (WPARAM)row, 0);
        LARGE_INTEGER start = Now();
        const double startCpu = ProcessorMs();
        PostMessageA(hDialog, WM_COMMAND, MAKEWPARAM(IDC_PD_FOLDERS, LBN_DBLCLK), (LPARAM)hList);
        for (;;) {
            LARGE_INTEGER asked = Now();
            DWORD_PTR answer;
            SendMessageTimeoutA(hDialog, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
            double took = Milliseconds(asked, Now());
            figures.worstAnswer = took > figures.worstAnswer ? took : figures.worstAnswer;
            int current = dialog.GetCurrentRow();
            if (current >= 0 && dialog.GetRowText(current) == big &&
                SendMessageA(hList, LB_GETCOUNT, 0, 0) >= expectedRows) {
                figures.shown = Milliseconds(start, Now());
                figures.shownCpu = ProcessorMs() - startCpu;
                figures.rows = (int)SendMessageA(hList, LB_GETCOUNT, 0, 0);
                break;
            }
            Sleep(2);
        }
        PostMessageA(hDialog, WM_COMMAND, IDCANCEL, 0);
    });
    dialog.DoModal();
    script.join();
    return figures;
}

// Opens the chooser on big, whose listing starts at once, and presses the
// button after delay ms: the time until DoModal returns.
double MeasureEnd(const std::string &big, int button, int delay)
{
    CPathDlg dialog;
    dialog.SetPath(big.c_str());
    DWORD uiThread = GetCurrentThreadId();
    LARGE_INTEGER pressed = {};
    std::thread script([&] {
        HWND hDialog = nullptr;
        while (!(hDialog = FindChooser(uiThread)))
            Sleep(1);
        Sleep((DWORD)delay);
        pressed = Now();
        PostMessageA(hDialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(hDialog, button));
    });
    dialog.DoModal();
    LARGE_INTEGER ended = Now();
    script.join();
    return Milliseconds(pressed, ended);
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    std::string root = argc > 1 ? argv[1] : std::string(temp) + "tamberlux-pathdlg-bench";
    CreateDirectoryA(root.c_str(), nullptr);
    printf("%-10s %14s %16s %15s %8s %14s %14s\n", "subfolders", "worst answer", "rows shown after",
           "processor time", "rows", "OK to end", "Cancel to end");
    for (int size : kSizes) {
        std::string name = "Big" + std::to_string(size);
        std::string big = root + "\\" + name;
        if (!MakeBigFolder(big, size)) {
            printf("cannot make %s\n", big.c_str());
            return 1;
        }
        // The median of three runs: the machine's other work shows in single ones.
        Figures runs[3];
        for (Figures &run : runs)
            run = MeasureListing(root, name, size);
        std::sort(runs, runs + 3, [](const Figures &a, const Figures &b) { return a.worstAnswer < b.worstAnswer; });
        double worst = runs[1].worstAnswer;
        std::sort(runs, runs + 3, [](const Figures &a, const Figures &b) { return a.shown < b.shown; });
        printf("%-10d %11.1f ms %13.1f ms %12.0f ms %8d", size, worst, runs[1].shown, runs[1].shownCpu, runs[1].rows);
        // OK and Abbrechen 50 ms into the listing of the folder.
        double ok = MeasureEnd(big, IDOK, 50), cancel = MeasureEnd(big, IDCANCEL, 50);
        printf(" %11.1f ms %11.1f ms\n", ok, cancel);
    }
    // A listing that takes long: OK and Abbrechen half a second into it.
    std::string slow = root + "\\Slow";
    if (!MakeBigFolder(slow, 3000, true)) {
        printf("cannot make %s\n", slow.c_str());
        return 1;
    }
    double ok = MeasureEnd(slow, IDOK, 500), cancel = MeasureEnd(slow, IDCANCEL, 500);
    printf("slow listing (3000 read-only subfolders, whose icons the shell looks up on disk), 500 ms in:\n"
           "  OK to end %.1f ms, Abbrechen to end %.1f ms\n",
           ok, cancel);
    if (argc <= 1) {
        std::string command = "cmd /c rd /s /q \"" + root + "\"";
        system(command.c_str());
    }
    return 0;
}
