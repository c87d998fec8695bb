// The rename job started from the main dialog: its messages as the user sees them, and a whole rename by the program
// itself.
#include "app/mainapp.h"
#include "app/maindlg.h"
#include "common/pchsample.h"
#include "common/tempfolder.h"
#include "driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::CommonPchTree;
using testing_support::Driver;
using testing_support::Fields;
using testing_support::kUnfollowed;
using testing_support::kUnfollowedAfter;
using testing_support::MessageBoxSeen;
using testing_support::ReadFields;
using testing_support::RunDialog;
using testing_support::TempFolder;
using testing_support::TypeFields;
using testing_support::WritePchSample;

// Expected box for an error that leaves no choice. The values stand in the order caption, text,
// buttons, icon.
MessageBoxSeen Error(const std::string &text)
{
    return {"Fehler", text, "OK", "error"};
}
// Expected box for an error after which the user decides: OK goes on with the job, Cancel ends it.
MessageBoxSeen ErrorGoOn(const std::string &text)
{
    return {"Fehler", text, "OK,Cancel", "error"};
}
const MessageBoxSeen kDone = {"Info", "Das Projekt wurde umbennand.", "OK", "info"};

// A small VC++ project named Demo in folder root.
void WriteProject(const TempFolder &temp, const std::string &root = "NewDemo")
{
    // The ClCompile entry is the fourth line of this text, which the held-file test relies on when
    // it expects "Zeile 4". Inserting a line above it changes that message.
    temp.Write(root + "/Demo.vcxproj", "<Project>\r\n"
                                       "  <ProjectGuid>{8C3A12F0-1B2C-4D5E-8F90-A1B2C3D4E5F6}</ProjectGuid>\r\n"
                                       "  <RootNamespace>Demo</RootNamespace>\r\n"
                                       "  <ClCompile Include=\"DemoDlg.cpp\" />\r\n"
                                       "</Project>\r\n");
    temp.Write(root + "/DemoDlg.cpp", "#include \"DemoDlg.h\"\r\nCDemoDlg::CDemoDlg() {}\r\n");
    temp.Write(root + "/DemoDlg.h", "class CDemoDlg {};\r\n");
    temp.Write(root + "/res/Demo.rc2", "// Demo.rc2\r\n");
}

TEST(RenameFromTheDialog, RefusalsAreErrorBoxesOverTheDialogWhichStaysOpen)
{
    TempFolder temp;
    temp.Write("Sources/main.cpp", "int main() { return 0; }\n");
    // Holds the name only inside DemoLib and as DEMO, so the last case reaches the search in the
    // project file and is refused there, although the file itself is called Demo.
    temp.Write("Other/Demo.vcxproj", "<RootNamespace>DemoLib</RootNamespace> DEMO\r\n");
    temp.Write("file.txt", "x");
    // Taken before the dialog opens, to show at the end that no refused job touched the folder.
    const auto before = temp.Tree();
    struct {
        const char *label;
        Fields fields;
        MessageBoxSeen box;
    } cases[] = {
        {"all empty", {"", "", ""}, Error("Es ist kein Projektname angegeben !")},
        {"no new name", {temp.Path(), "Demo", ""}, Error("Es ist kein neuer Projektname angegeben !")},
        {"missing folder", {temp / "Missing", "Demo", "Alpha"}, Error("Der angegebene Pfad existiert nicht !")},
        {"file as folder", {temp / "file.txt", "Demo", "Alpha"}, Error("Der angegebene Pfad existiert nicht !")},
        {"no project file", {temp / "Sources", "Demo", "Alpha"}, Error("Es wurden keine Projektdateien gefunden !")},
        {"name only in a longer word or other case, folder with separator",
         {temp / "Other" + "\\", "Demo", "Alpha"},
         Error("Der Projektname wurde in den Projektdateien nicht gefunden !")},
    };
    CMainDlg dialog;
    // Filled while the dialog runs and compared after it has closed, so a mismatch cannot leave
    // the dialog open.
    std::vector<MessageBoxSeen> seen;
    std::vector<Fields> after;
    HWND hMain = nullptr;
    RunDialog(dialog, [&](Driver &driver, HWND hDialog) {
        hMain = hDialog;
        bool first = true;
        // One dialog serves all cases, which also shows that it stays usable after each refusal.
        for (const auto &c : cases) {
            TypeFields(hDialog, c.fields);
            Driver::Click(hDialog, IDOK);
            seen.push_back(driver.AnswerMessageBox(hDialog, IDOK, first ? "message-error-ok" : nullptr));
            after.push_back(ReadFields(hDialog));
            first = false;
        }
        Driver::Click(hDialog, IDCANCEL);
    });
    // Fatal, because the loop below uses the index of a seen box to look up its case.
    ASSERT_EQ(std::size(cases), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(cases[i].box, seen[i]);
        // The owner must be the main dialog, so that the box lies over it and blocks it.
        EXPECT_EQ(hMain, seen[i].owner);
        EXPECT_EQ(cases[i].fields, after[i]) << "the fields keep what was typed";
    }
    EXPECT_EQ(before, temp.Tree());
}

