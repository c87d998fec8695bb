// CFileBuf on real files: the pieces the line loop receives, byte for byte;
// the memory sink's growth, content and buffer ownership.
#include "common/tempfolder.h"
#include "files/filebuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using testing_support::TempFolder;

namespace {

// The window size most readers here are built with. The literal piece lengths in the tests below
// are worked out from it, so they hold only for this value.
const int kBlock = 32768;

// The pieces handed out by the loop the rename job runs over a file.
std::vector<std::string> Pieces(CFileBuf &reader, const std::string &path)
{
    // Google Test's ASSERT macros need a function returning void, so this helper uses EXPECT and
    // must survive a failure: after a failed open, Advance answers -1, the loop is skipped and the
    // check of unread fails as well.
    std::vector<std::string> pieces;
    EXPECT_TRUE(reader.OpenRead(path.c_str()));
    const char *cursor = nullptr;
    // Advancing by 0 fills the window for the first time and sets cursor to its first unread byte.
    // The answer is the number of bytes buffered there, 0 at the end of the data and -1 on
    // failure.
    int unread = reader.Advance(0, &cursor, 0);
    while (unread > 0) {
        // The maximum of 16 MiB is far beyond any window used here, so a piece ends at a line end
        // or where the buffered data ends, not at the limit.
        int length = reader.GetLineLength(0, 0x1000000);
        EXPECT_GT(length, 0);
        EXPECT_LE(length, unread);
        if (length <= 0)
            break;
        // The bytes are copied before the next Advance, which may refill the window and move
        // cursor. A length of 0 must have left the loop by now: stepping over nothing would keep
        // unread positive forever.
        pieces.emplace_back(cursor, (size_t)length);
        unread = reader.Advance(length, &cursor, 0);
    }
    // Tells a regular end from a failed read (-1) and from a loop left early with bytes still
    // unread.
    EXPECT_EQ(0, unread);
    EXPECT_TRUE(reader.Close());
    return pieces;
}

// Builds a fresh reader for one file; the overload above takes the caller's reader, so that a test
// can run several files through the same one.
std::vector<std::string> Pieces(const std::string &path, int blockSize = kBlock)
{
    CFileBuf reader(blockSize);
    return Pieces(reader, path);
}

std::vector<size_t> Lengths(const std::vector<std::string> &pieces)
{
    std::vector<size_t> lengths;
    for (const std::string &p : pieces)
        lengths.push_back(p.size());
    return lengths;
}

// The counterpart of the split: pieces joined in order must give the file's content again, which
// shows that cutting neither loses nor repeats a byte.
std::string Join(const std::vector<std::string> &pieces)
{
    std::string all;
    for (const std::string &p : pieces)
        all += p;
    return all;
}

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

}  // namespace

TEST(FileBufRead, EachLineWithItsOwnLineEnd)
{
    struct {
        const char *name;
        std::string content;
        // Line ends stay in their pieces. A lone CR ends a line, and only an LF directly behind it
        // belongs to it: CR CR LF gives CR and CR LF, while LF CR gives two lines.
        std::vector<std::string> pieces;
    } cases[] = {
        {"mixed line ends", "a\r\nb\nc\rd", {"a\r\n", "b\n", "c\r", "d"}},
        {"empty lines", "\n\n\r\n", {"\n", "\n", "\r\n"}},
        {"CR before CR LF", "\r\r\n", {"\r", "\r\n"}},
        {"LF before CR", "\n\r", {"\n", "\r"}},
        {"zero bytes are data", std::string("a\0b\nc\0", 6), {std::string("a\0b\n", 4), std::string("c\0", 2)}},
        {"no final line end", "abc\ndef", {"abc\n", "def"}},
        {"empty file", "", {}},
    };
    TempFolder dir;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("f", c.content);
        EXPECT_EQ(c.pieces, Pieces(dir / "f"));
    }
}

