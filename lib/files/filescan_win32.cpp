// CFileScan on Windows: the network name space through the shell, the shares
// of a server, and the shell's icons and type names with their process-wide cache.
#include "files/filescan.h"

#include "files/paths.h"
#include "text/charclass.h"

#include <windows.h>
#include <lm.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The root view's name of the network neighbourhood, and what the normaliser
// takes as its name in a path.
const char kNetworkName[] = "Netzwerksumgebung";
constexpr int kMaxLevels = 6;
constexpr int kNameSize = 256;
constexpr int kMaxServer = 64;
// Children of every kind, hidden ones too.
constexpr SHCONTF kEnumFlags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN;
constexpr SFGAOF kAttributesWanted = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_LINK;
constexpr int32_t kFileSystemFolder = -1;

bool IsSlash(char c)
{
    return c == '\\' || c == '/';
}

bool IsNetworkPath(const char *path)
{
    return IsSlash(path[0]) && IsSlash(path[1]);
}

// Copies length bytes of text to buffer at position, `/` turned into `\`;
// false when that and a terminator do not fit into size bytes.
bool Put(char *buffer, int size, int *position, const char *text, int length)
{
    if (*position + length + 1 > size)
        return false;
    for (int i = 0; i < length; ++i)
        buffer[*position + i] = text[i] == '/' ? '\\' : text[i];
    *position += length;
    buffer[*position] = 0;
    return true;
}

int Fail(char *buffer, int size)
{
    if (size > 0)
        buffer[0] = 0;
    return -1;
}

// Whether folderPattern (a folder followed by a pattern) can be listed at
// all; an empty match still shows that the folder is there. The attribute
// query cannot answer this: it takes no pattern.
bool CanList(const char *folderPattern)
{
    OsFindItem item;
    const intptr_t handle = OsFindOpen(folderPattern, &item);
    if (handle > 0) {
        OsFindClose(handle);
        return true;
    }
    return handle == OS_NOT_FOUND;
}

bool CanListFolder(const char *folder, int length)
{
    char probe[MAX_PATH + 4];
    if (length + 3 > (int)sizeof probe)
        return false;
    memcpy(probe, folder, (size_t)length);
    int end = length;
    if (end > 0 && !IsSlash(probe[end - 1]))
        probe[end++] = '\\';
    memcpy(probe + end, "*", 2);
    return CanList(probe);
}

// The component of path at position: its length up to the next separator.
int ComponentLength(const char *path)
{
    int n = 0;
    while (path[n] && !IsSlash(path[n]))
        ++n;
    return n;
}

bool EqualsName(const char *component, int length, const char *name)
{
    return (int)strlen(name) == length && CompareNoCaseN(component, name, length) == 0;
}

}  // namespace

// A position in the shell's name space and the child its enumeration stands on.
struct CFileScan::ShellItem {
    IShellFolder *folder = nullptr;
    IEnumIDList *children = nullptr;  // null when the folder gave no enumeration
    PIDLIST_ABSOLUTE absolute = nullptr;
    PITEMID_CHILD child = nullptr;  // the current child; null before the first Next
    SFGAOF attributes = 0;          // the current child's

    ShellItem() = default;
    ShellItem(const ShellItem &) = delete;
    ShellItem &operator=(const ShellItem &) = delete;
    ~ShellItem()
    {
        CoTaskMemFree(child);
        CoTaskMemFree(absolute);
        if (children)
            children->Release();
        if (folder)
            folder->Release();
    }

