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

}  // namespace

void CGuidTable::CollectFromPiece(const char *piece, uint32_t now)
{
    int tag = FindNoCase(piece, kGuidTag);
    if (tag < 0)
        return;
    const char *p = piece + tag + (int)strlen(kGuidTag);
    p += SpanClass(p, CC_WHITE);
    if (*p != '{')
        return;
    ++p;
    p += SpanClass(p, CC_WHITE);
    if (SpanClass(p, CC_ALNUM) != 8 || p[8] != '-')
        return;
    if (!m_known.emplace(p, (size_t)kPrefixLength).second)
        return;
    m_oldPrefixes.InsertText(kPrefixLength, p, -1, nullptr);
    char fresh[16];
    FormatText(fresh, sizeof fresh, "%08X-", ParseHex(p, -1) ^ now);
    m_newPrefixes.InsertText(kPrefixLength, fresh, -1, nullptr);
}

void CGuidTable::Collect(CFileScan &scan, CFileBuf &reader, uint32_t now)
{
    char piece[kPieceMax + 2];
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
            memcpy(piece, cursor, (size_t)length);
            piece[length] = 0;
            CollectFromPiece(piece, now);
            unread = reader.Advance(length, &cursor, 0);
        }
        reader.Close();
    }
}
