// The references a project's files make to files and folders, and the check
// that a rename leaves none of those that led somewhere pointing nowhere.
#pragma once

#include "files/filebuf.h"
#include "files/namecache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The folders a relative reference may start from, as bits: it resolves when
// it does below any one of them.
enum : unsigned {
    RB_OWN = 0x1,            // the folder of the file that makes it
    RB_PROJECTS = 0x2,       // a folder that holds a *.vcxproj (what imports a property sheet)
    RB_SOLUTIONS = 0x4,      // a folder that holds a *.sln or *.dsw: $(SolutionDir)
    RB_WORKSPACES = 0x8,     // a folder that holds a *.eww: $WS_DIR$ of an IAR project
    RB_IAR_PROJECTS = 0x10,  // a folder that holds a *.ewp: $PROJ_DIR$ of an IAR workspace
    RB_SCRIPTS = 0x20,       // a folder that holds a *.rc (what includes a *.rc2)
};

struct FileReference {
    int line;          // from 1
    int ordinal;       // among the references of its line, from 0
    std::string text;  // as the file writes it
    std::string path;  // below its bases, a leading macro taken off; absolute when bases is 0
    unsigned bases;
};

// The references in a file's bytes (in the encoding its mark names), by the
// rules of its kind, which its name tells; none for other kinds. A reference
// that holds a wildcard, item metadata or a macro other than $(SolutionDir),
// $(ProjectDir) and $(MSBuildThisFileDirectory) at its start (or $PROJ_DIR$
// and $WS_DIR$ in IAR files) is left out: where it leads is not known here.
std::vector<FileReference> ReadReferences(const std::string &fileName, const char *bytes, int64_t length);

// Whether files of this name make references ReadReferences reads.
bool MakesReferences(const std::string &fileName);

struct BrokenReference {
    std::string file;  // the path of the file that makes it, after the rename
    int line;
    std::string text;
};

class CReferenceCheck {
public:
    CReferenceCheck();
    ~CReferenceCheck();
    CReferenceCheck(const CReferenceCheck &) = delete;
    CReferenceCheck &operator=(const CReferenceCheck &) = delete;

    // Tells the check where the tree's solutions, projects, workspaces and
    // resource scripts lie; every file of the tree that may be a base comes
    // before the first Read.
    void AddBaseFile(const std::string &path);

    // One file's references before the rename, from its bytes now, and after
    // it, from the bytes it will hold then. Only those that resolve now (letter
    // case ignored) are kept for Check.
    void Read(const std::string &path, const char *before, int64_t beforeLength, const char *after,
              int64_t afterLength);
    // The same in steps, holding no more of the file than a line. Now: the
    // file's bytes before it is rewritten, either handed over in pieces in
    // their order (BeginNow, ReadNow for each piece, EndNow after the last) or
    // read from the file through reader, in windows. Then: the bytes it will
    // hold, or null when it stays as it is.
    void BeginNow(const std::string &path);
    void ReadNow(const char *bytes, int64_t length);
    void EndNow();
    void ReadNow(const std::string &path, CFileBuf &reader);
    void ReadThen(const char *after, int64_t afterLength);

    // The references kept that no longer resolve, in the order read: after
    // gives the path that a path of now has after the rename, exists whether a
    // path (as NormalizePath gives it) exists then.
    std::vector<BrokenReference> Check(const std::function<std::string(const std::string &)> &after,
                                       const std::function<bool(const std::string &)> &exists) const;

    // Whether a path exists now, letter case ignored; listings are kept.
    bool ExistsNow(const std::string &path) { return ExistsNormal(NormalizePath(path)); }
    // What a walk of the tree listed, to answer from for the paths it holds
    // while it lasts; the disk answers for the others.
    void SetListedTree(const CListedTree *tree)
    {
        m_pTree = tree;
        m_hint = CListedTree::Hint();
    }
    const CListedTree *GetListedTree() const { return m_pTree; }

private:
    // Where a reference resolved: below one of the bases, by its number in
    // m_bases, or one of these.
    enum : int32_t { W_NOWHERE = -1, W_OWN = -2, W_ABSOLUTE = -3, W_GONE = -4 };
    struct Base {
        unsigned kind;  // an RB_* bit
        std::string folder;
    };
    struct Kept {
        uint32_t file;  // in m_files
        int32_t where;  // where it resolved now; W_GONE: the rewrite left no reference in its place
        FileReference after;
    };

    class CLines;  // a file's text taken line by line
    // Of the references a line of the file at hand makes now, those that resolve.
    void KeepResolving(int number, std::string_view line);
    bool ExistsNormal(const std::string &normal);
    // Where the reference resolves below folder (that of the file that makes
    // it), or below bases (first, when it is a base's number, tried before the
    // others); joined is room for the paths it asks about.
    template <typename Exists>
    int32_t Where(const FileReference &reference, const std::string &folder, const std::vector<Base> &bases,
                  int32_t first, Exists exists, std::string &joined) const;
    // The bases, numbered.
    const std::vector<Base> &Bases();

    const CListedTree *m_pTree = nullptr;
    CNameCache m_nameCache;  // what lies outside the walk's listing
    // The bases' folders as they are now, by kind and folder, each once from
    // the first Read on, when they are numbered.
    std::vector<Base> m_bases;
    bool m_numbered = false;
    // Where below the bases a path resolves now, by the kinds tried and the
    // path as written: a reference that many files make, or one below the
    // last of many projects, costs one search of the bases.
    std::unordered_map<std::string, int32_t> m_whereNow;
    // Where a path resolves now from the file at hand, by its bases and the
    // path as written: a file that makes the same reference on many lines
    // looks for it once.
    std::unordered_map<std::string, int32_t> m_whereInFile;
    std::string m_key;                // the key looked up in those two
    std::string m_folded;             // the path asked for, folded
    std::string m_joined;             // the path asked for, before it is folded
    CListedTree::Hint m_hint;         // where the walk's listing was looked in last
    std::vector<std::string> m_files;  // the files that keep references, as they are now
    std::vector<Kept> m_kept;
    // The file at hand: its path, its kind, its text as far as read now, and
    // the references it makes now that resolve, where they resolve.
    std::string m_path;
    std::string m_folder;
    int m_kind = 0;
    std::unique_ptr<CLines> m_pLines;
    std::vector<Kept> m_now;
    std::vector<FileReference> m_found;  // those of the line at hand
};
