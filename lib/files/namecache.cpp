// CNameCache: paths taken apart as Windows does it, and looked up folder by
// folder in listings made once.
#include "files/namecache.h"

#include "os/os.h"
#include "text/charclass.h"

#include <algorithm>
#include <cstring>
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

}  // namespace

std::string NormalizePath(const std::string &path)
{
    const size_t root = RootLength(path);
    if (root == 0)
        return std::string();
    std::string out = path.substr(0, root);
    for (char &c : out)
        if (c == '/')
            c = '\\';
    out.reserve(path.size());
    for (size_t start = root; start < path.size();) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        size_t length = end - start;
        const bool dot = length == 1 && path[start] == '.';
        const bool dots = length == 2 && path[start] == '.' && path[start + 1] == '.';
        if (dots) {
            // The last name goes; the root's own separators lie before root.
            const size_t last = out.rfind('\\');
            out.resize(last == std::string::npos || last < root ? root : last);
        } else if (!dot) {
            while (length > 0 && (path[start + length - 1] == '.' || path[start + length - 1] == ' '))
                --length;
            if (length > 0)
                out.append(out.size() > root ? "\\" : "").append(path, start, length);
        }
        start = end + 1;
    }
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
    const std::string rootKey = FoldPath(folder);
    auto known = m_roots.find(rootKey);
    uint32_t at = known != m_roots.end() ? known->second : (m_roots[rootKey] = List(folder));
    for (size_t start = root;;) {
        size_t end = normal.find('\\', start);
        if (end == std::string::npos)
            end = normal.size();
        const std::string name = FoldPath(normal.substr(start, end - start));
        const Listing &listing = m_listings[at];
        const char *names = listing.names.data();
        auto found = std::lower_bound(
            listing.items.begin(), listing.items.end(), name,
            [names](const Item &item, const std::string &key) { return strcmp(names + item.at, key.c_str()) < 0; });
        if (found == listing.items.end() || name != names + found->at)
            return false;
        if (end == normal.size())
            return true;
        folder.append(names + found->at + name.size() + 1).append("\\");
        // Listing may make m_listings move: the item is found again by its place.
        const size_t item = (size_t)(found - listing.items.begin());
        if (m_listings[at].items[item].listing == 0) {
            const uint32_t made = List(folder);
            m_listings[at].items[item].listing = made + 1;
        }
        at = m_listings[at].items[item].listing - 1;
        start = end + 1;
    }
}

uint32_t CNameCache::List(const std::string &folder)
{
    Listing listing;
    OsListNames(
        folder.c_str(),
        [](void *context, const char *name, int length) {
            Listing &into = *static_cast<Listing *>(context);
            into.items.push_back(Item{(uint32_t)into.names.size(), 0});
            const size_t folded = into.names.size();
            into.names.append(name, (size_t)length).push_back('\0');
            AnsiUpper(&into.names[folded], length);
            into.names.append(name, (size_t)length).push_back('\0');
        },
        &listing);
    const char *names = listing.names.data();
    std::stable_sort(listing.items.begin(), listing.items.end(),
                     [names](const Item &a, const Item &b) { return strcmp(names + a.at, names + b.at) < 0; });
    listing.items.erase(
        std::unique(listing.items.begin(), listing.items.end(),
                    [names](const Item &a, const Item &b) { return !strcmp(names + a.at, names + b.at); }),
        listing.items.end());
    listing.names.shrink_to_fit();
    listing.items.shrink_to_fit();
    m_listings.push_back(std::move(listing));
    return (uint32_t)(m_listings.size() - 1);
}
