// Paths read as Windows reads them: NormalizePath and FoldPath give the form
// in which two paths to the same place compare equal, and CNameCache answers
// whether paths exist with letter case ignored, listing each folder it passes
// through once.
#pragma once

#include <map>
#include <string>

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
    // A folder's items: folded name to name as listed. A folder that could not
    // be listed holds nothing.
    typedef std::map<std::string, std::string> Listing;

    const Listing &List(const std::string &folder);

    std::map<std::string, Listing> m_folders;  // by folded path ending in `\`
};
