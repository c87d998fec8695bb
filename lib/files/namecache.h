// CNameCache answers whether paths exist with letter case ignored, as Windows
// resolves them, listing each folder it passes through once.
#pragma once

#include <map>
#include <string>

class CNameCache {
public:
    // Whether the absolute path (below a drive `X:\`, a share `\\server\share\`
    // or the root `\`; separators `\` or `/`) names an existing file or folder,
    // each component compared with the letter case of code page 1252 folded.
    // `.` and `..` are taken apart as text, as Windows does; a relative path is
    // never found. What a folder held when it was first listed is what counts:
    // a cache lives no longer than the file system stays as it is.
    bool Exists(const std::string &path);

private:
    // A folder's items: folded name to name as listed. A folder that could not
    // be listed holds nothing.
    typedef std::map<std::string, std::string> Listing;

    const Listing &List(const std::string &folder);

    std::map<std::string, Listing> m_folders;  // by folded path ending in `\`
};
