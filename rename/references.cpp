// References read from the text of solutions, projects, property sheets,
// resource scripts and the Keil and IAR project files, and resolved before and
// after a rename.
#include "rename/references.h"

#include "os/os.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace {

enum Kind {
    K_NONE,
    K_SOLUTION,   // *.sln
    K_WORKSPACE,  // *.dsw
    K_MSBUILD,    // *.vcxproj, *.vcxproj.filters
    K_SHEET,      // *.props, *.targets
    K_VCPROJ,     // *.vcproj
    K_DSP,        // *.dsp
    K_SCRIPT,     // *.rc
    K_SCRIPT2,    // *.rc2
    K_KEIL,       // *.uvproj, *.uvprojx
    K_IAR_PROJECT,
    K_IAR_WORKSPACE,
};

// Whether text ends in end, which is in lower case, ASCII letter case ignored;
// compared from its last byte, where the kinds of files differ most.
bool EndsWithNoCase(const std::string &text, std::string_view end)
{
    const size_t n = end.size();
    if (text.size() < n)
        return false;
    for (size_t i = 1; i <= n; ++i) {
        const char c = text[text.size() - i];
        if ((c >= 'A' && c <= 'Z' ? (char)(c + 32) : c) != end[n - i])
            return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, size_t at, const char *start)
{
    const size_t n = strlen(start);
    if (text.size() - at < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char a = text[at + i], b = start[i];
        if ((a >= 'A' && a <= 'Z' ? (char)(a + 32) : a) != (b >= 'A' && b <= 'Z' ? (char)(b + 32) : b))
            return false;
    }
    return true;
}

Kind KindOf(const std::string &name)
{
    using namespace std::literals;
    static const struct {
        std::string_view end;
        Kind kind;
    } kinds[] = {
        {".vcxproj.filters"sv, K_MSBUILD},
        {".vcxproj"sv, K_MSBUILD},
        {".props"sv, K_SHEET},
        {".targets"sv, K_SHEET},
        {".sln"sv, K_SOLUTION},
        {".dsw"sv, K_WORKSPACE},
        {".vcproj"sv, K_VCPROJ},
        {".dsp"sv, K_DSP},
        {".rc"sv, K_SCRIPT},
        {".rc2"sv, K_SCRIPT2},
        {".uvproj"sv, K_KEIL},
        {".uvprojx"sv, K_KEIL},
        {".ewp"sv, K_IAR_PROJECT},
        {".eww"sv, K_IAR_WORKSPACE},
    };
    for (const auto &k : kinds)
        if (EndsWithNoCase(name, k.end))
            return k.kind;
    return K_NONE;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text)
{
    size_t start = 0, end = text.size();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

// Where the first byte from at on that is no blank stands, or npos.
size_t SkipBlanks(std::string_view text, size_t at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at < text.size() ? at : std::string_view::npos;
}

std::string XmlText(std::string_view text)
{
    static const struct {
        const char *entity;
        char c;
    } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    // Every entity begins with `&`: the text between them is taken whole.
    std::string out;
    size_t i = 0;
    for (size_t amp = text.find('&'); amp != std::string::npos; amp = text.find('&', i)) {
        out.append(text, i, amp - i);
        i = amp;
        bool taken = false;
        for (const auto &e : entities) {
            size_t n = strlen(e.entity);
            if (text.compare(i, n, e.entity) == 0) {
                out += e.c;
                i += n;
                taken = true;
                break;
            }
        }
        if (!taken)
            out += text[i++];
    }
    out.append(text, i, std::string::npos);
    return out;
}

// A string of a resource script: `\\` stands for `\` and `""` for `"`. The
// text itself when it holds neither, else made in room.
std::string_view ScriptText(std::string_view text, std::string &room)
{
    size_t from = 0;  // the first byte not yet taken
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if ((text[i] == '\\' || text[i] == '"') && text[i + 1] == text[i]) {
            if (from == 0)
                room.clear();
            room.append(text, from, i + 1 - from);
            from = i + 2;
            ++i;
        }
    if (from == 0)
        return text;
    room.append(text, from);
    return room;
}

// What a byte of a reference's path tells of where it leads: nothing (0),
// or these bits.
enum : unsigned char {
    PB_UNKNOWN = 0x1,  // a wildcard, quote, pipe or control character: not known here
    PB_MACRO = 0x2,    // begins a macro or item metadata when `(` follows
    PB_DOLLAR = 0x4,   // `$`, which begins a macro of IAR files in any case
};
struct PathBytes {
    unsigned char of[256];
};
constexpr PathBytes MakePathBytes()
{
    PathBytes bytes{};
    for (unsigned c = 0; c < 0x20; ++c)
        bytes.of[c] = PB_UNKNOWN;
    for (char c : std::string_view("*?\"<>|"))
        bytes.of[(unsigned char)c] = PB_UNKNOWN;
    bytes.of[(unsigned char)'%'] = bytes.of[(unsigned char)'@'] = PB_MACRO;
    bytes.of[(unsigned char)'$'] = PB_MACRO | PB_DOLLAR;
    return bytes;
}
constexpr PathBytes kPathBytes = MakePathBytes();

// The references of one line, their ordinals counted over every candidate,
// also those left out, so that a line reads alike before and after.
class CLineReader {
public:
    CLineReader(Kind kind, int line, std::vector<FileReference> &out) : m_kind(kind), m_line(line), m_out(out) {}

    // A candidate as written: own is where its relative form starts from, and
    // projectDir what $(ProjectDir) (or $PROJ_DIR$) stands for.
    void Add(std::string_view written, unsigned own, unsigned projectDir)
    {
        const int ordinal = m_ordinal++;
        const std::string_view text = Trim(written);
        std::string_view path = text;
        if (path.empty())
            return;
        unsigned bases = own;
        static const struct {
            const char *macro;
            int which;  // 0 solution, 1 project, 2 this file, 3 IAR workspace
        } macros[] = {
            {"$(SolutionDir)", 0}, {"$(ProjectDir)", 1}, {"$(MSBuildThisFileDirectory)", 2},
            {"$PROJ_DIR$", 1},     {"$WS_DIR$", 3},
        };
        bool macro = false;
        const bool iar = m_kind == K_IAR_PROJECT || m_kind == K_IAR_WORKSPACE;
        if (path[0] == '$') {
            for (const auto &m : macros) {
                if (!StartsWithNoCase(path, 0, m.macro))
                    continue;
                if ((m.macro[1] != '(') != iar)
                    continue;
                bases = m.which == 0                ? RB_SOLUTIONS
                        : m.which == 1              ? projectDir
                        : m.which == 2              ? RB_OWN
                        : m_kind == K_IAR_WORKSPACE ? RB_OWN
                                                    : RB_WORKSPACES;
                size_t rest = strlen(m.macro);
                while (rest < path.size() && IsSeparator(path[rest]))
                    ++rest;
                path.remove_prefix(rest);
                macro = true;
                break;
            }
        }
        // Wildcards, quotes and pipes, control characters, macros and item
        // metadata: where such a reference leads is not known here.
        for (size_t i = 0; i < path.size(); ++i) {
            const unsigned char b = kPathBytes.of[(unsigned char)path[i]];
            if (b == 0)
                continue;
            if ((b & PB_UNKNOWN) || ((b & PB_DOLLAR) && iar))
                return;
            if ((b & PB_MACRO) && i + 1 < path.size() && path[i + 1] == '(')
                return;
        }
        const bool drive = path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]);
        if (!macro && (drive || (!path.empty() && IsSeparator(path[0]))))
            bases = 0;
        else if (path.size() >= 2 && path[1] == ':')
            return;  // relative to a drive's current folder: not known here
        m_out.push_back(FileReference{m_line, ordinal, std::string(text), std::string(path), bases});
    }

    // Each value of a list separated by any of separators.
    void AddList(std::string_view list, const char *separators, unsigned own, unsigned projectDir)
    {
        for (size_t start = 0;;) {
            size_t end = list.find_first_of(separators, start);
            Add(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), own,
                projectDir);
            if (end == std::string_view::npos)
                return;
            start = end + 1;
        }
    }

