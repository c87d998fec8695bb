// The undo journal of a rename: a real run records in it, before each change,
// what it needs to take that change back; the undo reads it and puts the
// project back as it was. The format is described in the README.
#pragma once

#include "rename/renamejob.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CConsoleUi;

// Records the run it observes into a new journal file and passes every event
// on to next. A change it cannot record first is refused, so the journal
// always covers what the run changed.
class CJournalWriter : public IRenameObserver {
public:
    CJournalWriter(const std::string &path, IRenameObserver &next);
    ~CJournalWriter() override;
    CJournalWriter(const CJournalWriter &) = delete;
    CJournalWriter &operator=(const CJournalWriter &) = delete;

    // Closes the journal with the run's outcome; false when it could not be
    // written. A journal that was never begun stays absent.
    bool Finish(int outcome);
    // Why recording stopped, for the console; empty while all went well.
    const std::string &GetError() const { return m_strError; }

    void OnGuidPrefix(const char *oldPrefix, const char *newPrefix) override;
    bool OnBeginChanges(const char *folder, const std::string &oldName, const std::string &newName) override;
    bool OnBeforeRewrite(const char *path, const char *image, int64_t length) override;
    bool OnBeforeMove(const char *from, const char *to, bool folder) override;
    bool WantsLines() const override { return m_next.WantsLines(); }
    void OnLineChanged(const char *path, const ChangedLine &line) override { m_next.OnLineChanged(path, line); }
    void OnFileRewritten(const char *path, int64_t replacements) override;
    void OnMoved(const char *from, const char *to, bool folder) override;
    void OnProjectFolderMoved(const char *from, const char *to) override;
    void OnProgress(int phase, int done, int total) override { m_next.OnProgress(phase, done, total); }

private:
    // One record: its head line, its payload pieces and its check.
    static std::string Format(const std::string &head, const std::vector<std::pair<const char *, size_t>> &payload);
    // Appends one record.
    bool Record(const std::string &head, const std::vector<std::pair<const char *, size_t>> &payload);
    bool Append(const char *data, size_t length);
    bool Fail(const std::string &error);

    std::string m_strPath;
    IRenameObserver &m_next;
    int m_fd = -1;
    bool m_bFailed = false;
    std::string m_strError;
    std::vector<std::pair<std::string, std::string>> m_guids;  // until the journal begins
};

// Takes back the rename the journal at path recorded and returns the exit
// status: 0 all taken back, 1 refused with nothing changed, 3 some item could
// not be taken back. A file changed since the run refuses the whole undo,
// unless goOn: then that file is left as it is.
int UndoRename(const std::string &path, bool goOn, CConsoleUi &ui);
