// The rename job: checks the three inputs, then rewrites and renames a project in place.
#pragma once

#include "os/os.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CFileBuf;
class CFileScan;
class CMoveLog;
class CReferenceCheck;
struct CGuidTable;
struct CRenamePlan;
class TreeLists;

// Message box types and answers, as the platform's message box knows them.
enum : unsigned {
    RJ_ERROR_OK = 0x10,        // error icon, OK
    RJ_ERROR_OKCANCEL = 0x11,  // error icon, OK and Cancel
    RJ_INFO_OK = 0x40,         // information icon, OK
};
enum : int {
    RJ_ANSWER_OK = 1,
    RJ_ANSWER_CANCEL = 2,
};

// How the job talks to its user. The dialog shows real message boxes owned by
// itself; tests and the console program answer as they are told.
class IRenameUi {
public:
    virtual ~IRenameUi() = default;
    // Shows text (code page 1252) with caption and type; returns the answer.
    virtual int ShowMessage(const std::string &text, const char *caption, unsigned type) = 0;
    virtual void SetArrowCursor() = 0;
    // How many references left pointing nowhere one message lists; the rest
    // it counts. A box has room for a few, a console for all.
    virtual int GetListLimit() const { return 20; }
};

// How a run ended.
enum RenameOutcome : int {
    RJ_DONE = 0,              // closing message shown, no error box
    RJ_REFUSED = 1,           // one of the checks failed; nothing changed
    RJ_CANCELLED = 2,         // stopped by Cancel in an error box, or because memory ran out
    RJ_DONE_WITH_ERRORS = 3,  // ended, but some item failed and was skipped, or a reference points nowhere
};

struct RenameCounts {
    int filesRewritten = 0;
    int64_t replacements = 0;
    int foldersRenamed = 0;
    int filesRenamed = 0;
    int errors = 0;
    int brokenReferences = 0;  // resolved before the job, and not after it
};

// A replacement in a changed line: where the old text stood and where its
// replacement stands, in bytes of the shown texts.
struct LineSpan {
    size_t oldStart, oldLength;
    size_t newStart, newLength;
};

// A line the content phase changes, as the file holds it before and after.
// The texts are without their line end, in code page 1252 whatever the
// file's encoding ('?' for a character the code page lacks, or for bytes that
// are no character of the encoding), and without the encoding's mark.
struct ChangedLine {
    int64_t number;  // from 1; a line the reader hands over in pieces keeps one number
    std::string oldText;
    std::string newText;
    std::vector<LineSpan> spans;  // in order, none overlapping
};

// Optional listener of what the job does (or, in a preview, would do).
class IRenameObserver {
public:
    virtual ~IRenameObserver() = default;
    virtual void OnGuidPrefix(const char *oldPrefix, const char *newPrefix) = 0;
    // A real run asks before its first change and before each change it makes
    // whether it may go ahead, so that a record of the change can be kept
    // first; false keeps the change from being made. folder is the project
    // folder as the job resolved it.
    virtual bool OnBeginChanges(const char * /*folder*/, const std::string & /*oldName*/,
                                const std::string & /*newName*/)
    {
        return true;
    }
    // Before path's contents become the length bytes at image.
    virtual bool OnBeforeRewrite(const char * /*path*/, const char * /*image*/, int64_t /*length*/) { return true; }
    // Before from is moved to to (the project folder too, as a folder).
    virtual bool OnBeforeMove(const char * /*from*/, const char * /*to*/, bool /*folder*/) { return true; }
    // Only asked for at the start of a run: whether OnLineChanged is wanted,
    // which costs the content phase a copy of each changed line.
    virtual bool WantsLines() const { return false; }
    // Each changed line of path, in order, before its OnFileRewritten; a file
    // that then fails gets no OnFileRewritten.
    virtual void OnLineChanged(const char * /*path*/, const ChangedLine & /*line*/) {}
    virtual void OnFileRewritten(const char *path, int64_t replacements) = 0;
    virtual void OnMoved(const char *from, const char *to, bool folder) = 0;
    virtual void OnProjectFolderMoved(const char *from, const char *to) = 0;
    // phase: 1 content, 2 folders, 3 files; done of total items.
    virtual void OnProgress(int phase, int done, int total) = 0;
};

class RenameJob {
public:
    // A preview runs every phase without writing or moving anything.
    explicit RenameJob(IRenameUi &ui, IRenameObserver *observer = nullptr, bool preview = false);
    ~RenameJob();
    RenameJob(const RenameJob &) = delete;
    RenameJob &operator=(const RenameJob &) = delete;

    // projectPath loses one trailing separator in place, as the dialog's member
    // does. Nothing is thrown: memory that runs out for one file is that
    // file's error, anywhere else it stops the job with a message.
    RenameOutcome Run(std::string &projectPath, const std::string &oldName, const std::string &newName);
    const RenameCounts &GetCounts() const { return m_counts; }
    // The replace step of the content phase's write-back, for tests that make
    // it fail as the platform can; null (the default) for the platform's own.
    void SetReplaceStep(OsReplaceStep step) { m_pfnReplaceStep = step; }

private:
    RenameOutcome RunPhases(std::string &projectPath, const std::string &oldName, const std::string &newName);
    RenameOutcome Refuse(const char *text);
    // Shows an error with OK and Cancel; false when the job is to stop.
    bool GoOn(const std::string &text);
    // Reports each place the last scan could not see that was not reported
    // yet, as a read error; false when the job is to stop.
    bool ReportMissed(const CFileScan &scan);
    void Progress(int phase, int done, int total);
    // The folders and files of the walk that the renaming phase will rename.
    void PlanRenames(const TreeLists &lists, const std::string &oldName, const std::string &newName, CRenamePlan &plan);
    // Rewrites the listed content files, and notes in the plan which files
    // to be renamed it left with the normal attributes.
    bool RewriteContents(const TreeLists &lists, const std::string &oldName, const std::string &newName,
                         const CGuidTable &guids, CRenamePlan &plan, CReferenceCheck &references,
                         CFileBuf &reader, CFileBuf &sink);
    // Moves, or in a preview tells whether the move would succeed after those
    // logged; a move made is logged. makeNormal: the item is given the normal
    // attributes first.
    bool MoveItem(CMoveLog &moves, const std::string &from, const std::string &to, bool makeNormal);
    // Whether the observer let the move be made; a preview makes none.
    bool MoveAllowed(const std::string &from, const std::string &to, bool folder);
    RenameOutcome RenameItems(const CRenamePlan &plan, const std::string &folder, const std::string &oldName,
                              const std::string &newName, CReferenceCheck &references);
    // Shows the references that no longer lead anywhere, if any.
    void ReportBroken(CReferenceCheck &references, const CMoveLog &moves, const CRenamePlan &plan,
                      const std::string &folder);

    IRenameUi &m_ui;
    IRenameObserver *m_pObserver;
    bool m_bPreview;
    RenameCounts m_counts;
    std::set<std::string> m_reported;  // missed places
    OsReplaceStep m_pfnReplaceStep = nullptr;
};
