// The rename job end to end on real project trees: the whole result byte for
// byte, every refusal, the OK and Cancel rules, and the preview.
#include "common/demoproject.h"
#include "common/pchsample.h"
#include "common/tempfolder.h"
#include "os/os.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Compared with the whole message text, so it must match the job's closing message letter for
// letter, spelling included.
const char kDone[] = "Das Projekt wurde umbennand.";

// Records what the job reports, one line per event, paths in slash form.
class RecordingObserver : public IRenameObserver {
public:
    std::vector<std::string> lines;
    // Old and new prefix pairs in the order the job reports them.
    std::vector<std::pair<std::string, std::string>> guids;

    void OnGuidPrefix(const char *oldPrefix, const char *newPrefix) override
    {
        guids.emplace_back(oldPrefix, newPrefix);
        // The new prefix is left out of the line because it depends on the time of the run. With
        // it, the lines of a preview and of a later real run could not be compared for equality.
        lines.push_back(std::string("guid ") + oldPrefix);
    }
    void OnFileRewritten(const char *path, int64_t replacements) override
    {
        lines.push_back("rewrite " + SlashForm(path) + " " + std::to_string(replacements));
    }
    void OnMoved(const char *from, const char *to, bool folder) override
    {
        lines.push_back(std::string(folder ? "folder " : "file ") + SlashForm(from) + " -> " + SlashForm(to));
    }
    void OnProjectFolderMoved(const char *from, const char *to) override
    {
        lines.push_back("project " + SlashForm(from) + " -> " + SlashForm(to));
    }
    // Progress is not recorded, so the lines hold changes and nothing that depends on how often
    // the job reports its state.
    void OnProgress(int, int, int) override {}

    // Looks up the first pair whose old prefix is spelled exactly like the argument. A prefix the
    // job never reported gives an empty string.
    std::string NewPrefix(const char *oldPrefix) const
    {
        for (auto &g : guids)
            if (g.first == oldPrefix)
                return g.second;
        return "";
    }
};

struct JobRun {
    RenameOutcome outcome;
    RenameCounts counts;
    std::string path;  // the project path as the job left it
};

// Runs one job on a copy of the path. Run gets that copy as a variable it may change, so the copy
// is read back afterwards: a path typed as "Demo/" comes back as "Demo".
JobRun RunJob(ScriptedUi &ui, std::string path, const std::string &oldName, const std::string &newName,
              IRenameObserver *observer = nullptr, bool preview = false)
{
    RenameJob job(ui, observer, preview);
    JobRun run;
    run.outcome = job.Run(path, oldName, newName);
    run.counts = job.GetCounts();
    run.path = path;
    return run;
}

// Builds the expected conflict message with both paths in slash form. The job's own text has to go
// through SlashForm too before the two are compared.
std::string RenameError(const std::string &from, const std::string &to)
{
    return "Fehler beim Umbenennen von:\n" + SlashForm(from) + "\nin\n" + SlashForm(to);
}

}  // namespace

