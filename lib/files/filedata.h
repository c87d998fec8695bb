// CFileData maps a whole file read-only; beside it the file-time helpers that
// turn the platform's file times into seconds since 1970-01-01 UTC.
#pragma once

#include "os/os.h"

#include <cstdint>

class CFileData {
public:
    CFileData();
    ~CFileData();
    CFileData(const CFileData &) = delete;
    CFileData &operator=(const CFileData &) = delete;

    // The file's bytes, valid until Release, the next Load or destruction; null
    // when the file is missing, cannot be opened for shared reading, is empty
    // or cannot be mapped (the object then holds nothing).
    const char *Load(const char *path);
    int GetSize() const { return m_nViewLength; }
    // True when every step of unmapping and closing succeeded.
    bool Release();

private:
    int32_t m_nSize;
    uint32_t m_nFlags;
    const char *m_pView;
    int32_t m_nViewLength;
    int32_t m_nViewOffset;
    OsMapping m_mapping;  // holds the platform's mapping and file handles
};

// Seconds since 1970 of a platform file time (100 ns since 1601). Both return 1
// on success; 0 with *out 0 for a time before 1970, and the 32-bit form 0 with
// *out 0xFFFFFFFE for a time beyond its range.
int FileTimeToSeconds(uint64_t fileTime, uint32_t *out);
int FileTimeToSeconds64(uint64_t fileTime, uint64_t *out);

// which: 0 last write, 1 creation, 2 last access. 0 when the attributes cannot
// be read, which is another value, or the time cannot be expressed.
uint32_t GetFileStamp(const char *path, int which);

// Stored time (64-bit seconds as low and high half) against the file's current
// last-write time: -1 stored earlier, 0 equal, 1 stored later. Modes: 1 exact,
// 2 two-second granularity, 3 two-second granularity and a shift of one hour
// counts as equal; any other mode gives 0.
int CompareFileStamp(uint32_t storedLow, uint32_t storedHigh, const char *path, int mode);