    // The special folder folderId (CSIDL_...); false when it cannot be opened.
    bool OpenSpecial(int folderId)
    {
        IShellFolder *desktop = nullptr;
        if (FAILED(SHGetDesktopFolder(&desktop)))
            return false;
        bool opened = SUCCEEDED(SHGetSpecialFolderLocation(nullptr, folderId, &absolute)) &&
                      SUCCEEDED(desktop->BindToObject(absolute, nullptr, IID_IShellFolder, (void **)&folder));
        desktop->Release();
        return opened && Enumerate();
    }
    // The current child of parent, which must be a folder.
    bool OpenChild(const ShellItem &parent)
    {
        if (!parent.child || !(parent.attributes & SFGAO_FOLDER))
            return false;
        absolute = ILCombine(parent.absolute, parent.child);
        return absolute &&
               SUCCEEDED(parent.folder->BindToObject(parent.child, nullptr, IID_IShellFolder, (void **)&folder)) &&
               Enumerate();
    }
    // Moves to the next child and reads its attributes (0 when they cannot be read).
    bool Next()
    {
        CoTaskMemFree(child);
        child = nullptr;
        attributes = 0;
        ULONG fetched = 0;
        if (!children || children->Next(1, &child, &fetched) != S_OK || fetched != 1 || !child)
            return false;
        SFGAOF wanted = kAttributesWanted;
        PCUITEMID_CHILD items[1] = {child};
        if (SUCCEEDED(folder->GetAttributesOf(1, items, &wanted)))
            attributes = wanted;
        return true;
    }
    // The child's display name within its folder, into kNameSize bytes.
    bool GetName(char *text) const
    {
        STRRET name;
        return SUCCEEDED(folder->GetDisplayNameOf(child, SHGDN_INFOLDER, &name)) &&
               SUCCEEDED(StrRetToBufA(&name, child, text, kNameSize)) && text[0];
    }
    // The child's file-system path into MAX_PATH bytes; empty when it has none.
    void GetFileSystemPath(char *text) const
    {
        text[0] = 0;
        if (!(attributes & SFGAO_FILESYSTEM))
            return;
        PIDLIST_ABSOLUTE full = ILCombine(absolute, child);
        if (!full || !SHGetPathFromIDListA(full, text))
            text[0] = 0;
        CoTaskMemFree(full);
    }
    // The target of the child's shell link into MAX_PATH bytes; empty when none.
    void GetLinkTarget(char *text) const
    {
        text[0] = 0;
        if (!(attributes & SFGAO_LINK))
            return;
        IShellLinkA *link = nullptr;
        PCUITEMID_CHILD items[1] = {child};
        if (FAILED(folder->GetUIObjectOf(nullptr, 1, items, IID_IShellLinkA, nullptr, (void **)&link)))
            return;
        if (FAILED(link->GetPath(text, MAX_PATH, nullptr, 0)))
            text[0] = 0;
        link->Release();
    }

private:
    bool Enumerate()
    {
        // S_FALSE with no enumeration: nothing to list.
        return SUCCEEDED(folder->EnumObjects(nullptr, kEnumFlags, &children));
    }
};

// What a result of the network name space keeps.
struct CFileScan::NetItem {
    SFGAOF attributes;
    PIDLIST_ABSOLUTE idList;  // owned
    // The display name, a zero byte, and for a file-system link its
    // file-system path with `\` and a zero byte.
    std::string text;

    ~NetItem() { CoTaskMemFree(idList); }
};

