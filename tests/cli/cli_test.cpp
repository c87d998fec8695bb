// tamberlux-cli as scripts use it: the real program on real project trees,
// its exit statuses, its change lines and the preview.
#include "common/demoproject.h"
#include "common/pchsample.h"
#include "common/tempfolder.h"
#include "os/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

using namespace testing_support;

namespace {

// What one finished run left behind. On Linux a status of -1 means the program did not exit
// normally, for example because of a signal.
struct CliRun {
    int status;
    std::vector<std::string> out;  // lines of standard output
    std::string err;
};

// Drops the '\r' that Windows leaves before a line end. A final line end adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The program, in the folder the tests start in; a test may move elsewhere.
const std::string kProgram = [] {
    // Runs during static initialisation, before a test can change the current folder. The absolute
    // path keeps the program reachable from the test that does so.
    char folder[1024];
    OsGetCurrentFolder(folder, sizeof folder);
    return folder + std::string(1, OsPathSeparator()) + TAMBERLUX_CLI_NAME;
}();

// Runs the program with arguments (each quoted), input from nothing.
CliRun RunCli(const TempFolder &dir, const std::vector<std::string> &arguments)
{
    // Arguments are put in quotes but not escaped, so a test must not pass one that contains a
    // double quote.
    std::string command = "\"" + kProgram + "\"";
    for (const std::string &a : arguments)
        command += " \"" + a + "\"";
    // Both files lie in the test's own folder while the program runs. They are removed before
    // returning, so that a later Tree() does not list them.
    const std::string out = dir / "out.txt", err = dir / "err.txt";
#ifdef _WIN32
    // cmd strips the first and the last quote of such a command line. The extra outer pair is what
    // it takes away, leaving the inner quotes whole.
    command = "\"" + command + " <NUL >\"" + out + "\" 2>\"" + err + "\"\"";
#else
    command += " </dev/null >'" + out + "' 2>'" + err + "'";
#endif
    int status = std::system(command.c_str());
#ifndef _WIN32
    // On POSIX systems std::system returns a wait status, not the exit code, so the code must be
    // unpacked before tests compare it with 1, 2 or 3.
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    CliRun run{status, Lines(TempFolder::ReadFile(out)), TempFolder::ReadFile(err)};
    // The overload with an error code keeps a failed removal from throwing out of the test.
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    std::filesystem::remove(err, ignored);
    return run;
}

std::string SlashForm(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The change lines of a run, in slash form and sorted; GUID lines without their
// new value, which comes from the time of the run.
std::vector<std::string> Changes(const CliRun &run)
{
    // A change line contains ": ", does not begin with a blank as the preview's content lines do,
    // and is not one of the two summaries. An empty line fails the search first, so its first
    // character is never examined.
    std::vector<std::string> changes;
    for (const std::string &line : run.out) {
        // Cut before the arrow, "GUID: X -> Y" becomes "GUID: X", which makes a preview comparable
        // with a later real run.
        if (line.compare(0, 6, "GUID: ") == 0)
            changes.push_back(line.substr(0, line.find(" -> ")));
        else if (line.find(": ") != std::string::npos && line[0] != ' ' && line.compare(0, 10, "Vorschau: ") != 0 &&
                 line.compare(0, 10, "Ergebnis: ") != 0)
            changes.push_back(SlashForm(line));
    }
    // Sorting leaves the order of the lines out of the comparison; duplicates remain and still
    // count.
    std::sort(changes.begin(), changes.end());
    return changes;
}

// Finds the first GUID line whose old value begins with oldPrefix and returns what follows the
// arrow. The 6 is the length of "GUID: ", the 4 that of " -> ". Without such a line the result is
// empty.
std::string NewPrefix(const CliRun &run, const std::string &oldPrefix)
{
    for (const std::string &line : run.out)
        if (line.compare(0, 6 + oldPrefix.size(), "GUID: " + oldPrefix) == 0)
            return line.substr(line.find(" -> ") + 4);
    return "";
}

// The lines of a project file as code page 1252, read in the encoding its
// mark names; the test's files hold no characters beyond Latin-1.
std::vector<std::string> TextLines(const std::string &bytes)
{
    std::string text;
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
        // UTF-16 with the low byte first: for Latin-1 characters the low byte is the character and
        // the high byte is zero. An odd last byte is left out.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += bytes[i];
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        for (size_t i = 3; i < bytes.size(); ++i) {
            // Characters from 0x80 to 0xFF take two bytes in UTF-8. C3 BC, for instance, gives 3
            // << 6 | 0x3C = 0xFC, and the second byte is skipped.
            if ((bytes[i] & 0xE0) == 0xC0 && i + 1 < bytes.size()) {
                text += (char)((bytes[i] & 0x1F) << 6 | (bytes[i + 1] & 0x3F));
                ++i;
            } else {
                text += bytes[i];
            }
        }
    } else {
        text = bytes;
    }
    // Starts with one line, so a final line end does yield an empty last line, unlike in Lines().
    // A file that gained or lost its last line end therefore differs in line count.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // "\r\n" counts as one break, while a lone '\r' or '\n' is a break too.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

// Code page 1252 text as the program's output shows it: UTF-8 on Linux, the
// ANSI code page where the output of a Windows console program is redirected.
std::string Shown(const std::string &text)
{
#ifdef _WIN32
    return text;
#else
    std::string utf8;
    // The reverse of the decoding in TextLines: 0xFC becomes C3 BC. The unsigned type matters,
    // since a negative char would pass the test for ASCII.
    for (unsigned char c : text)
        utf8 += c < 0x80 ? std::string(1, (char)c) : std::string{(char)(0xC0 | c >> 6), (char)(0x80 | (c & 0x3F))};
    return utf8;
#endif
}

// A path below the demo project's parent as the rename leaves it: each
// component that begins with Demo, in any letter case, begins with Alpha.
std::string Renamed(const std::string &relative)
{
    std::string result, component;
    std::istringstream in(relative);
    // Splitting at '/' loses a trailing slash, so this suits the names of files; the caller skips
    // folders.
    while (std::getline(in, component, '/')) {
        if (!result.empty())
            result += '/';
        // A component shorter than four characters is compared whole and stays as it is.
        // "Demo/res/DemoDlg.h" becomes "Alpha/res/AlphaDlg.h".
        std::string head = component.substr(0, 4);
        std::transform(head.begin(), head.end(), head.begin(), ::tolower);
        result += head == "demo" ? "Alpha" + component.substr(4) : component;
    }
    return result;
}

}  // namespace

TEST(Cli, PreviewLinesAreWhatTheRunWrites)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    // One tree serves both runs: the preview must leave it untouched, or the real run would start
    // from something other than this snapshot.
    const auto before = dir.Tree();
    CliRun preview = RunCli(dir, {"--vorschau", "-p:Demo", "-n:Alpha", dir / "Demo"});
    ASSERT_EQ(0, preview.status) << preview.err;
    CliRun real = RunCli(dir, {"-p:Demo", "-n:Alpha", dir / "Demo"});
    ASSERT_EQ(0, real.status) << real.err;
    const auto after = dir.Tree();