TEST(RenameJob, RenamesTheDemoProjectByteForByte)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    // Demo.h contains the name and is renamed as well, so making it read-only checks that neither
    // step is stopped by the attribute.
    ASSERT_EQ(OS_OK, OsSetAttributes((dir / "Demo/Demo/Demo.h").c_str(), OS_ATTR_READ));

    ScriptedUi ui;
    RecordingObserver observer;
    // Taken just before and just after the run, these two times enclose the time the job mixes
    // into the group prefixes.
    uint32_t before = (uint32_t)time(nullptr);
    // A folder typed with a trailing separator is used without it.
    JobRun run = RunJob(ui, dir / "Demo/", "Demo", "Alpha", &observer);
    uint32_t after = (uint32_t)time(nullptr);

    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ(kDone, ui.messages[0].text);
    EXPECT_EQ("Info", ui.messages[0].caption);
    EXPECT_EQ(RJ_INFO_OK, ui.messages[0].type);
    EXPECT_EQ(RJ_DONE, run.outcome);
    // The folder is called Alpha by now, but the path handed back still names Demo. Just the
    // trailing separator is gone.
    EXPECT_EQ(dir / "Demo", run.path);

    // Each new group is the old one XOR the time of the run, in upper-case hexadecimal.
    ASSERT_EQ(2u, observer.guids.size());
    for (auto &guid : observer.guids) {
        // Eight hexadecimal digits and the hyphen that follows the first group.
        ASSERT_EQ(9u, guid.second.size());
        // XOR undoes itself, so old XOR new gives back the time. With old 12345678 and time
        // 65000000 the new group is 77345678, and 12345678 XOR 77345678 is 65000000 again. strtoul
        // stops at the hyphen, so it does not disturb the value.
        uint32_t made =
            (uint32_t)(strtoul(guid.first.c_str(), nullptr, 16) ^ strtoul(guid.second.c_str(), nullptr, 16));
        EXPECT_GE(made, before);
        EXPECT_LE(made, after);
        EXPECT_EQ('-', guid.second[8]);
        // Checked apart from the value because strtoul would accept lower-case digits too.
        EXPECT_EQ(guid.second.substr(0, 8).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    // The new prefixes differ from run to run, so the expected tree is built from the ones the
    // observer saw in this run.
    EXPECT_EQ(ExpectedAlphaTree("Alpha", observer.NewPrefix(kDemoGuid), observer.NewPrefix(kDemoLibGuid)), dir.Tree());

    OsFileInfo info;
    ASSERT_EQ(OS_OK, OsGetInfo((dir / "Alpha/Alpha/Alpha.h").c_str(), &info));
    EXPECT_TRUE(info.attributes & OS_ATTR_WRITE);
    EXPECT_EQ(14, run.counts.filesRewritten);
    EXPECT_EQ(4, run.counts.foldersRenamed);
    EXPECT_EQ(0, run.counts.errors);

    // The dialog keeps the old folder: the next run finds nothing there.
    ScriptedUi again;
    EXPECT_EQ(RJ_REFUSED, RunJob(again, dir / "Demo", "Demo", "Alpha").outcome);
    ASSERT_EQ(1u, again.messages.size());
    EXPECT_EQ("Der angegebene Pfad existiert nicht !", again.messages[0].text);
}

TEST(RenameJob, EveryRenamedItemIsWritableAfterwardsWhatTheRewriteDidOrNot)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    dir.Write("Demo/Demo/DemoPlain.h", "nothing to replace\n");
    dir.Write("Demo/Demo/DemoPlain.vcxproj.filters", "<Project />\n");
    struct Case {
        // The same item before and after the run, both relative to the temporary folder. The
        // comment beside each pair tells how far the job gets with its content.
        const char *before, *after;
    } cases[] = {
        {"Demo/Demo/Demo.h", "Alpha/Alpha/Alpha.h"},                  // rewritten
        {"Demo/Demo/DemoPlain.h", "Alpha/Alpha/AlphaPlain.h"},        // read, left as it was
        {"Demo/Demo/DemoPlain.vcxproj.filters", "Alpha/Alpha/AlphaPlain.vcxproj.filters"},  // and its references
        {"Demo/Demo/res/Demo.ico", "Alpha/Alpha/res/Alpha.ico"},      // not read
        {"Demo/DEMOREAD.TXT", "Alpha/AlphaREAD.TXT"},                 // not read
        {"Demo/Demo/DemoSub/DemoDeep", "Alpha/Alpha/AlphaSub/AlphaDeep"},  // a folder
    };
    // All items lose write access before the job starts, so a writable item afterwards got that
    // from the job, whether its content was changed, just read or not opened.
    for (const Case &c : cases)
        ASSERT_EQ(OS_OK, OsSetAttributes((dir / c.before).c_str(), OS_ATTR_READ));
    ScriptedUi ui;
    JobRun run = RunJob(ui, dir / "Demo", "Demo", "Alpha");
    EXPECT_EQ(RJ_DONE, run.outcome);
    for (const Case &c : cases) {
        OsFileInfo info;
        // Asking for the new path also proves the rename: an item left under its old name fails
        // here, before its attributes are looked at.
        ASSERT_EQ(OS_OK, OsGetInfo((dir / c.after).c_str(), &info)) << c.after;
        EXPECT_TRUE(info.attributes & OS_ATTR_WRITE) << c.after;
    }
}

