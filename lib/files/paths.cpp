// Path texts: classification through the OS layer, the rest by plain character scanning.
#include "files/paths.h"

#include "os/os.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The room the operating system is given for a full path.
const int kFullPathMax = 260;

bool IsSlash(char c)
{
    return c == '\\' || c == '/';
}
bool IsSeparator(char c)
{
    return c == '\\' || c == '/' || c == ':';
}

int TextLength(const char *text)
{
    return text ? (int)strlen(text) : 0;
}

// A null name counts as empty; a negative length means the whole terminated name.
int NameLength(const char *name, int nameLength)
{
    return name == nullptr ? 0 : nameLength < 0 ? (int)strlen(name) : nameLength;
}

// Where the extension's dot stands, or length when there is none; `:` ends the scan.
int ExtensionCut(const char *text, int length)
{
    for (int i = length - 1; i >= 0; --i) {
        if (IsSeparator(text[i]))
            break;
        if (text[i] == '.')
            return i > 0 && !IsSeparator(text[i - 1]) ? i : length;
    }
    return length;
}

// The extension as it is to be appended: one leading `*`, then one leading `.` dropped.
const char *BareExtension(const char *extension)
{
    if (extension == nullptr)
        return "";
    if (*extension == '*')
        ++extension;
    if (*extension == '.')
        ++extension;
    return extension;
}

// Start of the last component; a separator at position 0 does not count.
int ReplaceStart(const char *text, int length)
{
    for (int i = length - 1; i >= 1; --i)
        if (IsSeparator(text[i]))
            return i + 1;
    return 0;
}

// Where RemoveFileName cuts: at the last separator, or behind it when it is the
// first character or follows another separator (a root such as C:\ or \).
int RemoveCut(const char *text, int length)
{
    for (int i = length - 1; i >= 0; --i)
        if (IsSeparator(text[i]))
            return i > 0 && !IsSeparator(text[i - 1]) ? i : i + 1;
    return 0;
}

// Copies the pieces into buffer up to capacity - 1 characters and terminates it.
int PutPieces(char *buffer, int capacity, int keep, const char *a, int aLength, const char *b, int bLength)
{
    int limit = capacity - 1;
    int length = keep < limit ? keep : limit;
    int n = aLength < limit - length ? aLength : limit - length;
    memmove(buffer + length, a, (size_t)n);
    length += n;
    n = bLength < limit - length ? bLength : limit - length;
    memmove(buffer + length, b, (size_t)n);
    length += n;
    buffer[length] = 0;
    return length;
}

}  // namespace

int GetPathType(const char *path)
{
    if (path == nullptr)
        return PT_NONE;
    if (path[0] != 0 && path[1] == ':') {
        char letter = path[0] >= 'a' && path[0] <= 'z' ? (char)(path[0] - 32) : path[0];
        if (letter < 'A' || letter > 'Z' || !(OsGetLogicalDrives() & (1u << (letter - 'A'))))
            return PT_NONE;
        if (IsSlash(path[2]) && path[3] == 0)
            return PT_DRIVE;
        if (path[2] == 0) {
            // A bare drive names that drive's current folder.
            char full[kFullPathMax];
            return OsGetFullPath(path, full, kFullPathMax) == 3 ? PT_DRIVE : PT_FOLDER;
        }
    }
    OsFileInfo info;
    if (OsGetInfo(path, &info) != OS_OK)
        return PT_NONE;
    return (info.attributes & OS_ATTR_FOLDER) ? PT_FOLDER : PT_FILE;
}

char *GetFolderOf(const char *path, int *length)
{
    char full[kFullPathMax];
    int fullLength = OsGetFullPath(path, full, kFullPathMax);
    if (fullLength < 0)
        return nullptr;
    int folderLength = (int)(FindFileName(fullLength, full) - full);
    char *folder = (char *)malloc((size_t)folderLength + 1);
    if (folder == nullptr)
        return nullptr;
    memcpy(folder, full, (size_t)folderLength);
    folder[folderLength] = 0;
    if (length)
        *length = folderLength;
    return folder;
}

const char *FindFileName(int length, const char *text, int *nameLength)
{
    int start = length > 0 ? length : 0;
    while (start > 0 && !IsSeparator(text[start - 1]))
        --start;
    if (nameLength)
        *nameLength = length > start ? length - start : 0;
    return text + start;
}

