// CNameCache: paths taken apart as Windows does it, and looked up folder by
// folder in listings made once.
#include "files/namecache.h"

#include "os/os.h"
#include "text/charclass.h"

#include <vector>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The length of the root the path begins with, with its separator: `X:\`,
// `\\server\share\` or `\`; 0 for a relative path.
size_t RootLength(const std::string &path)
{
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]))
        return 3;
    if (path.empty() || !IsSeparator(path[0]))
        return 0;
    if (path.size() < 2 || !IsSeparator(path[1]))
        return 1;
    size_t end = 2;
    for (int part = 0; part < 2; ++part) {
        size_t start = end;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (end == start || end == path.size())
            return 0;
        ++end;
    }
    return end;
}

// The components of a normalized path behind its root.
std::vector<std::string> Components(const std::string &path, size_t root)
{
    std::vector<std::string> names;
    for (size_t start = root; start < path.size();) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace

std::string NormalizePath(const std::string &path)
{
    const size_t root = RootLength(path);
    if (root == 0)
        return std::string();
    std::vector<std::string> names;
    for (size_t start = root; start < path.size();) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name == ".")
            continue;
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
            continue;
        }
        while (!name.empty() && (name.back() == '.' || name.back() == ' '))
            name.pop_back();
        if (!name.empty())
            names.push_back(name);
    }
    std::string out = path.substr(0, root);
    for (char &c : out)
        if (c == '/')
            c = '\\';
    for (size_t i = 0; i < names.size(); ++i)
        out += (i ? "\\" : "") + names[i];
    return out;
}

std::string FoldPath(std::string path)
{
    AnsiUpper(&path[0], (int)path.size());
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

bool CNameCache::Exists(const std::string &path)
{
    const std::string normal = NormalizePath(path);
    if (normal.empty())
        return false;
    const size_t root = RootLength(normal);
    std::string folder = normal.substr(0, root);
    if (normal.size() == root) {
        OsFileInfo info;
        return OsGetInfo(folder.c_str(), &info) == OS_OK;
    }
    for (const std::string &name : Components(normal, root)) {
        const Listing &items = List(folder);
        auto found = items.find(FoldPath(name));
        if (found == items.end())
            return false;
        folder += found->second + "\\";
    }
    return true;
}

const CNameCache::Listing &CNameCache::List(const std::string &folder)
{
    auto known = m_folders.find(FoldPath(folder));
    if (known != m_folders.end())
        return known->second;
    Listing &items = m_folders[FoldPath(folder)];
    OsFindItem item;
    const std::string pattern = folder + "*";
    intptr_t find = OsFindOpen(pattern.c_str(), &item);
    if (find <= 0)
        return items;
    do {
        const std::string name(item.name, (size_t)item.nameLength);
        if (name != "." && name != "..")
            items.emplace(FoldPath(name), name);
    } while (OsFindNext(find, &item) == OS_OK);
    OsFindClose(find);
    return items;
}