// Where the window ends, a line is cut; the refill threshold decides where it ends.
TEST(FileBufRead, WindowCutsAndRefills)
{
    // A window is refilled only when fewer bytes than a threshold are unread: 512 for a window of
    // 1024, 4096 for 32768, 8192 for 65536. With 32768, a first line of 28672 bytes leaves 4096,
    // so the next line of 10001 is cut into 4096 and 5905. One byte more in the first line leaves
    // 4095, the window is refilled and the line comes whole.
    struct {
        const char *name;
        int blockSize;
        std::string content;
        std::vector<size_t> pieces;
    } cases[] = {
        {"line longer than the window", kBlock, Repeat('x', 40000) + "\n", {32768, 7233}},
        {"no line end at all", kBlock, Repeat('x', 70000), {32768, 32768, 4464}},
        {"line cut where the buffered data ends",
         kBlock,
         Repeat('x', 20000) + "\n" + Repeat('y', 20000) + "\n",
         {20001, 12767, 7234}},
        {"4096 unread bytes: no refill",
         kBlock,
         Repeat('x', 28671) + "\n" + Repeat('y', 10000) + "\n",
         {28672, 4096, 5905}},
        {"4095 unread bytes: refill", kBlock, Repeat('x', 28672) + "\n" + Repeat('y', 10000) + "\n", {28673, 10001}},
        {"4096-byte line filling the buffered rest",
         kBlock,
         Repeat('x', 28671) + "\n" + Repeat('y', 4095) + "\n" + "z",
         {28672, 4096, 1}},
        {"CR as the last buffered byte", kBlock, Repeat('x', 32767) + "\r\n" + "tail", {32768, 1, 4}},
        {"block size raised to 512", 0, Repeat('x', 600), {512, 88}},
        {"small block keeps half", 1024, Repeat('x', 511) + "\n" + Repeat('y', 1000) + "\n", {512, 512, 489}},
        {"large block keeps an eighth",
         65536,
         Repeat('x', 57343) + "\n" + Repeat('y', 10000) + "\n",
         {57344, 8192, 1809}},
    };
    TempFolder dir;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("f", c.content);
        std::vector<std::string> pieces = Pieces(dir / "f", c.blockSize);
        EXPECT_EQ(c.pieces, Lengths(pieces));
        // Compared inside EXPECT_TRUE so that a failure does not print tens of thousands of bytes.
        EXPECT_TRUE(Join(pieces) == c.content);
    }
}

// Lines of many lengths in a long file: every line of up to 4096 bytes comes
// whole wherever it starts, every line beyond 32768 in pieces, nothing is lost.
TEST(FileBufRead, ShortLinesAlwaysWholeLongLinesInPieces)
{
    // A fixed seed, and remainders instead of the library's distributions, whose results differ
    // between implementations: the same lines are made on every run and platform.
    std::mt19937 random(12345);
    std::vector<std::string> lines;
    std::string content;
    const char *ends[] = {"\n", "\r\n", "\r"};
    while (content.size() < 3000000) {
        size_t length;
        // The lengths include the line end and crowd around the two limits: 4096 exactly, 4095 to
        // 4097, 32767 to 42766, and otherwise 1 to 5000.
        switch (random() % 6) {
        case 0:
            length = 4096;
            break;
        case 1:
            length = 4095 + random() % 3;
            break;
        case 2:
            length = 32767 + random() % 10000;
            break;
        default:
            length = 1 + random() % 5000;
            break;
        }
        const char *end = ends[random() % 3];
        // A line holds at least one letter, even if that makes it longer than drawn: length 2 with
        // CR LF becomes 3 bytes. Without the letter, a line ending in CR followed by a bare LF
        // would read as one CR LF, and the expected lines would no longer match.
        std::string line = Repeat((char)('a' + random() % 26), length < strlen(end) + 1 ? 1 : length - strlen(end));
        line += end;
        lines.push_back(line);
        content += line;
    }
    TempFolder dir;
    dir.Write("f", content);
    std::vector<std::string> pieces = Pieces(dir / "f");
    ASSERT_TRUE(Join(pieces) == content);

    size_t next = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string got;
        size_t count = 0;
        // Gathers pieces until they are as long as the line. A piece that runs past the line's end
        // makes got too long, and the comparison fails; the test then stops, since later lines
        // would be out of step.
        while (got.size() < lines[i].size() && next < pieces.size()) {
            got += pieces[next++];
            ++count;
        }
        ASSERT_TRUE(got == lines[i]) << "line " << i << ": pieces run across line ends";
        // Lines of 4097 to 32768 bytes are left unchecked for their count: whether they are cut
        // depends on where they start in the window.
        if (lines[i].size() <= 4096) {
            EXPECT_EQ(1u, count) << "line " << i << " of " << lines[i].size() << " bytes";
        } else if (lines[i].size() > 32768) {
            EXPECT_GE(count, 2u) << "line " << i << " of " << lines[i].size() << " bytes";
        }
    }
}

