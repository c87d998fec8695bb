// A user of the rename job for tests: records every message and answers from a script.
#pragma once

#include "rename/renamejob.h"

#include <deque>
#include <string>
#include <vector>

struct RecordedMessage {
    std::string text;
    std::string caption;
    unsigned type;
};

class ScriptedUi : public IRenameUi {
public:
    // Answers given in turn to the boxes that offer a choice; OK when the script is used up.
    std::deque<int> answers;
    std::vector<RecordedMessage> messages;
    int arrowCursors = 0;

    int ShowMessage(const std::string &text, const char *caption, unsigned type) override
    {
        messages.push_back(RecordedMessage{text, caption, type});
        if (type != RJ_ERROR_OKCANCEL || answers.empty())
            return RJ_ANSWER_OK;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void SetArrowCursor() override { ++arrowCursors; }
};

// Paths in messages use the job's separators; compare them in one form.
inline std::string SlashForm(std::string text)
{
    for (char &c : text)
        if (c == '\\')
            c = '/';
    return text;
}
