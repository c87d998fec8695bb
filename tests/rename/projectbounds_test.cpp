// The rename job works on exactly the project it was given: whatever the
// project folder's path holds, wherever it lies, and whatever the names are.
#include "common/demoproject.h"
#include "common/tempfolder.h"
#include "files/filescan.h"
#include "os/os.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char kDone[] = "Das Projekt wurde umbennand.";

class Observer : public IRenameObserver {
public:
    std::map<std::string, std::string> prefixes;

    void OnGuidPrefix(const char *oldPrefix, const char *newPrefix) override { prefixes[oldPrefix] = newPrefix; }
    void OnFileRewritten(const char *, int64_t) override {}
    void OnMoved(const char *, const char *, bool) override {}
    void OnProjectFolderMoved(const char *, const char *) override {}
    void OnProgress(int, int, int) override {}
};

// The entries of a tree that lie below folder (which ends in '/').
std::map<std::string, std::string> Below(const std::map<std::string, std::string> &tree, const std::string &folder)
{
    std::map<std::string, std::string> part;
    for (auto &entry : tree)
        if (entry.first.compare(0, folder.size(), folder) == 0)
            part.insert(entry);
    return part;
}

// Restores the current folder when the test leaves.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string &path) : m_saved(fs::current_path()) { fs::current_path(path); }
    ~CurrentFolder() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

}  // namespace

TEST(ProjectBounds, PathCharactersNeverWidenTheScan)
{
    // A project folder whose path holds `;` (or, where names may hold them,
    // `*` and `?`) beside a sibling project that uses the same name.
    std::vector<std::string> projects = {"Kunde A;B/Demo", "Kunde/De;mo", "Kunde;/Demo;"};
#ifndef _WIN32
    for (const char *more : {"Ku*nde/Demo", "Kunde/Demo*", "Kunde?/De?mo"})
        projects.push_back(more);
#endif
    for (const std::string &project : projects) {
        SCOPED_TRACE(project);
        TempFolder dir;
        const std::string parent = project.substr(0, project.find('/') + 1);
        WriteDemoProject(dir, project);
        dir.Write(parent + "OtherDemo/OtherDemo.sln", "Project OtherDemo uses Demo\r\n");
        dir.Write(parent + "OtherDemo/Demo.cpp", "// Demo\r\n");
        dir.Write(parent + "OtherDemo/DemoSub/Demo.h", "#define DEMO 1\r\n");
        const auto sibling = Below(dir.Tree(), parent + "OtherDemo/");

        ScriptedUi ui;
        Observer observer;
        std::string path = dir / project;
        RenameJob job(ui, &observer);
        EXPECT_EQ(RJ_DONE, job.Run(path, "Demo", "Alpha"));
        ASSERT_EQ(1u, ui.messages.size());
        EXPECT_EQ(kDone, ui.messages[0].text);

        const std::string after = project == parent + "Demo" ? parent + "Alpha" : project;
        auto expected = ExpectedAlphaTree(after, observer.prefixes[kDemoGuid], observer.prefixes[kDemoLibGuid]);
        expected.insert(sibling.begin(), sibling.end());
        expected[parent] = "";
        EXPECT_EQ(expected, dir.Tree());
    }
}

TEST(ProjectBounds, ProjectFolderIsRenamedWhereItIs)
{
    // A project folder right below the root, given with and without a drive,
    // while the current folder lies elsewhere.
    const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    const std::string oldName = "Rootdemo" + stamp, newName = "Rootalpha" + stamp;
    const char root = OsPathSeparator();
    std::vector<std::string> given = {std::string(1, root) + oldName};
#ifdef _WIN32
    given.push_back("C:\\" + oldName);
#endif
    for (const std::string &path : given) {
        SCOPED_TRACE(path);
        TempFolder dir;
        CurrentFolder current(dir.Path());
        const std::string oldFolder = fs::absolute(path).string(), newFolder = fs::absolute(root + newName).string();
        std::error_code error;
        if (!fs::create_directory(oldFolder, error))
            GTEST_SKIP() << "the root folder cannot be written: " << error.message();
        std::ofstream(oldFolder + root + oldName + ".dsp") << "# " << oldName << "\n";

        ScriptedUi ui;
        std::string typed = path;
        RenameJob job(ui);
        const RenameOutcome outcome = job.Run(typed, oldName, newName);
        const bool moved = fs::exists(newFolder + root + newName + ".dsp");
        fs::remove_all(oldFolder, error);
        fs::remove_all(newFolder, error);
        EXPECT_EQ(RJ_DONE, outcome);
        EXPECT_TRUE(moved);
        EXPECT_EQ((std::map<std::string, std::string>{}), dir.Tree());
    }
}

TEST(ProjectBounds, OldNameIsComparedLiterally)
{
    // A `;` in the old name is a character of it, not a pattern separator.
    TempFolder dir;
    dir.Write("Work/Demo;.dsp", "# Demo;\n");
    dir.Write("Work/Demo;Dlg.cpp", "Demo;Dlg\n");
    dir.Write("Work/Demo.h", "Demo\n");
    dir.Write("Work/main.c", "main\n");
    dir.Write("Work/Demo;Sub/x.h", "x\n");

    ScriptedUi ui;
    std::string path = dir / "Work";
    RenameJob job(ui);
    EXPECT_EQ(RJ_DONE, job.Run(path, "Demo;", "Alpha"));
    EXPECT_EQ((std::map<std::string, std::string>{{"Work/", ""},
                                                  {"Work/Alpha.dsp", "# Alpha\n"},
                                                  {"Work/AlphaDlg.cpp", "AlphaDlg\n"},
                                                  {"Work/Demo.h", "Demo\n"},
                                                  {"Work/main.c", "main\n"},
                                                  {"Work/AlphaSub/", ""},
                                                  {"Work/AlphaSub/x.h", "x\n"}}),
              dir.Tree());
}