TEST(RenameJob, RefusalsChangeNothing)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    dir.Write("sources/Demo.cpp", "Demo\n");
    dir.Write("sources/sub/Demo.h", "Demo\n");
    dir.Write("partial/DemoLib.vcxproj", "<RootNamespace>DemoLib</RootNamespace> DEMO\n");
    dir.Write("file.txt", "x");
    // One snapshot serves all cases. They can share the folder because a refused run must leave it
    // exactly as it was for the next one.
    const auto tree = dir.Tree();

    struct Case {
        // With several faults at once the first check decides the message: empty fields everywhere
        // report the missing project name, not the missing new name or folder.
        std::string label, path, oldName, newName, message;
    } cases[] = {
        {"all fields empty", "", "", "", "Es ist kein Projektname angegeben !"},
        {"no new name", dir / "Demo", "Demo", "", "Es ist kein neuer Projektname angegeben !"},
        {"missing folder", dir / "missing", "Demo", "Alpha", "Der angegebene Pfad existiert nicht !"},
        {"a file as folder", dir / "file.txt", "Demo", "Alpha", "Der angegebene Pfad existiert nicht !"},
        {"sources only", dir / "sources", "Demo", "Alpha", "Es wurden keine Projektdateien gefunden !"},
        {"name only inside longer words or in other case", dir / "partial", "Demo", "Alpha",
         "Der Projektname wurde in den Projektdateien nicht gefunden !"},
        {"name in other case than typed", dir / "Demo", "demo", "alpha",
         "Der Projektname wurde in den Projektdateien nicht gefunden !"},
    };
    // Copied into a vector so that the cases generated from the lists of names below can be added.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Names that cannot be file names, checked before the folder.
    const char kBadName[] = "Der Projektname ist kein gültiger Dateiname !";
    const char kBadNewName[] = "Der neue Projektname ist kein gültiger Dateiname !";
    // The path is empty here, which would be refused as well. Getting the message about the name
    // shows that the name is checked first.
    for (const char *name : {"D*", "De?o", "a/b", "a\\b", "a:b", "a\"b", "a<b", "a>b", "a|b", "a\tb", ".", ".."})
        all.push_back({name, "", name, "Alpha", kBadName});
    // Folder and old name are good in these cases, so the new name alone causes the refusal.
    // Besides separators, wildcards and control characters the list has a dot or space at the end
    // and Windows device names, which are refused in either letter case and also with an
    // extension, as in Aux.x.
    for (const char *name : {"../Evil", "a\\b", "*", "?", "a:b", "a\"b", "a<b", "a>b", "a|b", "a\x01", ".", "..",
                             "Alpha.", "Alpha ", "CON", "nul", "Aux.x", "COM1", "lpt9"})
        all.push_back({name, dir / "Demo", "Demo", name, kBadNewName});
    all.push_back({"new name equal to the old one", dir / "Demo", "Demo", "Demo",
                   "Der neue Projektname ist derselbe wie der bisherige !"});
    // File names are commonly limited to 255 characters. 256 letters exceed that on their own,
    // while the 250 letters of the next case make 254 with .sln but 258 with .vcxproj. Both
    // lengths must be caught before anything is changed.
    all.push_back({"new name longer than a file name", dir / "Demo", "Demo", std::string(256, 'A'),
                   "Der neue Projektname ist zu lang !"});
    // Alpha...A.sln fits, Alpha...A.vcxproj would not.
    all.push_back({"new name too long for a project file", dir / "Demo", "Demo", std::string(250, 'A'),
                   "Der neue Projektname ist zu lang !"});
    for (const Case &c : all) {
        SCOPED_TRACE(c.label);
        ScriptedUi ui;
        EXPECT_EQ(RJ_REFUSED, RunJob(ui, c.path, c.oldName, c.newName).outcome);
        ASSERT_EQ(1u, ui.messages.size());
        EXPECT_EQ(c.message, ui.messages[0].text);
        EXPECT_EQ("Fehler", ui.messages[0].caption);
        EXPECT_EQ(RJ_ERROR_OK, ui.messages[0].type);
        EXPECT_EQ(tree, dir.Tree());
    }
}

