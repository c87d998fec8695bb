// Rewrites a project's text files: the old name in its three forms, the old
// GUID prefixes and the names of the files and folders the job renames become
// the new ones, line by line and in the encoding that the file's mark names,
// and a changed file is written back whole by the file layer's safe
// write-back.
#pragma once

#include "files/filebuf.h"
#include "os/os.h"
#include "text/literalset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CGuidTable;
class IRenameObserver;

enum RewriteResult {
    REWRITE_UNCHANGED,       // nothing to replace; the file was not written
    REWRITE_CHANGED,         // written back (or, in a preview, would be)
    REWRITE_OPEN_ERROR,      // could not be opened for reading
    REWRITE_READ_ERROR,      // reading failed part-way; the file was not written
    REWRITE_WRITE_ERROR,     // writing failed; the original stays as it was
    REWRITE_NO_MEMORY,       // the new image could not be held; the file was not written
    REWRITE_MODIFIED,        // changed by someone else since it was read; their version stays
    REWRITE_KEPT_TEMPORARY,  // the file may be gone; GetKeptTemporary() holds its new contents
    REWRITE_DAMAGED,         // writing in place failed and the original could not be put back
    REWRITE_NOT_RECORDED,    // the observer could not keep a record of the change; the file was not written
};

// A file's encoding, told by the mark at its start: none, the bytes of code
// page 1252; EF BB BF, UTF-8; FF FE or FE FF, UTF-16 in that byte order.
enum TextForm { TF_ANSI, TF_UTF8, TF_UTF16LE, TF_UTF16BE, TF_COUNT };

// A file or folder the job renames: its name now and the name it gets.
struct ItemName {
    std::string oldName;
    std::string newName;
};

// What reads a file along with its rewrite: its bytes in their order, as the
// rewrite reads them, and a changed file's new contents where they lie.
class IReadAlong {
public:
    // Each piece of the file from its first byte on; OnEnd once the last has
    // come. A file the rewrite reads only in part, or not at all, never ends.
    virtual void OnRead(const char *bytes, int64_t length) = 0;
    virtual void OnEnd() = 0;
    // The new contents of a file that is, or would be, changed, before they are freed.
    virtual void OnImage(const char *image, int64_t length) = 0;

protected:
    ~IReadAlong() = default;
};

class CContentRewriter {
public:
    // reader and sink are reused for every file; they outlive the rewriter.
    // An item's name, in any ASCII letter case, standing as a whole path
    // component (see TakeItems), becomes its new name. Where a name form
    // begins it, the forms keep what they do, as long as what they replace
    // inside it gives that new name, letter case aside.
    CContentRewriter(const std::string &oldName, const std::string &newName, const CGuidTable &guids,
                     const std::vector<ItemName> &items, CFileBuf &reader, CFileBuf &sink);
    CContentRewriter(const CContentRewriter &) = delete;
    CContentRewriter &operator=(const CContentRewriter &) = delete;

    // Rewrites one file; *count receives its replacements. A preview reads and
    // counts but changes nothing, not even the file's attributes. With image,
    // a changed file's new contents are copied there. A link is left alone
    // (REWRITE_UNCHANGED), and memory that runs out for this file is this
    // file's error (REWRITE_NO_MEMORY).
    RewriteResult RewriteFile(const char *path, bool preview, int64_t *count, std::string *image = nullptr);
    // The same, with along reading the file as the rewrite reads it.
    RewriteResult RewriteFile(const char *path, bool preview, int64_t *count, IReadAlong *along);
    // From the next file on, each changed line goes to observer's
    // OnLineChanged, exactly as it is written; null for none.
    void SetLineObserver(IRenameObserver *observer) { m_pLineObserver = observer; }
    // From the next file on, a real run asks observer before it writes a
    // file back; null for none.
    void SetChangeObserver(IRenameObserver *observer) { m_pChangeObserver = observer; }
    // After REWRITE_KEPT_TEMPORARY: the temporary file left with the new contents.
    const std::string &GetKeptTemporary() const { return m_strKept; }
    // The replace step of the write-back; null for the platform's own.
    void SetReplaceStep(OsReplaceStep step) { m_pfnReplaceStep = step; }

private:
    // One text to find and its replacement, in code page 1252: a job may hold
    // thousands, and the bytes of the other forms are made where they are needed.
    struct Pattern {
        std::string find;
        std::string replace;
    };

    // The patterns' texts in the code units of some forms, one automaton over
    // all of them, and the priority rule over it.
    template <typename Unit>
    struct Finder {
        CLiteralSet<Unit> set;
        std::vector<int> pattern;  // the pattern of each text of the set
        std::unique_ptr<CPriorityScan<Unit>> scan;
        std::vector<Unit> forms[3];  // the three name forms' units
    };
    // A replacement in the line at hand: [start, end) became the pattern's
    // replacement, in bytes, or in code units while ReplaceUnits chooses.
    struct Hit {
        int64_t start;
        int64_t end;
        int pattern;
        bool formFirst;  // of an item: a name form begins it
    };

