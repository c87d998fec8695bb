// CFileBuf: a buffered byte stream, either a file read line by line through a
// sliding window or a growable memory sink; each kind fills the stream's table
// of input/output functions when it is opened.
#pragma once

#include "os/os.h"

#include <cstdint>

class CFileBuf {
public:
    // blockSize, raised to at least 512, is the window of a file reader. The
    // refill threshold is an eighth of it, or half when an eighth is below
    // 4096: 4096 for a window of 32768, so a line of up to 4096 bytes with its
    // line end always reaches the caller whole.
    explicit CFileBuf(int blockSize);
    ~CFileBuf();
    CFileBuf(const CFileBuf &) = delete;
    CFileBuf &operator=(const CFileBuf &) = delete;

    // Opens a file for binary reading; closes the stream first if it is open.
    // With facts, a link is refused (see OsOpenRead), and facts receives those
    // of the file opened; a read that gives fewer bytes than asked for and
    // brings what was read to the size they tell then ends the file, without
    // a read that only finds the end.
    bool OpenRead(const char *path, OsFileInfo *facts = nullptr);
    // Makes the stream an empty memory sink; closes the stream first if it is open.
    bool OpenMemory();

    // Reader: steps over consumed bytes, refills the window when fewer than the
    // refill threshold of unread bytes remain, and returns the number of unread
    // bytes (0 at the end of the file); *cursor (if given) receives their
    // address. A positive keepRequest replaces the threshold, limited to half
    // the window. -1 on a sink, on a closed stream, and when reading fails.
    int Advance(int consumed, const char **cursor, int keepRequest);
    // Reader: how many of the unread bytes can be stepped over without making
    // the window refill: all of them once the file has given everything, else
    // those above the refill threshold. 0 on a sink or a closed stream.
    int GetSteadyLength() const;
    // Reader: length of the line at the cursor, within the unread bytes and at
    // most maximum, with its line end (CR, LF or CR LF) unless withoutLineEnd;
    // all of them when they hold no line end.
    int GetLineLength(int withoutLineEnd, int maximum) const;

    // Sink: appends count bytes; count on success, 0 for count <= 0, -1 on a
    // reader, on a closed stream or when memory runs out (the content stays).
    // Sizes are 64-bit: an image may be larger than 2 GiB where memory allows.
    int64_t Write(const void *data, int64_t count);
    // Sink: the bytes written; reader: the file's length. -1 on a closed stream.
    int64_t GetLength();
    // The data, followed by two zero bytes. A sink hands its buffer over: the
    // caller owns it and frees it with free(), and the sink takes no more
    // writes. A reader's window stays the reader's. Null on a closed stream.
    char *GetBuffer();
    int64_t GetCapacity() const { return m_nCapacity; }

    // False when the stream was not open or the file could not be closed.
    bool Close();

private:
    // Descriptor-style functions of a stream kind; a null entry is an operation
    // the kind does not have.
    typedef int (*CloseFn)(intptr_t handle);
    typedef int64_t (*WriteFn)(intptr_t handle, const void *data, int64_t count);
    typedef int (*ReadFn)(intptr_t handle, void *data, int count);
    typedef int64_t (*SeekFn)(intptr_t handle, int64_t offset, int origin);
    typedef char *(*GetBufferFn)(CFileBuf *stream);

    static int FileClose(intptr_t handle);
    static int FileRead(intptr_t handle, void *data, int count);
    static int64_t FileSeek(intptr_t handle, int64_t offset, int origin);
    static char *FileGetBuffer(CFileBuf *stream);
    static int64_t SinkWrite(intptr_t handle, const void *data, int64_t count);
    static char *SinkGetBuffer(CFileBuf *stream);

    void Put(const void *data, int64_t count);
    char *TerminatedBuffer();

    intptr_t m_hHandle;     // the descriptor; the stream itself for a sink; -1 when closed
    uint32_t m_nWriteMode;  // nonzero for a sink
    bool m_bMemoryMode;     // the buffer is the data: never refilled from a file
    bool m_bInputDone;      // the file has no more: a read returned 0 bytes, or it ended at m_nSize
    bool m_bOpen;
    // A reader's window never exceeds its block size; a sink's image may.
    int64_t m_nPosition;  // read or write position in the buffer
    int64_t m_nFill;      // valid bytes in the buffer
    int64_t m_nCapacity;  // the buffer holds capacity + 4 bytes
    int64_t m_nSize;      // a reader's file length as the open told it; -1 unknown
    int64_t m_nRead;      // bytes a reader has read from its file
    int32_t m_nKeep;      // refill threshold of unread bytes
    int32_t m_nBlockSize;
    char *m_pBuffer;  // malloc'd; null once a sink has handed it over
    CloseFn m_pfnClose;
    WriteFn m_pfnWrite;
    ReadFn m_pfnRead;
    SeekFn m_pfnSeek;
    GetBufferFn m_pfnGetBuffer;
};