private:
    Kind m_kind;
    int m_line;
    int m_ordinal = 0;
    std::vector<FileReference> &m_out;
};

// Each value of the attribute name (standing behind white space) in line, in order.
std::vector<std::string> Attributes(std::string_view line, const char *name, size_t from = 0,
                                    size_t to = std::string_view::npos)
{
    std::vector<std::string> values;
    const size_t n = strlen(name);
    for (size_t at = line.find(name, from); at != std::string::npos && at < to; at = line.find(name, at + n)) {
        if (at == 0 || (line[at - 1] != ' ' && line[at - 1] != '\t'))
            continue;
        size_t q = at + n;
        while (q < line.size() && (line[q] == ' ' || line[q] == '\t'))
            ++q;
        if (q >= line.size() || line[q] != '=')
            continue;
        ++q;
        while (q < line.size() && (line[q] == ' ' || line[q] == '\t'))
            ++q;
        if (q >= line.size() || (line[q] != '"' && line[q] != '\''))
            continue;
        size_t end = line.find(line[q], q + 1);
        if (end == std::string::npos)
            continue;
        values.push_back(XmlText(line.substr(q + 1, end - q - 1)));
    }
    return values;
}

// The text of each element that opens and closes in line, by its opening and
// closing tags.
std::vector<std::string> Elements(std::string_view line, std::string_view open, std::string_view close)
{
    std::vector<std::string> values;
    for (size_t at = line.find(open); at != std::string::npos; at = line.find(open, at + 1)) {
        size_t start = at + open.size(), end = line.find(close, start);
        if (end == std::string::npos)
            break;
        values.push_back(XmlText(line.substr(start, end - start)));
    }
    return values;
}