namespace {

// The place of the name space that a path's components lead to.
struct NameSpaceMatch {
    // The level whose current child is the last component matched; null when
    // not even the first one was found.
    std::unique_ptr<CFileScan::ShellItem> level;
    int matched = 0;        // length of the path text matched
    bool complete = false;  // every component was matched
};

// Matches the components of rest (a path after its two leading separators)
// level by level against the display names of the network neighbourhood's
// children. Below the first level, children that hold file-system items are
// passed over; the walk stops at a file-system item, an item that is no
// folder, or after six levels.
NameSpaceMatch MatchNameSpace(const char *rest)
{
    NameSpaceMatch match;
    auto level = std::make_unique<CFileScan::ShellItem>();
    if (!level->OpenSpecial(CSIDL_NETWORK))
        return match;
    int position = 0;
    char name[kNameSize];
    for (int depth = 0; depth < kMaxLevels; ++depth) {
        while (IsSlash(rest[position]))
            ++position;
        const int length = ComponentLength(rest + position);
        if (length == 0) {
            match.complete = true;
            return match;
        }
        bool found = false;
        while (!found && level->Next()) {
            if (depth > 0 && (level->attributes & SFGAO_FILESYSANCESTOR))
                continue;
            found = level->GetName(name) && EqualsName(rest + position, length, name);
        }
        if (!found)
            return match;
        position += length;
        match.matched = position;
        const bool last = ComponentLength(rest + position + (IsSlash(rest[position]) ? 1 : 0)) == 0;
        auto next = std::make_unique<CFileScan::ShellItem>();
        const bool descend = !last && !(level->attributes & SFGAO_FILESYSTEM) && next->OpenChild(*level);
        match.level = std::move(level);
        if (!descend) {
            match.complete = last;
            return match;
        }
        level = std::move(next);
    }
    return match;
}

}  // namespace

int CFileScan::NormaliseNetworkPath(const char *path, char *buffer, int size)
{
    int position = 0;
    const int pathLength = (int)strlen(path);
    if (!IsNetworkPath(path) || pathLength == 2)
        return Put(buffer, size, &position, path, pathLength) ? position : Fail(buffer, size);

    // A plain network path that exists stays as it is.
    const char *rest = path + 2;
    if (!Put(buffer, size, &position, path, pathLength))
        return Fail(buffer, size);
    if (CanListFolder(buffer, position))
        return position;

    // The neighbourhood by its own name.
    const int first = ComponentLength(rest);
    if (EqualsName(rest, first, kNetworkName)) {
        const char *after = rest + first;
        if (!*after ||
            (IsSlash(after[0]) && (!after[1] || strcmp(after + 1, "*") == 0 || strcmp(after + 1, "*.*") == 0))) {
            position = 0;
            Put(buffer, size, &position, "\\\\", 2);
            return position;
        }
    }

    // A place of the name space stands for its file-system path, if it has one.
    NameSpaceMatch match = MatchNameSpace(rest);
    if (match.level && (match.level->attributes & SFGAO_FILESYSTEM)) {
        char folder[MAX_PATH];
        match.level->GetFileSystemPath(folder);
        if (folder[0]) {
            const char *unmatched = rest + match.matched;
            while (IsSlash(*unmatched))
                ++unmatched;
            const int length = AppendPath(buffer, size, folder, unmatched);
            if (length <= 0)
                return Fail(buffer, size);
            position = 0;
            Put(buffer, size, &position, buffer, length);
            return position;
        }
    }
    // Otherwise the path stays as it was typed.
    position = 0;
    return Put(buffer, size, &position, path, pathLength) ? position : Fail(buffer, size);
}

void CFileScan::ReleaseNetwork()
{
    for (int i = 0; i < m_netItems.GetCount(); ++i) {
        NetItem *item;
        memcpy(&item, m_netItems.GetDataPtr(i), sizeof item);
        delete item;
    }
    m_netItems.RemoveAll();
    for (int i = 0; i < m_positions.GetCount(); ++i) {
        ShellItem *position;
        memcpy(&position, m_positions.GetDataPtr(i), sizeof position);
        delete position;
    }
    m_positions.RemoveAll();
}

int CFileScan::QueueNetworkFolder(const char *path, int length, ShellItem *position)
{
    int32_t value = kFileSystemFolder;
    if (position)
        value = m_positions.InsertText(0, "", -1, &position);
    return m_folders.InsertText(length, path, -1, &value);
}