    // The preview's lines, by file, with the real run's GUID groups in place
    // of the preview's and the markers taken out.
    std::map<std::string, std::vector<std::string>> shown;
    std::string file;
    const std::string root = SlashForm(dir.Path()) + "/";
    for (std::string line : preview.out) {
        if (line.compare(0, 8, "Inhalt: ") == 0) {
            // The path ends at the last " (", so a folder name with a bracket survives.
            // Subtracting 8, the length of "Inhalt: ", turns the position into a length.
            file = SlashForm(line.substr(8, line.rfind(" (") - 8));
            ASSERT_EQ(0u, file.find(root)) << file;
            // Without the root the names match the keys of Tree(), which the expected map uses.
            file = file.substr(root.size());
        } else if (line.compare(0, 2, "  ") == 0) {
            // Removes the marks but keeps the text between them: "[-Demo-]" becomes "Demo".
            for (const char *marker : {"[-", "-]", "{+", "+}"})
                for (size_t at; (at = line.find(marker)) != std::string::npos;)
                    line.erase(at, 2);
            for (const char *guid : {kDemoGuid, kDemoLibGuid}) {
                const std::string planned = NewPrefix(preview, guid), made = NewPrefix(real, guid);
                // An empty prefix, from a missing GUID line, would match at every position in the
                // loop below. The length check ends the test before that.
                ASSERT_EQ(9u, planned.size());
                // The search goes on behind the inserted text, so a replacement is never searched
                // again.
                for (size_t at = 0; (at = line.find(planned, at)) != std::string::npos; at += made.size())
                    line.replace(at, planned.size(), made);
            }
            shown[file].push_back(line);
        }
    }

