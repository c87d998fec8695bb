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

// Whether a path with a root of that length is in normal form already: no
// `/`, and every name behind the root neither empty (which a trailing
// separator makes) nor ending in a dot or a blank (which `.` and `..` do).
// Most paths a job asks about are: they need no taking apart.
bool IsNormal(const std::string &path, size_t root)
{
    const char *const p = path.data();
    const size_t n = path.size();
    if (root == n || memchr(p, '/', root) != nullptr)
        return false;
    for (size_t start = root, i = root;; ++i) {
        const char c = i < n ? p[i] : '\\';
        if (c == '/')
            return false;
        if (c != '\\')
            continue;
        if (i == start || p[i - 1] == '.' || p[i - 1] == ' ')
            return false;
        if (i >= n)
            return true;
        start = i + 1;
    }
}

// strcmp of name, its letter case folded, with the folded key of length bytes.
int CompareFolded(const char *name, const char *key, size_t length)
{
    for (size_t i = 0;; ++i) {
        const unsigned a = AnsiUpperOf((unsigned char)name[i]);
        const unsigned b = i < length ? (unsigned char)key[i] : 0u;
        if (a != b || b == 0)
            return (int)a - (int)b;
    }
}

// strcmp of two names, the letter case of both folded.
int CompareFolded(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const unsigned x = AnsiUpperOf((unsigned char)*a), y = AnsiUpperOf((unsigned char)*b);
        if (x != y || x == 0)
            return (int)x - (int)y;
    }
}

}  // namespace

std::string NormalizePath(const std::string &path)
{
    std::string normal = path;
    NormalizePathInPlace(normal);
    return normal;
}

void NormalizePathInPlace(std::string &path)
{
    const size_t root = RootLength(path);
    if (root == 0) {
        path.clear();
        return;
    }
    if (IsNormal(path, root))
        return;
    // Each name is copied behind the one separator it had before it, then
    // looked at: the result is written over the path, never ahead of what
    // is still to be read.
    char *const o = &path[0];
    const size_t size = path.size();
    for (size_t i = 0; i < root; ++i)
        if (o[i] == '/')
            o[i] = '\\';
    size_t n = root;
    for (size_t start = root; start < size;) {
        const size_t mark = n;
        if (n > root)
            o[n++] = '\\';
        const size_t begin = n;
        size_t i = start;
        for (; i < size && !IsSeparator(o[i]); ++i)
            o[n++] = o[i];
        if (n - begin == 2 && o[begin] == '.' && o[begin + 1] == '.') {
            // The last name goes; the root's own separators lie before root.
            size_t last = mark;
            while (last > 0 && o[last - 1] != '\\')
                --last;
            n = last == 0 || last - 1 < root ? root : last - 1;
        } else {
            // Trailing dots and blanks go, and with them `.` and a name of nothing else.
            while (n > begin && (o[n - 1] == '.' || o[n - 1] == ' '))
                --n;
            if (n == begin)
                n = mark;
        }
        start = i + 1;
    }
    path.resize(n);
}

std::string FoldPath(std::string path)
{
    FoldPathInPlace(path);
    return path;
}

void FoldPathInPlace(std::string &path)
{
    AnsiUpper(&path[0], (int)path.size());
    // A path made normal holds no `/`: the search passes over it at once.
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
        path[at] = '\\';
}

bool IsFolded(std::string_view path, std::string_view folded)
{
    if (path.size() != folded.size())
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = path[i] == '/' ? '\\' : (unsigned char)path[i];
        if (AnsiUpperOf(c) != (unsigned char)folded[i])
            return false;
    }
    return true;
}

bool CNameCache::Exists(const std::string &path)
{
    return ExistsNormal(NormalizePath(path));
}