// The quoted strings of a line, unescaped as doubled quotes.
std::vector<std::string_view> Quoted(std::string_view line)
{
    std::vector<std::string_view> strings;
    for (size_t at = line.find('"'); at != std::string::npos;) {
        size_t end = line.find('"', at + 1);
        if (end == std::string::npos)
            break;
        strings.push_back(line.substr(at + 1, end - at - 1));
        at = line.find('"', end + 1);
    }
    return strings;
}

void ReadScriptLine(std::string_view line, CLineReader &reader, unsigned own)
{
    std::string room;
    const std::string_view text = Trim(line);
    if (!text.empty() && text[0] == '#') {
        size_t at = SkipBlanks(text, 1);
        if (at == std::string::npos || text.compare(at, 7, "include") != 0)
            return;
        at = SkipBlanks(text, at + 7);
        if (at == std::string::npos || text[at] != '"')
            return;
        size_t end = text.find('"', at + 1);
        if (end != std::string::npos)
            reader.Add(ScriptText(text.substr(at + 1, end - at - 1), room), own, own);
        return;
    }
    // A resource from a file: a name, a type, perhaps options, then the file
    // name as the last thing on the line; no commas, which the statements of
    // dialogs, menus and version blocks have.
    if (text.size() < 2 || text.back() != '"' || text.find(',') != std::string::npos)
        return;
    size_t open = text.rfind('"', text.size() - 2);
    while (open != std::string::npos && open > 0 && text[open - 1] == '"') {
        open = open >= 2 ? text.rfind('"', open - 2) : std::string::npos;
    }
    if (open == std::string::npos || open == 0)
        return;
    const std::string_view head = text.substr(0, open);
    if (head.find('"') != std::string::npos)
        return;
    int tokens = 0;
    for (size_t i = SkipBlanks(head, 0); i != std::string_view::npos; ++tokens) {
        while (i < head.size() && !IsBlank(head[i]))
            ++i;
        i = SkipBlanks(head, i);
    }
    if (tokens >= 2)
        reader.Add(ScriptText(text.substr(open + 1, text.size() - open - 2), room), own, own);
}

