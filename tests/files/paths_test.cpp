// Path texts with Windows rules on every platform; classification on real temporary files.
#include "common/tempfolder.h"
#include "files/paths.h"
#include "os/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using testing_support::TempFolder;

namespace {

// A buffer with a guard behind the capacity a call is given, so that writing
// past it shows up even where a sanitizer cannot see it.
struct Guarded {
    // The calls are given a capacity of 64 at most, so 32 or more of these bytes stay behind it as
    // the guard.
    char bytes[96];
    explicit Guarded(const char *text)
    {
        // The fill has to come first: the text and its terminator then lie over it, and every byte
        // behind them is a known '#'. Texts of up to 95 characters fit.
        memset(bytes, '#', sizeof bytes);
        memcpy(bytes, text, strlen(text) + 1);
    }
};

// Writes nothing at or behind capacity: the bytes there keep their value.
void ExpectUntouchedFrom(const char *before, const Guarded &after, int capacity)
{
    // Built again from the same text, so the bytes compared include the text's own and not just
    // the fill. For "Old" with capacity 2, byte 2 must still be 'd', byte 3 the terminator and the
    // rest '#'.
    Guarded original(before);
    for (size_t i = (size_t)capacity; i < sizeof after.bytes; ++i)
        ASSERT_EQ(original.bytes[i], after.bytes[i]) << "byte " << i << " behind capacity " << capacity;
}

// A drive letter the operating system does not report (every letter natively).
char AbsentDrive()
{
    // Bit 0 of the mask is A and bit 25 is Z, so the shift by c - 'A' picks the letter's own bit.
    uint32_t mask = OsGetLogicalDrives();
    for (char c = 'Z'; c >= 'A'; --c)
        if (!(mask & (1u << (c - 'A'))))
            return c;
    // With all 26 letters in use there is no absent drive; the caller asserts that it did not get
    // this zero.
    return 0;
}

}  // namespace

