// Real failures of the rename job on Windows: files held by another handle,
// each failure of the platform's replace step, a path at the length limit, a
// folder in which no file may be created, and files that are devices or pipes.
#include "common/tempfolder.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

using testing_support::TempFolder;

namespace {

// Another program's handle on a file, with the sharing it allows us.
class Holder {
public:
    Holder(const std::string &path, DWORD share)
    {
        m_handle = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~Holder()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

struct Outcome {
    RenameOutcome outcome;
    ScriptedUi ui;
};

void RunJob(const TempFolder &dir, Outcome &result)
{
    std::string path = dir / "Work";
    RenameJob job(result.ui);
    result.outcome = job.Run(path, "Demo", "Alpha");
}

}  // namespace

TEST(RenameJobHeldFiles, LockedFileGivesTheOpenError)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    dir.Write("Work/locked.cpp", "Demo\n");
    Outcome r;
    {
        Holder holder(dir / "Work/locked.cpp", 0);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder.Get());
        RunJob(dir, r);
    }
    ASSERT_EQ(2u, r.ui.messages.size());
    EXPECT_EQ("Fehler beim Öffnen von:\n" + (dir / "Work/locked.cpp"), r.ui.messages[0].text);
    EXPECT_EQ(RJ_ERROR_OKCANCEL, r.ui.messages[0].type);
    EXPECT_EQ("Das Projekt wurde umbennand.", r.ui.messages[1].text);
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, r.outcome);
    EXPECT_EQ("Demo\n", dir.Read("Work/locked.cpp"));
    EXPECT_EQ("# Alpha\n", dir.Read("Work/Alpha.dsp"));
}

TEST(RenameJobHeldFiles, FileThatCannotBeReplacedKeepsItsContent)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    dir.Write("Work/held.cpp", "Demo\n");
    Outcome r;
    r.ui.answers = {RJ_ANSWER_CANCEL};
    {
        // Readers are welcome, but the file may not be deleted or replaced.
        Holder holder(dir / "Work/held.cpp", FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder.Get());
        RunJob(dir, r);
    }
    EXPECT_EQ(RJ_CANCELLED, r.outcome);
    ASSERT_EQ(1u, r.ui.messages.size());
    EXPECT_EQ("Fehler beim Schreiben von:\n" + (dir / "Work/held.cpp"), r.ui.messages[0].text);
    EXPECT_EQ("Demo\n", dir.Read("Work/held.cpp"));
    for (auto &entry : dir.Tree())
        EXPECT_EQ(std::string::npos, entry.first.find("~tl")) << entry.first;
}

