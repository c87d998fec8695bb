// Paths read as Windows reads them: NormalizePath and FoldPath give the form
// in which two paths to the same place compare equal, and CNameCache answers
// whether paths exist with letter case ignored, listing each folder it passes
// through once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// An absolute path (below a drive `X:\`, a share `\\server\share\` or the
// root `\`; separators `\` or `/`) with `.` and `..` resolved as text, trailing
// dots and blanks of its components dropped, and its components joined by
// `\`; empty for a relative path.
std::string NormalizePath(const std::string &path);
// The path with the letter case of code page 1252 folded and `/` read as `\`.
std::string FoldPath(std::string path);

class CNameCache {
public:
    // Whether the absolute path, read as NormalizePath reads it, names an
    // existing file or folder, each component compared as FoldPath folds it; a
    // relative path is never found. What a folder held when it was first
    // listed is what counts: a cache lives no longer than the file system
    // stays as it is.
    bool Exists(const std::string &path);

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
};