bool CFileScan::RegisterNetworkPath()
{
    const char *path = m_szSearchPath;
    const int length = (int)strlen(path);
    if (!IsNetworkPath(path))
        return false;
    if (length == 2) {
        auto position = std::make_unique<ShellItem>();
        if (!position->OpenSpecial(CSIDL_NETWORK))
            return false;
        m_nCurrent = QueueNetworkFolder(path, length, position.release());
        return true;
    }
    char probe[FS_SEARCH_PATH_SIZE + 4];
    memcpy(probe, path, (size_t)length + 1);
    memcpy(probe + length, "*.*", 4);
    if (CanList(probe))
        return false;
    NameSpaceMatch match = MatchNameSpace(path + 2);
    if (!match.level || !match.complete)
        return false;
    char target[MAX_PATH + 1];
    match.level->GetLinkTarget(target);
    if (target[0]) {
        const int targetLength = (int)strlen(target);
        if (target[targetLength - 1] != '\\')
            memcpy(target + targetLength, "\\", 2);
        m_nCurrent = QueueNetworkFolder(target, (int)strlen(target), nullptr);
        return true;
    }
    auto position = std::make_unique<ShellItem>();
    if (!position->OpenChild(*match.level))
        return false;
    m_nCurrent = QueueNetworkFolder(path, length, position.release());
    return true;
}

void CFileScan::ScanNetworkRoot()
{
    auto position = std::make_unique<ShellItem>();
    if (!position->OpenSpecial(CSIDL_NETWORK))
        return;
    PIDLIST_ABSOLUTE idList = ILClone(position->absolute);
    ShellItem *held = position.release();
    const int32_t value = m_positions.InsertText(0, "", -1, &held);
    if (m_nFlags & FS_DESCEND)
        m_folders.InsertText(2, "\\\\", -1, &value);
    if (!(m_nFlags & (FS_FOLDERS | FS_FOLDERS_ALWAYS)) || !idList) {
        CoTaskMemFree(idList);
        return;
    }
    NetItem *item = new NetItem{SFGAO_FOLDER, idList, std::string(kNetworkName, sizeof kNetworkName)};
    ScanEntry &entry = m_scratch.entry;
    entry.attributes = SA_NETWORK | SA_DRIVE | SA_FOLDER;
    entry.netIndex = m_netItems.InsertText(0, "", -1, &item);
    AddResult(kNetworkName, (int)sizeof kNetworkName - 1);
    entry.netIndex = -1;
    entry.attributes = SA_FOLDER | SA_DRIVE;
}

bool CFileScan::ScanNetworkFolder(int index)
{
    int32_t value;
    memcpy(&value, m_folders.GetDataPtr(index), sizeof value);
    if (value >= 0 && value < m_positions.GetCount()) {
        ShellItem *position;
        memcpy(&position, m_positions.GetDataPtr(value), sizeof position);
        ScanNetworkPosition(position);
        return true;
    }
    // \\server\ : one name between the two leading backslashes and the last one.
    int length;
    const char *folder = m_folders.GetString(index, &length);
    if (length < 4 || !IsNetworkPath(folder) || folder[length - 1] != '\\')
        return false;
    const int server = ComponentLength(folder + 2);
    if (server == 0 || 2 + server + 1 != length)
        return false;
    ScanShares(folder + 2, server);
    return true;
}

