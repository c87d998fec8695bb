// The rename job's user on the console.
#include "cli/consoleui.h"

#include "os/os.h"

#include <cstdio>
#include <cstring>

namespace {

const uint32_t kProgressInterval = 100;  // ms: at most ten updates a second

const char *const kPhases[] = {"", "Inhalte", "Ordner", "Dateien"};

std::string Lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return text;
}

}  // namespace

CConsoleUi::CConsoleUi(ConsoleAnswers answers, bool showProgress, bool preview)
    : m_answers(answers), m_bShowProgress(showProgress), m_bPreview(preview)
{
}

void CConsoleUi::Print(int stream, const std::string &text)
{
    ClearProgress();
    std::string shown = text;
    // The job's paths use '\'; where users write '/', show them so.
    if (OsPathSeparator() == '/')
        for (char &c : shown)
            if (c == '\\')
                c = '/';
    OsWriteConsole(stream, shown.data(), (int)shown.size());
}

void CConsoleUi::ClearProgress()
{
    if (!m_bProgressShown)
        return;
    m_bProgressShown = false;
    static const char blank[] = "\r                                                            \r";
    OsWriteConsole(2, blank, (int)strlen(blank));
}

int CConsoleUi::ShowMessage(const std::string &text, const char *caption, unsigned type)
{
    if (m_bPreview && type == RJ_INFO_OK)
        return RJ_ANSWER_OK;
    Print(2, std::string(caption) + ": " + text + "\n");
    if (type != RJ_ERROR_OKCANCEL)
        return RJ_ANSWER_OK;
    int answer = m_answers == ANSWER_ASK ? Ask() : m_answers == ANSWER_OK ? RJ_ANSWER_OK : RJ_ANSWER_CANCEL;
    if (m_answers != ANSWER_ASK)
        Print(2, answer == RJ_ANSWER_OK ? "-> OK\n" : "-> Abbrechen\n");
    return answer;
}

int CConsoleUi::Ask()
{
    for (;;) {
        Print(2, "OK oder Abbrechen? [OK/Abbrechen] ");
        char line[64];
        if (fgets(line, sizeof line, stdin) == nullptr)
            return RJ_ANSWER_CANCEL;  // input closed: stop rather than guess
        std::string answer = Lower(line);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
            answer.pop_back();
        if (answer == "ok" || answer == "o" || answer == "j" || answer == "ja")
            return RJ_ANSWER_OK;
        if (answer == "abbrechen" || answer == "a" || answer == "n" || answer == "nein")
            return RJ_ANSWER_CANCEL;
    }
}

void CConsoleUi::OnGuidPrefix(const char *oldPrefix, const char *newPrefix)
{
    Print(1, std::string("GUID: ") + oldPrefix + " -> " + newPrefix + "\n");
}

void CConsoleUi::OnFileRewritten(const char *path, int64_t replacements)
{
    Print(1, std::string("Inhalt: ") + path + " (" + std::to_string(replacements) +
                 (replacements == 1 ? " Ersetzung)\n" : " Ersetzungen)\n"));
}

void CConsoleUi::OnMoved(const char *from, const char *to, bool folder)
{
    Print(1, std::string(folder ? "Ordner: " : "Datei: ") + from + " -> " + to + "\n");
}

void CConsoleUi::OnProjectFolderMoved(const char *from, const char *to)
{
    Print(1, std::string("Projektordner: ") + from + " -> " + to + "\n");
}

void CConsoleUi::OnProgress(int phase, int done, int total)
{
    if (!m_bShowProgress || phase < 1 || phase > 3)
        return;
    // A phase's last figure always shows; others at most every interval, even
    // when a change line has wiped the progress line in between.
    uint32_t now = OsTickCount();
    if (m_bAnyProgress && now - m_nLastProgress < kProgressInterval && done < total)
        return;
    m_bAnyProgress = true;
    m_nLastProgress = now;
    char line[96];
    int length = snprintf(line, sizeof line, "\r%s: %d von %d", kPhases[phase], done, total);
    OsWriteConsole(2, line, length);
    m_bProgressShown = true;
}
