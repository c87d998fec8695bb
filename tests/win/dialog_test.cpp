// The framework's dialog base and application object, run modally from in-memory templates.
#include "win/app.h"
#include "win/dialog.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs real modal dialogs without user input. TestTemplate lays out the dialog in memory, and
// ScriptedDialog posts itself a message on initialisation, so that its step runs inside the modal
// loop, acts on the controls and ends the dialog, after which DoModal returns to the test. Steps
// are plain function pointers that cannot capture, so they share data through the dialog passed
// in, through statics or through the running application object. A test has to set step before
// DoModal, and the template must outlive the dialog that points into it.
enum { IDC_TEXT = 10, IDC_CHECK = 11, ID_THROW = 12, ID_THROW_MEMORY = 13, WM_SCRIPT = WM_APP + 1 };

// A dialog template built in memory: an edit, a check box, OK and Cancel.
class TestTemplate {
public:
    TestTemplate()
    {
        // The 4 has to match the number of Item calls below, because Windows reads that many
        // entries from the memory that follows.
        Header(WS_POPUP | WS_CAPTION | WS_SYSMENU, 4, 200, 100, L"Test");
        // 0x0081 is the predefined class atom for edit controls and 0x0080 the one for buttons;
        // the button style makes the difference between check box and push button.
        Item(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, IDC_TEXT, 0x0081, L"", 5, 5, 150, 14);
        Item(WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, IDC_CHECK, 0x0080, L"Check", 5, 25, 100, 10);
        Item(WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, IDOK, 0x0080, L"OK", 5, 80, 50, 14);
        Item(WS_CHILD | WS_VISIBLE, IDCANCEL, 0x0080, L"Cancel", 60, 80, 50, 14);
    }
    // Points into the vector, so it stays valid only as long as this object lives and nothing more
    // is appended.
    const DLGTEMPLATE *Get() const { return (const DLGTEMPLATE *)m_words.data(); }

private:
    // Low word first, the way a DWORD lies in memory: 0x00010002 is stored as 2, then 1.
    void Dword(DWORD value)
    {
        m_words.push_back(LOWORD(value));
        m_words.push_back(HIWORD(value));
    }
    void Text(const wchar_t *text)
    {
        // Tests after storing, so the terminating zero is written as well, and an empty text still
        // takes one word.
        do
            m_words.push_back((WORD)*text);
        while (*text++);
    }
    void Header(DWORD style, WORD items, short cx, short cy, const wchar_t *caption)
    {
        Dword(style);
        Dword(0);
        // After the item count come x, y, width and height; the last two zeros say that there is
        // no menu and that the standard dialog class is used.
        m_words.insert(m_words.end(), {items, 0, 0, (WORD)cx, (WORD)cy, 0, 0});
        Text(caption);
    }
    void Item(DWORD style, WORD id, WORD classAtom, const wchar_t *text, short x, short y, short cx, short cy)
    {
        // Each item has to start on a DWORD boundary. The header with the caption Test takes 16
        // words, so the first item follows directly; that item takes 13 and ends at 29, so one
        // word is added before the second.
        if (m_words.size() % 2)
            m_words.push_back(0);
        Dword(style);
        Dword(0);
        // 0xFFFF announces that the class follows as an atom and not as a name.
        m_words.insert(m_words.end(), {(WORD)x, (WORD)y, (WORD)cx, (WORD)cy, id, 0xFFFF, classAtom});
        Text(text);
        // The size of the creation data, of which there is none.
        m_words.push_back(0);
    }
    std::vector<WORD> m_words;
};

// Runs a script of its own once it is initialised: what the controls showed
// is recorded, then the script's step changes and ends the dialog.
class ScriptedDialog : public CDialog {
public:
    explicit ScriptedDialog(const DLGTEMPLATE *pTemplate) : CDialog(pTemplate) {}

    std::string m_strText;
    int m_nCheck = 0;
    // Filled before the step runs, so it keeps what the dialog displayed at the start even though
    // the step then changes the controls.
    std::string shownText;
    // Starts at -1, which no check state equals, so a script that never ran cannot pass for an
    // unchecked box.
    int shownCheck = -1;
    int thrown = 0;
    bool destroyed = false;
    void (*step)(ScriptedDialog &) = nullptr;

