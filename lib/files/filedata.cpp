// CFileData over the OS layer's whole-file mapping, and the file-time helpers.
#include "files/filedata.h"

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
const int64_t kEpochDifference = 116444736000000000LL;
const int64_t kIntervalsPerSecond = 10000000;

const OsMapping kNoMapping = {nullptr, 0, -1, 0};

}  // namespace

CFileData::CFileData()
    : m_nSize(0), m_nFlags(0), m_pView(nullptr), m_nViewLength(0), m_nViewOffset(0), m_mapping(kNoMapping)
{
}

CFileData::~CFileData()
{
    if (m_pView)
        Release();
}

const char *CFileData::Load(const char *path)
{
    Release();
    // The mapping refuses a file whose length does not fit the view length.
    if (OsMapFile(path, &m_mapping) != OS_OK)
        return nullptr;
    m_nSize = (int32_t)m_mapping.size;
    m_nViewLength = m_nSize;
    m_nViewOffset = 0;
    m_pView = (const char *)m_mapping.view;
    return m_pView;
}

bool CFileData::Release()
{
    bool ok = OsUnmapFile(&m_mapping) == OS_OK;
    m_nSize = 0;
    m_nFlags = 0;
    m_pView = nullptr;
    m_nViewLength = 0;
    m_nViewOffset = 0;
    return ok;
}

int FileTimeToSeconds(uint64_t fileTime, uint32_t *out)
{
    int64_t d = (int64_t)(fileTime - (uint64_t)kEpochDifference);
    if (d < 0) {
        *out = 0;
        return 0;
    }
    // From this high half on, the seconds no longer fit below 0xFFFFFFFF.
    if ((uint64_t)d >> 32 >= 0x98967F) {
        *out = 0xFFFFFFFE;
        return 0;
    }
    *out = (uint32_t)(d / kIntervalsPerSecond);
    return 1;
}

int FileTimeToSeconds64(uint64_t fileTime, uint64_t *out)
{
    int64_t d = (int64_t)(fileTime - (uint64_t)kEpochDifference);
    if (d < 0) {
        *out = 0;
        return 0;
    }
    *out = (uint64_t)(d / kIntervalsPerSecond);
    return 1;
}

uint32_t GetFileStamp(const char *path, int which)
{
    OsFileInfo info;
    if (OsGetInfo(path, &info) != OS_OK)
        return 0;
    uint64_t fileTime;
    switch (which) {
    case 0:
        fileTime = info.written;
        break;
    case 1:
        fileTime = info.created;
        break;
    case 2:
        fileTime = info.accessed;
        break;
    default:
        return 0;
    }
    uint32_t seconds;
    return FileTimeToSeconds(fileTime, &seconds) ? seconds : 0;
}

int CompareFileStamp(uint32_t storedLow, uint32_t storedHigh, const char *path, int mode)
{
    OsFileInfo info;
    uint64_t written = OsGetInfo(path, &info) == OS_OK ? info.written : 0;
    uint64_t current;
    FileTimeToSeconds64(written, &current);  // an unreadable or unknown time counts as 0
    int64_t stored = (int64_t)(((uint64_t)storedHigh << 32) | storedLow);
    int64_t now = (int64_t)current;
    switch (mode) {
    case 1:
        break;
    case 2:
        // File systems that keep times in two-second steps.
        stored &= ~(int64_t)1;
        now &= ~(int64_t)1;
        break;
    case 3: {
        stored >>= 1;
        now >>= 1;
        // A shift of one hour (daylight saving), within two seconds, is no change.
        int64_t d = stored - now;
        if ((d >= 1799 && d <= 1801) || (d >= -1801 && d <= -1799))
            return 0;
        break;
    }
    default:
        return 0;
    }
    return stored < now ? -1 : stored > now ? 1 : 0;
}