TEST(FileBufRead, LineLengthLimits)
{
    TempFolder dir;
    dir.Write("f", "ab\r\ncd");
    CFileBuf reader(kBlock);
    ASSERT_TRUE(reader.OpenRead((dir / "f").c_str()));
    const char *cursor = nullptr;
    ASSERT_EQ(6, reader.Advance(0, &cursor, 0));
    // Seven bytes are compared for six of data, which takes in the zero behind them.
    EXPECT_EQ(0, memcmp(cursor, "ab\r\ncd", 7));  // terminated behind the data
    EXPECT_EQ(4, reader.GetLineLength(0, 0x1000000));
    // With 1 as the first argument the line end is not counted: 2 for "ab", against 4 with its CR
    // LF.
    EXPECT_EQ(2, reader.GetLineLength(1, 0x1000000));
    EXPECT_EQ(3, reader.GetLineLength(0, 3));  // the LF lies beyond the maximum
    EXPECT_EQ(2, reader.GetLineLength(0, 2));
    EXPECT_EQ(0, reader.GetLineLength(0, 0));
    // Stepping over more than is buffered stops at the end.
    EXPECT_EQ(0, reader.Advance(100, &cursor, 0));
    EXPECT_EQ(0, reader.GetLineLength(0, 0x1000000));
    // The cursor argument may be null when only the count is wanted.
    EXPECT_EQ(0, reader.Advance(0, nullptr, 0));
}

// The line end at every place of the first words, behind bytes that differ
// from CR or LF by one bit or hold the high bit.
TEST(FileBufRead, LineEndFoundAtEveryPlace)
{
    // The length is given because the text holds a zero byte, where a plain literal would end.
    const std::string nearMisses("\x8A\x8D\x0B\x0C\x0E\x09\x0F\xFF\x00\x2A\x2D\x1A", 12);
    TempFolder dir;
    for (const char *end : {"\n", "\r", "\r\n"}) {
        for (size_t at = 0; at < 20; ++at) {
            std::string line;
            for (size_t i = 0; i < at; ++i)
                line += nearMisses[(i + at) % nearMisses.size()];
            // The second line end, 13 bytes on, gives the search data to run into: a missed first
            // line end shows as a length that is too large.
            const std::string content = line + end + Repeat('x', 13) + "\n";
            dir.Write("f", content);
            CFileBuf reader(kBlock);
            ASSERT_TRUE(reader.OpenRead((dir / "f").c_str()));
            const char *cursor = nullptr;
            ASSERT_EQ((int)content.size(), reader.Advance(0, &cursor, 0));
            EXPECT_EQ((int)(at + strlen(end)), reader.GetLineLength(0, 0x1000000)) << "line end at " << at;
            EXPECT_EQ((int)at, reader.GetLineLength(1, 0x1000000)) << "line end at " << at;
            // The smaller of the two limits wins: a line end at 3 gives 3, one at 12 gives the
            // maximum of 5.
            EXPECT_EQ((int)std::min<size_t>(at, 5), reader.GetLineLength(1, 5)) << "line end at " << at;
        }
    }
}

TEST(FileBufRead, LengthBufferAndRefusals)
{
    TempFolder dir;
    dir.Write("f", Repeat('x', 50000));
    CFileBuf reader(kBlock);
    ASSERT_TRUE(reader.OpenRead((dir / "f").c_str()));
    const char *cursor = nullptr;
    ASSERT_EQ(32768, reader.Advance(0, &cursor, 0));
    EXPECT_EQ(50000, reader.GetLength());
    // The length query leaves the file position alone.
    ASSERT_EQ(17232, reader.Advance(32768, &cursor, 0));
    EXPECT_EQ(Repeat('x', 17232), std::string(cursor, 17232));
    // A reader's window stays its own and is not freed here, unlike the buffer a sink hands over.
    // The second read starts at its front, so the 17232 remaining bytes are followed by two zeros.
    char *window = reader.GetBuffer();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(0, window[17232]);
    EXPECT_EQ(0, window[17233]);
    EXPECT_EQ(-1, reader.Write("a", 1));
    EXPECT_TRUE(reader.Close());
}