TEST(RenameFromTheDialog, HeldFileAsksToGoOnAndCancelStopsBeforeAnyRenaming)
{
    TempFolder temp;
    WriteProject(temp, "First");
    WriteProject(temp, "Second");
    // Opened without sharing: the job can neither open nor rename them.
    const std::string held[2] = {temp / "First/DemoDlg.cpp", temp / "Second/DemoDlg.cpp"};
    HANDLE hHeld[2];
    for (int i = 0; i < 2; ++i) {
        // A share mode of 0 refuses every other open, even for reading or deleting, for as long as
        // the handle lives.
        hHeld[i] = CreateFileA(held[i].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hHeld[i]);
    }
    CMainDlg dialog;
    // Set before the dialog is shown, so its fields start with these values and the first job
    // needs only a click on OK.
    dialog.m_strProjectPath = temp / "First";
    dialog.m_strProjectName = "Demo";
    dialog.m_strNewProjectName = "Alpha";
    std::vector<MessageBoxSeen> cancelled, goneOn;
    // Starts as true, so the check below fails if the driver never gets as far as looking.
    bool boxAfterCancel = true;
    RunDialog(dialog, [&](Driver &driver, HWND hDialog) {
        Driver::Click(hDialog, IDOK);
        cancelled.push_back(driver.AnswerMessageBox(hDialog, IDCANCEL, "message-error-okcancel"));
        // A box that must not come cannot be waited for, so this gives an unwanted one half a
        // second to appear.
        Sleep(500);
        boxAfterCancel = driver.FindDialog(nullptr, hDialog) != nullptr;

        // Only the folder changes; Demo and Alpha are still in the other two fields.
        Driver::SetItemText(hDialog, IDC_PROJECT_PATH, temp / "Second");
        Driver::Click(hDialog, IDOK);
        // Going on brings four boxes in a fixed order: the failed opening, the failed renaming,
        // the dangling reference and the closing message.
        for (int i = 0; i < 4; ++i)
            goneOn.push_back(driver.AnswerMessageBox(hDialog, IDOK, i == 3 ? "message-info" : nullptr));
        Driver::Click(hDialog, IDCANCEL);
    });
    // The handles must go before the tree is read and the folder removed, since both need access
    // to the held files.
    for (HANDLE h : hHeld)
        CloseHandle(h);

    // Exactly one box was answered before the job stopped, and it names the held file of the first
    // folder.
    EXPECT_EQ(std::vector<MessageBoxSeen>{ErrorGoOn("Fehler beim Öffnen von:\n" + held[0])}, cancelled);
    EXPECT_FALSE(boxAfterCancel) << "Cancel ends the job without a closing message";
    EXPECT_EQ((std::vector<MessageBoxSeen>{
                  ErrorGoOn("Fehler beim Öffnen von:\n" + held[1]),
                  ErrorGoOn("Fehler beim Umbenennen von:\n" + held[1] + "\nin\n" + temp / "Second/AlphaDlg.cpp"),
                  // The project names the source by its new name, which the held file did not get.
                  Error("Diese Verweise zeigen nach dem Umbenennen ins Leere:\nAlpha.vcxproj (Zeile 4): AlphaDlg.cpp"),
                  kDone,
              }),
              goneOn);
    // The first folder keeps its old names, even for files that were not held. In the second only
    // the held file does, while the others are renamed and their contents changed.
    auto tree = temp.Tree();
    for (const char *kept : {"First/Demo.vcxproj", "First/DemoDlg.h", "First/res/Demo.rc2", "Second/DemoDlg.cpp"})
        EXPECT_TRUE(tree.count(kept)) << kept;
    EXPECT_TRUE(tree.count("Second/Alpha.vcxproj"));
    EXPECT_TRUE(tree.count("Second/res/Alpha.rc2"));
    EXPECT_EQ("class CAlphaDlg {};\r\n", tree["Second/AlphaDlg.h"]);
}