void CFileScan::ScanNetworkPosition(ShellItem *position)
{
    ScanEntry &entry = m_scratch.entry;
    const char *folderText = entry.folderText;
    const int folderIndex = entry.folderIndex;
    const int folderLength = m_nFolderLength;
    const char *lastParent = nullptr;  // file-system parent queued last, in m_folders
    int lastParentIndex = -1;
    char name[kNameSize];
    while (position->Next()) {
        if (m_bStop.load(std::memory_order_relaxed)) {
            m_nStatus = FS_STATUS_STOPPED;
            return;
        }
        if (!position->GetName(name))
            continue;
        const int nameLength = (int)strlen(name);
        const bool folder = (position->attributes & SFGAO_FOLDER) != 0;
        if (folder && (strcmp(name, ".") == 0 || strcmp(name, "..") == 0))
            continue;
        if (folder && (m_nFlags & FS_DESCEND)) {
            auto child = std::make_unique<ShellItem>();
            if (child->OpenChild(*position)) {
                char path[MAX_PATH + 1];
                position->GetFileSystemPath(path);
                if (path[0]) {
                    const int pathLength = (int)strlen(path);
                    if (path[pathLength - 1] != '\\')
                        memcpy(path + pathLength, "\\", 2);
                    QueueNetworkFolder(path, (int)strlen(path), nullptr);
                } else if (folderLength + nameLength + 2 <= FS_PATH_ROOM && LoadFolder(folderIndex) >= 0) {
                    memcpy(m_szPathBuffer + folderLength, name, (size_t)nameLength);
                    m_szPathBuffer[folderLength + nameLength] = '\\';
                    QueueNetworkFolder(m_szPathBuffer, folderLength + nameLength + 1, child.release());
                }
            }
        }
        if (!(folder && (m_nFlags & FS_FOLDERS_ALWAYS))) {
            if (folder ? !(m_nFlags & FS_FOLDERS) : (m_nFlags & FS_FOLDERS) != 0)
                continue;
            if (!MatchNameWildcard(name, nameLength))
                continue;
        }

        const SFGAOF attributes = position->attributes;
        const bool fileSystem =
            (attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)) == (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR);
        char path[MAX_PATH + 1] = "";
        if (fileSystem || (attributes & (SFGAO_FILESYSTEM | SFGAO_LINK)) == (SFGAO_FILESYSTEM | SFGAO_LINK))
            position->GetFileSystemPath(path);
        entry.attributes = fileSystem ? 0u : SA_NETWORK | ((attributes & SFGAO_LINK) ? (uint32_t)SA_ARCHIVE : 0u);
        if (folder)
            entry.attributes |= SA_FOLDER;
        entry.sizeLow = entry.created = entry.accessed = entry.written = 0;

        // An ordinary file-system item lives in its own folder, queued once
        // for each run of items that share it.
        if (fileSystem && path[0]) {
            const char *cut = strrchr(path, '\\');
            const int parentLength = cut ? (int)(cut - path) + 1 : 0;
            if (parentLength > 0 && !(lastParent && (int)strlen(lastParent) == parentLength &&
                                      CompareNoCaseN(lastParent, path, parentLength) == 0)) {
                lastParentIndex = QueueNetworkFolder(path, parentLength, nullptr);
                lastParent = m_folders.GetString(lastParentIndex);
                m_nFlags |= FS_OWN_FOLDER;
            }
            if (lastParent) {
                entry.folderText = lastParent;
                entry.folderIndex = lastParentIndex;
                m_nFolderLength = parentLength;
            }
        }
        AddNetworkResult(name, attributes, position, path);
        entry.folderText = folderText;
        entry.folderIndex = folderIndex;
        m_nFolderLength = folderLength;
    }
}

void CFileScan::AddNetworkResult(const char *name, uint32_t attributes, ShellItem *position, const char *fileSystemPath)
{
    NetItem *item = new NetItem{attributes, ILCombine(position->absolute, position->child), std::string(name)};
    item->text.push_back(0);
    if ((attributes & (SFGAO_FILESYSTEM | SFGAO_LINK)) == (SFGAO_FILESYSTEM | SFGAO_LINK) && fileSystemPath[0]) {
        item->text += fileSystemPath;
        item->text += "\\";
        item->text.push_back(0);
    }
    char target[MAX_PATH + 1] = "";
    if (m_scratch.entry.attributes & SA_NETWORK)
        position->GetLinkTarget(target);
    ScanEntry &entry = m_scratch.entry;
    entry.netIndex = m_netItems.InsertText((int)strlen(target), target, -1, &item);
    AddResult(name, (int)strlen(name));
    entry.netIndex = -1;
}