void ReadLine(Kind kind, std::string_view line, CLineReader &reader)
{
    switch (kind) {
    case K_SOLUTION: {
        if (Trim(line).compare(0, 8, "Project(") != 0)
            break;
        const std::vector<std::string_view> strings = Quoted(line);
        if (strings.size() >= 3)
            reader.Add(strings[2], RB_OWN, RB_OWN);
        break;
    }
    case K_WORKSPACE: {
        const std::string_view text = Trim(line);
        size_t at = text.find("\"=");
        if (text.compare(0, 8, "Project:") != 0 || at == std::string::npos || at + 2 >= text.size())
            break;
        at += 2;
        size_t end = text[at] == '"' ? text.find('"', ++at) : text.find(" - ", at);
        reader.Add(text.substr(at, end == std::string::npos ? std::string::npos : end - at), RB_OWN, RB_OWN);
        break;
    }
    case K_MSBUILD:
    case K_SHEET: {
        // Items of a property sheet are taken from the project that imports it.
        const unsigned items = kind == K_SHEET ? RB_OWN | RB_PROJECTS : RB_OWN;
        for (const std::string &value : Attributes(line, "Include"))
            reader.AddList(value, ";", items, items);
        for (size_t at = line.find("<Import"); at != std::string::npos; at = line.find("<Import", at + 1))
            for (const std::string &value : Attributes(line, "Project", at, line.find('>', at)))
                reader.Add(value, RB_OWN, items);
        for (const std::string &value : Elements(line, "<AdditionalIncludeDirectories>", "</AdditionalIncludeDirectories>"))
            reader.AddList(value, ";", items, items);
        break;
    }
    case K_VCPROJ:
        for (const std::string &value : Attributes(line, "RelativePath"))
            reader.Add(value, RB_OWN, RB_OWN);
        for (const std::string &value : Attributes(line, "AdditionalIncludeDirectories"))
            reader.AddList(value, ";,", RB_OWN, RB_OWN);
        break;
    case K_DSP: {
        std::string_view text = Trim(line);
        if (text.compare(0, 7, "SOURCE=") != 0)
            break;
        text = Trim(text.substr(7));
        if (text.size() >= 2 && text[0] == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        reader.Add(text, RB_OWN, RB_OWN);
        break;
    }
    case K_SCRIPT:
        ReadScriptLine(line, reader, RB_OWN);
        break;
    case K_SCRIPT2:
        ReadScriptLine(line, reader, RB_OWN | RB_SCRIPTS);
        break;
    case K_KEIL:
        for (const std::string &value : Elements(line, "<FilePath>", "</FilePath>"))
            reader.Add(value, RB_OWN, RB_OWN);
        break;
    case K_IAR_PROJECT:
    case K_IAR_WORKSPACE: {
        const unsigned projectDir = kind == K_IAR_PROJECT ? RB_OWN : RB_IAR_PROJECTS;
        for (size_t at = line.find('$'); at != std::string::npos;) {
            if (!StartsWithNoCase(line, at, "$PROJ_DIR$") && !StartsWithNoCase(line, at, "$WS_DIR$")) {
                at = line.find('$', at + 1);
                continue;
            }
            size_t end = line.find_first_of("<\";", at);
            reader.Add(line.substr(at, end == std::string::npos ? std::string::npos : end - at), RB_OWN, projectDir);
            at = end == std::string::npos ? end : line.find('$', end);
        }
        break;
    }
    case K_NONE:
        break;
    }
}

// What a line of this kind holds when it holds what ReadLine looks for: the
// lines that hold none of these keys are passed over without being read
// further.
const std::string_view *KeysOf(Kind kind)
{
    using namespace std::literals;
    static const std::string_view keys[][2] = {
        {{}, {}},                                              // K_NONE
        {"Project("sv, {}},                                    // K_SOLUTION
        {"Project:"sv, {}},                                    // K_WORKSPACE
        {"Include"sv, "<Import"sv},                            // K_MSBUILD: also <AdditionalIncludeDirectories>
        {"Include"sv, "<Import"sv},                            // K_SHEET
        {"RelativePath"sv, "AdditionalIncludeDirectories"sv},  // K_VCPROJ
        {"SOURCE="sv, {}},                                     // K_DSP
        {"\""sv, {}},                                          // K_SCRIPT
        {"\""sv, {}},                                          // K_SCRIPT2
        {"<FilePath>"sv, {}},                                  // K_KEIL
        {"$"sv, {}},                                           // K_IAR_PROJECT
        {"$"sv, {}},                                           // K_IAR_WORKSPACE
    };
    return keys[kind];
}
const int kKeys = 2;

bool MayRefer(Kind kind, const char *text, size_t length)
{
    const std::string_view line(text, length);
    const std::string_view *keys = KeysOf(kind);
    for (int k = 0; k < kKeys; ++k)
        if (!keys[k].empty() && line.find(keys[k]) != std::string_view::npos)
            return true;
    return false;
}

// How many lines end in text, which begins a line: CR, LF and CR LF each end
// one. Sixteen bytes a step in the compiler's vectors, each lane counting the
// ends at its place, summed before a lane can overflow.
uint64_t CountLineEnds(const char *text, size_t length)
{
    typedef unsigned char Lanes __attribute__((vector_size(16)));
    if (length == 0)
        return 0;
    uint64_t ends = text[0] == '\r' || text[0] == '\n';
    size_t i = 1;
    while (i + 16 <= length) {
        Lanes counts = {};
        for (int step = 0; step < 255 && i + 16 <= length; ++step, i += 16) {
            Lanes at, before;
            memcpy(&at, text + i, 16);
            memcpy(&before, text + i - 1, 16);
            // A compare gives all ones where it holds: subtracting it counts one.
            counts -= (Lanes)((at == '\r') | ((at == '\n') & (before != '\r')));
        }
        for (int lane = 0; lane < 16; ++lane)
            ends += counts[lane];
    }
    for (; i < length; ++i)
        ends += text[i] == '\r' || (text[i] == '\n' && text[i - 1] != '\r');
    return ends;
}

// A line held while its end has not come. It grows by realloc, so that
// memory running out is an answer (the text is then let go) and not an
// exception at a moment when not even that may be thrown.
class CHeldText {
public:
    CHeldText() = default;
    CHeldText(const CHeldText &) = delete;
    CHeldText &operator=(const CHeldText &) = delete;
    ~CHeldText() { free(m_data); }

    // Room for size bytes from the start; null, with the text let go, when there is none.
    char *Room(size_t size)
    {
        if (size > m_capacity) {
            const size_t capacity = std::max(size, 2 * m_capacity);
            char *grown = (char *)realloc(m_data, capacity);
            if (grown == nullptr) {
                free(m_data);
                m_data = nullptr;
                m_size = m_capacity = 0;
                return nullptr;
            }
            m_data = grown;
            m_capacity = capacity;
        }
        return m_data;
    }
    bool Append(const char *bytes, size_t length)
    {
        if (Room(m_size + length) == nullptr)
            return false;
        memcpy(m_data + m_size, bytes, length);
        m_size += length;
        return true;
    }
    const char *data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() { m_size = 0; }

private:
    char *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// A file's text line by line, in code page 1252 by the mark at its start,
// from its bytes handed over in pieces in their order (a whole image is one
// piece): lines end as the rewriter reads them, at CR LF or a lone CR or LF.
// Only the lines its kind may make references on are handed on, and no more
// than the line at hand is held.
class CTextLines {
public:
    explicit CTextLines(Kind kind) : m_kind(kind) {}

    // each(number, line) for each such line, numbered from 1.
    template <typename Each>
    void Add(const char *bytes, int64_t length, Each &each)
    {
        if (length <= 0 || m_lost)
            return;
        if (m_form == F_UNTOLD) {
            // The mark may come in more than one piece: its bytes wait until it is told.
            const int64_t take = std::min<int64_t>(length, 3 - (int64_t)m_head.size());
            m_head.append(bytes, (size_t)take);
            bytes += take;
            length -= take;
            if (m_head.size() < 3)
                return;
            Tell(each);
        }
        if (m_form == F_UTF16LE || m_form == F_UTF16BE)
            AddUnits(bytes, length, each);
        else
            AddBytes(bytes, length, each);
    }

    // The end of the text: its last line, when no line end closed it.
    template <typename Each>
    void End(Each &each)
    {
        if (m_form == F_UNTOLD)
            Tell(each);
        if (!m_line.empty() && !m_lost)
            Line(m_line.data(), m_line.size(), each);
        m_line.clear();
    }

    // Whether a line could not be held: the text was read no further.
    bool Lost() const { return m_lost; }
    void Lose() { m_lost = true; }

private:
    enum Form { F_UNTOLD, F_ANSI, F_UTF8, F_UTF16LE, F_UTF16BE };

    template <typename Each>
    void Tell(Each &each)
    {
        const unsigned char *p = (const unsigned char *)m_head.data();
        const size_t n = m_head.size();
        size_t mark = 0;
        m_form = F_ANSI;
        if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
            m_form = F_UTF8, mark = 3;
        else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE)
            m_form = F_UTF16LE, mark = 2;
        else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF)
            m_form = F_UTF16BE, mark = 2;
        const std::string head = m_head.substr(mark);
        Add(head.data(), (int64_t)head.size(), each);
    }

    template <typename Each>
    void AddBytes(const char *bytes, int64_t length, Each &each)
    {
        const char *const end = bytes + length;
        const char *ahead[kKeys + 4] = {};
        while (length > 0) {
            if (m_afterCr) {
                m_afterCr = false;
                if (*bytes == '\n') {
                    ++bytes;
                    --length;
                    continue;
                }
            }
            if (m_line.empty()) {
                const char *const begin = PassQuiet(bytes, end, ahead);
                if (begin != bytes) {
                    length -= begin - bytes;
                    bytes = begin;
                    continue;
                }
            }
            const char *lf = (const char *)memchr(bytes, '\n', (size_t)length);
            const char *cr = (const char *)memchr(bytes, '\r', lf ? (size_t)(lf - bytes) : (size_t)length);
            const char *end = cr ? cr : lf;
            if (end == nullptr) {
                m_lost = !m_line.Append(bytes, (size_t)length);
                return;
            }
            if (m_line.empty()) {
                Line(bytes, (size_t)(end - bytes), each);
            } else {
                if (!m_line.Append(bytes, (size_t)(end - bytes))) {
                    m_lost = true;
                    return;
                }
                Line(m_line.data(), m_line.size(), each);
                m_line.clear();
            }
            m_afterCr = *end == '\r';
            length -= end + 1 - bytes;
            bytes = end + 1;
        }
    }

    // Passes over the whole lines from text on that hold none of the keys,
    // counting them: where the first line that holds one begins, or where the
    // last line end before end leaves off. ahead keeps, for each key, where it
    // occurs next as far as searched, so that no byte is searched twice for it.
    // In UTF-8 a key may also be written with more bytes than it needs, which
    // only decoding shows: a line with a byte that can begin such a form is
    // read as any that holds a key.
    const char *PassQuiet(const char *text, const char *end, const char **ahead)
    {
        static const std::string_view overlong[] = {"\xC0", "\xC1", "\xE0", "\xF0"};
        const std::string_view *keys = KeysOf(m_kind);
        const char *first = end;
        for (int k = 0; k < kKeys + 4; ++k) {
            const std::string_view key = k < kKeys          ? keys[k]
                                         : m_form == F_UTF8 ? overlong[k - kKeys]
                                                            : std::string_view();
            if (key.empty())
                continue;
            if (ahead[k] == nullptr || ahead[k] < text) {
                const size_t at = std::string_view(text, (size_t)(end - text)).find(key);
                ahead[k] = at == std::string_view::npos ? end : text + at;
            }
            first = std::min(first, ahead[k]);
        }
        const char *begin = first;
        while (begin > text && begin[-1] != '\n' && begin[-1] != '\r')
            --begin;
        if (begin == text)
            return text;
        m_number += (int)CountLineEnds(text, (size_t)(begin - text));
        m_afterCr = begin[-1] == '\r';
        return begin;
    }

    // UTF-16 units, decoded as they come: m_line holds code page 1252 text.
    template <typename Each>
    void AddUnits(const char *bytes, int64_t length, Each &each)
    {
        const unsigned char *p = (const unsigned char *)bytes;
        for (int64_t i = 0; i < length; ++i) {
            if (m_odd < 0) {
                m_odd = p[i];
                continue;
            }
            const unsigned first = (unsigned)m_odd, second = p[i];
            m_odd = -1;
            const unsigned unit = m_form == F_UTF16BE ? first << 8 | second : first | second << 8;
            if (m_afterCr) {
                m_afterCr = false;
                if (unit == '\n')
                    continue;
            }
            if (unit == '\r' || unit == '\n') {
                Line(m_line.data(), m_line.size(), each);
                m_line.clear();
                m_afterCr = unit == '\r';
                continue;
            }
            const int c = unit >= 0xD800 && unit <= 0xDFFF ? -1 : OsUtf16ToAnsi(unit);
            const char text = c < 0 ? '?' : (char)c;
            if (!m_line.Append(&text, 1)) {
                m_lost = true;
                return;
            }
        }
    }

    // One line as the file holds it (in a byte form) or as text (UTF-16).
    template <typename Each>
    void Line(const char *line, size_t length, Each &each)
    {
        ++m_number;
        bool text = m_form != F_UTF8;
        if (!text) {
            // UTF-8 that is ASCII throughout reads as itself.
            text = true;
            for (size_t i = 0; i < length && text; ++i)
                text = (unsigned char)line[i] < 0x80;
        }
        if (text) {
            if (MayRefer(m_kind, line, length))
                each(m_number, std::string_view(line, length));
            return;
        }
        char *decoded = length < INT_MAX ? m_decoded.Room(length + 1) : nullptr;
        if (decoded == nullptr) {
            m_lost = true;
            return;
        }
        const int n = OsUtf8ToAnsi(line, (int)length, decoded, (int)length + 1);
        if (n > 0 && MayRefer(m_kind, decoded, (size_t)n))
            each(m_number, std::string_view(decoded, (size_t)n));
    }

    Kind m_kind;
    Form m_form = F_UNTOLD;
    std::string m_head;      // the first bytes, until the mark is told
    CHeldText m_line;        // the line at hand so far
    CHeldText m_decoded;     // a UTF-8 line in code page 1252
    int m_number = 0;        // of the last line handed on
    int m_odd = -1;          // a UTF-16 unit's first byte, when its second has not come
    bool m_afterCr = false;  // the last line ended with CR: an LF next belongs to it
    bool m_lost = false;
};