    void DoDataExchange(bool save) override
    {
        ExchangeText(save, IDC_TEXT, m_strText);
        ExchangeCheck(save, IDC_CHECK, m_nCheck);
    }
    bool OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Posted, not sent, so the script runs after initialisation is over and may end the dialog
        // like any later message.
        PostMsg(WM_SCRIPT, 0, 0);
        return true;
    }
    bool OnCommand(int code, int id, HWND hControl) override
    {
        if (id == ID_THROW) {
            // Counted before throwing, which lets the test tell that the handler ran exactly once.
            ++thrown;
            throw std::runtime_error("handler failed");
        }
        if (id == ID_THROW_MEMORY) {
            ++thrown;
            throw std::bad_alloc();
        }
        return CDialog::OnCommand(code, id, hControl);
    }
    void OnDestroy() override { destroyed = true; }
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_SCRIPT)
            return CDialog::OnMessage(message, wParam, lParam);
        shownText = CWindow(GetDlgItem(IDC_TEXT)).GetText();
        shownCheck = (int)IsDlgButtonChecked(m_hWnd, IDC_CHECK);
        step(*this);
        return TRUE;
    }
    // Sent, so the command has been handled completely when Click returns.
    void Click(int id) { SendMsg(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(id)); }
};

TEST(Dialog, OkShowsMembersAndTakesBackWhatWasTyped)
{
    TestTemplate dialogTemplate;
    ScriptedDialog dialog(dialogTemplate.Get());
    // Longer than any fixed buffer a text exchange might use, with bytes of code page 1252.
    dialog.m_strText = "Fehler beim Öffnen von: " + std::string(3000, 'x');
    dialog.m_nCheck = 1;
    // By this time the initial values are recorded. The step replaces both and presses OK, so the
    // members can get the new values only by reading the controls back.
    dialog.step = [](ScriptedDialog &d) {
        CWindow(d.GetDlgItem(IDC_TEXT)).SetText("C:\\Work\\Ä");
        CheckDlgButton(d.m_hWnd, IDC_CHECK, BST_UNCHECKED);
        d.Click(IDOK);
    };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ("Fehler beim Öffnen von: " + std::string(3000, 'x'), dialog.shownText);
    EXPECT_EQ(1, dialog.shownCheck);
    EXPECT_EQ("C:\\Work\\Ä", dialog.m_strText);
    EXPECT_EQ(0, dialog.m_nCheck);
    EXPECT_TRUE(dialog.destroyed);
    // The object outlives its window and must not keep the old handle.
    EXPECT_EQ(nullptr, dialog.m_hWnd);
}

