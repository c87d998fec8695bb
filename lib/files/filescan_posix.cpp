// CFileScan where there is no shell: no network name space, no icons, no type names.
#include "files/filescan.h"

// Resolves paths through the OS layer and answers every network, icon and type-name request with a
// fixed failure value.
int CFileScan::NormaliseNetworkPath(const char *path, char *buffer, int size)
{
    const int length = OsGetFullPath(path, buffer, size);
    // A failed call leaves an empty string, unless size leaves no room for the terminator.
    if (length < 0 && size > 0)
        buffer[0] = 0;
    return length < 0 ? -1 : length;
}

void CFileScan::ReleaseNetwork()
{
    // No method here stores owned pointers in these lists, so emptying them is enough.
    m_netItems.RemoveAll();
    m_positions.RemoveAll();
}

bool CFileScan::RegisterNetworkPath()
{
    return false;
}

bool CFileScan::ScanNetworkFolder(int)
{
    return false;
}

void CFileScan::ScanNetworkRoot() {}

int CFileScan::GetIconIndex(ScanEntry *, uint32_t)
{
    return -1;
}

const char *CFileScan::GetTypeName(ScanEntry *, uint32_t)
{
    return nullptr;
}

const char *CFileScan::GetNetName(const ScanEntry *, int *length) const
{
    // The length is optional; zero matches the null name.
    if (length)
        *length = 0;
    return nullptr;
}