bool CNameCache::ExistsNormal(const std::string &normal)
{
    if (normal.empty())
        return false;
    const size_t root = RootLength(normal);
    if (normal.size() == root) {
        OsFileInfo info;
        return OsGetInfo(normal.c_str(), &info) == OS_OK;
    }
    m_folded.assign(normal);
    FoldPathInPlace(m_folded);
    const std::string &folded = m_folded;
    std::string folder;
    uint32_t at;
    size_t start;
    // Listings stay as first made: a path into the folder the last look-up
    // ended in starts there.
    if (m_hintAt != UINT32_MAX && folded.size() > m_hintKey.size() &&
        folded.compare(0, m_hintKey.size(), m_hintKey) == 0) {
        folder = m_hintFolder;
        at = m_hintAt;
        start = m_hintKey.size();
    } else {
        folder.assign(normal, 0, root);
        const std::string rootKey(folded, 0, root);
        auto known = m_roots.find(rootKey);
        at = known != m_roots.end() ? known->second : (m_roots[rootKey] = List(folder));
        start = root;
    }
    std::string name;
    for (;;) {
        size_t end = folded.find('\\', start);
        if (end == std::string::npos) {
            end = folded.size();
            m_hintKey.assign(folded, 0, start);
            m_hintFolder = folder;
            m_hintAt = at;
        }
        name.assign(folded, start, end - start);
        const Listing &listing = m_listings[at];
        const char *names = listing.names.data();
        auto found = std::lower_bound(
            listing.items.begin(), listing.items.end(), name,
            [names](const Item &item, const std::string &key) { return strcmp(names + item.at, key.c_str()) < 0; });
        if (found == listing.items.end() || name != names + found->at)
            return false;
        if (end == folded.size())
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

CListedTree::CListedTree(const std::string &root)
{
    // A root that is not in normal form as it stands (a name with a trailing
    // dot, a relative path) is looked at on the disk.
    const std::string normal = NormalizePath(root);
    if (!normal.empty() && FoldPath(normal) == FoldPath(root))
        m_prefix = FoldPath(normal) + (normal.back() == '\\' ? "" : "\\");
}

void CListedTree::OnFolder(int folder)
{
    ++m_generation;
    if (folder < 0)
        return;
    if ((size_t)folder >= m_listings.size())
        m_listings.resize((size_t)folder + 1);
    if (m_root < 0)
        m_root = folder;
    m_current = folder;
    m_open = true;
    Listing &listing = m_listings[(size_t)folder];
    listing.begin = listing.end = (uint32_t)m_items.size();
    m_steps.push_back(Step{listing.begin, folder});
    listing.listed = true;
    listing.whole = false;
    m_read.clear();
    m_nextRead = 0;
}

void CListedTree::OnName(const char *name, int length, int queued)
{
    ++m_generation;
    if (!m_open)
        return;
    m_items.push_back(Item{(uint32_t)m_names.size(), queued});
    m_names.append(name, (size_t)length).push_back('\0');
    m_listings[(size_t)m_current].end = (uint32_t)m_items.size();
}

void CListedTree::EndFolder(bool whole)
{
    ++m_generation;
    if (!m_open)
        return;
    m_open = false;
    Listing &listing = m_listings[(size_t)m_current];
    listing.whole = whole;
    const char *names = m_names.c_str();
    // Names were kept in the order read: an item's place in that order is
    // the rank of where its name is held.
    m_read.clear();
    for (uint32_t i = listing.begin; i < listing.end; ++i)
        m_read.push_back(m_items[i].name);
    std::stable_sort(
        m_items.begin() + listing.begin, m_items.begin() + listing.end,
        [names](const Item &a, const Item &b) { return CompareFolded(names + a.name, names + b.name) < 0; });
    m_order.resize(m_read.size());
    for (uint32_t i = listing.begin; i < listing.end; ++i)
        m_order[(size_t)(std::lower_bound(m_read.begin(), m_read.end(), m_items[i].name) - m_read.begin())] = i;
    m_read.swap(m_order);
}

const CListedTree::Item *CListedTree::Find(const Listing &listing, const char *key, size_t length) const
{
    const char *names = m_names.c_str();
    return std::lower_bound(
        m_items.data() + listing.begin, m_items.data() + listing.end, 0,
        [names, key, length](const Item &item, int) { return CompareFolded(names + item.name, key, length) < 0; });
}

uint32_t CListedTree::Hold(int folder, const char *name, int length)
{
    ++m_generation;
    if (folder == m_current && folder >= 0) {
        for (size_t r = m_nextRead; r < m_read.size(); ++r) {
            const char *held = m_names.c_str() + m_items[m_read[r]].name;
            if (strncmp(held, name, (size_t)length) == 0 && held[length] == 0) {
                m_nextRead = r + 1;
                return m_read[r];
            }
        }
        std::string key(name, (size_t)length);
        AnsiUpper(&key[0], length);
        const Listing &listing = m_listings[(size_t)m_current];
        const Item *end = m_items.data() + listing.end;
        for (const Item *item = Find(listing, key.data(), key.size());
             item != end && CompareFolded(m_names.c_str() + item->name, key.data(), key.size()) == 0; ++item)
            if (!memcmp(m_names.c_str() + item->name, name, (size_t)length))
                return (uint32_t)(item - m_items.data());
    }
    // Behind every listing, in a step of its own that no lookup reads.
    const uint32_t at = (uint32_t)m_items.size();
    m_steps.push_back(Step{at, folder});
    m_items.push_back(Item{(uint32_t)m_names.size(), -1});
    m_names.append(name, (size_t)length).push_back('\0');
    return at;
}

int CListedTree::GetFolder(uint32_t item) const
{
    const auto after = std::upper_bound(m_steps.begin(), m_steps.end(), item,
                                        [](uint32_t at, const Step &step) { return at < step.begin; });
    return after == m_steps.begin() ? -1 : (after - 1)->folder;
}

int CListedTree::Exists(const std::string &folded, Hint *hint) const
{
    if (m_prefix.empty() || m_root < 0 || folded.size() <= m_prefix.size() ||
        folded.compare(0, m_prefix.size(), m_prefix) != 0)
        return -1;
    int folder = m_root;
    size_t start = m_prefix.size();
    if (hint != nullptr && hint->generation == m_generation && hint->listing >= 0 &&
        folded.size() > hint->folder.size() && folded[hint->folder.size()] == '\\' &&
        folded.compare(0, hint->folder.size(), hint->folder) == 0) {
        folder = hint->listing;
        start = hint->folder.size() + 1;
    }
    for (;;) {
        if ((size_t)folder >= m_listings.size() || !m_listings[(size_t)folder].listed)
            return -1;
        const Listing &listing = m_listings[(size_t)folder];
        size_t end = folded.find('\\', start);
        if (end == std::string::npos) {
            end = folded.size();
            if (hint != nullptr) {
                hint->folder.assign(folded, 0, start - 1);
                hint->listing = folder;
                hint->generation = m_generation;
            }
        }
        const Item *found = Find(listing, folded.data() + start, end - start);
        if (found == m_items.data() + listing.end ||
            CompareFolded(m_names.c_str() + found->name, folded.data() + start, end - start) != 0)
            return listing.whole ? 0 : -1;
        if (end == folded.size())
            return 1;
        // Below what the walk did not enter (a file, a link, a folder it
        // could not queue) the disk tells.
        if (found->folder < 0)
            return -1;
        folder = found->folder;
        start = end + 1;
    }
}

void CListedTree::Trim()
{
    std::vector<uint32_t>().swap(m_read);
    std::vector<uint32_t>().swap(m_order);
    m_nextRead = 0;
    m_names.shrink_to_fit();
    m_items.shrink_to_fit();
    m_listings.shrink_to_fit();
    m_steps.shrink_to_fit();
}

void CListedTree::Release()
{
    ++m_generation;
    std::string().swap(m_names);
    std::vector<Item>().swap(m_items);
    std::vector<Listing>().swap(m_listings);
    std::vector<Step>().swap(m_steps);
    m_current = m_root = -1;
    m_open = false;
}