    // Every line that differs after the real run, and no other, in the same
    // form: its number, the old line and the new one.
    std::map<std::string, std::vector<std::string>> expected;
    for (const auto &[path, bytes] : before) {
        // Folders carry a trailing slash in the tree and have no lines to compare.
        if (path.back() == '/')
            continue;
        ASSERT_EQ(1u, after.count(Renamed(path))) << path;
        const auto oldLines = TextLines(bytes), newLines = TextLines(after.at(Renamed(path)));
        // Lines are paired by index, which works only while the rename neither adds nor removes
        // one.
        ASSERT_EQ(oldLines.size(), newLines.size()) << path;
        for (size_t i = 0; i < oldLines.size(); ++i) {
            if (oldLines[i] == newLines[i])
                continue;
            char number[16];
            snprintf(number, sizeof number, "%8d ", (int)i + 1);
            expected[path].push_back(number + Shown("- " + oldLines[i]));
            expected[path].push_back(number + Shown("+ " + newLines[i]));
        }
    }
    // Comparing whole maps also catches a file shown by the preview but not changed, or changed
    // but not shown.
    EXPECT_EQ(expected, shown);
    EXPECT_EQ(14u, expected.size());  // every file the demo rename rewrites
}

TEST(Cli, PreviewThenRenameTheDemoProject)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    const auto before = dir.Tree();

    // No -p: here, so the program has to find the old name through Demo.sln itself.
    CliRun preview = RunCli(dir, {"--vorschau", "-n:Alpha", dir / "Demo/Demo.sln"});
    EXPECT_EQ(0, preview.status) << preview.err;
    EXPECT_EQ(before, dir.Tree());
    ASSERT_FALSE(preview.out.empty());
    EXPECT_EQ(0u, preview.out.back().find("Vorschau: 14 Dateien ge")) << preview.out.back();

    // Started on the project folder: the old name comes from -p:.
    CliRun real = RunCli(dir, {"-p:Demo", "-n:Alpha", dir / "Demo"});
    EXPECT_EQ(0, real.status) << real.err;
    EXPECT_NE(std::string::npos, real.err.find("Info: Das Projekt wurde umbennand."));
    // The new GUIDs differ from run to run, so the expected tree is built from the values this run
    // reported.
    EXPECT_EQ(ExpectedAlphaTree("Alpha", NewPrefix(real, kDemoGuid), NewPrefix(real, kDemoLibGuid)), dir.Tree());
    EXPECT_EQ(Changes(real), Changes(preview));
    EXPECT_EQ(0u, real.out.back().find("Ergebnis: 14 Dateien ge")) << real.out.back();
}

