// Content rewriting of the rename job: line-wise replacement into a memory image,
// written back through a temporary file in the same folder.
#include "rename/contentrewriter.h"

#include "os/os.h"
#include "rename/guidtable.h"
#include "text/charclass.h"

#include <cstdlib>
#include <cstring>

namespace {

const int kNoLineLimit = 0x1000000;
const uint32_t kNormalAttributes = OS_ATTR_READ | OS_ATTR_WRITE;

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

std::vector<uint16_t> ToUnits(const std::string &text)
{
    std::vector<uint16_t> units;
    for (unsigned char c : text)
        units.push_back(OsAnsiToUtf16(c));
    return units;
}

// The code-unit twin of FindInBuffer: the first occurrence in text[0, length),
// where a zero unit met at a candidate start ends the search.
int FindUnits(const uint16_t *text, int length, const std::vector<uint16_t> &find)
{
    int m = (int)find.size();
    for (int i = 0; i + m <= length; ++i) {
        if (text[i] == 0)
            return -1;
        if (text[i] == find[0] && memcmp(text + i + 1, find.data() + 1, (size_t)(m - 1) * 2) == 0)
            return i;
    }
    return -1;
}

// A line with its line end: CR LF, or a lone CR or LF; without one, the rest.
int UnitLineLength(const uint16_t *units, int available)
{
    int i = 0;
    while (i < available && units[i] != '\r' && units[i] != '\n')
        ++i;
    if (i == available)
        return i;
    if (units[i] == '\r' && i + 1 < available && units[i + 1] == '\n')
        return i + 2;
    return i + 1;
}

// Creates a new file beside path for its new image; OS code on failure.
int CreateTemporary(const char *path, std::string *temporary)
{
    for (int i = 0; i < 100; ++i) {
        *temporary = std::string(path) + ".~tl" + std::to_string(i);
        int fd = OsOpen(temporary->c_str(), OS_WRITE_NEW);
        if (fd >= 0)
            return fd;
        OsFileInfo info;
        if (OsGetInfo(temporary->c_str(), &info) != OS_OK)
            return fd;  // not a name taken by a leftover: the folder refuses new files
    }
    return OS_FAILED;
}

}  // namespace

CContentRewriter::CContentRewriter(const std::string &oldName, const std::string &newName, const CGuidTable &guids,
                                   CFileBuf &reader, CFileBuf &sink)
    : m_reader(reader), m_sink(sink)
{
    auto add = [this](const std::string &find, const std::string &replace) {
        m_patterns.push_back(Pattern{find, replace, ToUnits(find), ToUnits(replace)});
    };
    add(oldName, newName);
    add(UpperForm(oldName), UpperForm(newName));
    add(LowerForm(oldName), LowerForm(newName));
    for (int i = guids.GetCount() - 1; i >= 0; --i)
        add(std::string(guids.m_oldPrefixes.GetString(i), (size_t)guids.m_oldPrefixes.GetLength(i)),
            std::string(guids.m_newPrefixes.GetString(i), (size_t)guids.m_newPrefixes.GetLength(i)));
}

RewriteResult CContentRewriter::RewriteFile(const char *path, bool preview, int *count)
{
    *count = 0;
    if (!preview)
        OsSetAttributes(path, kNormalAttributes);
    if (!m_reader.OpenRead(path))
        return REWRITE_OPEN_ERROR;
    m_sink.OpenMemory();
    m_bSinkFailed = false;

    const char *cursor = nullptr;
    int unread = m_reader.Advance(0, &cursor, 0);
    RewriteResult result;
    if (unread < 0)
        result = REWRITE_READ_ERROR;
    else if (unread >= 2 && (uint8_t)cursor[0] == 0xFF && (uint8_t)cursor[1] == 0xFE)
        result = RewriteUtf16(cursor, unread, false, count);
    else if (unread >= 2 && (uint8_t)cursor[0] == 0xFE && (uint8_t)cursor[1] == 0xFF)
        result = RewriteUtf16(cursor, unread, true, count);
    else
        result = RewriteBytes(cursor, unread, count);
    m_reader.Close();

    if (result == REWRITE_CHANGED && m_bSinkFailed)
        result = REWRITE_WRITE_ERROR;  // the image is incomplete: never write it
    else if (result == REWRITE_CHANGED && *count == 0)
        result = REWRITE_UNCHANGED;
    else if (result == REWRITE_CHANGED && !preview)
        result = WriteBack(path);
    m_sink.Close();
    return result;
}

