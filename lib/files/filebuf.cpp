// CFileBuf: the window and line logic, the file reader's and the memory sink's functions.
#include "files/filebuf.h"

#include "os/os.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kMinBlockSize = 512;
const int kMinSinkCapacity = 32768;
// Room behind the data so that terminators always fit.
const size_t kSlack = 4;

// Whether one of the eight bytes of word is a CR or an LF: the XOR turns just
// those into zero bytes, and (x - ones) & ~x & highs is non-zero exactly when
// x holds a zero byte.
bool HoldsLineEnd(uint64_t word)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t cr = word ^ (ones * '\r'), lf = word ^ (ones * '\n');
    return (((cr - ones) & ~cr) | ((lf - ones) & ~lf)) & highs;
}

}  // namespace

CFileBuf::CFileBuf(int blockSize)
    : m_hHandle(-1), m_nWriteMode(0), m_bMemoryMode(false), m_bInputDone(false), m_bOpen(false), m_nPosition(0),
      m_nFill(0), m_nCapacity(0), m_nSize(-1), m_nRead(0), m_nKeep(0), m_nBlockSize(blockSize < kMinBlockSize ? kMinBlockSize : blockSize),
      m_pBuffer(nullptr), m_pfnClose(nullptr), m_pfnWrite(nullptr), m_pfnRead(nullptr), m_pfnSeek(nullptr),
      m_pfnGetBuffer(nullptr)
{
    m_nCapacity = m_nBlockSize;
    // A small window keeps half of itself, a large one an eighth but at least 4096 bytes.
    m_nKeep = m_nBlockSize / 8 < 4096 ? m_nBlockSize / 2 : m_nBlockSize / 8;
}

CFileBuf::~CFileBuf()
{
    Close();
}

bool CFileBuf::OpenRead(const char *path, OsFileInfo *facts)
{
    if (m_bOpen)
        Close();
    int fd = facts ? OsOpenRead(path, facts) : OsOpen(path, OS_READ);
    if (fd < 0)
        return false;
    char *buffer = (char *)malloc((size_t)m_nBlockSize + kSlack);
    if (buffer == nullptr) {
        OsClose(fd);
        return false;
    }
    m_hHandle = fd;
    m_nWriteMode = 0;
    m_bMemoryMode = false;
    m_bInputDone = false;
    m_bOpen = true;
    m_nPosition = 0;
    m_nFill = 0;
    m_nCapacity = m_nBlockSize;
    m_nSize = facts ? (int64_t)facts->size : -1;
    m_nRead = 0;
    m_pBuffer = buffer;
    m_pBuffer[0] = 0;
    m_pfnClose = FileClose;
    m_pfnWrite = nullptr;
    m_pfnRead = FileRead;
    m_pfnSeek = FileSeek;
    m_pfnGetBuffer = FileGetBuffer;
    return true;
}

bool CFileBuf::OpenMemory()
{
    if (m_bOpen)
        Close();
    char *buffer = (char *)malloc(kSlack);
    if (buffer == nullptr)
        return false;
    m_hHandle = (intptr_t)this;
    m_nWriteMode = 1;
    m_bMemoryMode = true;
    m_bInputDone = false;
    m_bOpen = true;
    m_nPosition = 0;
    m_nFill = 0;
    m_nCapacity = 0;
    m_pBuffer = buffer;
    m_pBuffer[0] = 0;
    m_pfnClose = nullptr;
    m_pfnWrite = SinkWrite;
    m_pfnRead = nullptr;
    m_pfnSeek = nullptr;
    m_pfnGetBuffer = SinkGetBuffer;
    return true;
}

int CFileBuf::Advance(int consumed, const char **cursor, int keepRequest)
{
    if (m_nWriteMode || m_pfnRead == nullptr)
        return -1;
    if (consumed > 0)
        m_nPosition = consumed < m_nFill - m_nPosition ? m_nPosition + consumed : m_nFill;
    if (keepRequest > 0)
        m_nKeep = keepRequest < m_nCapacity / 2 ? keepRequest : (int32_t)(m_nCapacity / 2);
    // Once the file has given everything there is nothing to refill from.
    if (m_nFill - m_nPosition < m_nKeep && !m_bInputDone) {
        m_nFill -= m_nPosition;
        memmove(m_pBuffer, m_pBuffer + m_nPosition, (size_t)m_nFill);
        m_nPosition = 0;
        // A short read need not be the end, unless it ends where the open
        // said the file does: a file that shrank since is read on to its
        // real end, and one that grew after that read is no longer as read
        // when it is written back.
        while (m_nFill < m_nCapacity) {
            const int asked = (int)(m_nCapacity - m_nFill);
            int n = m_pfnRead(m_hHandle, m_pBuffer + m_nFill, asked);
            if (n < 0)
                return -1;
            m_nFill += n;
            m_nRead += n;
            if (n == 0 || (n < asked && m_nRead == m_nSize)) {
                m_bInputDone = true;
                break;
            }
        }
        m_pBuffer[m_nFill] = 0;
    }
    if (cursor)
        *cursor = m_pBuffer + m_nPosition;
    return (int)(m_nFill - m_nPosition);  // at most the block size
}