// The statuses asserted here: 1 for a call refused or with nothing to rename, 2 for a run stopped
// at an error, 3 for one that finished despite errors.
TEST(Cli, ExitStatuses)
{
    TempFolder dir;
    dir.Write("Other/readme.txt", "nothing\n");
    dir.Write("Named/Demo.dsp", "# Demo\n");
    // A project whose Demo.rc cannot become Alpha.rc, for the error box.
    auto conflict = [&dir](const std::string &root) {
        dir.Write(root + "/Demo.dsp", "# Demo\n");
        dir.Write(root + "/Demo.rc", "Demo\n");
        dir.Write(root + "/Alpha.rc", "taken\n");
        return dir / root;
    };

    // In turn: a folder without a Demo project, a missing new name and an unknown option.
    EXPECT_EQ(1, RunCli(dir, {"-p:Demo", "-n:Alpha", dir / "Other"}).status);
    EXPECT_EQ(1, RunCli(dir, {"-p:Demo", dir / "Named"}).status);
    EXPECT_EQ(1, RunCli(dir, {"--unbekannt", dir / "Named"}).status);

    // A folder the job cannot see (its name is lost in code page 1252) is an
    // error: done, but not plain success.
    dir.Write("Unseen/Demo.dsp", "# Demo\n");
    // u8path takes the bytes as UTF-8 on both platforms; a plain narrow string would go through
    // the ANSI code page on Windows.
    std::filesystem::create_directories(std::filesystem::u8path(dir.Path() + "/Unseen/\xE4\xB8\xAD"));
    CliRun unseen = RunCli(dir, {"-p:Demo", "-n:Alpha", dir / "Unseen"});
    EXPECT_EQ(3, unseen.status);
    EXPECT_NE(std::string::npos, unseen.err.find("Fehler: Fehler beim Lesen von:")) << unseen.err;

    CliRun stopped = RunCli(dir, {"--stopp", "-p:Demo", "-n:Alpha", conflict("A")});
    EXPECT_EQ(2, stopped.status);
    EXPECT_NE(std::string::npos, stopped.err.find("Fehler: Fehler beim Umbenennen von:")) << stopped.err;
    EXPECT_NE(std::string::npos, stopped.err.find("-> Abbrechen")) << stopped.err;

    // Without a terminal to ask, every error box is answered with OK.
    for (const char *onward : {"--weiter", "--yes", ""}) {
        SCOPED_TRACE(onward);
        std::vector<std::string> arguments{"-p:Demo", "-n:Alpha", conflict(std::string("B") + onward)};
        // The empty entry tests the run without an option. Passing it on would add an empty
        // argument instead.
        if (*onward)
            arguments.push_back(onward);
        CliRun run = RunCli(dir, arguments);
        EXPECT_EQ(3, run.status) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("-> OK")) << run.err;
        EXPECT_NE(std::string::npos, run.out.back().find("1 Fehler")) << run.out.back();
    }
}

TEST(Cli, ErrorsFollowTheLinesWrittenBeforeThem)
{
    // Lines for a file are written in pieces, not one by one: a message on the
    // error stream still comes behind every line before it where both streams
    // go to one file, and the summary behind the message.
    TempFolder dir;
    dir.Write("Demo/Demo.dsp", "# Demo\n");
    dir.Write("Demo/DemoDlg.cpp", "Demo\n");
    dir.Write("Alpha/taken.txt", "taken\n");  // the project folder's new name is taken
    const std::string both = dir / "both.txt";
    // Built by hand because RunCli sends the two streams to separate files, which would lose their
    // order.
    std::string command = "\"" + kProgram + "\" -p:Demo -n:Alpha \"" + (dir / "Demo") + "\"";
#ifdef _WIN32
    command = "\"" + command + " <NUL >\"" + both + "\" 2>&1\"";
#else
    // The error stream must be redirected after standard output. The other way round it would
    // follow the old target and miss the file.
    command += " </dev/null >'" + both + "' 2>&1";
#endif
    std::system(command.c_str());
    const std::vector<std::string> lines = Lines(TempFolder::ReadFile(both));
    // Gives the index of the first line with this beginning, or -1. Since error is at least 0 once
    // asserted, a missing summary also fails the last comparison.
    auto firstOf = [&lines](const std::string &start) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, start.size(), start) == 0)
                return (int)i;
        return -1;
    };
    const int error = firstOf("Fehler: Fehler beim Umbenennen von:");
    ASSERT_GE(error, 0) << TempFolder::ReadFile(both);
    int changes = 0;
    for (int i = 0; i < (int)lines.size(); ++i) {
        if (lines[i].compare(0, 8, "Inhalt: ") == 0 || lines[i].compare(0, 7, "Datei: ") == 0) {
            EXPECT_LT(i, error) << lines[i];
            ++changes;
        }
    }
    // Two files, each with a line for its contents and one for its new name. The folder's own
    // rename is the one that fails.
    EXPECT_EQ(4, changes);
    EXPECT_GT(firstOf("Ergebnis: "), error);
}

