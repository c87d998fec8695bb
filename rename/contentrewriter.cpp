// Content rewriting of the rename job: line-wise replacement into a memory
// image in the file's own encoding, written back by the file layer.
#include "rename/contentrewriter.h"

#include "files/writeback.h"
#include "os/os.h"
#include "rename/guidtable.h"
#include "rename/renamejob.h"
#include "text/charclass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <type_traits>

namespace {

const int kNoLineLimit = 0x1000000;
const uint32_t kNormalAttributes = OS_ATTR_READ | OS_ATTR_WRITE;
// The attributes that giving a file the normal ones may change.
const uint32_t kNormalMask = OS_ATTR_WRITE | OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_ARCHIVE;

std::string UpperForm(std::string text)
{
    AnsiUpper(text.data(), (int)text.size());
    return text;
}

std::string LowerForm(std::string text)
{
    AnsiLower(text.data(), (int)text.size());
    return text;
}

bool IsWide(TextForm form)
{
    return form == TF_UTF16LE || form == TF_UTF16BE;
}

// The bytes of a code page 1252 text in the given form.
std::string Encode(const std::string &text, TextForm form)
{
    if (form == TF_ANSI)
        return text;
    std::string out;
    for (unsigned char c : text) {
        uint16_t u = OsAnsiToUtf16(c);
        if (form == TF_UTF16LE) {
            out += (char)(u & 0xFF);
            out += (char)(u >> 8);
        } else if (form == TF_UTF16BE) {
            out += (char)(u >> 8);
            out += (char)(u & 0xFF);
        } else if (u < 0x80) {
            out += (char)u;
        } else if (u < 0x800) {
            out += (char)(0xC0 | u >> 6);
            out += (char)(0x80 | (u & 0x3F));
        } else {
            out += (char)(0xE0 | u >> 12);
            out += (char)(0x80 | (u >> 6 & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::string FoldAscii(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return text;
}

template <typename Unit>
unsigned CodeOf(Unit unit)
{
    return (typename std::make_unsigned<Unit>::type)unit;
}

// What may stand on either side of a path component: a separator, a quote,
// the delimiters of lists, attributes, macros and tags, white space and the
// line end.
bool IsBoundary(unsigned unit)
{
    return unit != 0 && unit < 0x80 && strchr("\\/\"';,=()<>| \t\r\n", (int)unit) != nullptr;
}

TextForm FormOfMark(const char *start, int available)
{
    const unsigned char *p = (const unsigned char *)start;
    if (available >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return TF_UTF8;
    if (available >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        return TF_UTF16LE;
    if (available >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        return TF_UTF16BE;
    return TF_ANSI;
}

// Most files have the normal attributes already: no call to give them.
void MakeNormal(const char *path, const OsFileInfo &facts)
{
    if ((facts.attributes & kNormalMask) != OS_ATTR_WRITE)
        OsSetAttributes(path, kNormalAttributes);
}

int MarkLength(TextForm form)
{
    return form == TF_UTF8 ? 3 : IsWide(form) ? 2 : 0;
}

unsigned UnitAt(const char *text, int64_t i, bool bigEndian)
{
    const unsigned char *p = (const unsigned char *)text + i;
    return bigEndian ? (unsigned)(p[0] << 8 | p[1]) : (unsigned)(p[0] | p[1] << 8);
}

// Appends length bytes of text in the given form to out as code page 1252.
void AppendShown(std::string &out, const char *text, int64_t length, TextForm form)
{
    if (form == TF_ANSI) {
        out.append(text, (size_t)length);
    } else if (form == TF_UTF8) {
        // In pieces that fit the conversion's int, each ending before a lead byte.
        const int64_t kPiece = 1 << 20;
        for (int64_t done = 0; done < length;) {
            int64_t piece = std::min(length - done, kPiece);
            while (done + piece < length && piece > kPiece - 4 && ((unsigned char)text[done + piece] & 0xC0) == 0x80)
                --piece;
            const size_t at = out.size();
            out.resize(at + (size_t)piece + 1);
            int n = OsUtf8ToAnsi(text + done, (int)piece, &out[at], (int)piece + 1);
            out.resize(at + (size_t)std::max(n, 0));
            done += piece;
        }
    } else {
        const bool bigEndian = form == TF_UTF16BE;
        for (int64_t i = 0; i < length; i += 2) {
            if (i + 1 == length) {
                out += '?';  // the odd last byte of a file
                break;
            }
            unsigned unit = UnitAt(text, i, bigEndian);
            // A pair of surrogates is one character, and none of the code page's.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length && UnitAt(text, i + 2, bigEndian) >= 0xDC00 &&
                UnitAt(text, i + 2, bigEndian) < 0xE000)
                i += 2;
            int ansi = OsUtf16ToAnsi(unit);
            out += ansi >= 0 ? (char)ansi : '?';
        }
    }
}

// Bytes of the UTF-16 line at text, within an even number of available bytes:
// up to and with its line end (CR LF, or a lone CR or LF), or all of them.
int UnitLineLength(const char *text, int available, bool bigEndian)
{
    int i = 0;
    while (i < available && UnitAt(text, i, bigEndian) != '\r' && UnitAt(text, i, bigEndian) != '\n')
        i += 2;
    if (i == available)
        return i;
    if (UnitAt(text, i, bigEndian) == '\r' && i + 2 < available && UnitAt(text, i + 2, bigEndian) == '\n')
        return i + 4;
    return i + 2;
}

// The code units of text in the bytes of form.
std::vector<unsigned> UnitsOf(const std::string &bytes, TextForm form)
{
    std::vector<unsigned> units;
    const bool wide = form == TF_UTF16LE || form == TF_UTF16BE;
    units.reserve(wide ? bytes.size() / 2 : bytes.size());
    for (size_t i = 0; i + (wide ? 1 : 0) < bytes.size(); i += wide ? 2 : 1)
        units.push_back(wide ? UnitAt(bytes.data(), (int)i, form == TF_UTF16BE) : (unsigned char)bytes[i]);
    return units;
}

}  // namespace

CContentRewriter::CContentRewriter(const std::string &oldName, const std::string &newName, const CGuidTable &guids,
                                   const std::vector<ItemName> &items, CFileBuf &reader, CFileBuf &sink)
    : m_reader(reader), m_sink(sink)
{
    m_patterns.reserve(3 + (size_t)guids.GetCount() + items.size());
    auto add = [this](const std::string &find, const std::string &replace) {
        m_patterns.push_back(Pattern{find, replace});
        for (char c : find)
            m_bAsciiFinds = m_bAsciiFinds && (unsigned char)c < 0x80;
    };
    add(oldName, newName);
    add(UpperForm(oldName), UpperForm(newName));
    add(LowerForm(oldName), LowerForm(newName));
    for (int i = guids.GetCount() - 1; i >= 0; --i)
        add(std::string(guids.m_oldPrefixes.GetString(i), (size_t)guids.m_oldPrefixes.GetLength(i)),
            std::string(guids.m_newPrefixes.GetString(i), (size_t)guids.m_newPrefixes.GetLength(i)));
    m_nRanked = (int)m_patterns.size();
    // Names equal but for letter case name the same item on Windows: the first one's new name serves.
    std::set<std::string> taken;
    for (const ItemName &item : items)
        if (taken.insert(FoldAscii(item.oldName)).second)
            add(item.oldName, item.newName);
}

RewriteResult CContentRewriter::RewriteFile(const char *path, bool preview, int64_t *count, std::string *image)
{
    struct CCopy final : IReadAlong {
        std::string *image;
        void OnRead(const char *, int64_t) override {}
        void OnEnd() override {}
        void OnImage(const char *bytes, int64_t length) override { image->assign(bytes, (size_t)length); }
    } copy;
    copy.image = image;
    return RewriteFile(path, preview, count, image ? &copy : nullptr);
}

RewriteResult CContentRewriter::RewriteFile(const char *path, bool preview, int64_t *count, IReadAlong *along)
{
    *count = 0;
    m_strKept.clear();
    // The facts of the file opened tell the write-back whether it changed
    // since; the same answer tells its type and whether its attributes need a
    // call to make them normal, which reading does not need.
    OsFileInfo asRead;
    if (!m_reader.OpenRead(path, &asRead)) {
        // A link is left alone: a target inside the project is rewritten when
        // the scan reaches it, and one outside is none of the job's business.
        const int known = OsGetLinkInfo(path, &asRead);
        if (known == OS_OK && (asRead.attributes & OS_ATTR_LINK))
            return REWRITE_UNCHANGED;
        if (!preview && known == OS_OK)
            MakeNormal(path, asRead);
        return REWRITE_OPEN_ERROR;
    }
    if (!preview)
        MakeNormal(path, asRead);
    RewriteResult result;
    try {
        m_pAlong = along;
        result = RewriteOpenFile(path, asRead, preview, count);
    } catch (const std::bad_alloc &) {
        result = REWRITE_NO_MEMORY;
    }
    m_pAlong = nullptr;
    m_reader.Close();
    m_sink.Close();
    return result;
}

RewriteResult CContentRewriter::RewriteOpenFile(const char *path, const OsFileInfo &asRead, bool preview,
                                                int64_t *count)
{
    m_sink.OpenMemory();
    m_bSinkFailed = false;
    const char *cursor = nullptr;
    int unread = m_reader.Advance(0, &cursor, 0);
    const TextForm form = unread < 0 ? TF_ANSI : FormOfMark(cursor, unread);
    m_pPath = path;
    m_nLine = 1;
    m_nMarkBytes = MarkLength(form);
    m_bLineEnded = m_bAfterCr = false;
    m_lineBytes.clear();
    m_lineHits.clear();
    RewriteResult result = unread < 0 ? REWRITE_READ_ERROR : RewriteLines(cursor, unread, form, count);
    m_reader.Close();
    if (result == REWRITE_CHANGED && *count == 0)
        return REWRITE_UNCHANGED;
    if (result == REWRITE_CHANGED)
        return TakeImage(path, asRead, preview);
    return result;
}

RewriteResult CContentRewriter::TakeImage(const char *path, const OsFileInfo &asRead, bool preview)
{
    const int64_t length = m_sink.GetLength();
    // Ours from here on, whatever way this ends.
    std::unique_ptr<char, decltype(&free)> buffer(m_sink.GetBuffer(), &free);
    const RewriteResult result = preview ? REWRITE_CHANGED : WriteBack(path, asRead, buffer.get(), length);
    if (m_pAlong && result == REWRITE_CHANGED)
        m_pAlong->OnImage(buffer.get(), length);
    return result;
}

RewriteResult CContentRewriter::WriteBack(const char *path, const OsFileInfo &asRead, const char *image, int64_t length)
{
    if (m_pChangeObserver && !m_pChangeObserver->OnBeforeRewrite(path, image, length))
        return REWRITE_NOT_RECORDED;
    // The attributes were made normal before the file was read.
    switch (::WriteBack(path, image, length, asRead, &m_strKept, m_pfnReplaceStep)) {
    case WB_WRITTEN:
        return REWRITE_CHANGED;
    case WB_NOT_WRITTEN:
        return REWRITE_WRITE_ERROR;
    case WB_CHANGED:
        return REWRITE_MODIFIED;
    case WB_KEPT_TEMPORARY:
        return REWRITE_KEPT_TEMPORARY;
    case WB_DAMAGED:
        return REWRITE_DAMAGED;
    }
    return REWRITE_WRITE_ERROR;
}

int CContentRewriter::PlainLines(const char *cursor, TextForm form, int64_t *looked, CLiteralSet<char>::Place *first)
{
    *looked = 0;
    *first = CLiteralSet<char>::Place();
    const int steady = m_reader.GetSteadyLength();
    if (steady <= 0)
        return 0;
    Finder<char> &finder = ByteFinder(form);
    Prepare(finder, form);
    // The search ends at a zero byte too; one that stands before the first
    // string would hide what follows it in its line.
    int64_t end = -1;
    CLiteralSet<char>::Place stop;
    const int64_t stopped = finder.set.ForEachMatch(
        cursor, 0, steady,
        [&](int64_t found, int index) {
            end = found - finder.set.GetLength(index);
            return false;
        },
        &stop);
    if (end < 0)
        end = stopped;
    *looked = end;
    // A line feed always ends a line: every line before the last one in
    // front of end is whole and holds none of the strings. Behind a line feed
    // that no string holds, the search stood where a search of the line alone
    // begins.
    int plain = 0;
    for (int64_t i = end - 1; i >= 0 && plain == 0; --i)
        if (cursor[i] == '\n')
            plain = (int)i + 1;
    if (stop.at >= 0 && (plain == 0 || !finder.set.InAnyString('\n')))
        *first = CLiteralSet<char>::Place{stop.at - plain, stop.move};
    return plain;
}

RewriteResult CContentRewriter::RewriteLines(const char *cursor, int unread, TextForm form, int64_t *count)
{
    const bool wide = IsWide(form);
    // Lines that hold none of the strings are copied as they are; the loop
    // below would copy them so, piece for piece. Where lines are shown, each
    // one is looked at.
    const bool skipPlain = !wide && !m_pLineObserver;
    // Bytes to go line by line before looking ahead again: those looked at
    // last time, so that no byte is looked at over and over.
    int64_t held = 0;
    // Where the look ahead stopped on the first string, from cursor on: the
    // line there goes on from it instead of being searched again.
    CLiteralSet<char>::Place first;
    while (unread > 0) {
        if (skipPlain && held <= 0) {
            if (const int plain = PlainLines(cursor, form, &held, &first)) {
                Emit(cursor, plain);
                if (m_bSinkFailed)
                    return REWRITE_NO_MEMORY;
                unread = Step(&cursor, plain);
                held -= plain;
                if (first.at < 0 || unread <= 0) {
                    held = 0;
                    continue;
                }
            }
        }
        // The window holds fewer than two bytes only at the end of the file:
        // an odd last byte of a UTF-16 file is a line of its own and stays.
        int length = !wide         ? m_reader.GetLineLength(0, kNoLineLimit)
                     : unread >= 2 ? UnitLineLength(cursor, unread & ~1, form == TF_UTF16BE)
                                   : unread;
        // A line that ends before the string found (a carriage return, the
        // window) is searched as before, and so are those behind it.
        if (first.at > length)
            first = CLiteralSet<char>::Place();
        *count += ReplaceInLine(cursor, length, form, first);
        first = CLiteralSet<char>::Place();
        // An image that cannot grow is lost: reading on would only waste time.
        if (m_bSinkFailed)
            return REWRITE_NO_MEMORY;
        if (m_pLineObserver)
            NoteLine(cursor, length, form);
        held -= length;
        unread = Step(&cursor, length);
    }
    if (unread < 0)
        return REWRITE_READ_ERROR;
    if (m_pAlong)
        m_pAlong->OnEnd();
    if (!m_lineHits.empty())
        ReportLine(form);  // the last line, without a line end
    return REWRITE_CHANGED;
}

int CContentRewriter::Step(const char **cursor, int consumed)
{
    if (m_pAlong && consumed > 0)
        m_pAlong->OnRead(*cursor, consumed);
    return m_reader.Advance(consumed, cursor, 0);
}

void CContentRewriter::NoteLine(const char *piece, int length, TextForm form)
{
    const int unit = IsWide(form) ? 2 : 1;
    const bool bigEndian = form == TF_UTF16BE;
    auto unitAt = [&](int i) { return unit == 2 ? UnitAt(piece, i, bigEndian) : (unsigned char)piece[i]; };
    std::vector<Hit> hits;
    hits.swap(m_pieceHits);
    // The line feed of a CR LF that the end of the reader's window parted
    // arrives alone; it belongs to the line before.
    if (m_bAfterCr && length == unit && unitAt(0) == '\n') {
        m_bAfterCr = false;
        return;
    }
    if (m_bLineEnded)
        ++m_nLine;
    int text = length;
    const unsigned last = length >= unit ? unitAt(length - unit) : 0;
    m_bAfterCr = last == '\r';
    m_bLineEnded = last == '\r' || last == '\n';
    if (m_bLineEnded) {
        text -= unit;
        if (last == '\n' && text >= unit && unitAt(text - unit) == '\r')
            text -= unit;
    }
    const int skip = std::min(m_nMarkBytes, text);
    m_nMarkBytes = 0;
    if (hits.empty() && m_lineHits.empty() && m_bLineEnded) {
        m_lineBytes.clear();
        return;
    }
    // A line the window cut is kept until its end comes: a later piece may change it.
    const int64_t base = (int64_t)m_lineBytes.size() - skip;
    m_lineBytes.append(piece + skip, (size_t)(text - skip));
    for (const Hit &hit : hits)
        m_lineHits.push_back(Hit{base + hit.start, base + hit.end, hit.pattern, false});
    if (m_bLineEnded) {
        if (!m_lineHits.empty())
            ReportLine(form);
        m_lineBytes.clear();
        m_lineHits.clear();
    }
}

void CContentRewriter::ReportLine(TextForm form)
{
    ChangedLine line;
    line.number = m_nLine;
    int64_t from = 0;
    for (const Hit &hit : m_lineHits) {
        AppendShown(line.oldText, m_lineBytes.data() + from, hit.start - from, form);
        AppendShown(line.newText, m_lineBytes.data() + from, hit.start - from, form);
        const std::string with = Replacement(hit.pattern, form);
        LineSpan span;
        span.oldStart = line.oldText.size();
        span.newStart = line.newText.size();
        AppendShown(line.oldText, m_lineBytes.data() + hit.start, hit.end - hit.start, form);
        AppendShown(line.newText, with.data(), (int64_t)with.size(), form);
        span.oldLength = line.oldText.size() - span.oldStart;
        span.newLength = line.newText.size() - span.newStart;
        line.spans.push_back(span);
        from = hit.end;
    }
    const int64_t rest = (int64_t)m_lineBytes.size() - from;
    AppendShown(line.oldText, m_lineBytes.data() + from, rest, form);
    AppendShown(line.newText, m_lineBytes.data() + from, rest, form);
    m_pLineObserver->OnLineChanged(m_pPath, line);
    m_lineBytes.clear();
    m_lineHits.clear();
}

int CContentRewriter::ReplaceInLine(const char *line, int rest, TextForm form,
                                    const CLiteralSet<char>::Place &resume)
{
    if (!IsWide(form))
        return ReplaceUnits(ByteFinder(form), line, rest, line, rest, form, resume);
    const bool bigEndian = form == TF_UTF16BE;
    m_units.resize((size_t)rest / 2);
    for (size_t i = 0; i < m_units.size(); ++i)
        m_units[i] = (uint16_t)UnitAt(line, (int)(2 * i), bigEndian);
    return ReplaceUnits(m_unitFinder, m_units.data(), (int64_t)m_units.size(), line, rest, form,
                        CLiteralSet<uint16_t>::Place());
}

template <typename Unit>
CPriorityScan<Unit> &CContentRewriter::Prepare(Finder<Unit> &finder, TextForm form)
{
    if (!finder.scan) {
        int ranked = 0;
        for (int i = 0; i < (int)m_patterns.size(); ++i) {
            const std::string find = Encode(m_patterns[i].find, form);
            std::vector<Unit> text(find.size() / sizeof(Unit));
            for (size_t k = 0; k < text.size(); ++k)
                text[k] =
                    sizeof(Unit) == 1 ? (Unit)find[k] : (Unit)UnitAt(find.data(), (int)(2 * k), form == TF_UTF16BE);
            if (i < 3)
                finder.forms[i] = text;
            if (finder.set.Add(text.data(), (int)text.size(), i >= m_nRanked) >= 0) {
                finder.pattern.push_back(i);
                ranked += i < m_nRanked;
            }
        }
        finder.set.Build();
        finder.scan.reset(new CPriorityScan<Unit>(finder.set, ranked));
    }
    return *finder.scan;
}

template <typename Unit>
void CContentRewriter::TakeItems(Finder<Unit> &finder, const Unit *units, int64_t unitCount)
{
    m_items.clear();
    for (const auto &found : finder.scan->GetUnranked()) {
        const int64_t end = found.first, start = end - finder.set.GetLength(found.second);
        if ((start > 0 && !IsBoundary(CodeOf(units[start - 1]))) ||
            (end < unitCount && !IsBoundary(CodeOf(units[end]))))
            continue;
        bool form = false;
        for (const std::vector<Unit> &f : finder.forms)
            form = form || ((int64_t)f.size() <= end - start && std::equal(f.begin(), f.end(), units + start));
        m_items.push_back(Hit{start, end, finder.pattern[found.second], form});
    }
    std::sort(m_items.begin(), m_items.end(),
              [](const Hit &a, const Hit &b) { return a.start != b.start ? a.start < b.start : a.end > b.end; });
    int64_t taken = 0;
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [&](const Hit &hit) {
                                     if (hit.start < taken)
                                         return true;
                                     taken = hit.end;
                                     return false;
                                 }),
                  m_items.end());
}

template <typename Unit>
int CContentRewriter::ReplaceUnits(Finder<Unit> &finder, const Unit *units, int64_t unitCount, const char *line,
                                   int length, TextForm form, const typename CLiteralSet<Unit>::Place &resume)
{
    CPriorityScan<Unit> &scan = Prepare(finder, form);
    const int64_t size = sizeof(Unit);
    int count = 0;
    int64_t written = 0;
    auto replace = [&](int64_t start, int64_t end, int pattern) {
        Emit(line + size * written, size * (start - written));
        if (form == TF_ANSI) {
            Emit(m_patterns[pattern].replace.data(), (int64_t)m_patterns[pattern].replace.size());
        } else {
            const std::string by = Replacement(pattern, form);
            Emit(by.data(), (int64_t)by.size());
        }
        if (m_pLineObserver)
            m_pieceHits.push_back(Hit{size * start, size * end, pattern, false});
        ++count;
        written = end;
    };
    if (resume.at >= 0)
        scan.Start(units, unitCount, resume);
    else
        scan.Start(units, unitCount);
    TakeItems(finder, units, unitCount);
    m_hits.clear();
    int64_t at = 0;
    int index = 0;
    for (int64_t from = 0; scan.Next(from, &at, &index); from = at + finder.set.GetLength(index))
        m_hits.push_back(Hit{at, at + finder.set.GetLength(index), finder.pattern[index], false});

    // The name forms and GUID prefixes choose as they always did. An item's
    // new name wins over their choices inside it, unless a name form begins
    // it and those choices give that name too, letter case aside, or there
    // are none (the priority rule passed the form by): then they stand.
    size_t hit = 0;
    for (const Hit &item : m_items) {
        for (; hit < m_hits.size() && m_hits[hit].end <= item.start; ++hit)
            replace(m_hits[hit].start, m_hits[hit].end, m_hits[hit].pattern);
        size_t past = hit;
        while (past < m_hits.size() && m_hits[past].start < item.end)
            ++past;
        if (item.formFirst && (past == hit || HitsGiveItem(units, item, &m_hits[hit], m_hits.data() + past, form)))
            for (; hit < past; ++hit)
                replace(m_hits[hit].start, m_hits[hit].end, m_hits[hit].pattern);
        else
            replace(item.start, item.end, item.pattern);
        hit = past;
    }
    for (; hit < m_hits.size(); ++hit)
        replace(m_hits[hit].start, m_hits[hit].end, m_hits[hit].pattern);
    Emit(line + size * written, length - size * written);
    return count;
}

template <typename Unit>
bool CContentRewriter::HitsGiveItem(const Unit *units, const Hit &item, const Hit *first, const Hit *last,
                                    TextForm form) const
{
    // The units given are compared with the name's as they come.
    const std::vector<unsigned> name = UnitsOf(Replacement(item.pattern, form), form);
    size_t taken = 0;
    auto take = [&](unsigned unit) {
        auto fold = [](unsigned u) { return u >= 'A' && u <= 'Z' ? u + 32 : u; };
        return taken < name.size() && fold(unit) == fold(name[taken++]);
    };
    int64_t at = item.start;
    for (const Hit *h = first; h != last; ++h) {
        if (h->start < item.start || h->end > item.end)
            return false;
        for (; at < h->start; ++at)
            if (!take(CodeOf(units[at])))
                return false;
        for (unsigned unit : UnitsOf(Replacement(h->pattern, form), form))
            if (!take(unit))
                return false;
        at = h->end;
    }
    for (; at < item.end; ++at)
        if (!take(CodeOf(units[at])))
            return false;
    return taken == name.size();
}

std::string CContentRewriter::Replacement(int pattern, TextForm form) const
{
    return Encode(m_patterns[(size_t)pattern].replace, form);
}

void CContentRewriter::Emit(const char *data, int64_t length)
{
    if (m_sink.Write(data, length) < 0)
        m_bSinkFailed = true;
}