void CFileScan::ScanShares(const char *server, int length)
{
    if (length > kMaxServer)
        return;
    char ansi[kMaxServer + 1];
    memcpy(ansi, server, (size_t)length);
    ansi[length] = 0;
    wchar_t wide[kMaxServer + 1];
    if (!MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, kMaxServer + 1))
        return;
    // Level 1 names every share to any user; more detail would need
    // administrator rights and is not used.
    SHARE_INFO_1 *shares = nullptr;
    DWORD read = 0, total = 0;
    const NET_API_STATUS status = NetShareEnum(wide, 1, (BYTE **)&shares, MAX_PREFERRED_LENGTH, &read, &total, nullptr);
    if ((status != NERR_Success && status != ERROR_MORE_DATA) || !shares) {
        if (shares)
            NetApiBufferFree(shares);
        return;
    }
    ScanEntry &entry = m_scratch.entry;
    for (DWORD i = 0; i < read; ++i) {
        if (m_bStop.load(std::memory_order_relaxed)) {
            m_nStatus = FS_STATUS_STOPPED;
            break;
        }
        char name[kNameSize];
        BOOL lossy = FALSE;
        const int nameLength = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shares[i].shi1_netname, -1, name,
                                                   kNameSize, nullptr, &lossy) -
                               1;
        if (nameLength <= 0 || lossy || name[nameLength - 1] == '$')
            continue;
        // \\server\share must be a folder this user can list.
        char path[MAX_PATH + 1];
        if (2 + length + 1 + nameLength + 1 >= (int)sizeof path)
            continue;
        const int pathLength = snprintf(path, sizeof path, "\\\\%s\\%s", ansi, name);
        if (!CanListFolder(path, pathLength))
            continue;
        if (m_nFlags & FS_DESCEND) {
            memcpy(path + pathLength, "\\", 2);
            QueueNetworkFolder(path, pathLength + 1, nullptr);
        }
        const bool result =
            (m_nFlags & FS_FOLDERS_ALWAYS) || ((m_nFlags & FS_FOLDERS) && MatchNameWildcard(name, nameLength));
        if (result) {
            entry.attributes = SA_NETWORK | SA_FOLDER;
            entry.sizeLow = entry.created = entry.accessed = entry.written = 0;
            AddResult(name, nameLength);
        }
    }
    NetApiBufferFree(shares);
}

const char *CFileScan::GetNetName(const ScanEntry *entry, int *length) const
{
    if (length)
        *length = 0;
    if (!entry || (entry->attributes & (SA_NETWORK | SA_ARCHIVE)) != (SA_NETWORK | SA_ARCHIVE))
        return nullptr;
    int textLength;
    const char *text = m_netItems.GetString(entry->netIndex, &textLength);
    if (!text || textLength == 0)
        return nullptr;
    if (length)
        *length = textLength;
    return text;
}

// ---- icons and type names ----

