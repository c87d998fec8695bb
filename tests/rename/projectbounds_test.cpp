// The rename job works on exactly the project it was given: whatever the
// project folder's path holds, wherever it lies, and whatever the names are.
#include "common/demoproject.h"
#include "common/tempfolder.h"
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