TEST(Cli, ListsEveryReferenceLeftPointingNowhere)
{
    TempFolder dir;
    std::string unfollowed, unfollowedAfter;
    // The before and after texts grow together, so the expected tree at the end holds as many
    // references as the sample.
    for (int i = 0; i < 25; ++i) {
        unfollowed += kUnfollowed;
        unfollowedAfter += kUnfollowedAfter;
    }
    WritePchSample(dir, "Samples", unfollowed);
    const auto before = dir.Tree();
    auto listed = [](const CliRun &run) {
        std::string err = SlashForm(run.err);
        // Counts the references named in the error output by their file and line label, in slash
        // form so that Windows paths match too. Moving on by one is enough to leave the match just
        // counted.
        int count = 0;
        for (size_t at = err.find("ConsoleApp2/ConsoleApp2.vcxproj (Zeile "); at != std::string::npos;
             at = err.find("ConsoleApp2/ConsoleApp2.vcxproj (Zeile ", at + 1))
            ++count;
        return count;
    };

    CliRun preview = RunCli(dir, {"--vorschau", "-p:SharedPch", "-n:CommonPch", dir / "Samples"});
    // References left pointing nowhere are enough for status 3, even in a preview and even when
    // the summary reports 0 errors.
    EXPECT_EQ(3, preview.status) << preview.err;
    EXPECT_EQ(before, dir.Tree());
    EXPECT_NE(std::string::npos, preview.err.find(" nach dem Umbenennen ins Leere zeigen:")) << preview.err;
    EXPECT_EQ(25, listed(preview));
    EXPECT_NE(std::string::npos, preview.out.back().find(", 25 Verweise ins Leere, ")) << preview.out.back();

    CliRun real = RunCli(dir, {"-p:SharedPch", "-n:CommonPch", dir / "Samples"});
    EXPECT_EQ(3, real.status) << real.err;
    EXPECT_NE(std::string::npos, real.err.find("Fehler: Diese Verweise zeigen nach dem Umbenennen ins Leere:"))
        << real.err;
    EXPECT_NE(std::string::npos, SlashForm(real.err).find("(Zeile 32): ../SHAREDPCH/pch.h")) << real.err;
    EXPECT_EQ(25, listed(real));
    EXPECT_NE(std::string::npos, real.out.back().find(", 0 Fehler, 25 Verweise ins Leere, ")) << real.out.back();
    // The rename is still carried out in full; the references are reported, not a reason to hold
    // back.
    EXPECT_EQ(CommonPchTree("Samples", unfollowedAfter), dir.Tree());
}