RewriteResult CContentRewriter::RewriteBytes(const char *cursor, int unread, int *count)
{
    while (unread > 0) {
        int length = m_reader.GetLineLength(0, kNoLineLimit);
        *count += ReplaceInLine(cursor, length);
        unread = m_reader.Advance(length, &cursor, 0);
    }
    return unread < 0 ? REWRITE_READ_ERROR : REWRITE_CHANGED;
}

int CContentRewriter::ReplaceInLine(const char *line, int rest)
{
    int count = 0;
    while (rest > 0) {
        const Pattern *hit = nullptr;
        int at = -1;
        for (const Pattern &pattern : m_patterns) {
            at = FindInBuffer(line, pattern.find.c_str(), rest);
            if (at >= 0) {
                hit = &pattern;
                break;
            }
        }
        if (hit == nullptr)
            break;
        Emit(line, at);
        Emit(hit->replace.data(), (int)hit->replace.size());
        ++count;
        int skip = at + (int)hit->find.size();
        line += skip;
        rest -= skip;
    }
    Emit(line, rest);
    return count;
}

RewriteResult CContentRewriter::RewriteUtf16(const char *cursor, int unread, bool bigEndian, int *count)
{
    // No window cut here: the file is handled whole.
    m_bytes.clear();
    while (unread > 0) {
        m_bytes.append(cursor, (size_t)unread);
        unread = m_reader.Advance(unread, &cursor, 0);
    }
    if (unread < 0)
        return REWRITE_READ_ERROR;

    const uint8_t *bytes = (const uint8_t *)m_bytes.data();
    int total = (int)(m_bytes.size() / 2);
    m_units.resize((size_t)total);
    for (int i = 0; i < total; ++i)
        m_units[i] = bigEndian ? (uint16_t)(bytes[2 * i] << 8 | bytes[2 * i + 1])
                               : (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    for (int start = 0; start < total;) {
        int length = UnitLineLength(m_units.data() + start, total - start);
        *count += ReplaceInUnits(start, length, bigEndian);
        start += length;
    }
    if (m_bytes.size() % 2)
        Emit(&m_bytes.back(), 1);  // an odd last byte stays as it was
    return REWRITE_CHANGED;
}

int CContentRewriter::ReplaceInUnits(int start, int rest, bool bigEndian)
{
    int count = 0;
    while (rest > 0) {
        const Pattern *hit = nullptr;
        int at = -1;
        for (const Pattern &pattern : m_patterns) {
            at = FindUnits(m_units.data() + start, rest, pattern.findUnits);
            if (at >= 0) {
                hit = &pattern;
                break;
            }
        }
        if (hit == nullptr)
            break;
        Emit(m_bytes.data() + 2 * start, 2 * at);
        for (uint16_t unit : hit->replaceUnits) {
            char pair[2] = {(char)(bigEndian ? unit >> 8 : unit & 0xFF), (char)(bigEndian ? unit & 0xFF : unit >> 8)};
            Emit(pair, 2);
        }
        ++count;
        int skip = at + (int)hit->findUnits.size();
        start += skip;
        rest -= skip;
    }
    Emit(m_bytes.data() + 2 * start, 2 * rest);
    return count;
}

void CContentRewriter::Emit(const char *data, int length)
{
    if (m_sink.Write(data, length) < 0)
        m_bSinkFailed = true;
}

RewriteResult CContentRewriter::WriteBack(const char *path)
{
    OsSetAttributes(path, kNormalAttributes);
    int length = m_sink.GetLength();
    char *image = m_sink.GetBuffer();  // ours from here on
    std::string temporary;
    int fd = CreateTemporary(path, &temporary);
    if (fd < 0) {
        free(image);
        return REWRITE_OPEN_ERROR;
    }
    bool written = OsWrite(fd, image, length) == length;
    free(image);
    written = OsClose(fd) == OS_OK && written;
    if (written && OsReplaceFile(path, temporary.c_str()) == OS_OK)
        return REWRITE_CHANGED;
    OsDeleteFile(temporary.c_str());
    return REWRITE_WRITE_ERROR;
}