    RewriteResult RewriteLines(const char *cursor, int unread, TextForm form, int64_t *count);
    // The bytes of whole lines at cursor, in a byte form, that hold none of
    // the strings and can be stepped over without the reader's window moving;
    // 0 when the next line must be looked at. *looked receives how many bytes
    // were looked at, and *first where the search stopped on the first string
    // found, counted from behind those lines, when the line there can go on
    // from it (else its at is -1).
    int PlainLines(const char *cursor, TextForm form, int64_t *looked, CLiteralSet<char>::Place *first);
    // Collects the piece of a line the reader handed over, with the piece's
    // hits, and reports the line once its end has come.
    void NoteLine(const char *piece, int length, TextForm form);
    void ReportLine(TextForm form);
    // resume: where the search of a byte line stopped on its first string, or at -1.
    int ReplaceInLine(const char *line, int length, TextForm form, const CLiteralSet<char>::Place &resume);
    Finder<char> &ByteFinder(TextForm form) { return m_byteFinders[form == TF_UTF8 && !m_bAsciiFinds]; }
    // The finder of a form, made when first asked for.
    template <typename Unit>
    CPriorityScan<Unit> &Prepare(Finder<Unit> &finder, TextForm form);
    // The line's replacements, its units at positions of unit size in line.
    template <typename Unit>
    int ReplaceUnits(Finder<Unit> &finder, const Unit *units, int64_t unitCount, const char *line, int length,
                     TextForm form, const typename CLiteralSet<Unit>::Place &resume);
    // Into m_items, the item names the last Start found that stand as whole
    // path components, marked where a name form begins them: leftmost first,
    // the longest at one place, none overlapping another.
    template <typename Unit>
    void TakeItems(Finder<Unit> &finder, const Unit *units, int64_t unitCount);
    // Whether the hits [first, last), all overlapping item, replace its units
    // into the item's new name, ASCII letter case aside.
    template <typename Unit>
    bool HitsGiveItem(const Unit *units, const Hit &item, const Hit *first, const Hit *last, TextForm form) const;
    // The rest of RewriteFile once the reader is open; may throw std::bad_alloc.
    RewriteResult RewriteOpenFile(const char *path, const OsFileInfo &asRead, bool preview, int64_t *count);
    // The new image of a changed file: written back unless in a preview, and
    // shown to the reader along when the file is, or would be, changed.
    RewriteResult TakeImage(const char *path, const OsFileInfo &asRead, bool preview);
    // The reader's next unread bytes, once consumed bytes at cursor are shown to the reader along.
    int Step(const char **cursor, int consumed);
    RewriteResult WriteBack(const char *path, const OsFileInfo &asRead, const char *image, int64_t length);
    // Appends to the new image; a failure makes the image unusable.
    void Emit(const char *data, int64_t length);
    // The replacement of pattern, in the bytes of form.
    std::string Replacement(int pattern, TextForm form) const;

    // Priority order: the name as typed, upper case, lower case, then the GUID
    // prefixes from the last table entry to the first; behind those the items,
    // outside the priority rule.
    std::vector<Pattern> m_patterns;
    int m_nRanked = 0;
    std::vector<Hit> m_items;       // the line at hand's
    std::vector<Hit> m_hits;        // the line at hand's, of the priority rule
    Finder<char> m_byteFinders[2];  // code page 1252, UTF-8
    // Every text to find is ASCII, and so the same bytes in both byte forms:
    // the first byte finder serves both.
    bool m_bAsciiFinds = true;
    Finder<uint16_t> m_unitFinder;  // UTF-16 in either byte order
    std::vector<uint16_t> m_units;  // the UTF-16 line at hand
    CFileBuf &m_reader;
    CFileBuf &m_sink;
    bool m_bSinkFailed = false;

    // The changed lines' report, only kept with an observer.
    IRenameObserver *m_pLineObserver = nullptr;
    IRenameObserver *m_pChangeObserver = nullptr;
    const char *m_pPath = nullptr;  // the file at hand
    std::vector<Hit> m_pieceHits;   // of the piece at hand, from its start
    int64_t m_nLine = 0;            // number of the line at hand
    int m_nMarkBytes = 0;           // of the encoding's mark, still to be passed over
    bool m_bLineEnded = false;      // the last piece ended its line
    bool m_bAfterCr = false;        // ... with a carriage return
    std::string m_lineBytes;        // the line at hand so far, as the file holds it, without its line end
    std::vector<Hit> m_lineHits;    // from the line's start

    std::string m_strKept;
    OsReplaceStep m_pfnReplaceStep = nullptr;
    IReadAlong *m_pAlong = nullptr;  // of the file at hand
};
