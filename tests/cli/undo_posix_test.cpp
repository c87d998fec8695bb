// An undo after tamberlux-cli was killed at some moment of its run, or ran out
// of room for its journal: the journal takes back exactly what was changed.
#include "common/tempfolder.h"
#include "os/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>

using testing_support::TempFolder;

namespace {

std::string CliPath()
{
    char folder[1024];
    OsGetCurrentFolder(folder, sizeof folder);
    return std::string(folder) + "/" + TAMBERLUX_CLI_NAME;
}

bool Shell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The project's tree without the journal and without the temporary file
// (~tlN.tmp) a write-back killed midway leaves beside its file.
std::map<std::string, std::string> ProjectTree(const TempFolder &dir)
{
    auto tree = dir.Tree();
    for (auto item = tree.begin(); item != tree.end();) {
        const std::string name = item->first.substr(item->first.rfind('/') + 1);
        const bool leftover =
            name.compare(0, 3, "~tl") == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
        item = item->first == "journal" || leftover ? tree.erase(item) : ++item;
    }
    return tree;
}

}  // namespace

TEST(CliUndo, AfterAKillAtAnyMoment)
{
    const std::string line = "// Demo DEMO demo, a line of the Demo project\n";
    std::string body;
    while (body.size() < 16 * 1024)
        body += line;
    for (const char *delay : {"0.05", "0.15", "0.3"}) {
        SCOPED_TRACE(delay);
        TempFolder dir;
        dir.Write("Demo/Demo.dsp", "# Demo\n");
        for (int i = 0; i < 40; ++i)
            dir.Write("Demo/Demo" + std::to_string(i % 6) + "/Demo" + std::to_string(i) + ".cpp", body);
        const auto before = dir.Tree();

        const std::string run = "'" + CliPath() + "' -p:Demo -n:Alpha --sicherung '" + (dir / "journal") + "' '" +
                                (dir / "Demo") + "' >/dev/null 2>&1 & p=$!; sleep " + delay +
                                "; kill -9 $p 2>/dev/null; wait $p";
        std::system(("{ " + run + "; } 2>/dev/null").c_str());
        // Killed before its first change, the run may leave no journal or
        // one whose start was not written: the undo refuses that one, and
        // there is nothing to take back.
        const int status =
            std::system(("'" + CliPath() + "' --undo '" + (dir / "journal") + "' >/dev/null 2>&1").c_str());
        EXPECT_EQ(before, ProjectTree(dir));
        if (WEXITSTATUS(status) != 0) {
            EXPECT_EQ(1, WEXITSTATUS(status));
            OsFileInfo info;
            EXPECT_TRUE(OsGetInfo((dir / "journal").c_str(), &info) != OS_OK || info.size == 0) << info.size;
        }
    }
}

TEST(CliUndo, AJournalThatFillsUpStopsTheChanges)
{
    TempFolder dir;
    dir.MakeFolder("small");
    if (!Shell("mount -t tmpfs -o size=64k tmpfs '" + (dir / "small") + "'"))
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // The files of the project folder come before those of its sub-folders:
    // the big one's bytes are the first the journal has no room for.
    std::string big;
    while (big.size() < 100 * 1024)
        big += "int demo;\n";
    dir.Write("Demo/Demo.dsp", "# Demo\n");
    dir.Write("Demo/Demo.h", "// Demo\n");
    dir.Write("Demo/sub/big.cpp", big);
    const auto before = dir.Tree();

    const std::string journal = dir / "small/journal";
    const std::string run = "'" + CliPath() + "' --weiter -p:Demo -n:Alpha --sicherung '" + journal + "' '" +
                            (dir / "Demo") + "' >'" + (dir / "err.txt") + "' 2>&1";
    const int status = std::system(run.c_str());
    const std::string err = TempFolder::ReadFile(dir / "err.txt");
    std::filesystem::remove(dir / "err.txt");
    EXPECT_EQ(3, WEXITSTATUS(status)) << err;
    EXPECT_NE(std::string::npos, err.find("Fehler beim Sichern von:\n" + (dir / "Demo/sub/big.cpp"))) << err;
    // Nothing after it changed: no file and no folder was moved.
    auto tree = dir.Tree();
    EXPECT_TRUE(tree["Demo/sub/big.cpp"] == big);
    EXPECT_EQ("// Alpha\n", tree["Demo/Demo.h"]);

    const int undo = std::system(("'" + CliPath() + "' --undo '" + journal + "' >/dev/null 2>&1").c_str());
    Shell("umount '" + (dir / "small") + "'");
    EXPECT_EQ(0, WEXITSTATUS(undo));
    EXPECT_EQ(before, dir.Tree());
}
