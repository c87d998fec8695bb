// Real failures of the rename job on Linux: a file that cannot be opened or
// read, a full file system and a target that cannot be replaced. Those that need root
// (a small tmpfs, the immutable flag) are skipped where they cannot be set up.
#include "common/rootfs_posix.h"
#include "common/tempfolder.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using testing_support::Immutable;
using testing_support::SmallFileSystem;
using testing_support::TempFolder;

namespace {

std::string Repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

}  // namespace

TEST(RenameJobFailures, FileThatCannotBeOpened)
{
    for (int answer : {RJ_ANSWER_OK, RJ_ANSWER_CANCEL}) {
        SCOPED_TRACE(answer == RJ_ANSWER_OK ? "OK" : "Cancel");
        TempFolder dir;
        dir.Write("Work/Demo.dsp", "# Demo\n");
        // A link to nothing is listed like a file and cannot be opened.
        std::filesystem::create_symlink(dir / "nowhere", dir / "Work/Broken.cpp");

        ScriptedUi ui;
        ui.answers = {answer};
        std::string path = dir / "Work";
        RenameJob job(ui);
        RenameOutcome outcome = job.Run(path, "Demo", "Alpha");
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(SlashForm("Fehler beim Öffnen von:\n" + (dir / "Work/Broken.cpp")), SlashForm(ui.messages[0].text));
        EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
        EXPECT_EQ("Fehler", ui.messages[0].caption);
        if (answer == RJ_ANSWER_OK) {
            EXPECT_EQ(RJ_DONE_WITH_ERRORS, outcome);
            EXPECT_EQ("Das Projekt wurde umbennand.", ui.messages.back().text);
            EXPECT_EQ("# Alpha\n", dir.Read("Work/Alpha.dsp"));
        } else {
            // No renaming at all and no closing message.
            EXPECT_EQ(RJ_CANCELLED, outcome);
            EXPECT_EQ(1u, ui.messages.size());
            EXPECT_EQ(1, ui.arrowCursors);
            EXPECT_EQ("Demo.dsp", std::filesystem::path(dir / "Work/Demo.dsp").filename().string());
            EXPECT_TRUE(std::filesystem::exists(dir / "Work/Demo.dsp"));
        }
    }
}

TEST(RenameJobFailures, ReadErrorLeavesTheFileAlone)
{
    for (int answer : {RJ_ANSWER_OK, RJ_ANSWER_CANCEL}) {
        SCOPED_TRACE(answer == RJ_ANSWER_OK ? "OK" : "Cancel");
        TempFolder dir;
        dir.Write("Work/Demo.dsp", "# Demo\n");
        dir.MakeFolder("Work/folder");
        // A link to a folder is listed like a file; it opens, but reading it fails.
        std::filesystem::create_directory_symlink(dir / "Work/folder", dir / "Work/Demo.cpp");

        ScriptedUi ui;
        ui.answers = {answer};
        std::string path = dir / "Work";
        RenameJob job(ui);
        RenameOutcome outcome = job.Run(path, "Demo", "Alpha");
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(SlashForm("Fehler beim Lesen von:\n" + (dir / "Work/Demo.cpp")), SlashForm(ui.messages[0].text));
        EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
        if (answer == RJ_ANSWER_OK) {
            EXPECT_EQ(RJ_DONE_WITH_ERRORS, outcome);
            ASSERT_EQ(2u, ui.messages.size());
            EXPECT_EQ("Das Projekt wurde umbennand.", ui.messages[1].text);
            EXPECT_TRUE(std::filesystem::is_symlink(dir / "Work/Alpha.cpp"));
        } else {
            EXPECT_EQ(RJ_CANCELLED, outcome);
            EXPECT_EQ(1u, ui.messages.size());
            EXPECT_TRUE(std::filesystem::is_symlink(dir / "Work/Demo.cpp"));
        }
    }
}

TEST(RenameJobFailures, FullFileSystemKeepsTheOriginal)
{
    TempFolder dir;
    dir.MakeFolder("small");
    SmallFileSystem fs(dir / "small");
    if (!fs.Mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";

    // The new image does not fit beside the original.
    const std::string original = Repeat("Demo\r\n", 7000);
    dir.Write("small/Demo.dsp", "# Demo\n");
    dir.Write("small/big.cpp", original);

    ScriptedUi ui;
    std::string path = dir / "small";
    RenameJob job(ui);
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, job.Run(path, "Demo", "Alpha"));
    ASSERT_EQ(2u, ui.messages.size());
    EXPECT_EQ(SlashForm("Fehler beim Schreiben von:\n" + (dir / "small/big.cpp")), SlashForm(ui.messages[0].text));
    EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
    EXPECT_EQ(original, dir.Read("small/big.cpp"));
    EXPECT_EQ((std::map<std::string, std::string>{
                  {"small/", ""}, {"small/Alpha.dsp", "# Alpha\n"}, {"small/big.cpp", original}}),
              dir.Tree());
}

TEST(RenameJobFailures, TargetThatCannotBeReplaced)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    dir.Write("Work/fixed.h", "Demo\n");
    const std::string fixed = dir / "Work/fixed.h";
    RenameOutcome outcome;
    ScriptedUi ui;
    {
        Immutable immutable(fixed);
        if (!immutable.Set())
            GTEST_SKIP() << "the immutable flag needs root and a file system that keeps it";
        ui.answers = {RJ_ANSWER_CANCEL};
        std::string path = dir / "Work";
        RenameJob job(ui);
        outcome = job.Run(path, "Demo", "Alpha");
    }

    EXPECT_EQ(RJ_CANCELLED, outcome);
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ(SlashForm("Fehler beim Schreiben von:\n" + fixed), SlashForm(ui.messages[0].text));
    EXPECT_EQ("Demo\n", dir.Read("Work/fixed.h"));
    // The temporary image is gone again.
    for (auto &entry : dir.Tree())
        EXPECT_EQ(std::string::npos, entry.first.find("~tl")) << entry.first;
}
