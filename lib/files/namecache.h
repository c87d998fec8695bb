// Paths read as Windows reads them: NormalizePath and FoldPath give the form
// in which two paths to the same place compare equal, and CNameCache answers
// whether paths exist with letter case ignored, listing each folder it passes
// through once; CListedTree answers the same from the names a walk read.
#pragma once

#include "files/filescan.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// An absolute path (below a drive `X:\`, a share `\\server\share\` or the
// root `\`; separators `\` or `/`) with `.` and `..` resolved as text, trailing
// dots and blanks of its components dropped, and its components joined by
// `\`; empty for a relative path.
std::string NormalizePath(const std::string &path);
void NormalizePathInPlace(std::string &path);
// The path with the letter case of code page 1252 folded and `/` read as `\`.
std::string FoldPath(std::string path);
void FoldPathInPlace(std::string &path);
// Whether path, folded as FoldPath folds it, is folded.
bool IsFolded(std::string_view path, std::string_view folded);

class CNameCache {
public:
    // Whether the absolute path, read as NormalizePath reads it, names an
    // existing file or folder, each component compared as FoldPath folds it; a
    // relative path is never found. What a folder held when it was first
    // listed is what counts: a cache lives no longer than the file system
    // stays as it is.
    bool Exists(const std::string &path);
    // The same for a path NormalizePath gave.
    bool ExistsNormal(const std::string &normal);

private:
    // An item of a listing: where its names begin in the listing's text, and
    // its own listing once it has been asked for (its index + 1; 0 before).
    struct Item {
        uint32_t at;
        uint32_t listing;
    };
    // A folder's items: in names, each item's folded name and its name as
    // listed, each ended by a zero byte; items by folded name, the first listed
    // of those that fold alike. A folder that could not be listed holds nothing.
    struct Listing {
        std::string names;
        std::vector<Item> items;
    };

    // Lists the folder (its path ending in `\`) into a new listing: its index.
    uint32_t List(const std::string &folder);

    std::vector<Listing> m_listings;
    std::map<std::string, uint32_t> m_roots;  // folded root to the index of its listing
    std::string m_folded;  // the path asked for, folded
    // The folder the last look-up ended in: its folded path up to its last
    // `\`, its path as listed, and its listing.
    std::string m_hintKey, m_hintFolder;
    uint32_t m_hintAt = UINT32_MAX;
};

// The names of a tree as one walk of the scanner read them, folder by folder:
// whether a path below the walk's folder exists, answered as CNameCache
// answers it from the disk, without listing a folder again. Each name is held
// once, as listed; the walk's own lists name their items by their place here.
class CListedTree : public IScanNames {
public:
    // root: the folder the walk begins at, as the scanner is given it.
    explicit CListedTree(const std::string &root);

    void OnFolder(int folder) override;
    void OnName(const char *name, int length, int queued) override;
    // The folder at hand was read; whole when nothing of it was missed.
    void EndFolder(bool whole);

    // The item named exactly so of the folder (its index in the scanner's
    // folder list) read last; one that no lookup finds is added for a name
    // the listing was not told. Items held in the order they were read are
    // found without a search.
    uint32_t Hold(int folder, const char *name, int length);
    const char *GetName(uint32_t item) const { return m_names.c_str() + m_items[item].name; }
    // The index of the item's folder in the scanner's folder list.
    int GetFolder(uint32_t item) const;

    // Where a look-up left off: the folder that holds the item it looked for
    // last, so that the next path into the same folder is not looked up from
    // the top again. It holds for this tree while its listings stay as they
    // are; after any change it is passed by.
    struct Hint {
        std::string folder;  // folded, without its last `\`
        int listing = -1;
        uint64_t generation = 0;
    };

    // For a path as FoldPath folds what NormalizePath gave: 1 when it exists,
    // 0 when not, -1 when the walk cannot tell: the path lies outside its
    // folder or is the folder itself, or it lies below a folder it did not
    // list whole or below an item it did not enter. hint, when given, is
    // where to start and is left where this look-up ended.
    int Exists(const std::string &folded, Hint *hint = nullptr) const;

    // Gives back what the walk's growth left unused.
    void Trim();
    // Lets every name go: Exists cannot tell any more.
    void Release();

private:
    // A name: where it is held, and for a folder the index of its own
    // listing; -1 for an item the walk did not enter.
    struct Item {
        uint32_t name;
        int32_t folder;
    };
    // A folder's items, in m_items by folded name, the first listed of those
    // that fold alike first.
    struct Listing {
        uint32_t begin = 0, end = 0;
        bool listed = false;
        bool whole = false;
    };

    // The first item of a listing whose folded name is not below key.
    const Item *Find(const Listing &listing, const char *key, size_t length) const;

    std::string m_prefix;  // the folded root and `\`; empty when the root has no normal form
    std::string m_names;   // each name ended by a zero byte
    std::vector<Item> m_items;
    std::vector<Listing> m_listings;  // by the scanner's folder index
    // Where the items of each folder begin, in the order read: an item's
    // folder is that of the last step that begins at or before it.
    struct Step {
        uint32_t begin;
        int32_t folder;
    };
    std::vector<Step> m_steps;
    int m_current = -1;   // the folder at hand
    bool m_open = false;  // its listing goes on
    // The items of the folder at hand in the order they were read, and the
    // place after the one held last: the walk holds its items in that order.
    std::vector<uint32_t> m_read;
    size_t m_nextRead = 0;
    std::vector<uint32_t> m_order;  // room for making m_read
    int m_root = -1;      // the root's folder index
    uint64_t m_generation = 1;  // counts the changes to the listings, for hints
};