// The most paths a file's memo holds.
const size_t kFileMemo = 64;

// Empties a memo of one file; one that grew large is let go, not cleared
// bucket by bucket for each file after it.
template <typename Map>
void Forget(Map &map)
{
    if (map.bucket_count() > 64)
        Map().swap(map);
    else
        map.clear();
}

std::string FolderOf(const std::string &path)
{
    size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]))
        --end;
    return end == 0 ? std::string() : path.substr(0, end - 1);
}

// The place a relative path names below folder, in the form paths compare
// in, made in joined.
const std::string &Below(const std::string &folder, const std::string &path, std::string &joined)
{
    joined.assign(folder);
    if (!path.empty())
        joined.append(1, '\\').append(path);
    NormalizePathInPlace(joined);
    return joined;
}

}  // namespace

std::vector<FileReference> ReadReferences(const std::string &fileName, const char *bytes, int64_t length)
{
    std::vector<FileReference> references;
    const Kind kind = KindOf(fileName);
    if (kind == K_NONE || bytes == nullptr || length <= 0)
        return references;
    auto each = [&](int number, std::string_view line) {
        CLineReader reader(kind, number, references);
        ReadLine(kind, line, reader);
    };
    CTextLines lines(kind);
    lines.Add(bytes, length, each);
    lines.End(each);
    return references;
}

