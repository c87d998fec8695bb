// Collection of project GUID prefixes from VC++ project files.
#include "rename/guidtable.h"

#include "files/filebuf.h"
#include "files/filescan.h"
#include "text/charclass.h"

#include <cstring>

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
        if ((scan.GetEntry(i)->attributes & SA_FOLDER) || !IsGuidFile(path, length) || !reader.OpenRead(path))
            continue;
        const char *cursor = nullptr;
        // A read error ends the file like its end.
        for (int unread = reader.Advance(0, &cursor, 0); unread > 0;) {
            int limit = unread < kPieceMax ? unread : kPieceMax;
            const char *lineFeed = (const char *)memchr(cursor, '\n', (size_t)limit);
            int length = lineFeed ? (int)(lineFeed - cursor) + 1 : limit;
            CollectFromPiece(cursor, length, now);
            unread = reader.Advance(length, &cursor, 0);
        }
        reader.Close();
    }
}