TEST(Dialog, CancelAndEscapeEndWithoutTakingTheControls)
{
    struct {
        const char *label;
        void (*step)(ScriptedDialog &);
    } cases[] = {
        {"Cancel button",
         [](ScriptedDialog &d) {
             CWindow(d.GetDlgItem(IDC_TEXT)).SetText("typed");
             d.Click(IDCANCEL);
         }},
        {"Escape",
         [](ScriptedDialog &d) {
             CWindow(d.GetDlgItem(IDC_TEXT)).SetText("typed");
             // What the dialog manager sends for the Escape key.
             d.SendMsg(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TestTemplate dialogTemplate;
        ScriptedDialog dialog(dialogTemplate.Get());
        dialog.m_strText = "kept";
        dialog.step = c.step;
        EXPECT_EQ(IDCANCEL, dialog.DoModal());
        EXPECT_EQ("kept", dialog.m_strText);
    }
}

// A message box owned by hOwner, answered with OK from another thread: its caption and text.
struct BoxSeen {
    std::string caption, text;
};

// Called for one window after another: TRUE goes on, FALSE ends the search. The tested dialog has
// the class #32770 as well, so the class alone would not do; the owner tells the message box
// apart.
BOOL CALLBACK FindOwnedBox(HWND hWnd, LPARAM param)
{
    auto *search = (std::pair<HWND, HWND> *)param;
    char className[16] = "";
    GetClassNameA(hWnd, className, sizeof className);
    if (strcmp(className, "#32770") != 0 || GetWindow(hWnd, GW_OWNER) != search->first || !IsWindowVisible(hWnd))
        return TRUE;
    search->second = hWnd;
    return FALSE;
}

std::string WindowText(HWND hWnd)
{
    char text[512] = "";
    // For a window of the same process this asks with WM_GETTEXT, so it also works on the text
    // control of a box that another thread is showing. Anything beyond 511 characters is cut off.
    GetWindowTextA(hWnd, text, sizeof text);
    return text;
}

void AnswerOwnedBox(HWND hOwner, DWORD thread, BoxSeen *seen)
{
    std::pair<HWND, HWND> search(hOwner, nullptr);
    // The box does not exist yet when this thread starts, so it looks up to 500 times, 20 ms
    // apart, which is about ten seconds. After that it gives up and leaves seen empty.
    for (int i = 0; i < 500 && !search.second; ++i) {
        EnumThreadWindows(thread, FindOwnedBox, (LPARAM)&search);
        Sleep(20);
    }
    if (!search.second)
        return;
    seen->caption = WindowText(search.second);
    // 0xFFFF is the message box's text control.
    seen->text = WindowText(GetDlgItem(search.second, 0xFFFF));
    // Both texts have been read by now, as the box disappears once it gets the answer.
    PostMessageA(search.second, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST(Dialog, AnExceptionInAHandlerIsReportedAndStaysInsideTheDialogProcedure)
{
    struct Case {
        int command;
        const char *text;
    } cases[] = {
        {ID_THROW, "Unerwarteter Fehler: handler failed\nDie Aktion wurde abgebrochen."},
        {ID_THROW_MEMORY, "Nicht genug Speicher. Die Aktion wurde abgebrochen."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TestTemplate dialogTemplate;
        ScriptedDialog dialog(dialogTemplate.Get());
        // Static so that the step, which captures nothing, can reach them.
        static BoxSeen seen;
        static int command;
        // Reset for each case, or the second could pass on the caption left by the first.
        seen = BoxSeen();
        command = c.command;
        dialog.step = [](ScriptedDialog &d) {
            // Has to start before the command is sent: SendMsg does not return until the box is
            // closed, and this thread is blocked inside it until then.
            std::thread answer(AnswerOwnedBox, d.m_hWnd, GetCurrentThreadId(), &seen);
            EXPECT_EQ(FALSE, d.SendMsg(WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0));
            // Makes sure that seen is completely written before the test compares it.
            answer.join();
            // Differs from both IDOK and IDCANCEL, so getting 77 back shows that the dialog
            // outlived the exception and was ended by the script.
            d.EndDialog(77);
        };
        EXPECT_EQ(77, dialog.DoModal());
        EXPECT_EQ(1, dialog.thrown);
        EXPECT_EQ("Fehler", seen.caption);
        EXPECT_EQ(c.text, seen.text);
    }
}

// Notification codes of a control of the test's own; the edit's real ones stay out of the record.
enum { CODE_HANDLED = 0x7001, CODE_PASSED = 0x7002 };

// Answers the reflected CODE_HANDLED of the edit it hooks and lets every other code through.
LRESULT CALLBACK ReflectingEdit(HWND hEdit, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The replaced procedure is kept as a property of the window itself, so the hook needs no
    // global state.
    auto previous = (WNDPROC)GetPropA(hEdit, "previous");
    if (message == WM_REFLECT_COMMAND) {
        // A missing property reads as null, so the count starts at 0 and each reflected command
        // adds one.
        SetPropA(hEdit, "reflected", (HANDLE)(INT_PTR)((INT_PTR)GetPropA(hEdit, "reflected") + 1));
        // Nonzero means handled, and the dialog's OnCommand is then not called; zero lets the
        // command go on to it.
        return HIWORD(wParam) == CODE_HANDLED;
    }
    return CallWindowProcA(previous, hEdit, message, wParam, lParam);
}

class CommandRecorder : public ScriptedDialog {
public:
    using ScriptedDialog::ScriptedDialog;
    std::vector<int> codes;
    bool OnCommand(int code, int id, HWND hControl) override
    {
        if (id == IDC_TEXT && code >= CODE_HANDLED)
            codes.push_back(code);
        return ScriptedDialog::OnCommand(code, id, hControl);
    }
};

TEST(Dialog, ControlNotificationsGoToTheControlFirst)
{
    TestTemplate dialogTemplate;
    CommandRecorder dialog(dialogTemplate.Get());
    dialog.step = [](ScriptedDialog &d) {
        HWND hEdit = d.GetDlgItem(IDC_TEXT);
        // The hook is in place before the property is stored, but both happen on the edit's own
        // thread with no message handled in between.
        SetPropA(hEdit, "previous", (HANDLE)SetWindowLongPtrA(hEdit, GWLP_WNDPROC, (LONG_PTR)ReflectingEdit));
        d.SendMsg(WM_COMMAND, MAKEWPARAM(IDC_TEXT, CODE_HANDLED), (LPARAM)hEdit);
        d.SendMsg(WM_COMMAND, MAKEWPARAM(IDC_TEXT, CODE_PASSED), (LPARAM)hEdit);
        // Both commands reached the edit, including the one it passed on.
        EXPECT_EQ((HANDLE)2, GetPropA(hEdit, "reflected"));
        // Taking the property away yields the old procedure, which is put back at once, so the
        // edit is destroyed with its own procedure and no longer needs the property.
        SetWindowLongPtrA(hEdit, GWLP_WNDPROC, (LONG_PTR)RemovePropA(hEdit, "previous"));
        RemovePropA(hEdit, "reflected");
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(std::vector<int>{CODE_PASSED}, dialog.codes) << "the handled one stops at the control";
}

TEST(Dialog, MissingResourceTemplateFails)
{
    // This test program has no dialog resources.
    CDialog dialog(4711u);
    EXPECT_EQ(-1, dialog.DoModal());
}

class RecordingApp : public CWinApp {
public:
    bool InitInstance() override
    {
        ++calls;
        // Copied into strings, which the test can still compare after Run has returned.
        for (int i = 0; i < m_argc; ++i)
            args.push_back(m_argv[i]);
        return false;
    }
    int calls = 0;
    std::vector<std::string> args;
};

TEST(WinApp, RunHandsTheCommandLineToInitInstanceOnce)
{
    char program[] = "tamberlux.exe", path[] = "C:\\Work\\NewDemo", option[] = "-p:Demo";
    char *argv[] = {program, path, option, nullptr};
    RecordingApp app;
    EXPECT_EQ(0, app.Run(3, argv));
    EXPECT_EQ(1, app.calls);
    EXPECT_EQ((std::vector<std::string>{"tamberlux.exe", "C:\\Work\\NewDemo", "-p:Demo"}), app.args);
}

// Runs a main dialog whose script opens a second dialog without a parent;
// that one presses F1 and reports its owner.
class MainWindowApp : public CWinApp {
public:
    bool InitInstance() override
    {
        TestTemplate dialogTemplate;
        ScriptedDialog main(dialogTemplate.Get());
        // Set before DoModal, so that the second dialog, opened while this one runs, finds its
        // owner here.
        m_pMainWnd = &main;
        main.step = [](ScriptedDialog &d) {
            auto *app = (MainWindowApp *)GetRunningApp();
            TestTemplate innerTemplate;
            ScriptedDialog inner(innerTemplate.Get());
            inner.step = [](ScriptedDialog &i) {
                auto *app = (MainWindowApp *)GetRunningApp();
                app->innerOwner = GetWindow(i.m_hWnd, GW_OWNER);
                // Names the edit of the inner dialog as the place where help was asked for, as
                // Windows does when F1 is pressed there.
                HELPINFO help = {sizeof(help), HELPINFO_WINDOW, 0, i.GetDlgItem(IDC_TEXT), 0, {0, 0}};
                i.SendMsg(WM_HELP, 0, (LPARAM)&help);
                // No dialog class here handles this number, so it shows that a command left over
                // travels on to the application.
                i.SendMsg(WM_COMMAND, MAKEWPARAM(4711, 0), 0);
                i.EndDialog(IDCANCEL);
            };
            app->mainWindow = d.m_hWnd;
            inner.DoModal();
            d.EndDialog(IDOK);
        };
        main.DoModal();
        // The dialog is a local object, so the pointer must not remain once this method returns.
        m_pMainWnd = nullptr;
        return false;
    }
    bool OnCommand(int id) override
    {
        // Recorded before the decision, so commands that end up unhandled appear in the list too.
        commands.push_back(id);
        if (id != ID_HELP)
            return false;
        OnHelp();
        return true;
    }
    void OnHelp() override { ++helpCalls; }

    HWND mainWindow = nullptr, innerOwner = nullptr;
    int helpCalls = 0;
    std::vector<int> commands;
};

TEST(WinApp, MainWindowOwnsParentlessDialogsAndF1ReachesTheHelpHandler)
{
    MainWindowApp app;
    // Creating the object is not enough to make it the running application.
    EXPECT_EQ(nullptr, GetRunningApp());
    app.Run(0, nullptr);
    EXPECT_EQ(nullptr, GetRunningApp()) << "only while Run runs";
    EXPECT_NE(nullptr, app.mainWindow);
    EXPECT_EQ(app.mainWindow, app.innerOwner);
    EXPECT_EQ(1, app.helpCalls);
    // The help command, then the unknown command 4711 that nothing handles.
    EXPECT_EQ((std::vector<int>{ID_HELP, 4711}), app.commands);
    EXPECT_EQ(nullptr, GetMainWindow());
}

}  // namespace
