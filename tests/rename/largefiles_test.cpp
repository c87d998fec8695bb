// Files above 2 GiB and 4 GiB, with and without a mark, rewritten whole. They
// are sparse on disk, but the new image is held in memory and written out:
// each case needs as much memory and disk as its file is large (4 GiB and a
// bit at most) and takes about a minute here, so the test runs only when
// TAMBERLUX_LARGE_FILES is set. CI meets such files in the job's memory tests.
#include "common/tempfolder.h"
#include "files/filebuf.h"
#include "rename/contentrewriter.h"
#include "rename/guidtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using testing_support::TempFolder;

namespace {

const uint64_t kGiB = 1ull << 30;

std::string Utf16Le(const std::string &ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// head, then zeros up to size - tail.size(), then tail; the zeros take no room on disk.
void WriteSparse(const std::string &path, const std::string &head, uint64_t size, const std::string &tail)
{
    {
        std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
        out.write(head.data(), (std::streamsize)head.size());
    }
    std::filesystem::resize_file(path, size - tail.size());
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::app);
    out.write(tail.data(), (std::streamsize)tail.size());
}

std::string ReadAt(const std::string &path, uint64_t offset, size_t count)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    in.seekg((std::streamoff)offset);
    std::string bytes(count, '\0');
    in.read(bytes.data(), (std::streamsize)count);
    bytes.resize((size_t)in.gcount());
    return bytes;
}

}  // namespace

TEST(LargeFiles, RewrittenWholeAboveTwoAndFourGiB)
{
    if (getenv("TAMBERLUX_LARGE_FILES") == nullptr)
        GTEST_SKIP() << "set TAMBERLUX_LARGE_FILES to rewrite files of 2 and 4 GiB (4.3 GB of memory and disk)";
    struct Case {
        const char *label;
        uint64_t size;
        bool mark;
    } cases[] = {
        {"2 GiB and a bit, no mark", 2 * kGiB + 6, false},
        {"2 GiB and a bit, UTF-16 mark", 2 * kGiB + 6, true},
        {"4 GiB and a bit, no mark", 4 * kGiB + 6, false},
        {"4 GiB and a bit, UTF-16 mark", 4 * kGiB + 6, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        const std::string path = dir / "big.rc";
        // The zeros hold no line end: the file is read in windows, whose
        // search ends at their first zero.
        const std::string head = c.mark ? "\xFF\xFE" + Utf16Le("Demo\r\n") : "Demo\r\n";
        const std::string tail = c.mark ? Utf16Le("\r\nDemo") : "\r\nDemo";
        const std::string newHead = c.mark ? "\xFF\xFE" + Utf16Le("Alpha\r\n") : "Alpha\r\n";
        const std::string newTail = c.mark ? Utf16Le("\r\nAlpha") : "\r\nAlpha";
        WriteSparse(path, head, c.size, tail);

        CGuidTable table;
        CFileBuf reader(0x8000), sink(0x8000);
        CContentRewriter rewriter("Demo", "Alpha", table, {}, reader, sink);
        int64_t count = 0;
        ASSERT_EQ(REWRITE_CHANGED, rewriter.RewriteFile(path.c_str(), false, &count));
        EXPECT_EQ(2, count);

        const uint64_t newSize = c.size + (newHead.size() - head.size()) + (newTail.size() - tail.size());
        ASSERT_EQ(newSize, std::filesystem::file_size(path));
        EXPECT_EQ(newHead, ReadAt(path, 0, newHead.size()));
        EXPECT_EQ(newTail, ReadAt(path, newSize - newTail.size(), newTail.size()));
        // The zeros are where they were, moved by the longer name: in the middle and just before the tail.
        for (uint64_t at : {c.size / 2, c.size - 4096 - tail.size()}) {
            const std::string zeros = ReadAt(path, at + newHead.size() - head.size(), 4096);
            EXPECT_EQ(4096, std::count(zeros.begin(), zeros.end(), '\0')) << at;
        }
        EXPECT_EQ((size_t)1, std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
    }
}
