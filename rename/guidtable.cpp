// Collection of project GUID prefixes from VC++ project files.
#include "rename/guidtable.h"

#include "files/filebuf.h"
#include "files/filescan.h"
#include "text/charclass.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The endings of the names that the pattern list "*.vcproj;*.vcxproj" takes.
const char *const kGuidFileEndings[] = {".vcproj", ".vcxproj"};
const char kGuidTag[] = "<ProjectGuid>";
const int kTagLength = (int)sizeof kGuidTag - 1;
const int kPrefixLength = 9;

// The pieces the run time's line reader gives with a limit of 1023: up to and
// including a line feed, at most 1022 bytes, or the rest of the file. The
// reader keeps at least 4096 bytes buffered, so a piece never spans a refill.
const int kPieceMax = 1022;

bool IsGuidFile(const char *path, int length)
{
    for (const char *ending : kGuidFileEndings) {
        const int n = (int)strlen(ending);
        if (length >= n && CompareNoCaseN(path + length - n, ending, n) == 0)
            return true;
    }
    return false;
}

// The first tag in piece[0, length) in any letter case, as a search of the
// piece's text up to its first zero byte finds it; null when there is none.
const char *FindTag(const char *piece, int length)
{
    if (length < kTagLength)
        return nullptr;
    const char *const last = piece + length - kTagLength;
    for (const char *p = piece; p <= last; ++p) {
        p = (const char *)memchr(p, '<', (size_t)(last - p + 1));
        if (p == nullptr)
            return nullptr;
        if (CompareNoCaseN(p, kGuidTag, kTagLength) == 0)
            return memchr(piece, 0, (size_t)(p - piece)) ? nullptr : p;
    }
    return nullptr;
}

// The first tag in [text, end) in any letter case, null when there is none.
const char *NextTag(const char *text, const char *end)
{
    const char *p = text;
#ifdef __SSE2__
    // A '<' with a 'G' or 'g' eight bytes on and a '>' twelve on is rare
    // enough to be compared where it stands.
    const __m128i open = _mm_set1_epi8('<'), g = _mm_set1_epi8('g'), close = _mm_set1_epi8('>');
    const __m128i lower = _mm_set1_epi8(0x20);
    for (; end - p >= 16 + kTagLength - 1; p += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i eighth = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + kTagLength - 1));
        const __m128i hits = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(first, open), _mm_cmpeq_epi8(last, close)),
                                           _mm_cmpeq_epi8(_mm_or_si128(eighth, lower), g));
        for (unsigned mask = (unsigned)_mm_movemask_epi8(hits); mask != 0; mask &= mask - 1) {
            const char *at = p + __builtin_ctz(mask);
            if (CompareNoCaseN(at, kGuidTag, kTagLength) == 0)
                return at;
        }
    }
#endif
    for (; end - p >= kTagLength; ++p) {
        p = (const char *)memchr(p, '<', (size_t)(end - p - kTagLength + 1));
        if (p == nullptr)
            return nullptr;
        if (CompareNoCaseN(p, kGuidTag, kTagLength) == 0)
            return p;
    }
    return nullptr;
}

// The length of the piece at text, of the available bytes.
int PieceLength(const char *text, int available)
{
    const int limit = available < kPieceMax ? available : kPieceMax;
    const char *lineFeed = (const char *)memchr(text, '\n', (size_t)limit);
    return lineFeed ? (int)(lineFeed - text) + 1 : limit;
}

// Where the pieces of a text lie, the text beginning one: a piece begins
// behind a line feed, and a line's pieces are cut every kPieceMax bytes from
// its start, or from the text's start on its first line.
class CPieceCuts {
public:
    explicit CPieceCuts(const char *text) : m_line(text), m_seen(text) {}
    // The start of the piece that at lies in; at never goes back from one call to the next.
    const char *StartOf(const char *at)
    {
        for (const char *p = at; p > m_seen;)
            if (*--p == '\n') {
                m_line = p + 1;
                break;
            }
        m_seen = at;
        return m_line + (at - m_line) / kPieceMax * kPieceMax;
    }

private:
    const char *m_line;  // the start of the line of the last place asked for
    const char *m_seen;  // that place: no line feed stands between m_line and it
};

}  // namespace

void CGuidTable::CollectFromPiece(const char *piece, uint32_t now)
{
    CollectFromPiece(piece, (int)strlen(piece), now);
}

void CGuidTable::CollectFromPiece(const char *piece, int length, uint32_t now)
{
    const char *p = FindTag(piece, length);
    if (p == nullptr)
        return;
    const char *const end = piece + length;
    p += kTagLength;
    p += SpanClassN(p, CC_WHITE, (int)(end - p));
    if (p == end || *p != '{')
        return;
    ++p;
    p += SpanClassN(p, CC_WHITE, (int)(end - p));
    if (end - p <= 8 || SpanClassN(p, CC_ALNUM, 8 + 1) != 8 || p[8] != '-')
        return;
    if (!m_known.emplace(p, (size_t)kPrefixLength).second)
        return;
    m_oldPrefixes.InsertText(kPrefixLength, p, -1, nullptr);
    char fresh[16];
    FormatText(fresh, sizeof fresh, "%08X-", ParseHex(p, kPrefixLength) ^ now);
    m_newPrefixes.InsertText(kPrefixLength, fresh, -1, nullptr);
}

void CGuidTable::Collect(CFileScan &scan, CFileBuf &reader, uint32_t now)
{
    for (int i = 0; i < scan.GetCount(); ++i) {
        int length = 0;
        const char *path = scan.GetPath(i, &length);
        if ((scan.GetEntry(i)->attributes & SA_FOLDER) || !IsGuidFile(path, length))
            continue;
        // With the file's facts the last read need not be one that only finds
        // the end; a link, which that open refuses, is read as before.
        OsFileInfo facts;
        if (!reader.OpenRead(path, &facts) && !reader.OpenRead(path))
            continue;
        const char *cursor = nullptr;
        // A read error ends the file like its end. The window always begins
        // a piece; of what stays in it, the whole pieces that reach no
        // further than the bytes it keeps are looked at in one search.
        for (int unread = reader.Advance(0, &cursor, 0); unread > 0;) {
            const int steady = reader.GetSteadyLength();
            int length = steady == unread ? unread : (int)(CPieceCuts(cursor).StartOf(cursor + steady) - cursor);
            if (length > 0)
                CollectFromPieces(cursor, length, now);
            else
                CollectFromPiece(cursor, length = PieceLength(cursor, unread), now);
            unread = reader.Advance(length, &cursor, 0);
        }
        reader.Close();
    }
}

void CGuidTable::CollectFromPieces(const char *text, int length, uint32_t now)
{
    const char *const end = text + length;
    CPieceCuts cuts(text);
    const char *taken = nullptr;
    for (const char *tag = NextTag(text, end); tag != nullptr; tag = NextTag(tag + 1, end)) {
        // Only the first tag of a piece counts, and the piece says whether
        // it is whole and what follows it there.
        const char *piece = cuts.StartOf(tag);
        if (piece == taken)
            continue;
        taken = piece;
        CollectFromPiece(piece, PieceLength(piece, (int)(end - piece)), now);
    }
}