TEST(Cli, ArgumentsAreTakenStrictly)
{
    // Relative paths from the folder that holds both projects; one of them
    // begins with '-'.
    TempFolder dir;
    dir.Write("Demo/Demo.dsp", "# Demo\n");
    dir.Write("-Demo/Demo.dsp", "# Demo\n");
    const auto before = dir.Tree();
    const std::filesystem::path previous = std::filesystem::current_path();
    // Arguments such as "-Demo" must arrive without a folder in front, so the program has to start
    // in this one. The checks up to the restore are EXPECTs, which do not leave the test early
    // with the folder still changed.
    std::filesystem::current_path(dir.Path());

    // A null message stands for the complaint about a second path.
    struct Case {
        const char *label;
        std::vector<std::string> arguments;
        const char *message;  // the beginning of what standard error shows
    } refused[] = {
        {"a path that begins with '-' is an option", {"-p:Demo", "-n:Alpha", "-Demo"}, "Unbekannte Option: -Demo"},
        {"an unknown option", {"-x", "-p:Demo", "-n:Alpha", "Demo"}, "Unbekannte Option: -x"},
        {"a second path", {"-p:Demo", "-n:Alpha", "Demo", "Demo/Demo.dsp"}, nullptr},
        {"a second path after the end of the options", {"-p:Demo", "-n:Alpha", "--", "-Demo", "Demo"}, nullptr},
#ifdef _WIN32
        {"an unknown option with '/'", {"/x", "-p:Demo", "-n:Alpha", "Demo"}, "Unbekannte Option: /x"},
#endif
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.label);
        CliRun run = RunCli(dir, c.arguments);
        EXPECT_EQ(1, run.status);
        // A position of 0 demands that the complaint comes first on the error stream, ahead of the
        // usage text checked next.
        EXPECT_EQ(0u, run.err.find(c.message ? c.message : "Mehr als ein Pfad angegeben: ")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("Aufruf: tamberlux-cli")) << run.err;
        EXPECT_EQ(before, dir.Tree());
    }

    // After `--` a path may begin with '-'.
    CliRun run = RunCli(dir, {"-p:Demo", "-n:Alpha", "--", "-Demo"});
    // Restored before the checks and before the temporary folder is removed, since Windows does
    // not delete a folder that is current.
    std::filesystem::current_path(previous);
    EXPECT_EQ(0, run.status) << run.err;
    auto after = before;
    // Only the file gets a new name: the folder begins with '-', not with Demo, and stays as it
    // is.
    after.erase("-Demo/Demo.dsp");
    after["-Demo/Alpha.dsp"] = "# Alpha\n";
    EXPECT_EQ(after, dir.Tree());
}