bool MakesReferences(const std::string &fileName)
{
    return KindOf(fileName) != K_NONE;
}

void CReferenceCheck::AddBaseFile(const std::string &path)
{
    unsigned base = 0;
    switch (KindOf(path)) {
    case K_SOLUTION:
    case K_WORKSPACE:
        base = RB_SOLUTIONS;
        break;
    case K_MSBUILD:
        base = EndsWithNoCase(path, ".vcxproj") ? (unsigned)RB_PROJECTS : 0u;
        break;
    case K_IAR_PROJECT:
        base = RB_IAR_PROJECTS;
        break;
    case K_IAR_WORKSPACE:
        base = RB_WORKSPACES;
        break;
    case K_SCRIPT:
        base = RB_SCRIPTS;
        break;
    default:
        break;
    }
    if (base)
        m_bases.push_back(Base{base, FolderOf(path)});
}

template <typename Exists>
int32_t CReferenceCheck::Where(const FileReference &reference, const std::string &folder, const std::vector<Base> &bases,
                               int32_t first, Exists exists, std::string &joined) const
{
    if (reference.bases == 0) {
        joined.assign(reference.path);
        NormalizePathInPlace(joined);
        return exists(joined) ? W_ABSOLUTE : W_NOWHERE;
    }
    if ((reference.bases & RB_OWN) && exists(Below(folder, reference.path, joined)))
        return W_OWN;
    if (first >= 0 && (size_t)first < bases.size() && (reference.bases & bases[(size_t)first].kind) &&
        exists(Below(bases[(size_t)first].folder, reference.path, joined)))
        return first;
    // The bases lie in the order of their kinds: only the kinds asked for are passed.
    for (unsigned kind = RB_OWN << 1; kind != 0 && kind <= reference.bases; kind <<= 1) {
        if ((reference.bases & kind) == 0)
            continue;
        auto below = [](const Base &base, unsigned k) { return base.kind < k; };
        size_t i = (size_t)(std::lower_bound(bases.begin(), bases.end(), kind, below) - bases.begin());
        for (; i < bases.size() && bases[i].kind == kind; ++i)
            if ((int32_t)i != first && exists(Below(bases[i].folder, reference.path, joined)))
                return (int32_t)i;
    }
    return W_NOWHERE;
}

