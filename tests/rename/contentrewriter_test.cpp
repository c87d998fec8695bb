// Content rewriting of single files: the priority of the patterns, line and
// window rules, UTF-16 files, and the GUID prefix table that feeds it.
#include "common/tempfolder.h"
#include "files/filebuf.h"
#include "files/filescan.h"
#include "os/os.h"
#include "rename/contentrewriter.h"
#include "rename/guidtable.h"
#include "rename/renamejob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using testing_support::TempFolder;
using namespace std::string_literals;

namespace {

// Eight digits and a hyphen make nine characters, the length AddPrefix passes on. Tests that add
// both pairs add kGuid1 before kGuid2, and that order decides which one is replaced when a line
// holds both.
const char kGuid1[] = "8C3A12F0-";
const char kNew1[] = "11111111-";
const char kGuid2[] = "1A2B3C4D-";
const char kNew2[] = "22222222-";

// The two lists are paired by index: old prefix i becomes new prefix i. Both inserts therefore
// belong together, or later pairs would be shifted against each other. The literal 9 means that a
// caller has to pass nine-character texts such as "1000000i-".
void AddPrefix(CGuidTable &table, const char *from, const char *to)
{
    table.m_oldPrefixes.InsertText(9, from, -1, nullptr);
    table.m_newPrefixes.InsertText(9, to, -1, nullptr);
}

// Outcome of one run. count has no initial value and is filled through the pointer given to
// RewriteFile; content is read back from the disk afterwards, so it shows what the file holds and
// not what the rewriter reported.
struct Rewrite {
    RewriteResult result;
    int64_t count;
    std::string content;
};

// Rewrites content as the file "f.cpp", by default with old name Demo and new name Alpha.
Rewrite RewriteContent(const std::string &content, const CGuidTable &table, bool preview = false,
                       const std::string &oldName = "Demo", const std::string &newName = "Alpha",
                       const std::vector<ItemName> &items = {})
{
    // A fresh folder, fresh buffers and a fresh rewriter for each call keep one case from
    // influencing the next. Tests that want to see state carried from file to file build a single
    // rewriter themselves. The two buffers are declared before the rewriter that works on them, so
    // they outlive it.
    TempFolder dir;
    dir.Write("f.cpp", content);
    CFileBuf reader(0x8000), sink(0x8000);
    CContentRewriter rewriter(oldName, newName, table, items, reader, sink);
    Rewrite r;
    r.result = rewriter.RewriteFile((dir / "f.cpp").c_str(), preview, &r.count);
    r.content = dir.Read("f.cpp");
    return r;
}

// Widens each byte to one code unit whose high byte is zero: "D" gives 44 00, or 00 44 in big
// endian. This is right for ASCII and for letters such as \xDC, which have the same number in code
// page 1252 and in Unicode. No mark is written; callers put it in front themselves.
std::string Utf16(const std::string &ascii, bool bigEndian)
{
    std::string out;
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

}  // namespace

// The rewrite reads a file up to the size its open told: a file that grows
// after that is no longer as read, and keeps what was added.
TEST(ContentRewriter, AFileThatGrewAfterItWasReadKeepsItsNewContents)
{
    // Uses the callback at the end of reading to change the file at the one moment that matters:
    // its old bytes are known to the rewriter, but the result is not yet written. Appending leaves
    // the bytes already read as they were, so the longer file is the sole sign of the change.
    struct CGrow final : IReadAlong {
        std::string path;
        void OnRead(const char *, int64_t) override {}
        void OnEnd() override
        {
            FILE *file = fopen(path.c_str(), "ab");
            ASSERT_NE(nullptr, file);
            fputs("int more = Demo;\n", file);
            fclose(file);
        }
        void OnImage(const char *, int64_t) override {}
    } grow;
    TempFolder dir;
    dir.Write("f.cpp", "// Demo\n");
    grow.path = dir / "f.cpp";
    CGuidTable table;
    CFileBuf reader(0x8000), sink(0x8000);
    CContentRewriter rewriter("Demo", "Alpha", table, {}, reader, sink);
    int64_t count = 0;
    // The result is neither CHANGED nor an open error, and the replacement is dropped as a whole:
    // even the "// Demo" that was read before the file grew keeps its old name.
    EXPECT_EQ(REWRITE_MODIFIED, rewriter.RewriteFile(grow.path.c_str(), false, &count, &grow));
    EXPECT_EQ("// Demo\nint more = Demo;\n", dir.Read("f.cpp"));
}

TEST(ContentRewriter, PriorityAndLineRules)
{
    CGuidTable table;
    // Insertion order is part of the test. kGuid2 comes second, so in "8C3A12F0- 1A2B3C4D-" it is
    // taken first and the kGuid1 prefix before it is copied unchanged.
    AddPrefix(table, kGuid1, kNew1);
    AddPrefix(table, kGuid2, kNew2);
    // The search goes by priority and not by position: it takes the typed form first, then the
    // other forms, then the GUID prefixes, and goes on behind the match. In "DEMO Demo" the match
    // at offset 5 wins, and the DEMO before it is copied. In the solution line the three names
    // come before the GUID, so all four are replaced. Cases with a zero byte need the s suffix, as
    // a plain literal would end there.
    struct Case {
        const char *label;
        std::string before, after;
        int count;
    } cases[] = {
        {"three forms in order", "Demo.h DEMO_H demo\r\n", "Alpha.h ALPHA_H alpha\r\n", 3},
        {"the typed form first, text before it copied", "DEMO Demo\r\n", "DEMO Alpha\r\n", 1},
        {"no word boundaries", "DemoLib demoApp\n", "AlphaLib alphaApp\n", 2},
        {"solution line with names and a GUID",
         "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"Demo\", \"Demo\\Demo.vcxproj\", "
         "\"{8C3A12F0-1B2C-4D5E-8F90-A1B2C3D4E5F6}\"\r\n",
         "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"Alpha\", \"Alpha\\Alpha.vcxproj\", "
         "\"{11111111-1B2C-4D5E-8F90-A1B2C3D4E5F6}\"\r\n",
         4},
        {"GUID prefix in other letter case stays", "{8c3a12f0-1b2c-4d5e}\n", "{8c3a12f0-1b2c-4d5e}\n", 0},
        {"later table entry wins in a line", "8C3A12F0- 1A2B3C4D-\n", "8C3A12F0- 22222222-\n", 1},
        {"a name after a GUID in the same line wins", "{8C3A12F0-1B2C} Demo\n", "{8C3A12F0-1B2C} Alpha\n", 1},
        {"line ends kept, no final line end added", "Demo\rDEMO\ndemo\r\nDemo", "Alpha\rALPHA\nalpha\r\nAlpha", 4},
        {"a zero byte ends the search in its line", "Demo\0Demo\nDemo\n"s, "Alpha\0Demo\nAlpha\n"s, 2},
        {"UTF-16 without a mark stays", Utf16("Demo\r\n", false), Utf16("Demo\r\n", false), 0},
        {"nothing to replace", "int main() {}\n", "int main() {}\n", 0},
        {"empty file", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Rewrite r = RewriteContent(c.before, table);
        // A count of zero and REWRITE_UNCHANGED have to go together, so the expected result is
        // derived from the count and not listed per case.
        EXPECT_EQ(c.count ? REWRITE_CHANGED : REWRITE_UNCHANGED, r.result);
        EXPECT_EQ(c.count, r.count);
        EXPECT_EQ(c.after, r.content);
    }
}

TEST(ContentRewriter, RenamedItemsFollowInAnyLetterCase)
{
    // Folder and project spelled in a fourth case; the name typed as SharedPch.
    CGuidTable table;
    // Two entries differ in letter case alone, SharedPCH.vcxproj and sharedPCH.vcxproj, and both
    // lead to the same new name, so such a duplicate has to do no harm. The last two entries hold
    // the typed name a second time and keep that part, which the name forms by themselves would
    // replace.
    const std::vector<ItemName> items = {
        {"SharedPCH", "CommonPch"},
        {"SharedPCH.vcxproj", "CommonPch.vcxproj"},
        {"SharedPch.props", "CommonPch.props"},
        {"sharedPCH.vcxproj", "CommonPch.vcxproj"},
        {"SharedPCH_SharedPch.h", "CommonPch_SharedPch.h"},
        {"SharedPchSharedPch.h", "CommonPchSharedPch.h"},
    };
    // An item matches in any letter case but needs a delimiter or a line end on both sides; a dot
    // or a colon is none, so "SharedPCH.lib" stays. Name forms need no delimiter but an exact
    // spelling. Where a form gives the item's new name apart from case, the form decides:
    // SHAREDPCH.vcxproj becomes COMMONPCH.vcxproj. Where it would not, the item does:
    // "SharedPchSharedPch.h" would become "CommonPchCommonPch.h" by the forms, but the item keeps
    // its second half.
    struct Case {
        const char *label;
        std::string before, after;
        int count;
    } cases[] = {
        {"solution project path", "= \"SharedPCH\", \"SharedPCH\\SharedPCH.vcxproj\", \"{0}\"\r\n",
         "= \"CommonPch\", \"CommonPch\\CommonPch.vcxproj\", \"{0}\"\r\n", 3},
        {"project reference in any case", "<ProjectReference Include=\"..\\sharedPCH\\SHAREDpch.VCXPROJ\">\n",
         "<ProjectReference Include=\"..\\CommonPch\\CommonPch.vcxproj\">\n", 2},
        {"include folder behind a macro, before a list delimiter", "<X>$(SolutionDir)SharedPCH;%(X)</X>\n",
         "<X>$(SolutionDir)CommonPch;%(X)</X>\n", 1},
        {"line start and end, slash, tab, bar, comma, equals, apostrophe",
         "SharedPCH/x\tSharedPCH|SharedPCH,a=SharedPCH 'SharedPCH'\r\nSharedPCH",
         "CommonPch/x\tCommonPch|CommonPch,a=CommonPch 'CommonPch'\r\nCommonPch", 6},
        {"the name forms keep what they do", "SharedPch.props SHAREDPCH_H sharedpch\n",
         "CommonPch.props COMMONPCH_H commonpch\n", 3},
        {"a name form that gives the item's name keeps its case", "..\\SHAREDPCH\\SHAREDPCH.vcxproj\n",
         "..\\COMMONPCH\\COMMONPCH.vcxproj\n", 2},
        {"the item wins where the forms would not give its name", "\"SharedPchSharedPch.h\" SHAREDPCH_H\n",
         "\"CommonPchSharedPch.h\" COMMONPCH_H\n", 2},
        {"a name form skipped by the priority rule stays", "SHAREDPCH.vcxproj SharedPch\n",
         "SHAREDPCH.vcxproj CommonPch\n", 1},
        {"identifiers that merely contain the name", "CSharedPCHApp SharedPCHx SharedPCH.lib SharedPCH::\n",
         "CSharedPCHApp SharedPCHx SharedPCH.lib SharedPCH::\n", 0},
        {"the item wins over a name form inside it", "#include \"SharedPCH_SharedPch.h\" // SharedPch\n",
         "#include \"CommonPch_SharedPch.h\" // CommonPch\n", 2},
        {"the longest item at one place", "SharedPCH.vcxproj.user SharedPCH.vcxproj\n",
         "SharedPCH.vcxproj.user CommonPch.vcxproj\n", 1},
        {"items and forms in one line, in order", "SHAREDPCH SharedPCH\\x SharedPch\n",
         "SHAREDPCH CommonPch\\x CommonPch\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Rewrite r = RewriteContent(c.before, table, false, "SharedPch", "CommonPch", items);
        EXPECT_EQ(c.count, r.count);
        EXPECT_EQ(c.after, r.content);
    }

    // The same in each encoding a file's mark names.
    TempFolder dir;
    CFileBuf reader(0x8000), sink(0x8000);
    // A single rewriter takes all three files, so names prepared for one encoding must not be used
    // for the next.
    CContentRewriter rewriter("SharedPch", "CommonPch", table, items, reader, sink);
    // The file holds two backslashes between folder and project, as in a resource script; each of
    // them delimits the name beside it. "sharedPCH.H" is no listed item and its spelling is none
    // of the three name forms, so it stays and the count is 2.
    const std::string line = "#include \"sharedPCH.H\" \"SharedPCH\\\\sHAREDPCH.vcxproj\"\r\n";
    const std::string changed = "#include \"sharedPCH.H\" \"CommonPch\\\\CommonPch.vcxproj\"\r\n";
    const struct {
        const char *label, *mark;
    } forms[] = {{"UTF-8", "\xEF\xBB\xBF"}, {"UTF-16 LE", "\xFF\xFE"}, {"UTF-16 BE", "\xFE\xFF"}};
    for (const auto &f : forms) {
        SCOPED_TRACE(f.label);
        const std::string mark = f.mark;
        // The first byte tells the three marks apart: EF is UTF-8, FE is big endian, and FF is
        // what remains, little endian.
        const bool wide = mark[0] != '\xEF', big = mark[0] == '\xFE';
        dir.Write("f.rc", mark + (wide ? Utf16(line, big) : line));
        int64_t count = 0;
        EXPECT_EQ(REWRITE_CHANGED, rewriter.RewriteFile((dir / "f.rc").c_str(), false, &count));
        EXPECT_EQ(2, count);
        EXPECT_EQ(mark + (wide ? Utf16(changed, big) : changed), dir.Read("f.rc"));
    }
}

TEST(ContentRewriter, LongLinesAreCutWhereTheWindowEnds)
{
    CGuidTable table;
    // No line end: the first piece is the 32768 bytes of the window, so an
    // occurrence across its end is not seen; one wholly in the next piece is.
    std::string content = std::string(32766, 'x') + "Demo" + std::string(100, 'y') + "Demo";
    // The first name starts at 32766, so "De" ends the first piece and "mo" begins the second;
    // neither piece holds it whole. The second name starts at 32870, well inside the second piece,
    // and is the one counted.
    std::string expected = std::string(32766, 'x') + "Demo" + std::string(100, 'y') + "Alpha";
    Rewrite r = RewriteContent(content, table);
    EXPECT_EQ(1, r.count);
    EXPECT_EQ(expected, r.content);

    // A line of up to 4096 bytes is always whole, wherever it lies.
    std::string lines;
    // Each line has 4000 + 4 + 90 + 2 = 4096 bytes, the longest that is promised to stay whole.
    // Forty of them make 163840 bytes, five times the window, so the window has to move on several
    // times without losing a name.
    for (int i = 0; i < 40; ++i)
        lines += std::string(4000, 'a') + "Demo" + std::string(90, 'b') + "\r\n";
    std::string after;
    for (int i = 0; i < 40; ++i)
        after += std::string(4000, 'a') + "Alpha" + std::string(90, 'b') + "\r\n";
    r = RewriteContent(lines, table);
    EXPECT_EQ(40, r.count);
    EXPECT_EQ(after, r.content);

    // Lines of 100 bytes: the window moves on behind the one that ends at
    // 28700, the first to leave fewer than 4096 bytes, and then ends at 61468,
    // across the name in the long line behind them, which is left alone.
    std::string plain;
    for (int i = 0; i < 300; ++i)
        plain += std::string(98, 'a') + "\r\n";
    // The 300 lines fill 30000 bytes and the filler reaches up to 61466, so the window's end at
    // 61468 falls between "De" and "mo". At 28600 there would still be 4168 bytes left, at 28700
    // there are 4068, which is why the move happens there. Whoever changes the window size or the
    // 4096 has to work out these numbers again.
    content = plain + std::string(61466 - plain.size(), 'b') + "Demo" + std::string(100, 'b') + "\r\n";
    r = RewriteContent(content, table);
    EXPECT_EQ(REWRITE_UNCHANGED, r.result);
    EXPECT_EQ(content, r.content);
}

TEST(ContentRewriter, Utf16FilesWithAMarkAreRewrittenInTheirEncoding)
{
    CGuidTable table;
    AddPrefix(table, kGuid1, kNew1);
    // Both byte orders run through the same text, with the same five replacements: three names in
    // the first two lines, the GUID prefix, and a name in a last line without a line end.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        std::string mark = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // \xDC is the letter U with diaeresis; it and the mark stay as they are.
        std::string before = mark + Utf16("IDR_MAINFRAME ICON \"res\\\\Demo.ico\"\r\n", bigEndian) +
                             Utf16("CAPTION \"\xDC"
                                   "ber DEMO demo\"\r\n",
                                   bigEndian) +
                             Utf16("8C3A12F0-x\nDemo", bigEndian);
        // The literal is split behind \xDC because b and e are hex digits: a hex escape takes as
        // many of them as follow, and "\xDCber" would not be the letter U followed by "ber".
        std::string after = mark + Utf16("IDR_MAINFRAME ICON \"res\\\\Alpha.ico\"\r\n", bigEndian) +
                            Utf16("CAPTION \"\xDC"
                                  "ber ALPHA alpha\"\r\n",
                                  bigEndian) +
                            Utf16("11111111-x\nAlpha", bigEndian);
        Rewrite r = RewriteContent(before, table);
        EXPECT_EQ(REWRITE_CHANGED, r.result);
        EXPECT_EQ(5, r.count);
        EXPECT_EQ(after, r.content);
    }
    // A zero code unit ends the search in its line; an odd last byte stays.
    std::string before =
        std::string("\xFF\xFE", 2) + Utf16("x", false) + std::string(2, '\0') + Utf16("Demo\nDemo", false) + "!";
    // Two zero bytes form one zero unit, so the first "Demo" lies behind it in the same line and
    // stays. The line feed starts a new search, which finds the second. The "!" is half a unit and
    // is carried over as it is.
    std::string after =
        std::string("\xFF\xFE", 2) + Utf16("x", false) + std::string(2, '\0') + Utf16("Demo\nAlpha", false) + "!";
    Rewrite r = RewriteContent(before, table);
    EXPECT_EQ(1, r.count);
    EXPECT_EQ(after, r.content);

    // Read through the window like byte files: lines of up to 2048 code units
    // are whole wherever the window slides; a longer one is cut where it ends.
    // A unit 0x0D0A (in either byte) is no line end.
    before = std::string("\xFF\xFE", 2);
    after = before;
    // The bytes 0A 0D are the little-endian unit 0x0D0A. It stands behind the line end and so
    // becomes the first unit of the next line. With it the lines have at most 1946 units, below
    // the 2048 that stay whole, and their growing length shifts where each falls in the window.
    for (int i = 0; i < 40; ++i) {
        before += Utf16(std::string(1000 + i, 'a') + "Demo" + std::string(900, 'b') + "\r\n", false) + "\x0A\x0D";
        after += Utf16(std::string(1000 + i, 'a') + "Alpha" + std::string(900, 'b') + "\r\n", false) + "\x0A\x0D";
    }
    // The unit 0x0D0A left over from the loop starts this line, so its first name takes units
    // 16382 to 16385. The window has moved on to the start of the line and holds 16384 units,
    // which cuts that name in half. The second name lies behind the cut, giving 40 + 1
    // replacements.
    before += Utf16(std::string(16381, 'c') + "Demo" + std::string(40, 'd') + "Demo", false);
    after += Utf16(std::string(16381, 'c') + "Demo" + std::string(40, 'd') + "Alpha", false);
    r = RewriteContent(before, table);
    EXPECT_EQ(41, r.count);
    EXPECT_EQ(after, r.content);
}

TEST(ContentRewriter, NamesInTheEncodingTheMarkNames)
{
    // Mueller becomes Baecker, both written with a diaeresis; the GUID prefix
    // is the same in every encoding.
    const std::string u = "\xFC", U = "\xDC", a = "\xE4", A = "\xC4";                      // code page 1252
    // Accented letters are kept as separate strings and joined with +. In one literal, the c of
    // "cker" would be read as a further hex digit of \xE4.
    const std::string u8 = "\xC3\xBC", U8 = "\xC3\x9C", a8 = "\xC3\xA4", A8 = "\xC3\x84";  // UTF-8
    const std::string utf8Mark = "\xEF\xBB\xBF", utf16Mark = "\xFF\xFE";
    CGuidTable table;
    AddPrefix(table, kGuid1, kNew1);
    // The rewriter is given its names in code page 1252 and has to look for them in the form the
    // mark names. Without a mark the bytes are compared as they are, so C3 BC does not match FC;
    // behind a UTF-8 mark it is the other way round, and a lone FC is not the letter. Upper and
    // lower forms have to cover the accented letter as well.
    struct Case {
        const char *label;
        std::string before, after;
        int count;
    } cases[] = {
        {"UTF-8 with a mark", utf8Mark + "// M" + u8 + "ller.h M" + U8 + "LLER_H m" + u8 + "ller 8C3A12F0-\r\n",
         utf8Mark + "// B" + a8 + "cker.h B" + A8 + "CKER_H b" + a8 + "cker 11111111-\r\n", 4},
        {"code page 1252 without a mark", "// M" + u + "ller.h M" + U + "LLER_H m" + u + "ller\r\n",
         "// B" + a + "cker.h B" + A + "CKER_H b" + a + "cker\r\n", 3},
        {"UTF-8 without a mark keeps the byte rules", "M" + u8 + "ller\n", "M" + u8 + "ller\n", 0},
        {"a code page 1252 name behind a UTF-8 mark is no name", utf8Mark + "M" + u + "ller\n",
         utf8Mark + "M" + u + "ller\n", 0},
        {"UTF-16 with a mark", utf16Mark + Utf16("M" + u + "ller M" + U + "LLER\r\n", false),
         utf16Mark + Utf16("B" + a + "cker B" + A + "CKER\r\n", false), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Rewrite r = RewriteContent(c.before, table, false, "M" + u + "ller", "B" + a + "cker");
        EXPECT_EQ(c.count ? REWRITE_CHANGED : REWRITE_UNCHANGED, r.result);
        EXPECT_EQ(c.count, r.count);
        EXPECT_EQ(c.after, r.content);
    }
}

TEST(ContentRewriter, ManyProjectsAndEveryEncodingThroughOneRewriter)
{
    // Entry i is 1000000i- and becomes 2000000i-; a later entry wins over an
    // earlier one in the rest of a line, and the name over every entry.
    CGuidTable table;
    // One digit, seven digits and a hyphen give the nine characters of a prefix: prefix(1, 150) is
    // "10000150-".
    auto prefix = [](int digit, int i) {
        char text[16];
        snprintf(text, sizeof text, "%d%07d-", digit, i);
        return std::string(text);
    };
    for (int i = 0; i < 300; ++i)
        AddPrefix(table, prefix(1, i).c_str(), prefix(2, i).c_str());
    const std::string u = "\xFC", U = "\xDC", a = "\xE4";  // code page 1252
    // Line one holds entries 0, 150 and 299: the last entry wins and nothing follows it, so one
    // replacement. Line two holds 150 before 0: 150 wins, and the rest of the line still offers 0,
    // so two. In line three the typed form stands last and the forms before it are passed over, so
    // one. That makes the count of 4 below.
    const std::string lines = prefix(1, 0) + " " + prefix(1, 150) + " " + prefix(1, 299) + "\r\n" + prefix(1, 150) +
                              " " + prefix(1, 0) + "\r\nm" + u + "ller M" + U + "LLER M" + u + "ller\r\n";
    const std::string changed = prefix(1, 0) + " " + prefix(1, 150) + " " + prefix(2, 299) + "\r\n" + prefix(2, 150) +
                                " " + prefix(2, 0) + "\r\nm" + u + "ller M" + U + "LLER B" + a + "cker\r\n";
    // Each replacement begins with \xC3 and ends in \xBC, \x9C or \xA4, none of which is searched
    // for, so the inner loop comes to an end.
    auto utf8 = [](std::string text) {
        for (auto [from, to] :
             {std::pair<const char *, const char *>{"\xFC", "\xC3\xBC"}, {"\xDC", "\xC3\x9C"}, {"\xE4", "\xC3\xA4"}})
            for (size_t at; (at = text.find(from)) != std::string::npos;)
                text.replace(at, 1, to);
        return text;
    };
    struct Case {
        const char *label;
        std::string before, after;
    } cases[] = {
        {"code page 1252", lines, changed},
        {"UTF-16, little endian", "\xFF\xFE" + Utf16(lines, false), "\xFF\xFE" + Utf16(changed, false)},
        {"UTF-8", "\xEF\xBB\xBF" + utf8(lines), "\xEF\xBB\xBF" + utf8(changed)},
        {"UTF-16, big endian", "\xFE\xFF" + Utf16(lines, true), "\xFE\xFF" + Utf16(changed, true)},
        {"code page 1252 again", lines, changed},
    };
    TempFolder dir;
    CFileBuf reader(0x8000), sink(0x8000);
    // Code page 1252 comes first and again last, with both UTF-16 orders and UTF-8 in between. The
    // last case fails if anything converted for another encoding, names or table entries, is still
    // in use.
    CContentRewriter rewriter("M" + u + "ller", "B" + a + "cker", table, {}, reader, sink);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        dir.Write("f.rc", c.before);
        int64_t count = 0;
        EXPECT_EQ(REWRITE_CHANGED, rewriter.RewriteFile((dir / "f.rc").c_str(), false, &count));
        EXPECT_EQ(4, count);
        EXPECT_EQ(c.after, dir.Read("f.rc"));
    }
}

namespace {

// Each changed line as "number: old | new", the spans in brackets.
class LineRecorder : public IRenameObserver {
public:
    std::vector<std::string> lines;

    void OnGuidPrefix(const char *, const char *) override {}
    void OnLineChanged(const char *, const ChangedLine &line) override
    {
        std::string oldText, newText;
        // Two positions are kept because old and new text drift apart: in "Demo.h DEMO_H" the
        // second span starts at 7 in the old text and at 8 in the new. Spans have to come in
        // ascending order without overlap, as the unsigned difference to the last end would wrap
        // otherwise.
        size_t oldAt = 0, newAt = 0;
        for (const LineSpan &span : line.spans) {
            oldText += line.oldText.substr(oldAt, span.oldStart - oldAt) + "[" +
                       line.oldText.substr(span.oldStart, span.oldLength) + "]";
            newText += line.newText.substr(newAt, span.newStart - newAt) + "[" +
                       line.newText.substr(span.newStart, span.newLength) + "]";
            oldAt = span.oldStart + span.oldLength;
            newAt = span.newStart + span.newLength;
        }
        lines.push_back(std::to_string(line.number) + ": " + oldText + line.oldText.substr(oldAt) + " | " + newText +
                        line.newText.substr(newAt));
    }
    void OnFileRewritten(const char *, int64_t) override {}
    void OnMoved(const char *, const char *, bool) override {}
    void OnProjectFolderMoved(const char *, const char *) override {}
    void OnProgress(int, int, int) override {}
};

}  // namespace

TEST(ContentRewriter, ChangedLinesAsTheyAreWritten)
{
    CGuidTable table;
    AddPrefix(table, kGuid1, kNew1);
    const std::string x(32767, 'x');
    struct Case {
        const char *label;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"each form and the GUID prefix, untouched lines counted",
         "a\r\nDemo.h DEMO_H demo\r\nnone\r\n{8C3A12F0-1B2C}\r\n",
         {"2: [Demo].h [DEMO]_H [demo] | [Alpha].h [ALPHA]_H [alpha]", "4: {[8C3A12F0-]1B2C} | {[11111111-]1B2C}"}},
        {"lone CR and LF line ends, the last line without one",
         "x\rDemo\ny\r\n\r\nDEMO",
         {"2: [Demo] | [Alpha]", "5: [DEMO] | [ALPHA]"}},
        {"UTF-8, shown in code page 1252 without its mark",
         "\xEF\xBB\xBF\xC3\x9C"
         "ber Demo \xE4\xB8\xAD\r\n",
         {"1: \xDC"
          "ber [Demo] ? | \xDC"
          "ber [Alpha] ?"}},
        {"UTF-16 little endian",
         "\xFF\xFE" + Utf16("\xDC"
                            "ber Demo\r\nx\r\nDemo",
                            false),
         {"1: \xDC"
          "ber [Demo] | \xDC"
          "ber [Alpha]",
          "3: [Demo] | [Alpha]"}},
        {"UTF-16 big endian, a character the code page lacks",
         "\xFE\xFF" + Utf16("Demo ", true) + "\x4E\x2D" + Utf16("\n", true),
         {"1: [Demo] ? | [Alpha] ?"}},
        {"a line longer than the window comes in pieces and is one line",
         "Demo" + x + "Demo\r\nDemo\r\n",
         {"1: [Demo]" + x + "[Demo] | [Alpha]" + x + "[Alpha]", "2: [Demo] | [Alpha]"}},
        {"a CR LF that the window parts ends one line", x + "\r\nDemo\r\n", {"2: [Demo] | [Alpha]"}},
        {"nothing changed, nothing shown", "none\r\n", {}},
        {"a renamed item's name in another letter case",
         "#include \"DEmoDlg.h\" // Demo\r\n",
         {"1: #include \"[DEmoDlg.h]\" // [Demo] | #include \"[AlphaDlg.h]\" // [Alpha]"}},
    };
    TempFolder dir;
    CFileBuf reader(0x8000), sink(0x8000);
    CContentRewriter rewriter("Demo", "Alpha", table, {{"DemoDlg.h", "AlphaDlg.h"}}, reader, sink);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Preview and real run have to report the same lines. The file is written anew inside the
        // loop, since otherwise a real run would leave its result to whatever came next.
        for (bool preview : {true, false}) {
            LineRecorder recorder;
            // The recorder lives for one round, so the rewriter has to be pointed at the new one
            // before RewriteFile is called.
            rewriter.SetLineObserver(&recorder);
            dir.Write("f.cpp", c.content);
            int64_t count = 0;
            rewriter.RewriteFile((dir / "f.cpp").c_str(), preview, &count);
            EXPECT_EQ(c.lines, recorder.lines);
        }
    }
}

