// Real failures of the rename job on Linux: a file that cannot be opened or
// read, a full file system and a target that cannot be replaced; links and
// special files among the project's files. Those that need root (a small
// tmpfs, the immutable flag, a mount) are skipped where they cannot be set up.
#include "common/rootfs_posix.h"
#include "common/tempfolder.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::Immutable;
using testing_support::SmallFileSystem;
using testing_support::TempFolder;
using testing_support::UnreadableFile;

namespace {

// With times of zero or less the loop does not run and the result is empty.
std::string Repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

}  // namespace

// The error about one file puts the choice to the user. After OK the rest of the project is still
// rewritten and renamed; after Cancel the job ends there.
TEST(RenameJobFailures, FileThatCannotBeOpened)
{
    for (int answer : {RJ_ANSWER_OK, RJ_ANSWER_CANCEL}) {
        SCOPED_TRACE(answer == RJ_ANSWER_OK ? "OK" : "Cancel");
        // A fresh folder for each answer, since the OK round leaves Alpha.dsp behind and the
        // Cancel round must start from Demo.dsp again.
        TempFolder dir;
        dir.Write("Work/Demo.dsp", "# Demo\n");
        // A named pipe is listed like a file; only regular files are opened.
        ASSERT_EQ(0, mkfifo((dir / "Work/Broken.cpp").c_str(), 0644));

        ScriptedUi ui;
        ui.answers = {answer};
        std::string path = dir / "Work";
        RenameJob job(ui);
        RenameOutcome outcome = job.Run(path, "Demo", "Alpha");
        // A failed ASSERT leaves the test at once, so messages[0] below is not reached with an
        // empty list.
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
            // The single message is the error itself; a closing message would make it two.
            EXPECT_EQ(1u, ui.messages.size());
            EXPECT_EQ(1, ui.arrowCursors);
            EXPECT_EQ("Demo.dsp", std::filesystem::path(dir / "Work/Demo.dsp").filename().string());
            EXPECT_TRUE(std::filesystem::exists(dir / "Work/Demo.dsp"));
        }
    }
}

// Here the failure is expected at reading, so the message says "Lesen" where the pipe above gives
// "Öffnen".
TEST(RenameJobFailures, ReadErrorLeavesTheFileAlone)
{
    for (int answer : {RJ_ANSWER_OK, RJ_ANSWER_CANCEL}) {
        SCOPED_TRACE(answer == RJ_ANSWER_OK ? "OK" : "Cancel");
        TempFolder dir;
        dir.Write("Work/Demo.dsp", "# Demo\n");
        dir.Write("Work/reader.cpp", "");
        ScriptedUi ui;
        // Declared outside the block because it is checked after the guard is gone. It has no
        // value until Run returns, but the skip leaves the test before anything reads it.
        RenameOutcome outcome;
        {
            // The guard lives only for this block, so the mount covers the job's run but not the
            // checks that read reader.cpp afterwards.
            UnreadableFile unreadable(dir / "Work/reader.cpp");
            if (!unreadable.Mounted())
                GTEST_SKIP() << "a mount needs root";
            ui.answers = {answer};
            std::string path = dir / "Work";
            RenameJob job(ui);
            outcome = job.Run(path, "Demo", "Alpha");
        }
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(SlashForm("Fehler beim Lesen von:\n" + (dir / "Work/reader.cpp")), SlashForm(ui.messages[0].text));
        EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
        // The empty content is what the test wrote before the mount, so the failed read has not
        // led to anything being written.
        EXPECT_EQ("", dir.Read("Work/reader.cpp"));
        if (answer == RJ_ANSWER_OK) {
            EXPECT_EQ(RJ_DONE_WITH_ERRORS, outcome);
            ASSERT_EQ(2u, ui.messages.size());
            EXPECT_EQ("Das Projekt wurde umbennand.", ui.messages[1].text);
            EXPECT_EQ("# Alpha\n", dir.Read("Work/Alpha.dsp"));
        } else {
            EXPECT_EQ(RJ_CANCELLED, outcome);
            EXPECT_EQ(1u, ui.messages.size());
            EXPECT_TRUE(std::filesystem::exists(dir / "Work/Demo.dsp"));
        }
    }
}