namespace {

void WriteUtf8(const TempFolder &dir, const std::string &rel, const std::string &bytes)
{
    const fs::path path = fs::u8path(dir.Path() + "/" + rel);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

#ifndef _WIN32
// A chain of folders below Work that grows longer than the scanner has room
// for, with a Demo.h at its end; returns the folder the scan cannot see.
std::string MakeDeepChain(const TempFolder &dir)
{
    std::string chain = "Work/deep";
    while ((dir / chain).size() + 3 <= FS_PATH_ROOM)  // the folder, `\`, `*` and the terminator
        chain += "/" + std::string(100, 'd');
    dir.Write(chain + "/Demo.h", "Demo\n");
    return chain;
}
#endif

// A place below the project that the job cannot see: made by make, which
// returns the place as the job names it.
struct Unseen {
    const char *label;
    std::string (*make)(const TempFolder &dir);
};

const Unseen kUnseenPlaces[] = {
    {"a file name code page 1252 cannot hold",
     [](const TempFolder &dir) {
         WriteUtf8(dir, "Work/Demo\xC5\x81.cpp", "Demo\n");
         return std::string("Work/Demo?.cpp");
     }},
    {"a folder name code page 1252 cannot hold",
     [](const TempFolder &dir) {
         WriteUtf8(dir, "Work/\xE4\xB8\xAD/Demo.h", "Demo\n");
         return std::string("Work/?");
     }},
#ifndef _WIN32
    {"a file name that reads as a path to a file beside the project",
     [](const TempFolder &dir) {
         dir.Write("Work/..\\victim.c", "Demo\n");
         return std::string("Work/..?victim.c");
     }},
    {"a folder name that reads as a path above the project",
     [](const TempFolder &dir) {
         dir.Write("Work/a\\..\\../Demo.h", "Demo\n");
         return std::string("Work/a?..?..");
     }},
    {"a path longer than the scanner's room", MakeDeepChain},
#endif
};

}  // namespace

TEST(ProjectBounds, PlacesTheJobCannotSeeAreReported)
{
    // Each place is reported once, before anything changes, with the read
    // error: OK goes on and leaves it alone, Cancel stops with nothing changed.
    for (int answer : {RJ_ANSWER_OK, RJ_ANSWER_CANCEL}) {
        for (const Unseen &place : kUnseenPlaces) {
            SCOPED_TRACE(std::string(place.label) + (answer == RJ_ANSWER_OK ? ", OK" : ", Cancel"));
            TempFolder dir;
            const std::string reported = place.make(dir);
            dir.Write("Work/Demo.dsp", "# Demo\n");
            dir.Write("Work/DemoDlg.cpp", "Demo\n");
            dir.Write("victim.c", "Demo\n");
            dir.Write("Other/Demo.dsp", "# Demo\n");
            const auto before = dir.Tree();

            ScriptedUi ui;
            ui.answers = {answer};
            std::string path = dir / "Work";
            RenameJob job(ui);
            const RenameOutcome outcome = job.Run(path, "Demo", "Alpha");
            ASSERT_FALSE(ui.messages.empty());
            EXPECT_EQ(SlashForm("Fehler beim Lesen von:\n" + (dir / reported)), SlashForm(ui.messages[0].text));
            EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
            if (answer == RJ_ANSWER_CANCEL) {
                EXPECT_EQ(RJ_CANCELLED, outcome);
                EXPECT_EQ(1u, ui.messages.size());
                EXPECT_EQ(before, dir.Tree());
                continue;
            }
            EXPECT_EQ(RJ_DONE_WITH_ERRORS, outcome);
            EXPECT_EQ(1, job.GetCounts().errors);
            ASSERT_EQ(2u, ui.messages.size());
            EXPECT_EQ(kDone, ui.messages[1].text);
            auto after = before;
            after.erase("Work/Demo.dsp");
            after.erase("Work/DemoDlg.cpp");
            after["Work/Alpha.dsp"] = "# Alpha\n";
            after["Work/AlphaDlg.cpp"] = "Alpha\n";
            EXPECT_EQ(after, dir.Tree());
        }
    }

    // Below a folder that is renamed, a place is still the same place.
    TempFolder dir;
    WriteUtf8(dir, "Work/DemoSub/Demo\xC5\x81.cpp", "Demo\n");
    dir.Write("Work/Demo.dsp", "# Demo\n");
    ScriptedUi ui;
    std::string path = dir / "Work";
    RenameJob job(ui);
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, job.Run(path, "Demo", "Alpha"));
    EXPECT_EQ(1, job.GetCounts().errors);
    ASSERT_EQ(2u, ui.messages.size());
    EXPECT_EQ(SlashForm("Fehler beim Lesen von:\n" + (dir / "Work/DemoSub/Demo?.cpp")), SlashForm(ui.messages[0].text));
    EXPECT_TRUE(fs::exists(fs::u8path(dir.Path() + "/Work/AlphaSub/Demo\xC5\x81.cpp")));
}