TEST(ContentRewriter, LinesWithoutNamesGiveWhatTheLineByLineLoopGives)
{
    // Lines that hold no name are stepped over in stretches, except where
    // lines are shown: both ways give the same image, count and result, over
    // window cuts, long lines, zero bytes, lone CR line ends and each byte form.
    CGuidTable table;
    AddPrefix(table, kGuid1, kNew1);
    const std::vector<ItemName> items = {{"DemoDlg.h", "AlphaDlg.h"}, {"Demo", "Alpha"}};
    // The pieces include halves, "De" and "mo", that can meet to form a name, the delimiters that
    // items need, and each kind of line end. The loop below picks from them with numbers under 16,
    // so that limit has to match the length of this array.
    const char *const pieces[] = {"Demo", "DEMO", "demo", "DemoDlg.h", kGuid1, "\\",   "/",  " ",
                                  "x",    "De",   "mo",   "\r",        "\n",   "\r\n", "\0", "\xC3\x9C"};
    // A fixed seed gives the same numbers on each run, so the round named by the trace can be
    // repeated.
    std::mt19937 random(14);
    TempFolder dir;
    CFileBuf reader(0x8000), sink(0x8000);
    CContentRewriter rewriter("Demo", "Alpha", table, items, reader, sink);
    LineRecorder recorder;
    for (int round = 0; round < 120; ++round) {
        std::string content = round % 3 == 0 ? "\xEF\xBB\xBF" : "";
        // A quarter of the files have up to 200 bytes, the rest up to 120000, which is more than
        // three windows.
        const size_t size = random() % 4 == 0 ? 1 + random() % 200 : 1 + random() % 120000;
        // Sparse rounds drop about 49 of 50 pieces in favour of plain runs, which leaves long
        // stretches without a name to step over. Rounds with long lines are odd and so are not
        // sparse; there, line ends outside the pieces become rare.
        const bool crOnly = round % 10 == 0, sparse = round % 2 == 0, longLines = round % 4 == 1;
        while (content.size() < size) {
            const unsigned pick = random() % 40;
            // The piece "\0" is an empty C string, as the comparison in the next line sees it, and
            // so it is added as a real zero byte. A piece that a sparse round rejects falls
            // through to the next branch and becomes a run of "a".
            if (pick < 16 && (!sparse || random() % 50 == 0))
                content += pieces[pick] == std::string("\0") ? std::string(1, '\0') : pieces[pick];
            else if (pick < 20 || (longLines && random() % 60 != 0))
                content += std::string(random() % (random() % 8 == 0 ? 9000 : 200), 'a');
            else
                content += crOnly ? "\r" : "\r\n";
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(content.size()) + " bytes");
        dir.Write("f.cpp", content);
        Rewrite lineByLine, stepped;
        std::string lineImage, steppedImage;
        // With an observer set, lines are handled one by one; with nullptr, stretches without a
        // name are stepped over. Both runs are previews, so the second reads the same file as the
        // first. What the recorder gathers is not compared here.
        rewriter.SetLineObserver(&recorder);
        lineByLine.result = rewriter.RewriteFile((dir / "f.cpp").c_str(), true, &lineByLine.count, &lineImage);
        rewriter.SetLineObserver(nullptr);
        stepped.result = rewriter.RewriteFile((dir / "f.cpp").c_str(), true, &stepped.count, &steppedImage);
        EXPECT_EQ(lineByLine.result, stepped.result);
        EXPECT_EQ(lineByLine.count, stepped.count);
        // Compared through EXPECT_TRUE so that a failure does not print two images of up to 120000
        // bytes and more.
        EXPECT_TRUE(lineImage == steppedImage);
    }
}

