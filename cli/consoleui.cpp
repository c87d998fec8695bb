// The rename job's user on the console.
#include "cli/consoleui.h"

#include "os/os.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const uint32_t kProgressInterval = 100;  // ms: at most ten updates a second
// Lines for a file or pipe are written in pieces of about this many bytes, not one by one.
const size_t kOutputBuffer = 0x10000;

const char *const kPhases[] = {"", "Inhalte", "Ordner", "Dateien"};

// A changed line longer than this is shown shortened: beside each replaced
// part it keeps this many characters of what stayed.
const size_t kLongLine = 160;
const size_t kContext = 40;
const char kCut[] = "…";

// A text from a project file as the terminal may be given it: control
// characters, escape sequences among them, and the code page's unused bytes
// read as '?'.
std::string Visible(const std::string &text)
{
    std::string shown = text;
    for (char &c : shown) {
        unsigned char u = (unsigned char)c;
        if ((u < 0x20 && u != '\t') || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D)
            c = '?';
    }
    return shown;
}

// One side of a changed line, its replaced parts between open and close. A
// shortened line keeps kContext characters on each side of a replaced part;
// old and new sides share their unchanged stretches, so both are cut alike.
std::string Marked(const std::string &text, const std::vector<std::pair<size_t, size_t>> &parts, bool shorten,
                   const char *open, const char *close)
{
    std::string shown;
    size_t at = 0;
    for (size_t i = 0; i <= parts.size(); ++i) {
        const size_t end = i < parts.size() ? parts[i].first : text.size();
        const std::string same = text.substr(at, end - at);
        const bool first = i == 0, last = i == parts.size();
        if (!shorten || same.size() <= (first || last ? kContext : 2 * kContext) + 1)
            shown += Visible(same);
        else if (first)
            shown += kCut + Visible(same.substr(same.size() - kContext));
        else if (last)
            shown += Visible(same.substr(0, kContext)) + kCut;
        else
            shown += Visible(same.substr(0, kContext)) + kCut + Visible(same.substr(same.size() - kContext));
        if (last)
            break;
        shown += open + Visible(text.substr(parts[i].first, parts[i].second)) + close;
        at = parts[i].first + parts[i].second;
    }
    return shown;
}

std::string Lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return text;
}

}  // namespace

CConsoleUi::CConsoleUi(ConsoleAnswers answers, bool showProgress, bool preview, ConsoleLines lines)
    : m_answers(answers), m_bShowProgress(showProgress), m_bPreview(preview), m_nLines(lines),
      m_bBuffered(!OsIsTerminal(1))
{
}

CConsoleUi::~CConsoleUi()
{
    Flush();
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
    Write(stream, shown.data(), shown.size());
}

void CConsoleUi::Write(int stream, const char *text, size_t length)
{
    if (stream == 1 && m_bBuffered) {
        m_strOut.append(text, length);
        if (m_strOut.size() >= kOutputBuffer)
            Flush();
        return;
    }
    // Whatever goes to the error stream or the terminal comes after the lines before it.
    Flush();
    OsWriteConsole(stream, text, (int)length);
}

void CConsoleUi::Flush()
{
    if (m_strOut.empty())
        return;
    OsWriteConsole(1, m_strOut.data(), (int)m_strOut.size());
    m_strOut.clear();
}

void CConsoleUi::ClearProgress()
{
    if (!m_bProgressShown)
        return;
    m_bProgressShown = false;
    static const char blank[] = "\r                                                            \r";
    Write(2, blank, strlen(blank));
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

void CConsoleUi::OnLineChanged(const char *path, const ChangedLine &line)
{
    // Lines of a file that then failed are not shown.
    if (m_strLinesPath != path) {
        m_strLinesPath = path;
        m_strLines.clear();
    }
    std::vector<std::pair<size_t, size_t>> oldParts, newParts;
    for (const LineSpan &span : line.spans) {
        oldParts.emplace_back(span.oldStart, span.oldLength);
        newParts.emplace_back(span.newStart, span.newLength);
    }
    const bool shorten = line.oldText.size() > kLongLine || line.newText.size() > kLongLine;
    const bool colour = m_nLines == LINES_COLOUR;
    char number[32];
    snprintf(number, sizeof number, "%8lld ", (long long)line.number);
    m_strLines += number + std::string("- ") +
                  Marked(line.oldText, oldParts, shorten, colour ? "\x1b[1;31m" : "[-", colour ? "\x1b[0m" : "-]") +
                  "\n" + number + "+ " +
                  Marked(line.newText, newParts, shorten, colour ? "\x1b[1;32m" : "{+", colour ? "\x1b[0m" : "+}") +
                  "\n";
}

void CConsoleUi::OnFileRewritten(const char *path, int64_t replacements)
{
    Print(1, std::string("Inhalt: ") + path + " (" + std::to_string(replacements) +
                 (replacements == 1 ? " Ersetzung)\n" : " Ersetzungen)\n"));
    if (m_strLinesPath == path) {
        // The lines' own text, backslashes and all.
        ClearProgress();
        Write(1, m_strLines.data(), m_strLines.size());
    }
    m_strLinesPath.clear();
    m_strLines.clear();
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
    Write(2, line, (size_t)length);
    m_bProgressShown = true;
}