TEST(Paths, FindFileName)
{
    // Both slashes and the colon end the search for the name, so "D:x" names "x". A text that ends
    // in one of them has an empty name, which lies at the text's end.
    struct {
        const char *text, *name;
    } cases[] = {
        {"C:\\Work\\Old.dsw", "Old.dsw"},
        {"C:\\Work\\", ""},
        {"D:", ""},
        {"D:x", "x"},
        {"Old.dsw", "Old.dsw"},
        {"a/b", "b"},
        {"\\\\server\\share", "share"},
        {"", ""},
        {"\\", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        int length = -1;
        const char *name = FindFileName((int)strlen(c.text), c.text, &length);
        EXPECT_STREQ(c.name, name);
        EXPECT_EQ((int)strlen(c.name), length);
        // Both sides are char pointers, so this compares addresses: the short form must return the
        // same place in the same text, not merely an equal name.
        EXPECT_EQ(name, FindFileName(c.text));
    }
    // Counted text: nothing behind the length is looked at.
    int length = -1;
    const char *text = "ab\\cd\\xyz";
    // A length of 5 covers "ab\cd" only. The separator at index 5 is not seen, so the name starts
    // behind the one at index 2 and is 2 characters long.
    EXPECT_EQ(text + 3, FindFileName(5, text, &length));
    EXPECT_EQ(2, length);
}

TEST(Paths, FindExtension)
{
    // A dot that starts the name begins no extension, also behind a separator or a drive's colon.
    // "name." does have one, of length 0 at index 5, which is the same address as the text's end.
    struct {
        const char *text;
        int extensionAt;  // -1: none, the result is the text's end
        int length;
    } cases[] = {
        {"a.b.c", 4, 1},          {"Old.dsw", 4, 3},
        {"C:\\x.y\\name", -1, 0}, {".hidden", -1, 0},
        {"dir\\.hidden", -1, 0},  {"dir/.hidden", -1, 0},
        {"name.", 5, 0},          {"C:a.txt", 4, 3},
        {"C:.txt", -1, 0},        {"a.b:c", 2, 3},  // a colon alone does not end the scan
        {"a.b/c", -1, 0},         {"", -1, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        int length = -1;
        const char *extension = FindExtension((int)strlen(c.text), c.text, &length);
        EXPECT_EQ(c.text + (c.extensionAt < 0 ? strlen(c.text) : (size_t)c.extensionAt), extension);
        EXPECT_EQ(c.length, length);
        EXPECT_EQ(extension, FindExtension(c.text));
    }
}

TEST(Paths, GetFileName)
{
    // The string starts with other text to show that a result replaces it; an empty name must
    // clear it too. A null path counts as one without a name.
    std::string out = "old";
    EXPECT_EQ(5, GetFileName(out, "C:\\a\\b.txt"));
    EXPECT_EQ("b.txt", out);
    EXPECT_EQ(0, GetFileName(out, "C:\\a\\"));
    EXPECT_EQ("", out);
    EXPECT_EQ(0, GetFileName(out, nullptr));
}

// Each row runs through the string form and the buffer form with ample room.
TEST(Paths, SetExtension)
{
    // A leading "*." or "." of the new extension is dropped, so three spellings give "Old.txt". An
    // empty or null extension takes the old one away with its dot. Where the name has none, as in
    // ".cvsignore", the new one is appended.
    struct {
        const char *path, *extension, *result;
    } cases[] = {
        {"Old.dsw", "", "Old"},
        {"Makefile", "", "Makefile"},
        {"Old", "*.txt", "Old.txt"},
        {"Old", ".txt", "Old.txt"},
        {"Old", "txt", "Old.txt"},
        {"Old.dsw", "dsp", "Old.dsp"},
        {"a.b.c", "d", "a.b.d"},
        {"C:\\x.y\\name", "h", "C:\\x.y\\name.h"},
        {".cvsignore", "x", ".cvsignore.x"},
        {"dir\\.hidden", "", "dir\\.hidden"},
        {"a.b:c", "x", "a.b:c.x"},  // here a colon ends the scan
        {"name.", "", "name"},
        {"", "txt", ".txt"},
        {"Old.dsw", nullptr, "Old"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + (c.extension ? c.extension : "(null)"));
        std::string s = c.path;
        EXPECT_EQ((int)strlen(c.result), SetExtension(s, c.extension));
        EXPECT_EQ(c.result, s);

        Guarded buffer(c.path);
        // The length of -1 has the function measure the text itself; 64 is the capacity, well
        // above what the longest result needs.
        EXPECT_EQ((int)strlen(c.result), SetExtension(buffer.bytes, -1, 64, c.extension));
        EXPECT_STREQ(c.result, buffer.bytes);
    }
}

TEST(Paths, SetExtensionBufferStaysWithinCapacity)
{
    // The capacity includes the terminator, and a result that is too long is cut, not refused: 6
    // bytes hold "Old.t" and the zero. At 2 even the text already there is shortened, to "O", and
    // the returned length is that of the cut text.
    struct {
        int capacity;
        const char *result;
    } cases[] = {{8, "Old.txt"}, {6, "Old.t"}, {4, "Old"}, {2, "O"}, {1, ""}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.capacity);
        Guarded buffer("Old");
        EXPECT_EQ((int)strlen(c.result), SetExtension(buffer.bytes, 3, c.capacity, "txt"));
        EXPECT_STREQ(c.result, buffer.bytes);
        ExpectUntouchedFrom("Old", buffer, c.capacity);
    }
    Guarded buffer("Old.dsw");
    // With no capacity there is no room even for a terminator, so nothing may be written and the
    // old text stays whole.
    EXPECT_EQ(0, SetExtension(buffer.bytes, -1, 0, "txt"));
    EXPECT_STREQ("Old.dsw", buffer.bytes);
}

TEST(Paths, ReplaceFileName)
{
    struct {
        const char *path, *result;
    } cases[] = {
        {"C:\\Work\\Old", "C:\\Work\\New"},
        {"C:\\Work\\", "C:\\Work\\New"},
        {"D:", "D:New"},
        {"\\Old", "New"},  // a separator at position 0 is not taken
        {"Old", "New"},
        {"", "New"},
        {"a/b", "a/New"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string s = c.path;
        EXPECT_EQ((int)strlen(c.result), ReplaceFileName(s, "New"));
        EXPECT_EQ(c.result, s);

        Guarded buffer(c.path);
        EXPECT_EQ((int)strlen(c.result), ReplaceFileName(buffer.bytes, -1, 64, "New", -1));
        EXPECT_STREQ(c.result, buffer.bytes);
    }
    std::string s = "C:\\Old";
    // The last argument limits how much of the name is taken: 3 characters of "NewXYZ" behind the
    // 3 of "C:\" make 6. A null name below counts as empty, whatever length comes with it, and
    // leaves just the folder.
    EXPECT_EQ(6, ReplaceFileName(s, "NewXYZ", 3));
    EXPECT_EQ("C:\\New", s);
    EXPECT_EQ(3, ReplaceFileName(s, nullptr, 5));
    EXPECT_EQ("C:\\", s);

    Guarded buffer("C:\\Old");
    // "C:\" takes 3 of the 6 bytes and the terminator 1, which leaves 2 for the name: "Lo", and a
    // length of 5.
    EXPECT_EQ(5, ReplaceFileName(buffer.bytes, -1, 6, "Longer", -1));
    EXPECT_STREQ("C:\\Lo", buffer.bytes);
    ExpectUntouchedFrom("C:\\Old", buffer, 6);
}

TEST(Paths, RemoveFileName)
{
    // The separator goes with the name, except where it belongs to a root, as in "C:\" and "\". A
    // drive's colon goes as well, so "C:Old.dsw" leaves "C". Two separators in a row both stay.
    struct {
        const char *path, *result;
    } cases[] = {
        {"C:\\Work\\Old.dsw", "C:\\Work"},
        {"\\\\server\\share\\x", "\\\\server\\share"},
        {"C:\\Old.dsw", "C:\\"},
        {"\\x", "\\"},
        {"C:Old.dsw", "C"},
        {"Old.dsw", ""},
        {"C:\\Work\\", "C:\\Work"},
        {"a//b", "a//"},
        {"", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string s = c.path;
        EXPECT_EQ((int)strlen(c.result), RemoveFileName(s));
        EXPECT_EQ(c.result, s);

        Guarded buffer(c.path);
        EXPECT_EQ((int)strlen(c.result), RemoveFileName(buffer.bytes, -1));
        EXPECT_STREQ(c.result, buffer.bytes);
    }
    // A counted text is cut inside its length only.
    char text[] = {'a', '\\', 'b', 'X'};
    // The array has no terminator, so the function may rely on the length alone. It cuts "a\b" at
    // index 1, and the X right behind the counted part must survive.
    EXPECT_EQ(1, RemoveFileName(text, 3));
    EXPECT_EQ('X', text[3]);
}

TEST(Paths, AddAndRemoveBackslash)
{
    // Either slash counts as a separator already there and is not turned into the other. Removing
    // does not spare a root: "D:\" becomes "D:", whereas RemoveFileName keeps the separator of
    // "C:\".
    struct {
        const char *path, *added, *removed;
    } cases[] = {
        {"", "\\", ""},
        {"C:\\Work", "C:\\Work\\", "C:\\Work"},
        {"C:\\Work\\", "C:\\Work\\", "C:\\Work"},
        {"a/", "a/", "a"},
        {"D:\\", "D:\\", "D:"},
        {"C:\\Work\\\\", "C:\\Work\\\\", "C:\\Work\\"},  // one separator only
        {"C:", "C:\\", "C:"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string s = c.path;
        EXPECT_EQ((int)strlen(c.added), AddBackslash(s));
        EXPECT_EQ(c.added, s);
        // Adding changed the string, so the removal starts again from the row's path.
        s = c.path;
        EXPECT_EQ((int)strlen(c.removed), RemoveBackslash(s));
        EXPECT_EQ(c.removed, s);

        Guarded buffer(c.path);
        EXPECT_EQ((int)strlen(c.added), AddBackslash(buffer.bytes, -1, 64));
        EXPECT_STREQ(c.added, buffer.bytes);
        Guarded other(c.path);
        EXPECT_EQ((int)strlen(c.removed), RemoveBackslash(other.bytes, -1));
        EXPECT_STREQ(c.removed, other.bytes);
    }
}

TEST(Paths, AddBackslashNeedsRoomForSeparatorAndTerminator)
{
    Guarded buffer("abc");
    // Three characters, the separator and the terminator need 5 bytes. One less is a refusal: the
    // result is 0, not the old length, and the text stays as it was.
    EXPECT_EQ(0, AddBackslash(buffer.bytes, 3, 4));
    EXPECT_STREQ("abc", buffer.bytes);
    ExpectUntouchedFrom("abc", buffer, 4);
    EXPECT_EQ(4, AddBackslash(buffer.bytes, 3, 5));
    EXPECT_STREQ("abc\\", buffer.bytes);
    // Nothing to add needs no room.
    EXPECT_EQ(4, AddBackslash(buffer.bytes, 4, 5));
    EXPECT_EQ(0, AddBackslash(buffer.bytes, 4, 0));
}

TEST(Paths, AppendPath)
{
    // The two parts are always joined by a backslash of the function's own, whichever slash was
    // dropped. That holds for empty parts too: no folder gives "\a", no name gives "x\".
    struct {
        const char *folder, *name, *result;
    } cases[] = {
        {"C:\\Work", "a.txt", "C:\\Work\\a.txt"},
        {"C:\\Work\\", "\\a.txt", "C:\\Work\\a.txt"},
        {"C:\\Work/", "/a.txt", "C:\\Work\\a.txt"},
        {"C:\\Work\\\\", "\\\\a", "C:\\Work\\\\\\a"},  // one separator dropped on each side
        {"", "a", "\\a"},
        {"x", "", "x\\"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        std::string out = "junk";
        EXPECT_EQ((int)strlen(c.result), AppendPath(out, c.folder, c.name));
        EXPECT_EQ(c.result, out);

        Guarded buffer("junk");
        EXPECT_EQ((int)strlen(c.result), AppendPath(buffer.bytes, 64, c.folder, c.name));
        EXPECT_STREQ(c.result, buffer.bytes);
    }
    // The string form may write into its own folder.
    std::string folder = "C:\\Work\\";
    // Output and folder are the same string here. Clearing the output before the folder is read
    // would lose "C:\Work".
    AppendPath(folder, folder, "x");
    EXPECT_EQ("C:\\Work\\x", folder);
}

TEST(Paths, AppendPathWritesNothingWhenTheResultDoesNotFit)
{
    // "ab\cd" and its terminator need 6 bytes.
    for (int capacity : {5, 1, 0}) {
        SCOPED_TRACE(capacity);
        Guarded buffer("junk");
        // Unlike SetExtension, this does not cut the result to fit. Even where a terminator alone
        // would have room, the old text must stay whole.
        EXPECT_EQ(0, AppendPath(buffer.bytes, capacity, "ab", "cd"));
        EXPECT_STREQ("junk", buffer.bytes);
    }
    Guarded buffer("junk");
    EXPECT_EQ(5, AppendPath(buffer.bytes, 6, "ab", "cd"));
    EXPECT_STREQ("ab\\cd", buffer.bytes);
    ExpectUntouchedFrom("junk", buffer, 6);
}

TEST(PathType, DriveForms)
{
    EXPECT_EQ(PT_NONE, GetPathType(nullptr));
    EXPECT_EQ(PT_NONE, GetPathType(""));
    EXPECT_EQ(PT_NONE, GetPathType("1:\\x"));
    char absent = AbsentDrive();
    ASSERT_NE(0, absent);
    for (const char *rest : {":\\", ":/", ":", ":\\x"}) {
        std::string path = std::string(1, absent) + rest;
        EXPECT_EQ(PT_NONE, GetPathType(path.c_str())) << path;
        // Adding 32 turns an ASCII capital into its small letter, 'Z' (90) into 'z' (122), so both
        // cases of the absent drive are asked for.
        path[0] = (char)(path[0] + 32);
        EXPECT_EQ(PT_NONE, GetPathType(path.c_str())) << path;
    }
}

TEST(PathType, ExistingAndMissing)
{
    TempFolder dir;
    dir.Write("a.txt", "x");
    dir.MakeFolder("sub");
    EXPECT_EQ(PT_FILE, GetPathType((dir / "a.txt").c_str()));
    EXPECT_EQ(PT_FOLDER, GetPathType((dir / "sub").c_str()));
    EXPECT_EQ(PT_FOLDER, GetPathType((dir.Path() + "\\sub\\").c_str()));
    EXPECT_EQ(PT_NONE, GetPathType((dir / "missing").c_str()));
    EXPECT_EQ(PT_NONE, GetPathType((dir / "missing/x").c_str()));
}

TEST(Paths, GetFolderOf)
{
    TempFolder dir;
    dir.Write("a.txt", "x");
    // The folder comes back with its closing separator, the platform's own one.
    const std::string expected = dir.Path() + (char)std::filesystem::path::preferred_separator;

    int length = -1;
    char *folder = GetFolderOf((dir / "a.txt").c_str(), &length);
    ASSERT_NE(nullptr, folder);
    EXPECT_EQ(expected, folder);
    EXPECT_EQ((int)expected.size(), length);
    // The text is allocated for the caller, who has to release it with free.
    free(folder);

    // Relative to the current folder; the length is optional.
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    folder = GetFolderOf("a.txt", nullptr);
    // The current folder belongs to the whole process. It is set back before the assertion, which
    // could leave the test early and strand later tests in a folder that is about to be deleted.
    std::filesystem::current_path(saved);
    ASSERT_NE(nullptr, folder);
    EXPECT_EQ(expected, folder);
    free(folder);

    // A full path of 260 characters or more does not fit the resolution.
    EXPECT_EQ(nullptr, GetFolderOf((dir / std::string(260, 'x')).c_str(), &length));
    EXPECT_EQ(nullptr, GetFolderOf(nullptr, &length));
}
