// Drives the program's dialogs from a second thread of the test process, the way a user would, and takes screenshots.
#pragma once

#include "app/maindlg.h"
#include "app/resource.h"
#include "common/screenshot_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// What a message box showed: caption, text, visible buttons and icon.
struct MessageBoxSeen {
    std::string caption;
    std::string text;
    std::string buttons;  // "OK" or "OK,Cancel"
    std::string icon;     // "error", "info" or "other"
    HWND owner = nullptr;
};

inline bool operator==(const MessageBoxSeen &a, const MessageBoxSeen &b)
{
    return a.caption == b.caption && a.text == b.text && a.buttons == b.buttons && a.icon == b.icon;
}
inline std::ostream &operator<<(std::ostream &out, const MessageBoxSeen &box)
{
    return out << "[" << box.caption << "|" << box.text << "|" << box.buttons << "|" << box.icon << "]";
}

// Whether visual styles are on in this process; asked at run time, so that
// the program can be tested where UxTheme.dll cannot be loaded.
inline bool ThemesActive()
{
    HMODULE hUxTheme = GetModuleHandleA("UxTheme.dll");
    auto isThemeActive = hUxTheme ? (BOOL(WINAPI *)())(void *)GetProcAddress(hUxTheme, "IsThemeActive") : nullptr;
    return isThemeActive && isThemeActive();
}

// The script runs on a thread of its own while the dialog runs modally on the
// calling thread; it finds the dialog's windows among that thread's windows.
class Driver {
public:
    explicit Driver(DWORD uiThread) : m_uiThread(uiThread) {}

    // The first visible dialog-class window of the UI thread with this caption
    // (any caption when null), other than notThis; null after ten seconds.
    HWND WaitForDialog(const char *caption, HWND notThis = nullptr) const
    {
        for (int i = 0; i < 500; ++i) {
            if (HWND hWnd = FindDialog(caption, notThis))
                return hWnd;
            Sleep(20);
        }
        return nullptr;
    }

    // Waits for a message box over main, reads it and answers it with button id.
    MessageBoxSeen AnswerMessageBox(HWND hMain, int button, const char *screenshot = nullptr) const
    {
        MessageBoxSeen seen;
        HWND hBox = WaitForDialog(nullptr, hMain);
        if (!hBox) {
            ADD_FAILURE() << "no message box appeared";
            return seen;
        }
        seen = ReadMessageBox(hBox);
        if (screenshot)
            Screenshot(hBox, screenshot);
        PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(hBox, button));
        WaitUntilGone(hBox);
        return seen;
    }

    static MessageBoxSeen ReadMessageBox(HWND hBox)
    {
        MessageBoxSeen seen;
        seen.caption = Text(hBox);
        // 0xFFFF is the message box's text control.
        seen.text = Text(GetDlgItem(hBox, 0xFFFF));
        for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
            HWND hButton = GetDlgItem(hBox, id);
            if (hButton && IsWindowVisible(hButton))
                seen.buttons += std::string(seen.buttons.empty() ? "" : ",") + (id == IDOK       ? "OK"
                                                                                : id == IDCANCEL ? "Cancel"
                                                                                                 : "other");
        }
        seen.icon = "other";
        HICON hIcon = nullptr;
        EnumChildWindows(hBox, FindIcon, (LPARAM)&hIcon);
        if (hIcon && hIcon == LoadIconA(nullptr, (LPCSTR)IDI_HAND))
            seen.icon = "error";
        else if (hIcon && hIcon == LoadIconA(nullptr, (LPCSTR)IDI_ASTERISK))
            seen.icon = "info";
        seen.owner = GetWindow(hBox, GW_OWNER);
        return seen;
    }

    static void WaitUntilGone(HWND hWnd)
    {
        for (int i = 0; i < 500 && IsWindow(hWnd); ++i)
            Sleep(20);
    }

    // By message, so that it also reads and sets windows of another process.
    static std::string Text(HWND hWnd)
    {
        std::string text((size_t)SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0) + 1, '\0');
        text.resize((size_t)SendMessageA(hWnd, WM_GETTEXT, text.size(), (LPARAM)&text[0]));
        return text;
    }
    static std::string ItemText(HWND hDialog, int id) { return Text(GetDlgItem(hDialog, id)); }
    static void SetItemText(HWND hDialog, int id, const std::string &text)
    {
        SendMessageA(GetDlgItem(hDialog, id), WM_SETTEXT, 0, (LPARAM)text.c_str());
    }
    static void Click(HWND hDialog, int id)
    {
        PostMessageA(hDialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(hDialog, id));
    }

    // Saves what the screen shows of the window as name.bmp in the build's screenshot folder.
    static void Screenshot(HWND hWnd, const char *name) { SaveScreenshot(hWnd, name); }

    // As WaitForDialog, without waiting.
    HWND FindDialog(const char *caption, HWND notThis = nullptr) const
    {
        Search search = {caption, notThis, nullptr};
        EnumThreadWindows(m_uiThread, MatchDialog, (LPARAM)&search);
        return search.found;
    }