TEST(RenameJob, RenameConflictAnsweredWithOkGoesOn)
{
    TempFolder dir;
    // A project file that contains the name is needed, or the job would refuse the folder. The
    // folder is called Work, so it keeps its name and the conflict below is the one thing that
    // goes wrong.
    dir.Write("Work/Demo.dsp", "# Demo project\n");
    dir.Write("Work/Demo.rc", "Demo\n");
    dir.Write("Work/Alpha.rc", "taken\n");
    dir.Write("Work/DemoDlg.cpp", "x\n");

    ScriptedUi ui;
    // The scripted answer goes to the first box that offers a choice. The closing message has just
    // an OK button and takes nothing from the script.
    ui.answers = {RJ_ANSWER_OK};
    JobRun run = RunJob(ui, dir / "Work", "Demo", "Alpha");
    ASSERT_EQ(2u, ui.messages.size());
    EXPECT_EQ(RenameError(dir / "Work/Demo.rc", dir / "Work/Alpha.rc"), SlashForm(ui.messages[0].text));
    EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
    EXPECT_EQ(kDone, ui.messages[1].text);
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, run.outcome);
    // Demo.rc keeps its name but holds the new content, because contents are rewritten before
    // items are renamed. The file that was in the way is not overwritten, and DemoDlg.cpp is still
    // renamed after the conflict.
    EXPECT_EQ((std::map<std::string, std::string>{{"Work/", ""},
                                                  {"Work/Alpha.dsp", "# Alpha project\n"},
                                                  {"Work/Demo.rc", "Alpha\n"},
                                                  {"Work/Alpha.rc", "taken\n"},
                                                  {"Work/AlphaDlg.cpp", "x\n"}}),
              dir.Tree());
}

TEST(RenameJob, CancelInARenameBoxStopsAtOnce)
{
    // Both kinds of item are tried, since cancelling must stop the job in the folder step as well
    // as in the file step.
    for (bool folderConflict : {true, false}) {
        SCOPED_TRACE(folderConflict ? "folder" : "file");
        TempFolder dir;
        dir.Write("Demo/Demo.dsp", "Demo\n");
        dir.Write("Demo/DemoSub/DemoSub.h", "x\n");
        if (folderConflict)
            dir.MakeFolder("Demo/AlphaSub");
        else
            dir.Write("Demo/Alpha.dsp", "taken\n");

        ScriptedUi ui;
        ui.answers = {RJ_ANSWER_CANCEL};
        JobRun run = RunJob(ui, dir / "Demo", "Demo", "Alpha");
        EXPECT_EQ(RJ_CANCELLED, run.outcome);
        ASSERT_EQ(1u, ui.messages.size());
        EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
        // The cursor has to be set back on the way out through Cancel too, and just once.
        EXPECT_EQ(1, ui.arrowCursors);
        // Content was rewritten before; no later item and not the project folder is renamed.
        EXPECT_EQ("Alpha\n", dir.Read("Demo/Demo.dsp"));
        OsFileInfo info;
        // Folders are renamed before files. A conflict on the folder leaves DemoSub under its old
        // name, while a conflict on Demo.dsp comes when DemoSub is already AlphaSub. In both cases
        // the header inside has not had its turn.
        const char *inner = folderConflict ? "Demo/DemoSub/DemoSub.h" : "Demo/AlphaSub/DemoSub.h";
        EXPECT_EQ(OS_OK, OsGetInfo((dir / inner).c_str(), &info));
    }
}