// The order matters: the folder must exist before it is mounted on, and the files are written
// after the mount so that they land in the small file system. As fs is declared after dir, it is
// destroyed first, before the folder under it is removed.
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
    // No answer is scripted here, and the expected outcome is the one that OK gives: the job goes
    // on and renames Demo.dsp.
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, job.Run(path, "Demo", "Alpha"));
    ASSERT_EQ(2u, ui.messages.size());
    EXPECT_EQ(SlashForm("Fehler beim Schreiben von:\n" + (dir / "small/big.cpp")), SlashForm(ui.messages[0].text));
    EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
    EXPECT_EQ(original, dir.Read("small/big.cpp"));
    // Comparing the whole tree also shows that no partly written temporary file is left beside
    // big.cpp. Folders appear with a trailing slash and empty content.
    EXPECT_EQ((std::map<std::string, std::string>{
                  {"small/", ""}, {"small/Alpha.dsp", "# Alpha\n"}, {"small/big.cpp", original}}),
              dir.Tree());
}

// The file can be read and its new content prepared; the failure comes when the result has to take
// the original's place.
TEST(RenameJobFailures, TargetThatCannotBeReplaced)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    dir.Write("Work/fixed.h", "Demo\n");
    const std::string fixed = dir / "Work/fixed.h";
    RenameOutcome outcome;
    ScriptedUi ui;
    {
        // The flag has to be off again before dir is destroyed, because an immutable file cannot
        // be deleted. The block ends this guard first.
        Immutable immutable(fixed);
        if (!immutable.Set())
            GTEST_SKIP() << "the immutable flag needs root and a file system that keeps it";
        // Cancel makes the write error the last message, so exactly one is expected below.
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

TEST(RenameJobSpecialFiles, LinksAreLeftAloneAndOnlyRegularFilesRead)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    dir.Write("Work/real.h", "Demo\n");
    dir.Write("Common/shared.h", "Demo shared\n");
    namespace fs = std::filesystem;
    fs::create_symlink("/dev/zero", dir / "Work/zero.h");
    // A relative target is resolved from the link's own folder, so this leads out of Work to
    // Common/shared.h, which the job was not asked to change.
    fs::create_symlink("../Common/shared.h", dir / "Work/shared.h");
    // real.h is reached under its own name too, so its content changes to "Alpha" although this
    // link is left alone.
    fs::create_symlink("real.h", dir / "Work/inside.h");
    fs::create_symlink("real.h", dir / "Work/DemoLink.h");
    // The target does not exist. is_symlink looks at the link itself and still finds it, where
    // exists would follow it and answer false.
    fs::create_symlink("nowhere", dir / "Work/broken.h");
    ASSERT_EQ(0, mkfifo((dir / "Work/pipe.cpp").c_str(), 0644));
    // Without write permission for anyone, a job that followed the link and lifted the protection
    // in order to write would show in the mode checked below.
    ASSERT_EQ(0, chmod((dir / "Common/shared.h").c_str(), 0444));

    // Reading /dev/zero or waiting on the pipe would never end: a watchdog ends the test instead.
    alarm(60);
    ScriptedUi ui;
    std::string path = dir / "Work";
    RenameJob job(ui);
    RenameOutcome outcome = job.Run(path, "Demo", "Alpha");
    // The pending alarm belongs to the whole process; left running, it would end a later test.
    alarm(0);

    EXPECT_EQ(RJ_DONE_WITH_ERRORS, outcome);
    // One message for the pipe and the closing one. None of the five links, not even the broken
    // one, is reported as an error.
    ASSERT_EQ(2u, ui.messages.size());
    EXPECT_EQ(SlashForm("Fehler beim Öffnen von:\n" + (dir / "Work/pipe.cpp")), SlashForm(ui.messages[0].text));
    EXPECT_EQ("Das Projekt wurde umbennand.", ui.messages[1].text);
    EXPECT_EQ("Alpha\n", dir.Read("Work/real.h"));
    // Nothing outside the project changed, not even the mode of a link's target.
    EXPECT_EQ("Demo shared\n", dir.Read("Common/shared.h"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
              fs::status(dir / "Common/shared.h").permissions());
    // Links stay links, pointing where they did; one whose name begins with the old name is renamed.
    for (const char *link : {"zero.h", "shared.h", "inside.h", "AlphaLink.h", "broken.h"})
        EXPECT_TRUE(fs::is_symlink(dir / ("Work/" + std::string(link)))) << link;
    // read_symlink gives the stored text without resolving it, so this shows that the link was
    // renamed and its target left as written.
    EXPECT_EQ("real.h", fs::read_symlink(dir / "Work/AlphaLink.h").string());
    EXPECT_EQ("/dev/zero", fs::read_symlink(dir / "Work/zero.h").string());
    EXPECT_TRUE(fs::is_fifo(dir / "Work/pipe.cpp"));
}