TEST(Cli, HelpInGermanAndTheVersionOfTheBuild)
{
    TempFolder dir;
    CliRun help = RunCli(dir, {"--help"});
    EXPECT_EQ(0, help.status);
    // Asserted, because the next line reads the third line of the output.
    ASSERT_GT(help.out.size(), 5u);
    EXPECT_EQ(0u, help.out[2].find("Aufruf: tamberlux-cli"));

    // The version wins over a path and changes nothing there.
    dir.Write("Demo/Demo.dsp", "# Demo\n");
    const auto before = dir.Tree();
    // The other arguments ask for a rename, so an unchanged tree shows that --version took
    // precedence.
    CliRun version = RunCli(dir, {"-n:Alpha", "--version", dir / "Demo/Demo.dsp"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(std::vector<std::string>{"tamberlux-cli " TAMBERLUX_VERSION}, version.out);
    EXPECT_EQ("", version.err);
    EXPECT_EQ(before, dir.Tree());
}

namespace {

// The read-only items of a tree, as Tree() names them.
std::set<std::string> ReadOnlyItems(const TempFolder &dir, const std::map<std::string, std::string> &tree)
{
    std::set<std::string> items;
    for (const auto &item : tree) {
        // Read only after a successful call. A name that no longer exists is left out, so the set
        // taken before a run can be compared with one taken after its undo.
        OsFileInfo info;
        if (OsGetInfo((dir / item.first).c_str(), &info) == OS_OK && !(info.attributes & OS_ATTR_WRITE))
            items.insert(item.first);
    }
    return items;
}

// Relative to the temporary folder, which puts it outside Demo; a journal inside the project is
// refused.
const char kJournal[] = "rename.sicherung";

// The tree below dir without the journal, which lies beside the project.
std::map<std::string, std::string> ProjectTree(const TempFolder &dir)
{
    auto tree = dir.Tree();
    tree.erase(kJournal);
    return tree;
}

// The part must be code page 1252 text. On Linux an umlaut already in UTF-8 would be encoded a
// second time by Shown and not be found.
bool Shows(const std::string &text, const std::string &part)
{
    return text.find(Shown(part)) != std::string::npos;
}

}  // namespace

TEST(Cli, UndoGivesBackTheTreeByteForByte)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    // Nested folders that all change their names: the undo has to find each one again under
    // parents that were renamed as well.
    dir.Write("Demo/Demo/DemoSub/DemoDeep/DemoDeeper/DemoDeepest.h", "// Demo\n");
    // Write-protected files must be renamed and restored like the others and have their protection
    // back at the end.
    for (const char *item : {"Demo/Demo/Demo.h", "Demo/Demo/res/Demo.ico", "Demo/Demo/ReadMe.txt"})
        ASSERT_EQ(OS_OK, OsSetAttributes((dir / item).c_str(), OS_ATTR_READ));
    const auto before = dir.Tree();
    const auto readOnly = ReadOnlyItems(dir, before);
    // Makes sure the protection took hold; otherwise the later comparison of the sets would prove
    // nothing.
    ASSERT_EQ(3u, readOnly.size());

    CliRun run = RunCli(dir, {"-p:Demo", "-n:Alpha", "--sicherung", dir / kJournal, dir / "Demo"});
    ASSERT_EQ(0, run.status) << run.err;
    ASSERT_EQ(1u, dir.Tree().count("Alpha/Alpha/AlphaSub/AlphaDeep/AlphaDeeper/AlphaDeepest.h"));

    CliRun undo = RunCli(dir, {"--rueckgaengig", dir / kJournal});
    EXPECT_EQ(0, undo.status) << undo.err;
    // The journal stays on disk after the undo, so it is taken out before comparing.
    EXPECT_EQ(before, ProjectTree(dir));
    EXPECT_EQ(readOnly, ReadOnlyItems(dir, before));
    ASSERT_FALSE(undo.out.empty());
    // The 14 files that the demo rename rewrites, plus DemoDeepest.h added above.
    EXPECT_TRUE(Shows(undo.out.back(), "Rückgängig: 15 Dateien zurückgeschrieben, ")) << undo.out.back();

    // Undone once more, the files are no longer what the run wrote: refused.
    CliRun again = RunCli(dir, {"--undo", dir / kJournal});
    EXPECT_EQ(1, again.status);
    EXPECT_TRUE(Shows(again.err, "Es wurde nichts zurückgesetzt.")) << again.err;
    EXPECT_EQ(before, ProjectTree(dir));
}

TEST(Cli, UndoOfARunStoppedPartWay)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    // Demo.rc2 cannot take a name that is in use, and --stopp answers the error with Abbrechen.
    dir.Write("Demo/Demo/res/Alpha.rc2", "taken\n");  // stops the run among the files
    const auto before = dir.Tree();
    CliRun run = RunCli(dir, {"--stopp", "-p:Demo", "-n:Alpha", "--backup", dir / kJournal, dir / "Demo"});
    ASSERT_EQ(2, run.status) << run.err;
    // Something must have changed before the stop, or the undo would have nothing to take back.
    ASSERT_NE(before, ProjectTree(dir));

    CliRun undo = RunCli(dir, {"--undo", dir / kJournal});
    EXPECT_EQ(0, undo.status) << undo.err;
    EXPECT_EQ(before, ProjectTree(dir));
}

TEST(Cli, UndoRefusedForAFileChangedSince)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    const auto before = dir.Tree();
    ASSERT_EQ(0, RunCli(dir, {"-p:Demo", "-n:Alpha", "--sicherung", dir / kJournal, dir / "Demo"}).status);
    const std::string edited = dir.Read("Alpha/Alpha/AlphaDlg.h") + "// edited after the rename\r\n";
    dir.Write("Alpha/Alpha/AlphaDlg.h", edited);
    // Taken after the edit and with the journal included, so the refusal must leave the edited
    // file and the journal alone too.
    const auto renamed = dir.Tree();

    CliRun refused = RunCli(dir, {"--rueckgaengig", dir / kJournal});
    EXPECT_EQ(1, refused.status);
    EXPECT_TRUE(
        Shows(SlashForm(refused.err), "Seit der Umbenennung geändert: " + SlashForm(dir / "Alpha/Alpha/AlphaDlg.h")))
        << refused.err;
    // One changed file is enough to refuse the whole undo; the unchanged files are not taken back
    // either.
    EXPECT_EQ(renamed, dir.Tree());

    // Going on leaves that file as the user made it, under its old name, and
    // takes back everything else.
    CliRun onward = RunCli(dir, {"--rueckgaengig", dir / kJournal, "--weiter"});
    // Status 3, as for a rename that finished with errors, because one file could not be given its
    // old contents.
    EXPECT_EQ(3, onward.status) << onward.err;
    auto expected = before;
    expected["Demo/Demo/DemoDlg.h"] = edited;
    EXPECT_EQ(expected, ProjectTree(dir));
}