TEST(FileBufRead, OpenFailureAndReuse)
{
    TempFolder dir;
    dir.Write("a", "one\n");
    dir.Write("b", "two\nthree");
    CFileBuf reader(kBlock);
    EXPECT_EQ(std::vector<std::string>({"one\n"}), Pieces(reader, dir / "a"));
    EXPECT_EQ(std::vector<std::string>({"two\n", "three"}), Pieces(reader, dir / "b"));

    ASSERT_TRUE(reader.OpenRead((dir / "a").c_str()));
    // A failed open also gives up the file that was open before: reading then fails and there is
    // nothing left to close.
    EXPECT_FALSE(reader.OpenRead((dir / "missing").c_str()));
    EXPECT_EQ(-1, reader.Advance(0, nullptr, 0));
    EXPECT_FALSE(reader.Close());

    // A reader keeps the window it was built with, also after serving as a sink.
    dir.Write("c", Repeat('x', 1500));
    CFileBuf small(1024);
    EXPECT_EQ(std::vector<size_t>({1024, 476}), Lengths(Pieces(small, dir / "c")));
    // The sink's buffer grows far beyond 1024 bytes here; the reader that follows must still cut
    // 1500 bytes into 1024 and 476.
    ASSERT_TRUE(small.OpenMemory());
    ASSERT_EQ(100000, small.Write(Repeat('y', 100000).data(), 100000));
    EXPECT_EQ(std::vector<size_t>({1024, 476}), Lengths(Pieces(small, dir / "c")));
}