TEST(RenameJob, ProjectFolder)
{
    struct Case {
        const char *label;
        // Names as typed by the user, then the folder and file names expected afterwards.
        const char *oldName, *newName, *folderAfter, *fileAfter;
        bool blockTarget;
    } cases[] = {
        {"renamed when named exactly like the project", "Demo", "Alpha", "Alpha", "Alpha.dsp", false},
        {"kept when the letter case differs", "demo", "alpha", "Demo", "alpha.dsp", false},
        {"a new name that begins with the old one", "Demo", "DemoNew", "DemoNew", "DemoNew.dsp", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        // The content spells the name as it is typed, so the job finds it in each case. The file
        // on disk is always Demo.dsp: typed as "demo" it still becomes alpha.dsp, since items
        // match in any letter case, but the project folder needs an exact match and stays Demo.
        dir.Write("Demo/Demo.dsp", std::string("# ") + c.oldName + "\n");
        ScriptedUi ui;
        EXPECT_EQ(RJ_DONE, RunJob(ui, dir / "Demo", c.oldName, c.newName).outcome);
        ASSERT_EQ(1u, ui.messages.size());
        EXPECT_EQ(kDone, ui.messages[0].text);
        // The third case also shows that the name is replaced once: Demo becomes DemoNew and not
        // DemoNewNew, although the result contains the old name again.
        EXPECT_EQ((std::map<std::string, std::string>{
                      {std::string(c.folderAfter) + "/", ""},
                      {std::string(c.folderAfter) + "/" + c.fileAfter, std::string("# ") + c.newName + "\n"}}),
                  dir.Tree());
    }

    // A project folder that cannot be renamed gets its own message instead of the closing one.
    TempFolder dir;
    dir.Write("Demo/Demo.dsp", "# Demo\n");
    // An existing Alpha beside the project blocks the last move.
    dir.MakeFolder("Alpha");
    ScriptedUi ui;
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, RunJob(ui, dir / "Demo", "Demo", "Alpha").outcome);
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ(RenameError(dir / "Demo", dir / "Alpha"), SlashForm(ui.messages[0].text));
    // The project folder comes last, so there is nothing left to cancel and the box offers just
    // OK.
    EXPECT_EQ(RJ_ERROR_OK, ui.messages[0].type);
    EXPECT_EQ(1, ui.arrowCursors);
    // What was done inside the folder is kept although the folder itself still has its old name.
    EXPECT_EQ("# Alpha\n", dir.Read("Demo/Alpha.dsp"));
}

TEST(RenameJob, PreviewListsWhatTheRealRunDoes)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    dir.Write("Demo/Demo/res/Alpha.rc2", "taken\n");  // a conflict, answered with OK in both runs
    // A folder to rename inside another one: its move and that of its parent must be listed with
    // the same paths in both runs, although in the preview no folder has really moved.
    dir.MakeFolder("Demo/DemoLib/DemoInner");
    const auto tree = dir.Tree();

    ScriptedUi previewUi;
    RecordingObserver preview;
    // The preview goes first, because after the real run there would be no project called Demo
    // left to look at.
    JobRun planned = RunJob(previewUi, dir / "Demo", "Demo", "Alpha", &preview, true);
    EXPECT_EQ(tree, dir.Tree());

    ScriptedUi realUi;
    RecordingObserver real;
    JobRun done = RunJob(realUi, dir / "Demo", "Demo", "Alpha", &real);

    // Within a folder the platform may list entries in another order once
    // names have changed, so compare the lines as sets.
    std::sort(preview.lines.begin(), preview.lines.end());
    std::sort(real.lines.begin(), real.lines.end());
    EXPECT_EQ(real.lines, preview.lines);
    EXPECT_EQ(done.outcome, planned.outcome);
    EXPECT_EQ(done.counts.filesRewritten, planned.counts.filesRewritten);
    EXPECT_EQ(done.counts.replacements, planned.counts.replacements);
    EXPECT_EQ(done.counts.filesRenamed, planned.counts.filesRenamed);
    EXPECT_EQ(done.counts.foldersRenamed, planned.counts.foldersRenamed);
    // Asserted before the loop, which uses one index for both lists.
    ASSERT_EQ(realUi.messages.size(), previewUi.messages.size());
    for (size_t i = 0; i < realUi.messages.size(); ++i)
        EXPECT_EQ(SlashForm(realUi.messages[i].text), SlashForm(previewUi.messages[i].text));
}