namespace {

// Stand-ins for ReplaceFileA, each doing to held.cpp what its error means;
// other files are replaced for real.
bool IsHeld(const char *target)
{
    size_t length = strlen(target);
    return length >= 9 && strcmp(target + length - 9, "\\held.cpp") == 0;
}

uint32_t RealReplace(const char *target, const char *replacement)
{
    return ReplaceFileA(target, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
               ? 0
               : GetLastError();
}

// 1175: the target could not be removed; both files stay as they were.
uint32_t Fail1175(const char *target, const char *replacement)
{
    return IsHeld(target) ? ERROR_UNABLE_TO_REMOVE_REPLACED : RealReplace(target, replacement);
}

// 1176 without a backup name: the target is deleted, the replacement not moved.
uint32_t Fail1176(const char *target, const char *replacement)
{
    if (!IsHeld(target))
        return RealReplace(target, replacement);
    DeleteFileA(target);
    return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// 1176, and then the target's name is taken by a folder, so that no move can finish the replace.
uint32_t Fail1176Blocked(const char *target, const char *replacement)
{
    if (!IsHeld(target))
        return RealReplace(target, replacement);
    DeleteFileA(target);
    CreateDirectoryA(target, nullptr);
    return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// 1177: the target went to another name, the replacement was not moved.
uint32_t Fail1177(const char *target, const char *replacement)
{
    if (!IsHeld(target))
        return RealReplace(target, replacement);
    MoveFileA(target, (std::string(target) + ".elsewhere").c_str());
    return ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

// Wine starts Linux programs too, but cannot wait for them: the caller
// watches for the program's effect.
bool StartLinux(const std::string &commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

// The Linux path of a Windows path, from Wine's own function; empty outside Wine.
std::string LinuxPath(const std::string &path)
{
    typedef char *(CDECL * UnixFileName)(const WCHAR *);
    auto unixFileName =
        (UnixFileName)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    WCHAR wide[MAX_PATH];
    if (!unixFileName || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH))
        return "";
    char *unix = unixFileName(wide);
    std::string result = unix ? unix : "";
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Waits up to ten seconds until a listing of the folder shows path (or no longer does).
bool AwaitListed(const std::string &path, bool listed)
{
    for (int i = 0; i < 200; ++i) {
        WIN32_FIND_DATAA data;
        HANDLE handle = FindFirstFileA(path.c_str(), &data);
        if (handle != INVALID_HANDLE_VALUE)
            FindClose(handle);
        if ((handle != INVALID_HANDLE_VALUE) == listed)
            return true;
        Sleep(50);
    }
    return false;
}

// Items only Linux programs make (links, named pipes), removed by them again:
// Wine's own removal would wait for ever on a pipe.
class LinuxItems {
public:
    explicit LinuxItems(const std::string &folder) : m_folder(folder), m_unix(LinuxPath(folder)) {}
    ~LinuxItems()
    {
        for (const std::string &name : m_made)
            if (StartLinux("Z:\\usr\\bin\\rm -f " + m_unix + "/" + name))
                AwaitListed(m_folder + "\\" + name, false);
    }
    // command: a program of /usr/bin and its first arguments; the item's path comes last.
    bool Make(const std::string &command, const std::string &name)
    {
        if (m_unix.empty() || !StartLinux("Z:\\usr\\bin\\" + command + " " + m_unix + "/" + name))
            return false;
        m_made.push_back(name);
        return AwaitListed(m_folder + "\\" + name, true);
    }

private:
    std::string m_folder, m_unix;
    std::vector<std::string> m_made;
};

// A folder in which nothing can be created while its files can be written:
// the immutable flag, set and cleared by the Linux program chattr.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const std::string &path) : m_path(path), m_unix(LinuxPath(path))
    {
        m_set = !m_unix.empty() && StartLinux("Z:\\usr\\bin\\chattr +i " + m_unix) && Await(false);
    }
    ~ImmutableFolder()
    {
        if (m_set && StartLinux("Z:\\usr\\bin\\chattr -i " + m_unix))
            Await(true);
    }
    bool Set() const { return m_set; }

private:
    // Waits up to ten seconds until a file can (or cannot) be created in the folder.
    bool Await(bool creatable) const
    {
        const std::string probe = m_path + "\\probe";
        for (int i = 0; i < 200; ++i) {
            // A probe made just before the flag took hold could not be deleted then.
            DeleteFileA(probe.c_str());
            HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                DeleteFileA(probe.c_str());
            }
            if ((file != INVALID_HANDLE_VALUE) == creatable)
                return true;
            Sleep(50);
        }
        return false;
    }

    std::string m_path, m_unix;
    bool m_set;
};

}  // namespace

TEST(RenameJobReplaceErrors, EachErrorByWhatItMeans)
{
    struct Case {
        const char *label;
        OsReplaceStep step;
        const char *held;    // held.cpp afterwards, null: a folder stands there
        bool keptTemporary;  // ~tl0.tmp stays with the new contents, named in the message
        bool error;
    } cases[] = {
        {"1175: nothing moved, the original stays", Fail1175, "Demo\n", false, true},
        {"1176: the target gone, the move is finished", Fail1176, "Alpha\n", false, false},
        {"1176, and the move cannot finish", Fail1176Blocked, nullptr, true, true},
        {"1177: the target elsewhere, the move is finished", Fail1177, "Alpha\n", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        dir.Write("Work/Demo.dsp", "# Demo\n");
        dir.Write("Work/held.cpp", "Demo\n");
        ScriptedUi ui;
        std::string path = dir / "Work";
        RenameJob job(ui);
        job.SetReplaceStep(c.step);
        RenameOutcome outcome = job.Run(path, "Demo", "Alpha");

        EXPECT_EQ(c.error ? RJ_DONE_WITH_ERRORS : RJ_DONE, outcome);
        ASSERT_EQ(c.error ? 2u : 1u, ui.messages.size());
        EXPECT_EQ("Das Projekt wurde umbennand.", ui.messages.back().text);
        std::map<std::string, std::string> tree = dir.Tree();
        EXPECT_EQ("# Alpha\n", tree["Work/Alpha.dsp"]);
        if (c.held)
            EXPECT_EQ(c.held, tree["Work/held.cpp"]);
        else
            EXPECT_TRUE(tree.count("Work/held.cpp/"));
        if (c.keptTemporary) {
            EXPECT_EQ("Alpha\n", tree["Work/~tl0.tmp"]);
            EXPECT_EQ("Fehler beim Schreiben von:\n" + (dir / "Work/held.cpp") + "\n" + (dir / "Work/~tl0.tmp"),
                      ui.messages[0].text);
        } else {
            EXPECT_FALSE(tree.count("Work/~tl0.tmp"));
            if (c.error) {
                EXPECT_EQ("Fehler beim Schreiben von:\n" + (dir / "Work/held.cpp"), ui.messages[0].text);
            }
        }
    }
}

TEST(RenameJobWriteBack, APathAtTheLengthLimit)
{
    // Without room for a temporary file's longer name beside the short one, the file is rewritten in place.
    for (const char *name : {"abcdefghij.cpp", "a.cpp"}) {
        SCOPED_TRACE(name);
        TempFolder dir;
        dir.Write("Work/Demo.dsp", "# Demo\n");
        const std::string work = dir / "Work";
        const size_t pad = MAX_PATH - 1 - work.size() - 2 - strlen(name);
        ASSERT_LT(pad, 256u);
        const std::string relative = "Work/" + std::string(pad, 'p') + "/" + name;
        dir.Write(relative, "Demo\r\n");
        ASSERT_EQ((size_t)MAX_PATH - 1, (dir / relative).size());

        ScriptedUi ui;
        std::string path = work;
        RenameJob job(ui);
        EXPECT_EQ(RJ_DONE, job.Run(path, "Demo", "Alpha"));
        EXPECT_EQ(1u, ui.messages.size()) << ui.messages[0].text;
        EXPECT_EQ("Alpha\r\n", dir.Read(relative));
    }
}

TEST(RenameJobWriteBack, AFolderWithoutTheRightToCreateFiles)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    dir.Write("Work/locked/names.h", "#define DEMO_NAME 1\r\nDemo\r\n");
    ScriptedUi ui;
    RenameOutcome outcome;
    {
        ImmutableFolder locked(dir / "Work/locked");
        if (!locked.Set())
            GTEST_SKIP() << "the immutable flag needs Wine, root and a file system that keeps it";
        std::string path = dir / "Work";
        RenameJob job(ui);
        outcome = job.Run(path, "Demo", "Alpha");
    }
    EXPECT_EQ(RJ_DONE, outcome);
    ASSERT_EQ(1u, ui.messages.size()) << ui.messages[0].text;
    EXPECT_EQ((std::map<std::string, std::string>{{"Work/", ""},
                                                  {"Work/Alpha.dsp", "# Alpha\n"},
                                                  {"Work/locked/", ""},
                                                  {"Work/locked/names.h", "#define ALPHA_NAME 1\r\nAlpha\r\n"}}),
              dir.Tree());
}

TEST(RenameJobSpecialFiles, ADeviceOrAPipeIsNeverRead)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    LinuxItems items(dir / "Work");
    if (!items.Make("ln -s /dev/zero", "zero.h") || !items.Make("mkfifo", "pipe.cpp"))
        GTEST_SKIP() << "the device link and the pipe need Wine's Linux programs";

    // Reading the device or waiting on the pipe would never end: a watchdog ends the test instead.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([done] {
        if (WaitForSingleObject(done, 60000) == WAIT_TIMEOUT) {
            fprintf(stderr, "the job did not end within a minute\n");
            ExitProcess(1);
        }
    });
    ScriptedUi ui;
    std::string path = dir / "Work";
    RenameJob job(ui);
    RenameOutcome outcome = job.Run(path, "Demo", "Alpha");
    SetEvent(done);
    watchdog.join();
    CloseHandle(done);

    EXPECT_EQ(RJ_DONE_WITH_ERRORS, outcome);
    std::vector<std::string> texts;
    for (const RecordedMessage &m : ui.messages)
        texts.push_back(m.text);
    std::sort(texts.begin(), texts.end() - 1);
    EXPECT_EQ(
        (std::vector<std::string>{"Fehler beim Öffnen von:\n" + (dir / "Work/pipe.cpp"),
                                  "Fehler beim Öffnen von:\n" + (dir / "Work/zero.h"), "Das Projekt wurde umbennand."}),
        texts);
    EXPECT_EQ("# Alpha\n", dir.Read("Work/Alpha.dsp"));
}
