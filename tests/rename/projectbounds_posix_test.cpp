// What the rename job cannot see on Linux: folders without the rights to list
// them. Root may list anything, so as root the job runs in a child process
// with the rights of an ordinary user.
#include "common/childrun_posix.h"
#include "common/tempfolder.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::RunInChild;
using testing_support::TempFolder;
namespace fs = std::filesystem;

namespace {

const uid_t kNobody = 65534;

struct Result {
    RenameOutcome outcome = RJ_REFUSED;
    int errors = -1;
    std::string first, last;  // texts of the first and the last message
};

Result Run(const std::string &folder)
{
    ScriptedUi ui;
    std::string path = folder;
    RenameJob job(ui);
    Result result;
    result.outcome = job.Run(path, "Demo", "Alpha");
    result.errors = job.GetCounts().errors;
    if (!ui.messages.empty()) {
        result.first = ui.messages.front().text;
        result.last = ui.messages.back().text;
    }
    return result;
}

// Runs the job as an ordinary user when the test runs as root: the child hands
// its result back through a pipe.
Result RunWithoutPrivileges(const TempFolder &dir, const std::string &folder)
{
    if (geteuid() != 0)
        return Run(folder);
    for (auto &entry : fs::recursive_directory_iterator(dir.Path()))
        EXPECT_EQ(0, lchown(entry.path().c_str(), kNobody, kNobody));
    EXPECT_EQ(0, chown(dir.Path().c_str(), kNobody, kNobody));
    std::string text;
    const bool ended = RunInChild(
        [&] {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(1);
            const Result result = Run(folder);
            return std::to_string(result.outcome) + '\n' + std::to_string(result.errors) + '\n' + result.first +
                   '\0' + result.last;
        },
        text);
    Result result;
    if (!ended)
        return result;
    const size_t line = text.find('\n'), second = text.find('\n', line + 1), split = text.find('\0', second);
    result.outcome = (RenameOutcome)std::stoi(text.substr(0, line));
    result.errors = std::stoi(text.substr(line + 1, second - line - 1));
    result.first = text.substr(second + 1, split - second - 1);
    result.last = text.substr(split + 1);
    return result;
}

}  // namespace

TEST(ProjectBoundsPosix, FolderThatCannotBeListedIsReported)
{
    // No rights at all, and names that can be read while the items cannot
    // (no search right). The folder's name begins with the old name, so it is
    // renamed, and still reported once.
    for (mode_t mode : {0000, 0444}) {
        SCOPED_TRACE(mode);
        TempFolder dir;
        dir.Write("Work/Demo.dsp", "# Demo\n");
        dir.Write("Work/DemoLocked/Demo.h", "Demo\n");
        ASSERT_EQ(0, chmod((dir / "Work/DemoLocked").c_str(), mode));

        const Result result = RunWithoutPrivileges(dir, dir / "Work");
        chmod((dir / "Work/AlphaLocked").c_str(), 0755);
        EXPECT_EQ(RJ_DONE_WITH_ERRORS, result.outcome);
        EXPECT_EQ(1, result.errors);
        EXPECT_EQ(SlashForm("Fehler beim Lesen von:\n" + (dir / "Work/DemoLocked")), SlashForm(result.first));
        EXPECT_EQ("Das Projekt wurde umbennand.", result.last);
        EXPECT_EQ((std::map<std::string, std::string>{{"Work/", ""},
                                                      {"Work/Alpha.dsp", "# Alpha\n"},
                                                      {"Work/AlphaLocked/", ""},
                                                      {"Work/AlphaLocked/Demo.h", "Demo\n"}}),
                  dir.Tree());
    }
}