// With the file's facts, the size the open told ends the reading only where
// a read stops short there: a file that changed before it was read is read to
// its real end, whatever its size now.
TEST(FileBufRead, AFileThatChangedSinceItWasOpenedIsReadToItsRealEnd)
{
    struct Case {
        const char *label;
        // The file's size when it is opened and when it is first read.
        size_t opened, read;
    } cases[] = {
        {"shrank", 50000, 20000},
        {"shrank to nothing", 1000, 0},
        {"grew", 1000, 1500},
        {"grew beyond a window", 40000, 70000},
        {"as opened, a whole window", 32768, 32768},
        {"as opened, more than a window", 40000, 40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        dir.Write("f", Repeat('a', c.opened));
        CFileBuf reader(kBlock);
        OsFileInfo facts;
        ASSERT_TRUE(reader.OpenRead((dir / "f").c_str(), &facts));
        EXPECT_EQ(c.opened, facts.size);
        // Rewrites the same file while the reader holds it open. The other letter shows that
        // nothing was read ahead at the open: any 'a' in the result would be old data.
        dir.Write("f", Repeat('b', c.read));
        std::string all;
        const char *cursor = nullptr;
        // Steps over whole windows, since line ends do not matter here. A file of exactly 32768
        // bytes fills the window without a short read, so the next Advance has to find the end.
        for (int unread = reader.Advance(0, &cursor, 0); unread > 0; unread = reader.Advance(unread, &cursor, 0))
            all.append(cursor, (size_t)unread);
        EXPECT_EQ(Repeat('b', c.read), all);
        EXPECT_TRUE(reader.Close());
    }
}

// A folder is never read as data: it cannot be opened (Windows) or its read fails (Linux).
TEST(FileBufRead, FailingReadEndsTheLoop)
{
    TempFolder dir;
    CFileBuf reader(kBlock);
    if (reader.OpenRead(dir.Path().c_str())) {
        const char *cursor = nullptr;
        // A failed read answers -1, not the 0 of a regular end, and the stream stays open until
        // Close.
        EXPECT_EQ(-1, reader.Advance(0, &cursor, 0));
        EXPECT_TRUE(reader.Close());
    }
}

TEST(FileBuf, ClosedStreamRefusesEverything)
{
    CFileBuf stream(kBlock);
    const char *cursor = nullptr;
    EXPECT_EQ(-1, stream.Advance(0, &cursor, 0));
    // The line length of a closed stream is 0 rather than -1, the same answer as at the end of the
    // data.
    EXPECT_EQ(0, stream.GetLineLength(0, 0x1000000));
    EXPECT_EQ(-1, stream.Write("a", 1));
    EXPECT_EQ(-1, stream.GetLength());
    EXPECT_EQ(nullptr, stream.GetBuffer());
    EXPECT_FALSE(stream.Close());
}

TEST(FileBufSink, EmptySinkGivesAnEmptyText)
{
    CFileBuf sink(kBlock);
    ASSERT_TRUE(sink.OpenMemory());
    EXPECT_EQ(0, sink.GetLength());
    // Memory is not taken before the first real write. Counts of zero or less write nothing and
    // are no error, but a null source with a positive count is refused.
    EXPECT_EQ(0, sink.GetCapacity());
    EXPECT_EQ(0, sink.Write("abc", 0));
    EXPECT_EQ(0, sink.Write("abc", -5));
    EXPECT_EQ(-1, sink.Write(nullptr, 3));
    EXPECT_EQ(0, sink.GetLength());
    EXPECT_EQ(-1, sink.Advance(0, nullptr, 0));
    // Even without a write the caller gets a buffer of its own, holding two zero bytes, and must
    // free it.
    char *buffer = sink.GetBuffer();
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(0, buffer[0]);
    EXPECT_EQ(0, buffer[1]);
    free(buffer);
    EXPECT_TRUE(sink.Close());
}

TEST(FileBufSink, GrowsToHalfAsMuchAgainAsNeeded)
{
    struct {
        const char *name;
        std::vector<int> writes;
        // A sink that is too small grows to one and a half times the bytes needed, rounded down,
        // and to no less than 32768. After 40000 bytes it holds 60000; 20000 more fill it exactly,
        // and one more needs 60001, giving 90001.
        std::vector<int> capacities;  // after each write
    } cases[] = {
        {"one write beyond the minimum", {32769}, {49153}},
        {"small writes up to the minimum", {1, 32767, 1}, {32768, 32768, 49153}},
        {"exactly full, then one more", {40000, 20000, 1}, {60000, 60000, 90001}},
        {"a large write into a grown sink", {1, 100000}, {32768, 150001}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        CFileBuf sink(kBlock);
        ASSERT_TRUE(sink.OpenMemory());
        std::string expected;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            std::string piece;
            // The alphabet runs on across writes, so a piece put at a wrong offset shows in the
            // comparison.
            for (int k = 0; k < c.writes[i]; ++k)
                piece += (char)('a' + (expected.size() + (size_t)k) % 26);
            EXPECT_EQ(c.writes[i], sink.Write(piece.data(), (int)piece.size()));
            EXPECT_EQ(c.capacities[i], sink.GetCapacity()) << "after write " << i;
            expected += piece;
        }
        EXPECT_EQ((int)expected.size(), sink.GetLength());
        char *buffer = sink.GetBuffer();
        ASSERT_NE(nullptr, buffer);
        EXPECT_TRUE(std::string(buffer, expected.size()) == expected);
        EXPECT_EQ(0, buffer[expected.size()]);
        EXPECT_EQ(0, buffer[expected.size() + 1]);
        free(buffer);
    }
}

// The handed-over buffer belongs to the caller: the sink neither writes into it nor frees it.
TEST(FileBufSink, HandedOverBufferOutlivesTheSink)
{
    // Declared outside the block so that it is read after the sink's destructor has run.
    char *buffer;
    {
        CFileBuf sink(kBlock);
        ASSERT_TRUE(sink.OpenMemory());
        ASSERT_EQ(5, sink.Write("hello", 5));
        buffer = sink.GetBuffer();
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(5, sink.GetLength());
        // Once the buffer is handed over, the sink keeps its length but takes no more bytes and
        // gives no second buffer until it is opened again.
        EXPECT_EQ(-1, sink.Write("more", 4));
        EXPECT_EQ(nullptr, sink.GetBuffer());
        EXPECT_TRUE(sink.Close());
        // A new image starts empty.
        ASSERT_TRUE(sink.OpenMemory());
        ASSERT_EQ(3, sink.Write("new", 3));
        EXPECT_EQ(3, sink.GetLength());
    }
    EXPECT_STREQ("hello", buffer);
    free(buffer);
}

// Close, reopening and destruction release a buffer that was not handed over
// (the leak checker of the native build sees any that stays behind).
TEST(FileBufSink, UnhandedBuffersAreReleased)
{
    CFileBuf sink(kBlock);
    ASSERT_TRUE(sink.OpenMemory());
    ASSERT_EQ(40000, sink.Write(Repeat('a', 40000).data(), 40000));
    // The three ways of release in turn: opening again drops the 40000 bytes, Close drops "bc",
    // and the destructor drops "d" at the end of the test.
    ASSERT_TRUE(sink.OpenMemory());
    EXPECT_EQ(0, sink.GetLength());
    ASSERT_EQ(2, sink.Write("bc", 2));
    EXPECT_TRUE(sink.Close());
    ASSERT_TRUE(sink.OpenMemory());
    ASSERT_EQ(1, sink.Write("d", 1));
}