TEST(ContentRewriter, WhatReadsAlongSeesEveryByteOnceAndTheNewImage)
{
    // Plain stretches stepped over, lines looked at, long lines cut by the
    // window and UTF-16 units: the pieces shown make the file, in order.
    struct CRecorder final : IReadAlong {
        std::string read, image;
        int ends = 0, images = 0;
        void OnRead(const char *bytes, int64_t length) override
        {
            EXPECT_EQ(0, ends);
            read.append(bytes, (size_t)length);
        }
        void OnEnd() override { ++ends; }
        void OnImage(const char *bytes, int64_t length) override
        {
            ++images;
            image.assign(bytes, (size_t)length);
        }
    };
    CGuidTable table;
    AddPrefix(table, kGuid1, kNew1);
    struct Case {
        const char *label;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"no name", "int x;\r\nint y;\r\n"},
        {"names among plain lines", std::string(70000, 'x') + "\nDemo\r\n" + kGuid1 + "\r" + std::string(9000, 'y')},
        {"a line longer than the window", std::string(100000, 'z') + "Demo" + std::string(50000, 'z')},
        {"UTF-16", "\xFF\xFE" + Utf16("Demo\r\nx\r\n", false) + "D"},
    };
    TempFolder dir;
    CFileBuf reader(0x8000), sink(0x8000);
    CContentRewriter rewriter("Demo", "Alpha", table, {}, reader, sink);
    for (const Case &c : cases) {
        for (bool preview : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (preview ? ", preview" : ""));
            dir.Write("f.cpp", c.content);
            CRecorder along;
            int64_t count = 0;
            const RewriteResult result = rewriter.RewriteFile((dir / "f.cpp").c_str(), preview, &count, &along);
            EXPECT_TRUE(along.read == c.content);
            EXPECT_EQ(1, along.ends);
            // The image is handed over in a preview too, but just when something changed. A
            // comparison with the disk makes sense only after a real run, as a preview leaves the
            // old content there.
            EXPECT_EQ(result == REWRITE_CHANGED ? 1 : 0, along.images);
            if (result == REWRITE_CHANGED && !preview) {
                EXPECT_TRUE(along.image == dir.Read("f.cpp"));
            }
        }
    }
    // A file that cannot be opened is never read, nor ended.
    CRecorder along;
    int64_t count = 0;
    EXPECT_EQ(REWRITE_OPEN_ERROR, rewriter.RewriteFile((dir / "missing.cpp").c_str(), false, &count, &along));
    EXPECT_TRUE(along.read.empty());
    EXPECT_EQ(0, along.ends);
}