const char *FindExtension(int length, const char *text, int *extensionLength)
{
    int end = length > 0 ? length : 0;
    // Unlike ExtensionCut, a `:` does not end this scan.
    for (int i = end - 1; i >= 0 && !IsSlash(text[i]); --i) {
        if (text[i] == '.') {
            if (i > 0 && !IsSeparator(text[i - 1])) {
                if (extensionLength)
                    *extensionLength = end - i - 1;
                return text + i + 1;
            }
            break;
        }
    }
    if (extensionLength)
        *extensionLength = 0;
    return text + end;
}

int SetExtension(char *buffer, int length, int capacity, const char *extension)
{
    if (capacity < 1)
        return 0;
    if (length < 0)
        length = (int)strlen(buffer);
    const char *bare = BareExtension(extension);
    int bareLength = (int)strlen(bare);
    return PutPieces(buffer, capacity, ExtensionCut(buffer, length), ".", bareLength ? 1 : 0, bare, bareLength);
}

int ReplaceFileName(char *buffer, int length, int capacity, const char *name, int nameLength)
{
    if (capacity < 1)
        return 0;
    if (length < 0)
        length = (int)strlen(buffer);
    nameLength = NameLength(name, nameLength);
    return PutPieces(buffer, capacity, ReplaceStart(buffer, length), name ? name : "", nameLength, "", 0);
}

int RemoveFileName(char *buffer, int length)
{
    if (length < 0)
        length = (int)strlen(buffer);
    int cut = RemoveCut(buffer, length);
    if (cut < length)
        buffer[cut] = 0;
    return cut;
}

int AddBackslash(char *buffer, int length, int capacity)
{
    if (capacity < 1)
        return 0;
    if (length < 0)
        length = (int)strlen(buffer);
    if (length > 0 && IsSlash(buffer[length - 1]))
        return length;
    if (length + 2 > capacity)
        return 0;
    buffer[length] = '\\';
    buffer[length + 1] = 0;
    return length + 1;
}

int RemoveBackslash(char *buffer, int length)
{
    if (length < 0)
        length = (int)strlen(buffer);
    if (length == 0 || !IsSlash(buffer[length - 1]))
        return length;
    buffer[length - 1] = 0;
    return length - 1;
}

int AppendPath(char *buffer, int capacity, const char *folder, const char *name)
{
    if (capacity <= 1)
        return 0;
    int folderLength = TextLength(folder);
    if (folderLength > 0 && IsSlash(folder[folderLength - 1]))
        --folderLength;
    if (name == nullptr)
        name = "";
    if (IsSlash(*name))
        ++name;
    int nameLength = (int)strlen(name);
    if ((int64_t)folderLength + 1 + nameLength + 1 > capacity)
        return 0;
    // folder may be the buffer itself.
    memmove(buffer, folder, (size_t)folderLength);
    buffer[folderLength] = '\\';
    memmove(buffer + folderLength + 1, name, (size_t)nameLength);
    buffer[folderLength + 1 + nameLength] = 0;
    return folderLength + 1 + nameLength;
}

int GetFileName(std::string &out, const char *path)
{
    int nameLength;
    const char *name = FindFileName(TextLength(path), path ? path : "", &nameLength);
    out.assign(name, (size_t)nameLength);
    return nameLength;
}

int SetExtension(std::string &path, const char *extension)
{
    const char *bare = BareExtension(extension);
    path.resize((size_t)ExtensionCut(path.data(), (int)path.size()));
    if (*bare)
        path.append(".").append(bare);
    return (int)path.size();
}

int ReplaceFileName(std::string &path, const char *name, int nameLength)
{
    nameLength = NameLength(name, nameLength);
    path.resize((size_t)ReplaceStart(path.data(), (int)path.size()));
    path.append(name ? name : "", (size_t)nameLength);
    return (int)path.size();
}

int RemoveFileName(std::string &path)
{
    path.resize((size_t)RemoveCut(path.data(), (int)path.size()));
    return (int)path.size();
}

int AddBackslash(std::string &path)
{
    if (path.empty() || !IsSlash(path.back()))
        path += '\\';
    return (int)path.size();
}

int RemoveBackslash(std::string &path)
{
    if (!path.empty() && IsSlash(path.back()))
        path.pop_back();
    return (int)path.size();
}

int AppendPath(std::string &out, const std::string &folder, const char *name)
{
    size_t folderLength = folder.size();
    if (folderLength > 0 && IsSlash(folder[folderLength - 1]))
        --folderLength;
    if (name == nullptr)
        name = "";
    if (IsSlash(*name))
        ++name;
    // out may be folder itself.
    std::string joined(folder, 0, folderLength);
    joined.append("\\").append(name);
    out.swap(joined);
    return (int)out.size();
}
