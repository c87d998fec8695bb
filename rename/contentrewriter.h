// Rewrites a project's text files: the old name in its three forms and the old
// GUID prefixes become the new ones, line by line, and a changed file is
// written back whole through a temporary file, so that a failure never loses
// the original.
#pragma once

#include "files/filebuf.h"

#include <cstdint>
#include <string>
#include <vector>

struct CGuidTable;

enum RewriteResult {
    REWRITE_UNCHANGED,    // nothing to replace; the file was not written
    REWRITE_CHANGED,      // written back (or, in a preview, would be)
    REWRITE_OPEN_ERROR,   // could not be opened for reading, or the new image could not be created
    REWRITE_READ_ERROR,   // reading failed part-way; the file was not written
    REWRITE_WRITE_ERROR,  // writing or replacing failed; the original stays as it was
};

class CContentRewriter {
public:
    // reader and sink are reused for every file; they outlive the rewriter.
    CContentRewriter(const std::string &oldName, const std::string &newName, const CGuidTable &guids, CFileBuf &reader,
                     CFileBuf &sink);
    CContentRewriter(const CContentRewriter &) = delete;
    CContentRewriter &operator=(const CContentRewriter &) = delete;

    // Rewrites one file; *count receives its replacements. A preview reads and
    // counts but changes nothing, not even the file's attributes.
    RewriteResult RewriteFile(const char *path, bool preview, int *count);

private:
    // One text to find and its replacement, in both encodings of the file kinds.
    struct Pattern {
        std::string find, replace;
        std::vector<uint16_t> findUnits, replaceUnits;
    };

    RewriteResult RewriteBytes(const char *cursor, int unread, int *count);
    RewriteResult RewriteUtf16(const char *cursor, int unread, bool bigEndian, int *count);
    int ReplaceInLine(const char *line, int length);
    int ReplaceInUnits(int start, int length, bool bigEndian);
    // Appends to the new image; a failure makes the image unusable.
    void Emit(const char *data, int length);
    RewriteResult WriteBack(const char *path);

    // Priority order: the name as typed, upper case, lower case, then the GUID
    // prefixes from the last table entry to the first.
    std::vector<Pattern> m_patterns;
    CFileBuf &m_reader;
    CFileBuf &m_sink;
    std::vector<uint16_t> m_units;  // a UTF-16 file, decoded whole
    std::string m_bytes;            // that file's bytes, unchanged stretches are copied from here
    bool m_bSinkFailed = false;
};
