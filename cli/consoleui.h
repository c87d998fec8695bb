// The rename job's user on the console: messages on standard error, answers
// from the terminal or from the options, changes and progress as lines.
#pragma once

#include "rename/renamejob.h"

#include <climits>
#include <cstdint>
#include <string>

enum ConsoleAnswers {
    ANSWER_ASK,     // ask on the terminal
    ANSWER_OK,      // go on at every error
    ANSWER_CANCEL,  // stop at the first error
};

// How changed lines are shown below their file's line.
enum ConsoleLines {
    LINES_NONE,    // the file's line alone
    LINES_PLAIN,   // the replaced parts between [- -] and {+ +}
    LINES_COLOUR,  // the replaced parts in colour
};

class CConsoleUi : public IRenameUi, public IRenameObserver {
public:
    // In a preview the job's closing message would claim a change: it is not shown.
    CConsoleUi(ConsoleAnswers answers, bool showProgress, bool preview, ConsoleLines lines = LINES_NONE);
    // Writes what standard output still holds.
    ~CConsoleUi() override;
    CConsoleUi(const CConsoleUi &) = delete;
    CConsoleUi &operator=(const CConsoleUi &) = delete;

    // Code page 1252 text to standard output or error, paths in the platform's
    // form. Standard output that is no terminal is buffered; what goes to the
    // error stream comes after it.
    void Print(int stream, const std::string &text);

    int ShowMessage(const std::string &text, const char *caption, unsigned type) override;
    void SetArrowCursor() override {}
    // A console lists every reference left pointing nowhere.
    int GetListLimit() const override { return INT_MAX; }

    void OnGuidPrefix(const char *oldPrefix, const char *newPrefix) override;
    bool WantsLines() const override { return m_nLines != LINES_NONE; }
    void OnLineChanged(const char *path, const ChangedLine &line) override;
    void OnFileRewritten(const char *path, int64_t replacements) override;
    void OnMoved(const char *from, const char *to, bool folder) override;
    void OnProjectFolderMoved(const char *from, const char *to) override;
    void OnProgress(int phase, int done, int total) override;

private:
    int Ask();
    void ClearProgress();
    void Write(int stream, const char *text, size_t length);
    void Flush();

    ConsoleAnswers m_answers;
    bool m_bShowProgress;
    bool m_bPreview;
    ConsoleLines m_nLines;
    // The shown lines of the file at hand, printed once the job has rewritten it.
    std::string m_strLinesPath;
    std::string m_strLines;
    bool m_bProgressShown = false;
    bool m_bAnyProgress = false;
    uint32_t m_nLastProgress = 0;
    bool m_bBuffered;      // standard output is no terminal
    std::string m_strOut;  // its lines not yet written
};