const std::vector<CReferenceCheck::Base> &CReferenceCheck::Bases()
{
    if (!m_numbered) {
        auto order = [](const Base &a, const Base &b) {
            return a.kind != b.kind ? a.kind < b.kind : a.folder < b.folder;
        };
        auto same = [](const Base &a, const Base &b) { return a.kind == b.kind && a.folder == b.folder; };
        std::sort(m_bases.begin(), m_bases.end(), order);
        m_bases.erase(std::unique(m_bases.begin(), m_bases.end(), same), m_bases.end());
        m_numbered = true;
    }
    return m_bases;
}

class CReferenceCheck::CLines : public CTextLines {
public:
    using CTextLines::CTextLines;
};

CReferenceCheck::CReferenceCheck() = default;
CReferenceCheck::~CReferenceCheck() = default;

void CReferenceCheck::Read(const std::string &path, const char *before, int64_t beforeLength, const char *after,
                           int64_t afterLength)
{
    BeginNow(path);
    if (before != nullptr)
        ReadNow(before, beforeLength);
    EndNow();
    ReadThen(after != nullptr ? after : "", after != nullptr ? afterLength : 0);
}

void CReferenceCheck::BeginNow(const std::string &path)
{
    m_path = path;
    m_folder = FolderOf(path);
    m_kind = KindOf(path);
    m_now.clear();
    Forget(m_whereInFile);
    m_pLines.reset(m_kind != K_NONE ? new CLines((Kind)m_kind) : nullptr);
}

void CReferenceCheck::ReadNow(const char *bytes, int64_t length)
{
    if (!m_pLines || m_pLines->Lost())
        return;
    try {
        auto each = [this](int number, std::string_view line) { KeepResolving(number, line); };
        m_pLines->Add(bytes, length, each);
    } catch (const std::bad_alloc &) {
        m_pLines->Lose();
    }
}

void CReferenceCheck::EndNow()
{
    if (!m_pLines)
        return;
    try {
        auto each = [this](int number, std::string_view line) { KeepResolving(number, line); };
        if (!m_pLines->Lost())
            m_pLines->End(each);
    } catch (const std::bad_alloc &) {
        m_pLines->Lose();
    }
    // A file of which a line could not be held, or that could not be read,
    // has no references known: the rewrite meets the same and reports the file.
    if (m_pLines->Lost())
        std::vector<Kept>().swap(m_now);
    m_pLines.reset();
    // The memo serves this file only: it goes before the file's new image is held.
    std::unordered_map<std::string, int32_t>().swap(m_whereInFile);
}

void CReferenceCheck::ReadNow(const std::string &path, CFileBuf &reader)
{
    BeginNow(path);
    if (!m_pLines)
        return;
    if (!reader.OpenRead(path.c_str())) {
        m_pLines.reset();
        return;
    }
    const char *cursor = nullptr;
    int unread = reader.Advance(0, &cursor, 0);
    for (; unread > 0 && !m_pLines->Lost(); unread = reader.Advance(unread, &cursor, 0))
        ReadNow(cursor, unread);
    if (unread < 0)
        m_pLines->Lose();
    EndNow();
    reader.Close();
}