TEST(ContentRewriter, AttributesAndPreview)
{
    TempFolder dir;
    dir.Write("same.h", "nothing here\n");
    dir.Write("named.h", "Demo\n");
    const std::string same = dir / "same.h", named = dir / "named.h";
    OsFileInfo before, after;
    // Setting the read attribute alone takes the write attribute away. The time is noted after
    // this step, so that later a difference could only come from the rewriter.
    ASSERT_EQ(OS_OK, OsSetAttributes(same.c_str(), OS_ATTR_READ));
    ASSERT_EQ(OS_OK, OsSetAttributes(named.c_str(), OS_ATTR_READ));
    ASSERT_EQ(OS_OK, OsGetInfo(same.c_str(), &before));

    CGuidTable table;
    CFileBuf reader(0x8000), sink(0x8000);
    CContentRewriter rewriter("Demo", "Alpha", table, {}, reader, sink);
    // Starts at a value no run can count to, so that the 1 expected after the preview must have
    // been set by it.
    int64_t count = -1;

    // A preview counts and changes nothing, not even the read-only attribute.
    EXPECT_EQ(REWRITE_CHANGED, rewriter.RewriteFile(named.c_str(), true, &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ("Demo\n", dir.Read("named.h"));
    ASSERT_EQ(OS_OK, OsGetInfo(named.c_str(), &after));
    EXPECT_FALSE(after.attributes & OS_ATTR_WRITE);

    // A file without the name keeps its content and time, but not its read-only attribute.
    EXPECT_EQ(REWRITE_UNCHANGED, rewriter.RewriteFile(same.c_str(), false, &count));
    ASSERT_EQ(OS_OK, OsGetInfo(same.c_str(), &after));
    EXPECT_EQ(before.written, after.written);
    EXPECT_TRUE(after.attributes & OS_ATTR_WRITE);

    // A read-only file that holds the name is rewritten.
    EXPECT_EQ(REWRITE_CHANGED, rewriter.RewriteFile(named.c_str(), false, &count));
    EXPECT_EQ("Alpha\n", dir.Read("named.h"));
    // Comparing the whole tree also shows that no temporary file was left beside the two.
    EXPECT_EQ((std::map<std::string, std::string>{{"named.h", "Alpha\n"}, {"same.h", "nothing here\n"}}), dir.Tree());

    EXPECT_EQ(REWRITE_OPEN_ERROR, rewriter.RewriteFile((dir / "missing.h").c_str(), false, &count));
}

TEST(GuidTable, PiecesThatDeclareAGuid)
{
    // Each new prefix is the old number XOR this one, printed as eight upper-case digits: 8C3A12F0
    // XOR 12345678 gives 9E0E4488. "GHIJKLMN" holds no hex digit, strtoul gives 0 for it, and its
    // new prefix is therefore 12345678 itself.
    const uint32_t now = 0x12345678;
    struct Case {
        const char *label;
        const char *piece;
        const char *prefix;  // null: nothing collected
    } cases[] = {
        {"plain tag", "<ProjectGuid>{8C3A12F0-1B2C-4D5E-8F90-A1B2C3D4E5F6}</ProjectGuid>", "8C3A12F0-"},
        {"blanks, tabs and other case", "  <projectguid> \t{ \t8C3A12F0-1B2C}", "8C3A12F0-"},
        {"letters beyond F", "<ProjectGuid>{GHIJKLMN-0000}", "GHIJKLMN-"},
        {"tag alone, GUID on the next line", "<ProjectGuid>\r\n", nullptr},
        {"eight digits without hyphen", "<ProjectGuid>{8C3A12F0}", nullptr},
        {"nine letters and digits", "<ProjectGuid>{8C3A12F01-1B2C}", nullptr},
        {"blank inside the digits", "<ProjectGuid>{8C3A 12F0-1B2C}", nullptr},
        {"no brace", "<ProjectGuid>8C3A12F0-1B2C", nullptr},
        {"attribute form", "ProjectGUID=\"{8C3A12F0-1B2C-4D5E-8F90-A1B2C3D4E5F6}\"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        CGuidTable table;
        table.CollectFromPiece(c.piece, now);
        // Has to stop the test on failure, because the lines below read entry 0.
        ASSERT_EQ(c.prefix ? 1 : 0, table.GetCount());
        if (!c.prefix)
            continue;
        EXPECT_STREQ(c.prefix, table.m_oldPrefixes.GetString(0));
        char expected[16];
        snprintf(expected, sizeof expected, "%08X-", (unsigned)(strtoul(c.prefix, nullptr, 16) ^ now));
        EXPECT_STREQ(expected, table.m_newPrefixes.GetString(0));
    }

    // The same group twice gives one entry; other letter case gives a second
    // entry made from the same number.
    CGuidTable table;
    table.CollectFromPiece("<ProjectGuid>{8C3A12F0-1B2C}", now);
    table.CollectFromPiece("<ProjectGuid>{8C3A12F0-1B2C}", now);
    table.CollectFromPiece("<ProjectGuid>{8c3a12f0-1b2c}", now);
    // Old prefixes are told apart by letter case, because the rewriter replaces them in exact
    // spelling. Both spellings are the same number, so the project keeps one new GUID however a
    // file writes it.
    ASSERT_EQ(2, table.GetCount());
    EXPECT_STREQ("8c3a12f0-", table.m_oldPrefixes.GetString(1));
    EXPECT_STREQ(table.m_newPrefixes.GetString(0), table.m_newPrefixes.GetString(1));
}

TEST(GuidTable, PiecesEndWhereTheReaderCutsThemOrAtAZeroByte)
{
    using namespace std::string_literals;
    // The tag with its brace has 14 characters, so the eighth digit ends at 22 and the hyphen at
    // 23. That is why length 23 collects a prefix and 22 does not, although the hyphen is there
    // right behind the piece. "8C3A\0" is a literal of its own, since a 2 directly after \0 would
    // be read as part of an octal escape.
    struct Case {
        const char *label;
        std::string bytes;
        int length;          // of the piece, within bytes
        const char *prefix;  // null: nothing collected
    } cases[] = {
        {"prefix ends the piece", "<ProjectGuid>{8C3A12F0-1B2C"s, 23, "8C3A12F0-"},
        {"hyphen behind the piece", "<ProjectGuid>{8C3A12F0-1B2C"s, 22, nullptr},
        {"tag cut by the piece's end", "  <ProjectGuid>{8C3A12F0-1B2C"s, 10, nullptr},
        {"zero byte before the tag", "x\0<ProjectGuid>{8C3A12F0-1B2C"s, 29, nullptr},
        {"zero byte behind the prefix", "<ProjectGuid>{8C3A12F0-\0"s, 24, "8C3A12F0-"},
        {"zero byte inside the digits", "<ProjectGuid>{8C3A\0" "2F0-"s, 23, nullptr},
        {"only the first tag counts", "<projectguid>{bad}<ProjectGuid>{8C3A12F0-1B2C"s, 45, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        CGuidTable table;
        table.CollectFromPiece(c.bytes.data(), c.length, 0);
        ASSERT_EQ(c.prefix ? 1 : 0, table.GetCount());
        if (c.prefix) {
            EXPECT_STREQ(c.prefix, table.m_oldPrefixes.GetString(0));
        }
    }
}

// The groups that reading the file piece by piece collects: a piece ends
// behind a line feed, after 1022 bytes or at the end.
std::vector<std::string> CollectedPieceByPiece(const std::string &bytes)
{
    CGuidTable table;
    for (size_t at = 0; at < bytes.size();) {
        const size_t limit = std::min<size_t>(bytes.size() - at, 1022);
        const size_t lineFeed = bytes.find('\n', at);
        // A line feed belongs to the piece it ends, hence the + 1. If none is found, find gives
        // the largest size_t, the comparison fails and the limit is used. The length is at least 1
        // either way, so the loop moves on.
        const size_t length = lineFeed < at + limit ? lineFeed - at + 1 : limit;
        table.CollectFromPiece(bytes.data() + at, (int)length, 0);
        at += length;
    }
    std::vector<std::string> found;
    for (int i = 0; i < table.GetCount(); ++i)
        found.push_back(table.m_oldPrefixes.GetString(i));
    return found;
}

TEST(GuidTable, AFileIsReadAsItsPiecesOneByOneWouldBe)
{
    const std::string tag = "<ProjectGuid>{";
    struct Case {
        const char *label;
        std::string bytes;
    };
    // Expected groups are not listed; they come from CollectedPieceByPiece. 2044 is two full
    // pieces, so there the tag starts the third. With 1015 more, just 7 of its characters fit
    // before the cut. With 1022 - 16 the tag fits, but only two of the digits do.
    std::vector<Case> cases = {
        {"tag at a later cut of a long line", std::string(2044, 'x') + tag + "AAAAAAA1-0}\n"},
        {"tag across a later cut", std::string(2044 + 1015, 'x') + tag + "AAAAAAA2-0}\n"},
        {"GUID across a cut", std::string(1022 - 16, 'x') + tag + "AAAAAAA3-0}\n"},
        {"two tags in one piece, the first one bad", "<projectguid>{bad}" + tag + "AAAAAAA4-0}\n"},
        {"two tags in one piece, both good", tag + "AAAAAAA5-0}" + tag + "AAAAAAA6-0}\n"},
        {"second tag behind a cut", tag + "bad}" + std::string(1022, ' ') + tag + "AAAAAAA7-0}"},
        {"zero byte in the piece before the tag", "x"s + '\0' + tag + "AAAAAAA8-0}\n" + tag + "AAAAAAA9-0}"},
        {"tag that ends the file", std::string(40000, 'y') + "\n" + tag + "AAAAAAB1-"},
        {"tag cut by the end of the file", std::string(40000, 'y') + "\n" + tag + "AAAA"},
    };
    // Tags at every place around where the first windows of the reader end,
    // on short lines and on lines longer than a piece.
    std::mt19937 random(14);
    for (int file = 0; file < 24; ++file) {
        std::string bytes;
        int group = 0;
        while (bytes.size() < 80000) {
            // Shapes 5 to 7 add nothing, so tags also follow each other in one line, where a piece
            // may hold several. Shape 1 puts a zero byte before the tag, which hides it unless a
            // cut separates the two.
            const unsigned shape = random() % 8;
            if (shape == 0)
                bytes += std::string(random() % 3000, 'z');
            else if (shape == 1)
                bytes += '\0';
            else if (shape < 5)
                bytes += std::string(random() % 60, ' ') + (random() % 2 ? "\r\n" : "\n");
            char prefix[16];
            // File number and running number make each group unique. A repeated one would be
            // stored once, and a missed tag could then go unnoticed.
            snprintf(prefix, sizeof prefix, "%02X%06X-", file, group++);
            bytes += (random() % 4 ? tag : "<PROJECTGUID> {\t") + prefix + "1B2C}";
        }
        cases.push_back(Case{"random", bytes});
    }
    TempFolder dir;
    CFileBuf reader(0x8000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        dir.Write("Demo.vcxproj", c.bytes);
        CFileScan scan;
        ASSERT_EQ(1, scan.Search(dir.Path().c_str(), FS_ALL_FOLDERS | FS_DESCEND, "*.vcxproj", nullptr));
        CGuidTable table;
        table.Collect(scan, reader, 0);
        std::vector<std::string> found;
        for (int i = 0; i < table.GetCount(); ++i)
            found.push_back(table.m_oldPrefixes.GetString(i));
        // Compares the order as well as the groups, since the order in the table decides which
        // prefix wins in a line.
        EXPECT_EQ(CollectedPieceByPiece(c.bytes), found);
    }
}

TEST(GuidTable, CollectsFromProjectFilesOfTheTree)
{
    TempFolder dir;
    dir.Write("a/App.vcxproj", "<Project>\r\n  <ProjectGuid>{8C3A12F0-1B2C-4D5E-8F90-A1B2C3D4E5F6}</ProjectGuid>\r\n");
    dir.Write("b/Lib.vcproj", "<VisualStudioProject ProjectGUID=\"{1A2B3C4D-0000}\">\r\n");
    // Two tags in two lines of one file are both collected; the limit of one tag holds per piece
    // and not per file.
    dir.Write("b/deep/Old.vcproj", "\t<ProjectGuid>{1A2B3C4D-5E6F}\n<ProjectGuid>{FFFFFFFF-0000}\n");
    // A tag that begins near the end of a 1022-byte piece is cut apart.
    dir.Write("c/Long.vcxproj", std::string(1015, ' ') + "<ProjectGuid>{ABCDEF01-0000}\n");
    dir.Write("c/notes.txt", "<ProjectGuid>{99999999-0000}\n");
    // Project files of other kinds are listed as well, but hold no VC++ project.
    dir.Write("Demo.SLN", "<ProjectGuid>{99999999-0000}\n");
    dir.Write("c/Lib.VCXPROJ", "<ProjectGuid>{88888888-0000}\n");

    CGuidTable table;
    CFileScan scan;
    CFileBuf reader(0x8000);
    // Six files match the patterns, in any letter case of the extension: the text file is left
    // out, while Demo.SLN is listed and must be passed over later by Collect. Both hold the group
    // 99999999, so finding it would show that one of them had been read.
    ASSERT_EQ(6, scan.Search(dir.Path().c_str(), FS_ALL_FOLDERS | FS_DESCEND, "*.sln;*.vcproj;*.vcxproj", nullptr));
    table.Collect(scan, reader, 0);
    std::vector<std::string> found;
    for (int i = 0; i < table.GetCount(); ++i) {
        found.push_back(table.m_oldPrefixes.GetString(i));
        EXPECT_STREQ(table.m_oldPrefixes.GetString(i), table.m_newPrefixes.GetString(i));  // XOR 0
    }
    // Sorted so that the test does not depend on the order in which the scan lists the files.
    // Missing from the expected groups are the attribute form in b/Lib.vcproj and ABCDEF01, whose
    // tag has 7 characters in the first piece and the rest in the next.
    std::sort(found.begin(), found.end());
    EXPECT_EQ((std::vector<std::string>{"1A2B3C4D-", "88888888-", "8C3A12F0-", "FFFFFFFF-"}), found);
}