int CFileBuf::GetSteadyLength() const
{
    if (m_nWriteMode || m_pfnRead == nullptr)
        return 0;
    const int64_t unread = m_nFill - m_nPosition;
    if (m_bInputDone)
        return (int)unread;
    return unread > m_nKeep ? (int)(unread - m_nKeep) : 0;
}

int CFileBuf::GetLineLength(int withoutLineEnd, int maximum) const
{
    int n = (int)(m_nFill - m_nPosition);
    if (maximum < n)
        n = maximum;
    if (n <= 0)
        return 0;
    const char *p = m_pBuffer + m_nPosition;
    int i = 0;
    // Source lines are long next to eight bytes: skip them a word at a time.
    for (uint64_t word; i + 8 <= n; i += 8) {
        memcpy(&word, p + i, sizeof word);
        if (HoldsLineEnd(word))
            break;
    }
    while (i < n && p[i] != '\r' && p[i] != '\n')
        ++i;
    if (withoutLineEnd || i == n)
        return i;
    return p[i] == '\r' && i + 1 < n && p[i + 1] == '\n' ? i + 2 : i + 1;
}

int64_t CFileBuf::Write(const void *data, int64_t count)
{
    if (m_pfnWrite == nullptr)
        return -1;
    if (count <= 0)
        return 0;
    if (data == nullptr)
        return -1;
    if (count <= m_nCapacity - m_nPosition) {
        Put(data, count);
        return count;
    }
    return m_pfnWrite(m_hHandle, data, count);
}

int64_t CFileBuf::GetLength()
{
    if (!m_bOpen)
        return -1;
    if (m_bMemoryMode)
        return m_nFill;
    int64_t here = m_pfnSeek(m_hHandle, 0, SEEK_CUR);
    int64_t end = m_pfnSeek(m_hHandle, 0, SEEK_END);
    if (here < 0 || m_pfnSeek(m_hHandle, here, SEEK_SET) < 0 || end < 0)
        return -1;
    return end;
}

char *CFileBuf::GetBuffer()
{
    return m_pfnGetBuffer ? m_pfnGetBuffer(this) : nullptr;
}

bool CFileBuf::Close()
{
    if (!m_bOpen)
        return false;
    free(m_pBuffer);  // null when a sink has handed its buffer over
    bool ok = m_pfnClose == nullptr || m_pfnClose(m_hHandle) != -1;
    m_hHandle = -1;
    m_nWriteMode = 0;
    m_bMemoryMode = false;
    m_bInputDone = false;
    m_bOpen = false;
    m_nPosition = 0;
    m_nFill = 0;
    m_nCapacity = m_nBlockSize;
    m_nSize = -1;
    m_nRead = 0;
    m_pBuffer = nullptr;
    m_pfnClose = nullptr;
    m_pfnWrite = nullptr;
    m_pfnRead = nullptr;
    m_pfnSeek = nullptr;
    m_pfnGetBuffer = nullptr;
    return ok;
}

void CFileBuf::Put(const void *data, int64_t count)
{
    memcpy(m_pBuffer + m_nPosition, data, (size_t)count);
    m_nPosition += count;
    if (m_nFill < m_nPosition)
        m_nFill = m_nPosition;
}

char *CFileBuf::TerminatedBuffer()
{
    m_pBuffer[m_nFill] = 0;
    m_pBuffer[m_nFill + 1] = 0;
    return m_pBuffer;
}

int CFileBuf::FileClose(intptr_t handle)
{
    return OsClose((int)handle) == OS_OK ? 0 : -1;
}

int CFileBuf::FileRead(intptr_t handle, void *data, int count)
{
    return OsRead((int)handle, data, count);
}

int64_t CFileBuf::FileSeek(intptr_t handle, int64_t offset, int origin)
{
    return OsSeek((int)handle, offset, origin);
}

char *CFileBuf::FileGetBuffer(CFileBuf *stream)
{
    return stream->TerminatedBuffer();
}

// What does not fit grows the sink to half as much again as it then holds.
int64_t CFileBuf::SinkWrite(intptr_t handle, const void *data, int64_t count)
{
    CFileBuf *sink = (CFileBuf *)handle;
    if (count > INT64_MAX / 2 - sink->m_nPosition)
        return -1;
    int64_t needed = sink->m_nPosition + count;
    int64_t capacity = needed + needed / 2;
    if (capacity < kMinSinkCapacity)
        capacity = kMinSinkCapacity;
    // A 32-bit process cannot address more; there an image that needs it does not fit.
    const uint64_t most = SIZE_MAX - kSlack;
    if ((uint64_t)capacity > most)
        capacity = (int64_t)most;
    if (needed > capacity)
        return -1;
    char *buffer = (char *)realloc(sink->m_pBuffer, (size_t)capacity + kSlack);
    if (buffer == nullptr)
        return -1;
    sink->m_pBuffer = buffer;
    sink->m_nCapacity = capacity;
    sink->Put(data, count);
    return count;
}

// The caller owns the buffer from now on; the sink must neither write into it nor free it.
char *CFileBuf::SinkGetBuffer(CFileBuf *stream)
{
    char *buffer = stream->TerminatedBuffer();
    stream->m_pBuffer = nullptr;
    stream->m_pfnWrite = nullptr;
    stream->m_pfnGetBuffer = nullptr;
    return buffer;
}