namespace {

// Per extension: its icons (small or large, normal or open) and type name.
struct ExtensionRecord {
    char key[8];
    int icons[4];  // index: small (1) plus open (2); -1 until known
    const char *typeName;
};

// Guards the 27 tables (one per first letter a to z, one for the rest) and
// the interned type names, shared by every scanner of the process.
std::mutex g_shellLock;
std::vector<ExtensionRecord> g_extensions[27];
CStrList g_typeNames;

// The cache key of name: up to 8 characters after its last `.`, letters
// lowered, bytes of 128 and above as 255, padded with zeros. False for an
// extension too long to key without mixing it up with another.
bool MakeKey(const char *name, int length, char key[8])
{
    int start = length;
    while (start > 0 && name[start - 1] != '.')
        --start;
    if (start == 0)
        start = length;
    if (length - start > 8)
        return false;
    memset(key, 0, 8);
    for (int i = start; i < length; ++i) {
        unsigned char c = (unsigned char)name[i];
        if (c >= 'A' && c <= 'Z')
            c = (unsigned char)(c + 32);
        else if (c >= 128)
            c = 255;
        key[i - start] = (char)c;
    }
    return true;
}

// The record of key, made when missing; call under g_shellLock.
ExtensionRecord &Record(const char key[8])
{
    const unsigned char first = (unsigned char)key[0];
    std::vector<ExtensionRecord> &table = g_extensions[first >= 'a' && first <= 'z' ? first - 'a' : 26];
    size_t low = 0, high = table.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        const int order = memcmp(table[middle].key, key, 8);
        if (order == 0)
            return table[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    ExtensionRecord record = {{0}, {-1, -1, -1, -1}, nullptr};
    memcpy(record.key, key, 8);
    return *table.insert(table.begin() + (ptrdiff_t)low, record);
}

// The one lasting copy of a type name; call under g_shellLock.
const char *Intern(const char *text)
{
    const int length = (int)strlen(text);
    int index = g_typeNames.SearchText(length, text, 0, -1, 0);
    if (index < 0)
        index =
            g_typeNames.InsertText(length, text, g_typeNames.SearchText(length, text, 0, -1, SLF_INSERTPOS), nullptr);
    return g_typeNames.GetString(index);
}

// Names whose files carry icons of their own: the shell must look at them.
bool HasOwnIcon(const char *name, int length)
{
    if (length <= 4)
        return false;
    const char *tail = name + length - 4;
    for (const char *own : {".EXE", ".LNK", ".HTM", "HTML", ".ICO"})
        if (CompareNoCaseN(tail, own, 4) == 0)
            return true;
    return false;
}

// Drives of the root view, shares and items of the network name space. Bits 14
// and 15 mark them only on folders: on files they are size bits.
bool IsVirtual(const ScanEntry *entry)
{
    return entry->netIndex >= 0 || ((entry->attributes & SA_FOLDER) && (entry->attributes & (SA_DRIVE | SA_NETWORK)));
}

DWORD FileAttributesOf(const ScanEntry *entry)
{
    DWORD attributes = 0;
    if (!(entry->attributes & SA_WRITE))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (entry->attributes & SA_HIDDEN)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (entry->attributes & SA_SYSTEM)
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    if (entry->attributes & SA_ARCHIVE)
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (entry->attributes & SA_FOLDER)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

const char *EntryName(const ScanEntry *entry, int *length)
{
    int32_t value;
    memcpy(&value, reinterpret_cast<const char *>(entry) - sizeof value, sizeof value);
    *length = value;
    return reinterpret_cast<const char *>(entry) + sizeof(ScanEntry);
}

}  // namespace

int CFileScan::GetIconIndex(ScanEntry *entry, uint32_t shellFlags)
{
    if (!entry)
        return -1;
    int32_t &cached = (shellFlags & FS_ICON_SMALL) ? entry->smallIcon : entry->largeIcon;
    if (cached >= 0)
        return cached;
    const bool scratch = entry == &m_scratch.entry;
    const UINT iconFlags = shellFlags & (FS_ICON_SMALL | FS_ICON_OPEN);
    SHFILEINFOA info = {};
    info.iIcon = -1;
    NetItem *item = nullptr;
    if (entry->netIndex >= 0 && entry->netIndex < m_netItems.GetCount())
        memcpy(&item, m_netItems.GetDataPtr(entry->netIndex), sizeof item);

    int nameLength;
    const char *name = EntryName(entry, &nameLength);
    if (item) {
        if (!SHGetFileInfoA((LPCSTR)item->idList, 0, &info, sizeof info, SHGFI_PIDL | SHGFI_SYSICONINDEX | iconFlags))
            return -1;
    } else if (entry->netIndex < 0 && (entry->attributes & (SA_FOLDER | SA_DRIVE)) == (SA_FOLDER | SA_DRIVE)) {
        const char root[4] = {name[0], ':', '\\', 0};
        if (!SHGetFileInfoA(root, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                            SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | iconFlags))
            return -1;
    } else {
        // Files whose icon is their own, and folders that may name one in
        // their desktop.ini (which the shell reads only for read-only or
        // system folders), are asked for by path; the rest by name and
        // attributes, which touches nothing on disk. Folders never share the
        // cache of their extension.
        const bool folder = (entry->attributes & SA_FOLDER) != 0;
        const bool ownIcon =
            folder ? !(entry->attributes & SA_WRITE) || (entry->attributes & SA_SYSTEM) : HasOwnIcon(name, nameLength);
        const bool byName = (shellFlags & FS_ICON_BY_NAME) && !ownIcon;
        char key[8];
        const bool keyed = byName && !folder && MakeKey(name, nameLength, key);
        const int slot = (int)iconFlags;
        if (keyed) {
            std::lock_guard<std::mutex> lock(g_shellLock);
            const int known = Record(key).icons[slot];
            if (known >= 0) {
                if (!scratch)
                    cached = known;
                return known;
            }
        }
        char path[FS_PATH_ROOM];
        const char *asked = name;
        if (!byName) {
            const int folderLength = entry->folderText ? (int)strlen(entry->folderText) : 0;
            if (folderLength + nameLength + 1 > (int)sizeof path)
                return -1;
            memcpy(path, entry->folderText, (size_t)folderLength);
            memcpy(path + folderLength, name, (size_t)nameLength + 1);
            asked = path;
        }
        if (!SHGetFileInfoA(asked, FileAttributesOf(entry), &info, sizeof info,
                            SHGFI_SYSICONINDEX | iconFlags | (byName ? SHGFI_USEFILEATTRIBUTES : 0)))
            return -1;
        if (keyed && info.iIcon >= 0) {
            std::lock_guard<std::mutex> lock(g_shellLock);
            Record(key).icons[slot] = info.iIcon;
        }
    }
    if (info.iIcon < 0)
        return -1;
    if (!scratch)
        cached = info.iIcon;
    return info.iIcon;
}

const char *CFileScan::GetTypeName(ScanEntry *entry, uint32_t shellFlags)
{
    (void)shellFlags;
    if (!entry)
        return nullptr;
    if (entry->typeName)
        return entry->typeName;
    int nameLength;
    const char *name = EntryName(entry, &nameLength);
    SHFILEINFOA info = {};
    if (IsVirtual(entry)) {
        // Drives and network items: asked as folders, kept in the ring only.
        char asked[kNameSize + 2];
        if (nameLength + 2 > (int)sizeof asked)
            return nullptr;
        memcpy(asked, name, (size_t)nameLength);
        memcpy(asked + nameLength, "\\", 2);
        if (!SHGetFileInfoA(asked, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                            SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES) ||
            !info.szTypeName[0])
            return nullptr;
        const int length = (int)strnlen(info.szTypeName, 64);
        if (m_nTypeRing + length + 1 > FS_TYPE_RING_SIZE)
            m_nTypeRing = 0;
        char *ring = m_szPathBuffer + FS_PATH_ROOM + m_nTypeRing;
        memcpy(ring, info.szTypeName, (size_t)length);
        ring[length] = 0;
        m_nTypeRing += length + 1;
        return ring;
    }
    // A folder's type does not follow its name's extension.
    char key[8];
    const bool keyed = !(entry->attributes & SA_FOLDER) && MakeKey(name, nameLength, key);
    if (keyed) {
        std::lock_guard<std::mutex> lock(g_shellLock);
        if (const char *known = Record(key).typeName)
            return entry->typeName = known;
    }
    if (!SHGetFileInfoA(name, FileAttributesOf(entry), &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES) ||
        !info.szTypeName[0])
        return nullptr;
    std::lock_guard<std::mutex> lock(g_shellLock);
    const char *interned = Intern(info.szTypeName);
    if (keyed)
        Record(key).typeName = interned;
    return entry->typeName = interned;
}