TEST(Cli, DamagedOrForeignJournalsChangeNothing)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    ASSERT_EQ(0, RunCli(dir, {"-p:Demo", "-n:Alpha", "--sicherung", dir / kJournal, dir / "Demo"}).status);
    const std::string journal = dir.Read(kJournal);
    const auto renamed = dir.Tree();
    std::string flipped = journal;
    // Changes a single bit in the middle. The length stays the same, so the damage can be noticed
    // only from the contents.
    flipped[flipped.size() / 2] ^= 0x20;
    std::string later = journal;
    // The first line ends with the version number; the rest of the journal stays as written.
    later[later.find('\n') - 1] = '2';

    struct Case {
        const char *label;
        std::string bytes;  // none: the journal is missing
        const char *message;
    } cases[] = {
        {"cut in half", journal.substr(0, journal.size() / 2), "Die Sicherung ist beschädigt oder unvollständig"},
        {"cut in its first record", journal.substr(0, 40), "Die Sicherung ist beschädigt oder unvollständig"},
        {"a byte changed", flipped, "Die Sicherung ist beschädigt oder unvollständig"},
        {"empty", "", "Das ist keine Sicherung von tamberlux-cli"},
        {"a project file", dir.Read("Alpha/Alpha.sln"), "Das ist keine Sicherung von tamberlux-cli"},
        {"a later version", later, "Die Sicherung stammt von einer anderen Version"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A copy under another name, so the real journal is part of the tree that must not change.
        // It is removed again before the trees are compared.
        dir.Write("damaged", c.bytes);
        CliRun run = RunCli(dir, {"--undo", dir / "damaged"});
        EXPECT_EQ(1, run.status);
        EXPECT_TRUE(Shows(run.err, c.message)) << run.err;
        std::filesystem::remove(dir / "damaged");
        EXPECT_EQ(renamed, dir.Tree());
    }
    // A missing file has a message of its own, distinct from that for an empty one.
    CliRun missing = RunCli(dir, {"--undo", dir / "missing"});
    EXPECT_EQ(1, missing.status);
    EXPECT_TRUE(Shows(missing.err, "Die Sicherung kann nicht gelesen werden")) << missing.err;
}

TEST(Cli, JournalRefusedBeforeAnyChange)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    dir.Write("taken", "keep me\n");
    const auto before = dir.Tree();
    struct Case {
        const char *label;
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {"inside the project", {"--sicherung", dir / "Demo/undo.txt"}, "Die Sicherung darf nicht im Projektordner"},
        {"a file that exists", {"--sicherung", dir / "taken"}, "Die Sicherung gibt es schon"},
        {"with a preview", {"--sicherung", dir / kJournal, "--vorschau"}, "Eine Vorschau ändert nichts"},
        {"no file named", {"--sicherung"}, "Zu --sicherung fehlt der Name der Datei."},
        {"an undo with a path", {"--undo", dir / kJournal}, "Mit --rueckgaengig wird nur die Sicherung angegeben"},
    };
    // Each case adds to a call that would otherwise rename the project, so the refusal can come
    // only from the added arguments. They go last, which leaves a bare --sicherung with nothing
    // behind it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> arguments{"-p:Demo", "-n:Alpha", dir / "Demo"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CliRun run = RunCli(dir, arguments);
        EXPECT_EQ(1, run.status);
        EXPECT_TRUE(Shows(run.err, c.message)) << run.err;
        // The snapshot includes "taken" and has no journal, so this also shows that no file was
        // overwritten and none was begun.
        EXPECT_EQ(before, dir.Tree());
    }
}