// The program itself, started with arguments, in a process of its own.
class ProgramRun {
public:
    // Looks for the program in the folder of this test program. If it cannot be started, the
    // failure is reported here, ThreadId gives 0 and Finish has nothing to wait for.
    explicit ProgramRun(const std::string &arguments)
    {
        char self[MAX_PATH];
        std::string program(self, GetModuleFileNameA(nullptr, self, sizeof(self)));
        program = program.substr(0, program.find_last_of('\\') + 1) + TAMBERLUX_PROGRAM;
        std::string command = "\"" + program + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_bStarted = CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    &startup, &m_process);
        EXPECT_TRUE(m_bStarted) << program;
    }
    // Ends the process and closes its handles even when a test returns early. After an explicit
    // Finish this does nothing more.
    ~ProgramRun() { Finish(); }

    // The program's first thread, by which a Driver finds its windows from outside the process.
    DWORD ThreadId() const { return m_process.dwThreadId; }

    // Waits for the program's end and gives its exit code.
    DWORD Finish()
    {
        if (!m_bStarted)
            return m_nExitCode;
        // Cleared before the handles are closed, so a second call returns the stored exit code
        // instead of using closed handles.
        m_bStarted = false;
        // After 30 seconds the program is ended by force, so that a hanging dialog neither blocks
        // the test run nor outlives it.
        if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program did not end";
            TerminateProcess(m_process.hProcess, 1);
        }
        GetExitCodeProcess(m_process.hProcess, &m_nExitCode);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
        return m_nExitCode;
    }

private:
    PROCESS_INFORMATION m_process = {};
    bool m_bStarted = false;
    // Stays 1 when the program never started, so it cannot pass for a success.
    DWORD m_nExitCode = 1;
};