// An observer that keeps no record of some changes: the job must leave those alone.
class RefusingObserver : public RecordingObserver {
public:
    bool begin = true;
    // Left empty they match no path, so by default nothing is refused.
    std::string refusedFile, refusedMove;  // slash form
    // Questions in the order they came. They are noted before the answer is given, so refused
    // changes are listed too.
    std::vector<std::string> asked;

    // A false answer here stops the whole job, while false from the two methods below holds back a
    // single change.
    bool OnBeginChanges(const char *folder, const std::string &, const std::string &) override
    {
        asked.push_back("begin " + SlashForm(folder));
        return begin;
    }
    bool OnBeforeRewrite(const char *path, const char *, int64_t) override
    {
        asked.push_back("rewrite " + SlashForm(path));
        return SlashForm(path) != refusedFile;
    }
    bool OnBeforeMove(const char *from, const char *, bool) override
    {
        asked.push_back("move " + SlashForm(from));
        return SlashForm(from) != refusedMove;
    }
};

TEST(RenameJob, MakesOnlyTheChangesItsObserverRecorded)
{
    TempFolder dir;
    WriteDemoProject(dir, "Demo");
    const auto tree = dir.Tree();

    // Refused before the first change: nothing changes and the job says nothing.
    {
        ScriptedUi ui;
        RefusingObserver observer;
        observer.begin = false;
        EXPECT_EQ(RJ_REFUSED, RunJob(ui, dir / "Demo", "Demo", "Alpha", &observer).outcome);
        EXPECT_TRUE(ui.messages.empty());
        // The list ends with the first question: after the refusal the job does not go on to ask
        // about single files.
        EXPECT_EQ(std::vector<std::string>{"begin " + SlashForm(dir / "Demo")}, observer.asked);
        EXPECT_EQ(tree, dir.Tree());
    }
    // A preview asks nothing.
    {
        ScriptedUi ui;
        RefusingObserver observer;
        RunJob(ui, dir / "Demo", "Demo", "Alpha", &observer, true);
        EXPECT_TRUE(observer.asked.empty());
    }
    // One file and one move refused: each is an error the user may go past,
    // and exactly those stay as they were.
    ScriptedUi ui;
    RefusingObserver observer;
    // Contents are rewritten before anything moves, so this file is asked about under its old
    // path. The source below is asked about when its folder has already become Alpha but the
    // project folder is still Demo, hence the mixed path.
    observer.refusedFile = SlashForm(dir / "Demo/Demo/Demo.h");
    observer.refusedMove = SlashForm(dir / "Demo/Alpha/DemoDlg.cpp");
    JobRun run = RunJob(ui, dir / "Demo", "Demo", "Alpha", &observer);
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, run.outcome);
    // Two boxes for the refused changes, one list of broken references and the closing message.
    // The script is empty, so the boxes are answered with OK.
    ASSERT_EQ(4u, ui.messages.size());
    EXPECT_EQ("Fehler beim Sichern von:\n" + observer.refusedFile, SlashForm(ui.messages[0].text));
    EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
    EXPECT_EQ("Fehler beim Sichern von:\n" + observer.refusedMove, SlashForm(ui.messages[1].text));
    // The project names the source by the new name that the refused move did
    // not give it; the files come in the order the folder lists them.
    const std::string broken = SlashForm(ui.messages[2].text);
    EXPECT_EQ(0u, broken.find("Diese Verweise zeigen nach dem Umbenennen ins Leere:\n")) << broken;
    // One line break after the heading and one between the entries, so exactly two references are
    // listed.
    EXPECT_EQ(2, std::count(broken.begin(), broken.end(), '\n')) << broken;
    EXPECT_NE(std::string::npos, broken.find("\nAlpha/Alpha.vcxproj (Zeile 9): AlphaDlg.cpp")) << broken;
    EXPECT_NE(std::string::npos, broken.find("\nAlpha/Alpha.vcxproj.filters (Zeile 4): AlphaDlg.cpp")) << broken;
    EXPECT_EQ(kDone, ui.messages[3].text);
    // The refused file keeps its old content but is renamed all the same: the two permissions are
    // independent.
    EXPECT_EQ(tree.at("Demo/Demo/Demo.h"), dir.Read("Alpha/Alpha/Alpha.h"));
    const auto after = dir.Tree();
    EXPECT_EQ(1u, after.count("Alpha/Alpha/DemoDlg.cpp"));
    EXPECT_EQ(0u, after.count("Alpha/Alpha/AlphaDlg.cpp"));
    // Each change was asked for once, before it was made.
    EXPECT_EQ("begin " + SlashForm(dir / "Demo"), observer.asked.front());
    // The project folder is asked about last, after the items inside it.
    EXPECT_EQ("move " + SlashForm(dir / "Demo"), observer.asked.back());
}