void CReferenceCheck::ReadThen(const char *after, int64_t afterLength)
{
    if (m_now.empty())
        return;
    const uint32_t file = (uint32_t)m_files.size();
    m_files.push_back(m_path);
    size_t next = 0;  // the first reference of now not yet met again
    if (after != nullptr) {
        try {
            // Room first: no reference is taken from now unless it is kept.
            if (m_kept.capacity() - m_kept.size() < m_now.size())
                m_kept.reserve(std::max(m_kept.size() + m_now.size(), 2 * m_kept.capacity()));
            auto gone = [&](Kept &now) { return Kept{file, W_GONE, std::move(now.after)}; };
            // References are matched by line and ordinal, both in the order read.
            auto each = [&](int number, std::string_view line) {
                for (; next < m_now.size() && m_now[next].after.line < number; ++next)
                    m_kept.push_back(gone(m_now[next]));
                if (next == m_now.size() || m_now[next].after.line != number)
                    return;
                std::vector<FileReference> then;
                CLineReader reader((Kind)m_kind, number, then);
                ReadLine((Kind)m_kind, line, reader);
                auto found = then.begin();
                for (; next < m_now.size() && m_now[next].after.line == number; ++next) {
                    Kept &now = m_now[next];
                    while (found != then.end() && found->ordinal < now.after.ordinal)
                        ++found;
                    if (found == then.end() || found->ordinal != now.after.ordinal)
                        m_kept.push_back(gone(now));
                    else
                        m_kept.push_back(Kept{file, now.where, std::move(*found)});
                }
            };
            CTextLines lines((Kind)m_kind);
            lines.Add(after, afterLength, each);
            lines.End(each);
            for (; next < m_now.size() && !lines.Lost(); ++next)
                m_kept.push_back(gone(m_now[next]));
        } catch (const std::bad_alloc &) {
        }
    }
    // Those of a file that stays as it is, and those of lines that could not be
    // read again, are taken as they stand.
    for (; next < m_now.size(); ++next) {
        m_now[next].file = file;
        m_kept.push_back(std::move(m_now[next]));
    }
    m_now.clear();
}

void CReferenceCheck::KeepResolving(int number, std::string_view line)
{
    std::vector<FileReference> &found = m_found;
    found.clear();
    CLineReader reader((Kind)m_kind, number, found);
    ReadLine((Kind)m_kind, line, reader);
    if (found.empty())
        return;
    const std::vector<Base> &bases = Bases();
    auto exists = [this](const std::string &p) { return ExistsNormal(p); };
    for (FileReference &reference : found) {
        // Within a file the same path from the same bases leads to the same place.
        m_key.assign(1, (char)reference.bases).append(reference.path);
        auto inFile = m_whereInFile.find(m_key);
        int32_t where = W_NOWHERE;
        const unsigned others = reference.bases & ~(unsigned)RB_OWN;
        if (inFile != m_whereInFile.end()) {
            where = inFile->second;
        } else {
            std::string &joined = m_joined;
            if (others == 0) {
                where = Where(reference, m_folder, bases, W_NOWHERE, exists, joined);
            } else if ((reference.bases & RB_OWN) && exists(Below(m_folder, reference.path, joined))) {
                where = W_OWN;
            } else {
                // Below the bases the answer is the same for every file.
                m_key[0] = (char)others;
                auto known = m_whereNow.find(m_key);
                if (known == m_whereNow.end()) {
                    const FileReference below{0, 0, std::string(), reference.path, others};
                    known = m_whereNow.emplace(m_key, Where(below, m_folder, bases, W_NOWHERE, exists, joined)).first;
                }
                where = known->second;
                m_key[0] = (char)reference.bases;
            }
            // Bounded: a file of many paths, each named once, gains nothing by more.
            if (m_whereInFile.size() < kFileMemo)
                m_whereInFile.emplace(m_key, where);
        }
        if (where != W_NOWHERE)
            m_now.push_back(Kept{0, where, std::move(reference)});
    }
}

bool CReferenceCheck::ExistsNormal(const std::string &normal)
{
    int listed = -1;
    if (m_pTree != nullptr) {
        m_folded.assign(normal);
        FoldPathInPlace(m_folded);
        listed = m_pTree->Exists(m_folded, &m_hint);
    }
    return listed >= 0 ? listed == 1 : m_nameCache.ExistsNormal(normal);
}

std::vector<BrokenReference> CReferenceCheck::Check(const std::function<std::string(const std::string &)> &after,
                                                    const std::function<bool(const std::string &)> &exists) const
{
    // Where only looks below the bases of the kinds a reference names: only
    // those are read as they are after the moves.
    unsigned kinds = 0;
    for (const Kept &kept : m_kept)
        kinds |= kept.after.bases;
    std::vector<Base> bases;
    bases.reserve(m_bases.size());
    for (const Base &base : m_bases)
        bases.push_back(Base{base.kind, (base.kind & kinds) != 0 ? after(base.folder) : std::string()});
    std::vector<BrokenReference> broken;
    std::vector<std::string> files(m_files.size());
    std::string folder, joined;
    uint32_t folderOf = UINT32_MAX;  // the file whose folder is in folder
    for (const Kept &kept : m_kept) {
        std::string &file = files[kept.file];
        if (file.empty())
            file = after(m_files[kept.file]);
        if (folderOf != kept.file) {
            folder = FolderOf(file);
            folderOf = kept.file;
        }
        // The base it resolved below now is tried first: where nothing broke,
        // one look answers however many bases there are.
        if (kept.where == W_GONE || Where(kept.after, folder, bases, kept.where, exists, joined) == W_NOWHERE)
            broken.push_back(BrokenReference{file, kept.after.line, kept.after.text});
    }
    return broken;
}