private:
    struct Search {
        const char *caption;
        HWND notThis;
        HWND found;
    };
    static BOOL CALLBACK FindIcon(HWND hChild, LPARAM found)
    {
        if ((GetWindowLongA(hChild, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
            return TRUE;
        *(HICON *)found = (HICON)SendMessageA(hChild, STM_GETICON, 0, 0);
        return FALSE;
    }
    static BOOL CALLBACK MatchDialog(HWND hWnd, LPARAM param)
    {
        auto &search = *(Search *)param;
        char className[32] = "";
        GetClassNameA(hWnd, className, sizeof(className));
        if (hWnd == search.notThis || !IsWindowVisible(hWnd) || strcmp(className, "#32770") != 0)
            return TRUE;
        if (search.caption && Text(hWnd) != search.caption)
            return TRUE;
        search.found = hWnd;
        return FALSE;
    }

    DWORD m_uiThread;
};

// Runs modal on this thread while script drives it from another. Whatever the
// script leaves open is cancelled afterwards, so a failing script cannot hang the test.
inline void RunDriven(const std::function<void()> &modal, const std::function<void(Driver &)> &script)
{
    Driver driver(GetCurrentThreadId());
    std::atomic<bool> done{false};
    std::thread thread([&] {
        script(driver);
        while (!done) {
            if (HWND hOpen = driver.FindDialog(nullptr))
                PostMessageA(hOpen, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            Sleep(50);
        }
    });
    modal();
    done = true;
    thread.join();
}

// The main dialog's three fields.
struct Fields {
    std::string path, name, newName;
};
inline bool operator==(const Fields &a, const Fields &b)
{
    return a.path == b.path && a.name == b.name && a.newName == b.newName;
}
inline std::ostream &operator<<(std::ostream &out, const Fields &f)
{
    return out << "{" << f.path << " | " << f.name << " | " << f.newName << "}";
}
inline Fields ReadFields(HWND hDialog)
{
    return {Driver::ItemText(hDialog, IDC_PROJECT_PATH), Driver::ItemText(hDialog, IDC_PROJECT_NAME),
            Driver::ItemText(hDialog, IDC_NEW_PROJECT_NAME)};
}
inline void TypeFields(HWND hDialog, const Fields &fields)
{
    Driver::SetItemText(hDialog, IDC_PROJECT_PATH, fields.path);
    Driver::SetItemText(hDialog, IDC_PROJECT_NAME, fields.name);
    Driver::SetItemText(hDialog, IDC_NEW_PROJECT_NAME, fields.newName);
}

// Runs dialog modally; script gets the dialog's window. Returns DoModal's result.
inline INT_PTR RunDialog(CMainDlg &dialog, const std::function<void(Driver &, HWND)> &script)
{
    INT_PTR result = 0;
    RunDriven([&] { result = dialog.DoModal(); },
              [&](Driver &driver) {
                  HWND hDialog = driver.WaitForDialog("Tamberlux");
                  ASSERT_NE(nullptr, hDialog);
                  script(driver, hDialog);
              });
    return result;
}

}  // namespace testing_support