TEST(RenameJob, ReferencesFollowTheItemsSpelledInAFourthLetterCase)
{
    TempFolder dir;
    WritePchSample(dir, "Samples");
    ScriptedUi ui;
    // The folder on disk is spelled SharedPCH, unlike the name typed here. Samples does not carry
    // the name and stays.
    JobRun run = RunJob(ui, dir / "Samples", "SharedPch", "CommonPch");
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ(kDone, ui.messages[0].text);
    EXPECT_EQ(RJ_DONE, run.outcome);
    EXPECT_EQ(0, run.counts.brokenReferences);
    EXPECT_EQ(CommonPchTree("Samples"), dir.Tree());
}

// An observer that removes files just before the first move, as another
// program might while the job runs.
class RemovingObserver : public RecordingObserver {
public:
    // Full paths to delete, given with their names from before the renaming since no move has been
    // made at that time.
    std::vector<std::string> remove;

    bool OnBeforeMove(const char *, const char *, bool) override
    {
        for (const std::string &path : remove)
            std::filesystem::remove_all(path);
        // Emptied after the first use, so later moves delete nothing. Returning true lets the move
        // itself go ahead.
        remove.clear();
        return true;
    }
};

TEST(RenameJob, AFolderTheRenamingChangesIsReadAgainAfterIt)
{
    // pch.cpp goes from the folder whose project file the job renames; the
    // check after the renaming must read that folder as it is then.
    TempFolder dir;
    WritePchSample(dir, "Samples");
    ScriptedUi ui;
    RemovingObserver observer;
    observer.remove = {dir / "Samples/SharedPCH/pch.cpp"};
    JobRun run = RunJob(ui, dir / "Samples", "SharedPch", "CommonPch", &observer);
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, run.outcome);
    EXPECT_EQ(1, run.counts.brokenReferences);
    ASSERT_EQ(2u, ui.messages.size());
    // Both the project file and its folder are listed under their new names, relative to the
    // project folder, and the line number is that of the reference in the file.
    EXPECT_EQ("Diese Verweise zeigen nach dem Umbenennen ins Leere:\nCommonPch/CommonPch.vcxproj (Zeile 7): pch.cpp",
              SlashForm(ui.messages[0].text));
}

