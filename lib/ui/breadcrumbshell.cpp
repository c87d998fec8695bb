// The breadcrumb box's questions to the shell: icons of paths, drives and listed entries, and network path forms.
#include "ui/breadcrumbshared.h"

#include <shellapi.h>

#include <cstring>

namespace crumb {

namespace {

DWORD FileAttributes(uint32_t attributes)
{
    DWORD result = 0;
    if (!(attributes & SA_WRITE))
        result |= FILE_ATTRIBUTE_READONLY;
    if (attributes & SA_HIDDEN)
        result |= FILE_ATTRIBUTE_HIDDEN;
    if (attributes & SA_SYSTEM)
        result |= FILE_ATTRIBUTE_SYSTEM;
    if (attributes & SA_ARCHIVE)
        result |= FILE_ATTRIBUTE_ARCHIVE;
    if (attributes & SA_FOLDER)
        result |= FILE_ATTRIBUTE_DIRECTORY;
    return result ? result : FILE_ATTRIBUTE_NORMAL;
}

int SmallIcon(const char *path, DWORD fileAttributes, UINT flags)
{
    SHFILEINFOA info = {};
    if (!SHGetFileInfoA(path, fileAttributes, &info, sizeof(info), flags | SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
        return -1;
    return info.iIcon;
}

}  // namespace

int ShellPathIcon(const char *path, uint32_t attributes)
{
    return SmallIcon(path, FileAttributes(attributes), SHGFI_USEFILEATTRIBUTES);
}

int ShellDriveIcon(const char *root)
{
    return SmallIcon(root, 0, 0);
}

int ShellFolderIcon()
{
    return SmallIcon("folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_USEFILEATTRIBUTES);
}

int ShellEntryIcon(CFileScan &scan, ScanEntry *entry, const char *path)
{
    (void)scan;
    if (entry->attributes & SA_NETWORK)
        return Shared().closedFolderIcon;
    if (entry->attributes & SA_DRIVE)
        return ShellDriveIcon(path);
    // The shell honours a folder's own icon (desktop.ini) only on read-only
    // and system folders; every other folder has the plain one, and asking
    // for it by path would cost a file access for each of thousands of entries.
    if ((entry->attributes & SA_FOLDER) && (entry->attributes & SA_WRITE) && !(entry->attributes & SA_SYSTEM))
        return Shared().closedFolderIcon;
    return SmallIcon(path, FileAttributes(entry->attributes), 0);
}

int NormaliseNetworkPath(const char *path, char *buffer, int size)
{
    const int length = (int)strlen(path);
    if (length >= size) {
        if (size > 0)
            buffer[0] = 0;
        return -1;
    }
    for (int i = 0; i <= length; ++i)
        buffer[i] = path[i] == '/' ? '\\' : path[i];
    return length;
}

}  // namespace crumb
