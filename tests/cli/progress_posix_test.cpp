// tamberlux-cli on a terminal: progress in a line that updates itself and
// changed lines in colour, neither when the output goes elsewhere. The
// terminal is a pseudo terminal of script(1).
#include "common/tempfolder.h"
#include "os/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using testing_support::TempFolder;

namespace {

// The path is built from the current folder, so the tests have to be started in the folder that
// holds the program.
std::string CliPath()
{
    char folder[1024];
    OsGetCurrentFolder(folder, sizeof folder);
    return std::string(folder) + "/" + TAMBERLUX_CLI_NAME;
}

}  // namespace

TEST(CliProgress, OnATerminalOnly)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) is not installed";
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    for (int i = 0; i < 50; ++i)
        dir.Write("Work/src/file" + std::to_string(i) + ".cpp", "int demo;\n");

    const std::string log = dir / "terminal.log";
    const std::string command = "'" + CliPath() + "' --vorschau -p:Demo -n:Alpha '" + (dir / "Work") + "'";
    // With -e, script hands on the exit status of the command, so the 0 speaks for the program
    // too. The typescript goes to /dev/null; what the terminal showed comes out on script's own
    // output and lands in the log.
    ASSERT_EQ(0, std::system(("script -qec \"" + command + "\" /dev/null > '" + log + "' 2>&1").c_str()));
    const std::string terminal = TempFolder::ReadFile(log);
    // A terminal turns \n into \r\n, so finding a \r alone would prove nothing. One directly
    // before the label shows the line being started over.
    EXPECT_NE(std::string::npos, terminal.find("\rInhalte: ")) << terminal;
    EXPECT_NE(std::string::npos, terminal.find("Dateien: ")) << terminal;

    const std::string plain = dir / "plain.log";
    // None of the three standard streams is a terminal here and nothing translates line ends, so a
    // \r in this log comes from the program itself.
    ASSERT_EQ(0, std::system((command + " > '" + plain + "' 2>&1 </dev/null").c_str()));
    EXPECT_EQ(std::string::npos, TempFolder::ReadFile(plain).find('\r'));
}

TEST(CliProgress, AsksOnTheTerminal)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) is not installed";
    for (const char *answer : {"Abbrechen", "ok"}) {
        SCOPED_TRACE(answer);
        TempFolder dir;
        dir.Write("Work/Demo.dsp", "# Demo\n");
        dir.Write("Work/Demo.rc", "Demo\n");
        // Demo.rc would become Alpha.rc, which is taken: this conflict is what makes the program
        // ask.
        dir.Write("Work/Alpha.rc", "taken\n");
        const std::string log = dir / "terminal.log";
        const std::string command = "'" + CliPath() + "' -p:Demo -n:Alpha '" + (dir / "Work") + "'";
        // script(1) hands its input to the terminal the program reads from.
        int status = std::system(("printf '%s\\n' " + std::string(answer) + " | script -qec \"" + command +
                                  "; echo status=\\$?\" /dev/null > '" + log + "' 2>&1")
                                     .c_str());
        // The backslash before $? keeps the outer shell from expanding it too early; the shell
        // inside script does so once the program has ended. The echo comes last there, so script
        // returns 0 whatever the program's status was, and that status has to be read from the
        // log.
        ASSERT_EQ(0, status);
        const std::string terminal = TempFolder::ReadFile(log);
        EXPECT_NE(std::string::npos, terminal.find("OK oder Abbrechen?")) << terminal;
        EXPECT_NE(std::string::npos, terminal.find(answer[0] == 'A' ? "status=2" : "status=3")) << terminal;
    }
}

TEST(CliProgress, ChangedLinesInColourOnATerminal)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) is not installed";
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    const std::string log = dir / "terminal.log";
    const std::string command = "'" + CliPath() + "' --vorschau -p:Demo -n:Alpha '" + (dir / "Work") + "'";
    struct Case {
        const char *label;
        // Set through env for script and inherited by the program. The second case keeps
        // TERM=xterm, so that NO_COLOR alone makes the difference.
        const char *environment;
        const char *oldLine, *newLine;
    } cases[] = {
        {"colour", "TERM=xterm", "- # \x1b[1;31mDemo\x1b[0m", "+ # \x1b[1;32mAlpha\x1b[0m"},
        {"asked for none", "TERM=xterm NO_COLOR=1", "- # [-Demo-]", "+ # {+Alpha+}"},
        {"a terminal without colours", "TERM=dumb", "- # [-Demo-]", "+ # {+Alpha+}"},
    };
    // The cases share one tree, which works only as long as --vorschau leaves the files unchanged.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(0, std::system(("env " + std::string(c.environment) + " script -qec \"" + command + "\" /dev/null > '" +
                                  log + "' 2>&1")
                                     .c_str()));
        const std::string terminal = TempFolder::ReadFile(log);
        EXPECT_NE(std::string::npos, terminal.find(c.oldLine)) << terminal;
        EXPECT_NE(std::string::npos, terminal.find(c.newLine)) << terminal;
    }
}