// The program itself, started with a project file, renames the project end to end.
TEST(Program, RenamesAProjectStartedWithItsProjectFile)
{
    TempFolder temp;
    WriteProject(temp);
    // The / operator binds tighter than +, so the path is joined first and then put in quotes as a
    // single argument.
    ProgramRun program("\"" + temp / "NewDemo/Demo.vcxproj" + "\"");
    Driver driver(program.ThreadId());
    Fields prefilled;
    MessageBoxSeen box;
    HWND hDialog = driver.WaitForDialog("Tamberlux");
    // Not fatal: the steps below are skipped without a dialog, but Finish still runs and the
    // remaining checks report what they find.
    EXPECT_NE(nullptr, hDialog);
    if (hDialog) {
        prefilled = ReadFields(hDialog);
        Driver::SetItemText(hDialog, IDC_NEW_PROJECT_NAME, "Alpha");
        Driver::Click(hDialog, IDOK);
        box = driver.AnswerMessageBox(hDialog, IDOK);
        Driver::Click(hDialog, IDCANCEL);
    }
    // Waits for the end of the process, so the tree is read after all its writing is done.
    DWORD exitCode = program.Finish();

    // The path given is split up: its folder, the file name without extension as the old name, and
    // the folder's own name as the suggested new one. For NewDemo/Demo.vcxproj that gives Demo and
    // NewDemo.
    EXPECT_EQ((Fields{temp / "NewDemo", "Demo", "NewDemo"}), prefilled);
    // The icon is not compared: system icon handles differ between processes.
    EXPECT_EQ(kDone.caption, box.caption);
    EXPECT_EQ(kDone.text, box.text);
    EXPECT_EQ(kDone.buttons, box.buttons);
    EXPECT_EQ(0u, exitCode);
    auto tree = temp.Tree();
    std::string project = tree["NewDemo/Alpha.vcxproj"];
    EXPECT_NE(std::string::npos, project.find("<RootNamespace>Alpha</RootNamespace>")) << project;
    // Only the first group of the GUID changes; the other four stay as WriteProject wrote them.
    EXPECT_NE(std::string::npos, project.find("-1B2C-4D5E-8F90-A1B2C3D4E5F6}</ProjectGuid>")) << project;
    EXPECT_EQ(std::string::npos, project.find("8C3A12F0")) << "the project GUID gets a new first group";
    // The name is also replaced inside longer identifiers, so CDemoDlg becomes CAlphaDlg, and the
    // include follows the renamed header.
    EXPECT_EQ("#include \"AlphaDlg.h\"\r\nCAlphaDlg::CAlphaDlg() {}\r\n", tree["NewDemo/AlphaDlg.cpp"]);
    EXPECT_EQ("// Alpha.rc2\r\n", tree["NewDemo/res/Alpha.rc2"]);
    EXPECT_FALSE(tree.count("NewDemo/Demo.vcxproj"));
}

// References the rename leaves pointing nowhere: one box lists them before the closing message.
TEST(Program, ShowsTheReferencesARenameLeftPointingNowhere)
{
    TempFolder temp;
    WritePchSample(temp, "Samples", kUnfollowed);
    // Gives the old name by -p: and the folder as a plain argument, so only the new name is left
    // to type.
    ProgramRun program("-p:SharedPch \"" + temp / "Samples" + "\"");
    Driver driver(program.ThreadId());
    std::vector<MessageBoxSeen> boxes;
    HWND hDialog = driver.WaitForDialog("Tamberlux");
    EXPECT_NE(nullptr, hDialog);
    if (hDialog) {
        Driver::SetItemText(hDialog, IDC_NEW_PROJECT_NAME, "CommonPch");
        Driver::Click(hDialog, IDOK);
        // The order matters: the list of references comes first, the closing message second, and
        // the dialog can be cancelled only after both are answered.
        boxes.push_back(driver.AnswerMessageBox(hDialog, IDOK, "message-broken-references"));
        boxes.push_back(driver.AnswerMessageBox(hDialog, IDOK));
        Driver::Click(hDialog, IDCANCEL);
    }
    program.Finish();

    // Fatal, because both boxes are indexed below and the vector is empty if the dialog never
    // appeared.
    ASSERT_EQ(2u, boxes.size());
    // Icons are not compared: system icon handles differ between processes.
    EXPECT_EQ("Fehler", boxes[0].caption);
    // The reference spells the folder in capitals and still stands as it was after the rename, so
    // it is reported with its project file and line.
    EXPECT_EQ("Diese Verweise zeigen nach dem Umbenennen ins Leere:\n"
              "ConsoleApp2\\ConsoleApp2.vcxproj (Zeile 8): ..\\SHAREDPCH\\pch.h",
              boxes[0].text);
    EXPECT_EQ("OK", boxes[0].buttons);
    EXPECT_EQ(kDone.caption, boxes[1].caption);
    EXPECT_EQ(kDone.text, boxes[1].text);
    // Compares the whole tree, so a missing, extra or wrongly changed file fails as well.
    EXPECT_EQ(CommonPchTree("Samples", kUnfollowedAfter), temp.Tree());
}

}  // namespace