TEST(RenameJob, AnItemOfAFolderTheRenamingChangesIsFoundInAnyLetterCaseWhileItIsThere)
{
    // The folder SharedPCH is renamed and so is an item in it: what it holds
    // afterwards is asked of the disk.
    struct Case {
        const char *spelled;  // the reference below SharedPCH
        const char *removed;  // what goes just before the first move; null nothing
    } cases[] = {
        {"notes.txt", nullptr}, {"NOTES.TXT", nullptr}, {"notes.txt", "notes.txt"}, {"NOTES.TXT", "notes.txt"},
        {"doc\\notes.txt", nullptr}, {"DOC\\notes.txt", nullptr}, {"DOC\\notes.txt", "doc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.spelled) + (c.removed ? ", removed" : ", kept"));
        TempFolder dir;
        // Adds one reference to the project file of ConsoleApp2 that leads into the folder to be
        // renamed, spelled as the case says.
        WritePchSample(dir, "Samples", std::string("    <None Include=\"..\\SharedPCH\\") + c.spelled + "\" />\r\n");
        dir.Write("Samples/SharedPCH/notes.txt", "");
        dir.Write("Samples/SharedPCH/doc/notes.txt", "");
        ScriptedUi ui;
        RemovingObserver observer;
        if (c.removed)
            observer.remove = {dir / (std::string("Samples/SharedPCH/") + c.removed)};
        JobRun run = RunJob(ui, dir / "Samples", "SharedPch", "CommonPch", &observer);
        // A kept item must be found even where the spelling differs, as NOTES.TXT for notes.txt,
        // also on a file system that tells letter case apart. A removed one must be missed in
        // either spelling.
        EXPECT_EQ(c.removed ? 1 : 0, run.counts.brokenReferences);
        ASSERT_EQ(c.removed ? 2u : 1u, ui.messages.size());
        if (c.removed) {
            // The message keeps the reference's own spelling below the renamed folder:
            // ..\SharedPCH\NOTES.TXT is reported as ../CommonPch/NOTES.TXT, not with the name on
            // disk.
            std::string spelled = c.spelled;
            std::replace(spelled.begin(), spelled.end(), '\\', '/');
            EXPECT_EQ("Diese Verweise zeigen nach dem Umbenennen ins Leere:\nConsoleApp2/ConsoleApp2.vcxproj (Zeile 8): "
                      "../CommonPch/" + spelled,
                      SlashForm(ui.messages[0].text));
        }
    }
}

TEST(RenameJob, ReferencesLeftPointingNowhereAreReported)
{
    const std::string kBroken = "Diese Verweise zeigen nach dem Umbenennen ins Leere:";
    // The escape ends before the r, which is no hexadecimal digit, so it stands for the single
    // byte FC.
    const std::string kBrokenInPreview = "Diese Verweise w\xFCrden nach dem Umbenennen ins Leere zeigen:";
    struct Case {
        const char *label;
        int lines;
        // What follows the list when it is cut off at 20 entries: 21 leave one over, with the
        // singular ending, and 25 leave five.
        std::string more;
    } cases[] = {
        {"one", 1, ""},
        {"as many as a box lists", 20, ""},
        {"one more", 21, "\n(und 1 weiterer)"},
        {"more", 25, "\n(und 5 weitere)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string unfollowed, unfollowedAfter, listed;
        for (int i = 0; i < c.lines; ++i) {
            unfollowed += kUnfollowed;
            unfollowedAfter += kUnfollowedAfter;
            if (i < 20)
                listed += "\nConsoleApp2/ConsoleApp2.vcxproj (Zeile " + std::to_string(8 + i) + "): ../SHAREDPCH/pch.h";
        }
        TempFolder dir;
        WritePchSample(dir, "Samples", unfollowed);
        const auto tree = dir.Tree();

        ScriptedUi previewUi;
        JobRun preview = RunJob(previewUi, dir / "Samples", "SharedPch", "CommonPch", nullptr, true);
        EXPECT_EQ(tree, dir.Tree());
        EXPECT_EQ(RJ_DONE_WITH_ERRORS, preview.outcome);
        // The count covers all broken references, including those the box just sums up.
        EXPECT_EQ(c.lines, preview.counts.brokenReferences);
        ASSERT_EQ(2u, previewUi.messages.size());
        EXPECT_EQ(kBrokenInPreview + listed + c.more, SlashForm(previewUi.messages[0].text));

        ScriptedUi ui;
        JobRun run = RunJob(ui, dir / "Samples", "SharedPch", "CommonPch");
        EXPECT_EQ(RJ_DONE_WITH_ERRORS, run.outcome);
        EXPECT_EQ(c.lines, run.counts.brokenReferences);
        // Broken references make the outcome RJ_DONE_WITH_ERRORS without being counted as errors.
        EXPECT_EQ(0, run.counts.errors);
        ASSERT_EQ(2u, ui.messages.size());
        EXPECT_EQ(kBroken + listed + c.more, SlashForm(ui.messages[0].text));
        EXPECT_EQ("Fehler", ui.messages[0].caption);
        EXPECT_EQ(RJ_ERROR_OK, ui.messages[0].type);
        EXPECT_EQ(kDone, ui.messages[1].text);
        // The references stay broken in the result: the job reports them and does not try to
        // repair them.
        EXPECT_EQ(CommonPchTree("Samples", unfollowedAfter), dir.Tree());
    }
}
