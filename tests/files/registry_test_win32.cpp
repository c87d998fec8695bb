// CRegistry on a key of the tests' own below HKEY_CURRENT_USER\Software, removed afterwards.
#include "files/registry_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// The registry as it stands, read without the class under test.
bool KeyExists(HKEY root, const std::string &path)
{
    HKEY key;
    // Any failure counts as a missing key, a refused access included.
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A failed assertion leaves only this helper, not the test that called it; the caller's counts
// then keep the values they had before.
void CountEntries(HKEY root, const std::string &path, DWORD *subKeys, DWORD *values)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key));
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, subKeys, nullptr, nullptr, values,
                                              nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

// A fresh key name per test below HKEY_CURRENT_USER\Software; the test's whole
// tree is deleted afterwards and must then be gone.
class RegistryTest : public ::testing::Test {
protected:
    RegistryTest()
    {
        // The process id keeps two runs at the same time apart, the test's name the tests within
        // one run. Nothing is created yet: a test that needs the key opens it itself.
        m_name = std::string("TamberluxTest-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                 std::to_string(GetCurrentProcessId());
        m_path = "Software\\" + m_name;
    }
    void TearDown() override
    {
        CRegistry software;
        // DeleteKey takes a name below the open key, so the parent is opened, and in the mode that
        // allows changes. The test's key may be absent if the test stopped early, hence the check
        // before the deletion.
        ASSERT_TRUE(software.Open(HKEY_CURRENT_USER, "Software", REGISTRY_CREATE));
        if (KeyExists(HKEY_CURRENT_USER, m_path)) {
            EXPECT_TRUE(software.DeleteKey(m_name.c_str())) << software.GetLastError();
        }
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, m_path));
    }
    // The test's key, created when missing.
    void OpenWritable(CRegistry &reg) { ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, m_path.c_str(), REGISTRY_CREATE)); }

    std::string m_name;  // below HKEY_CURRENT_USER\Software
    std::string m_path;  // below HKEY_CURRENT_USER
};

}  // namespace

// The main dialog's first start: the settings key does not exist yet.
TEST_F(RegistryTest, MissingKeyIsCreatedInMode2Only)
{
    // Several levels are missing at once, and a single Open has to create them all. They lie below
    // the test's key, so TearDown removes them with it.
    const std::string directories = m_path + "\\Microsoft\\DevStudio\\6.0\\Directories";
    CRegistry reg;
    EXPECT_FALSE(reg.Open(HKEY_CURRENT_USER, directories.c_str(), REGISTRY_READ));
    // Open reports a missing key with the class's own code; OpenSubKey passes on
    // ERROR_FILE_NOT_FOUND for the same case.
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_NO_ACCESS, reg.GetLastError());
    EXPECT_EQ(nullptr, reg.GetKey());
    // A failed attempt to read must leave no key behind.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, directories));

    ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, directories.c_str(), REGISTRY_CREATE));
    EXPECT_NE(nullptr, reg.GetKey());
    std::string folder = "unchanged";
    // A value that is not there leaves the caller's string alone, so a default put in beforehand
    // survives.
    EXPECT_FALSE(reg.ReadString(folder, "WorkspaceDir"));
    EXPECT_EQ("unchanged", folder);
    EXPECT_EQ((uint32_t)ERROR_FILE_NOT_FOUND, reg.GetLastError());
    EXPECT_TRUE(reg.Close());

    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, directories));
    // Neither count can be 99 in a new key, so a query that set nothing is not taken for an empty
    // key.
    DWORD subKeys = 99, values = 99;
    CountEntries(HKEY_CURRENT_USER, directories, &subKeys, &values);
    EXPECT_EQ(0u, subKeys);
    EXPECT_EQ(0u, values);

    // Now it exists, mode 0 opens it.
    EXPECT_TRUE(reg.Open(HKEY_CURRENT_USER, directories.c_str(), REGISTRY_READ));
}

TEST_F(RegistryTest, ReadStringTakesAnyValueAsText)
{
    // The size is the number of bytes stored: "C:\Work" has 7 characters, so 8 stores the
    // terminator and 7 leaves it out. Variables such as %TEMP% come back unexpanded, and a null
    // name stands for the key's default value.
    struct {
        const char *name;
        DWORD type;
        const char *bytes;
        DWORD size;
        const char *text;
    } cases[] = {
        {"empty value", REG_SZ, "", 0, ""},
        {"empty text", REG_SZ, "", 1, ""},
        {"terminated", REG_SZ, "C:\\Work", 8, "C:\\Work"},
        {"no terminating zero", REG_SZ, "C:\\Work", 7, "C:\\Work"},
        {"expandable", REG_EXPAND_SZ, "%TEMP%", 7, "%TEMP%"},
        {"number", REG_DWORD, "abcd", 4, "abcd"},
        {"binary up to its first zero", REG_BINARY, "ab\0cd", 5, "ab"},
        {nullptr, REG_SZ, "default", 8, "default"},
    };
    CRegistry reg;
    OpenWritable(reg);
    // All values are written before the first is read, so each read must find its own among the
    // others by name.
    for (auto &c : cases)
        ASSERT_TRUE(reg.WriteValue(c.bytes, c.size, c.name, c.type)) << reg.GetLastError();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(default)");
        std::string out = "old";
        EXPECT_TRUE(reg.ReadString(out, c.name));
        EXPECT_EQ(c.text, out);
    }
    // A long value is read whole.
    std::string longText(5000, 'x');
    // The size leaves out the terminator, so the 5000 characters must come back complete without
    // one to mark their end.
    ASSERT_TRUE(reg.WriteValue(longText.data(), (uint32_t)longText.size(), "long", REG_SZ));
    std::string out;
    EXPECT_TRUE(reg.ReadString(out, "long"));
    EXPECT_EQ(longText, out);
}

TEST_F(RegistryTest, ReadValueFixUps)
{
    CRegistry reg;
    OpenWritable(reg);
    const DWORD number = 0x12345678;
    const uint64_t wide = 0x1122334455667788ULL;
    ASSERT_TRUE(reg.WriteValue(&number, 4, "number", REG_DWORD));
    ASSERT_TRUE(reg.WriteValue(&wide, 8, "wide", REG_QWORD));
    ASSERT_TRUE(reg.WriteValue("abc", 3, "unterminated", REG_SZ));
    ASSERT_TRUE(reg.WriteValue("abcdef", 7, "terminated", REG_SZ));
    // The literal's own closing zero is the fifth byte: a, 0, b, 0, 0. The double zero is what
    // ends a multi-string.
    ASSERT_TRUE(reg.WriteValue("a\0b\0", 5, "multi", REG_MULTI_SZ));
    // Read with a string type, bytes stored without a terminator come back as they are.
    ASSERT_TRUE(reg.WriteValue("abc", 3, "bytes", REG_BINARY));

    // On failure a string type leaves an empty text, one zero for REG_SZ and two for REG_MULTI_SZ,
    // while a number's buffer keeps its bytes. "abc" in 3 bytes is read and then refused for want
    // of a terminator, so only its first byte is zeroed: "\0bc". A short expectedSize leaves the
    // bytes behind it unchecked.
    struct {
        const char *name;
        const char *value;
        uint32_t bufferSize;
        uint32_t type;
        bool ok;
        uint32_t error;
        const char *expected;  // the buffer's first bytes afterwards; none behind bufferSize change
        size_t expectedSize;
    } cases[] = {
        {"missing number stays", "missing", 4, REG_DWORD, false, ERROR_FILE_NOT_FOUND, "####", 4},
        {"number too large stays", "wide", 4, REG_DWORD, false, ERROR_MORE_DATA, "####", 4},
        {"missing text becomes empty", "missing", 4, REG_SZ, false, ERROR_FILE_NOT_FOUND, "\0###", 4},
        {"missing multi-string becomes empty", "missing", 4, REG_MULTI_SZ, false, ERROR_FILE_NOT_FOUND, "\0\0##", 4},
        {"text too large becomes empty", "terminated", 4, REG_SZ, false, ERROR_MORE_DATA, "\0###", 4},
        {"terminator added", "bytes", 8, REG_SZ, true, ERROR_SUCCESS, "abc\0####", 8},
        {"no room for the terminator", "bytes", 3, REG_SZ, false, ERROR_MORE_DATA, "\0bc", 3},
        {"stored text without a terminator", "unterminated", 8, REG_SZ, true, ERROR_SUCCESS, "abc\0", 4},
        {"stored text without room for a terminator", "unterminated", 3, REG_SZ, false, ERROR_MORE_DATA, "\0", 1},
        {"terminated text as stored", "terminated", 8, REG_SZ, true, ERROR_SUCCESS, "abcdef\0#", 8},
        {"other types as read", "bytes", 8, REG_BINARY, true, ERROR_SUCCESS, "abc#####", 8},
        {"multi-string as read", "multi", 8, REG_MULTI_SZ, true, ERROR_SUCCESS, "a\0b\0\0###", 8},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[16];
        // The fill shows both what the call left alone inside the size it was given and whether it
        // wrote behind it.
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.ok, reg.ReadValue(buffer, c.bufferSize, c.value, c.type));
        EXPECT_EQ(c.error, reg.GetLastError());
        // Both strings are built with a length because the expected bytes contain zeros, where a
        // plain text comparison would stop.
        EXPECT_EQ(std::string(c.expected, c.expectedSize), std::string(buffer, c.expectedSize));
        // No row gives a size above 8, so at least 8 of the 16 bytes are guard.
        const size_t rest = sizeof buffer - c.bufferSize;
        EXPECT_EQ(std::string(rest, '#'), std::string(buffer + c.bufferSize, rest));
    }

    DWORD read = 0;
    EXPECT_TRUE(reg.ReadValue(&read, 4, "number", REG_DWORD));
    EXPECT_EQ(number, read);
}

TEST_F(RegistryTest, RefusalsAndTheirCodes)
{
    CRegistry reg;
    std::string out = "old";
    DWORD value = 7;
    // No key has been opened yet: reading, writing and closing must all be refused with the same
    // code.
    EXPECT_FALSE(reg.ReadString(out, "x"));
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_NOT_OPEN, reg.GetLastError());
    EXPECT_FALSE(reg.ReadValue(&value, 4, "x", REG_DWORD));
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_NOT_OPEN, reg.GetLastError());
    EXPECT_FALSE(reg.WriteValue(&value, 4, "x", REG_DWORD));
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_NOT_OPEN, reg.GetLastError());
    EXPECT_FALSE(reg.CloseKey());
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_NOT_OPEN, reg.GetLastError());

    OpenWritable(reg);
    // Null data with a size of 4 has its own code. The key is open and writable here, so nothing
    // else can be the reason for the refusal.
    EXPECT_FALSE(reg.WriteValue(nullptr, 4, "x", REG_DWORD));
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_NO_DATA, reg.GetLastError());
    ASSERT_TRUE(reg.WriteValue(&value, 4, "x", REG_DWORD));

    // A key opened for reading takes no writes, even where the user may write.
    ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, m_path.c_str(), REGISTRY_READ));
    DWORD other = 8;
    EXPECT_FALSE(reg.WriteValue(&other, 4, "x", REG_DWORD));
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_NO_ACCESS, reg.GetLastError());
    EXPECT_FALSE(reg.DeleteValue("x"));
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_NO_ACCESS, reg.GetLastError());
    EXPECT_FALSE(reg.CreateSubKey("sub"));
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_NO_ACCESS, reg.GetLastError());
    DWORD read = 0;
    // The value is still 7: neither the refused write of 8 nor the refused deletion reached it.
    EXPECT_TRUE(reg.ReadValue(&read, 4, "x", REG_DWORD));
    EXPECT_EQ(value, read);
}

// A null root lets the path name its root; without a root's name it is HKEY_CURRENT_USER.
TEST_F(RegistryTest, RootNamePrefixes)
{
    {
        CRegistry reg;
        // The key has to exist before the rows run, since finding it is how a row tells which root
        // was opened. It stays in the registry after this object is gone.
        OpenWritable(reg);  // the test's key, below HKEY_CURRENT_USER only
    }
    // A root's name is matched in any letter case, but only as the whole first part of the path.
    // With the extra X the text is an ordinary path below the current user, where no such key
    // exists, so the open fails.
    struct {
        const char *path;
        bool opens;
        bool belowCurrentUser;  // the test's key is below it
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\Software", true, false},
        {"hkey_local_machine\\Software", true, false},
        {"Software", true, true},
        {"HKEY_CURRENT_USER\\Software", true, true},
        {"Hkey_Current_User\\Software", true, true},
        {"HKEY_LOCAL_MACHINEX\\Software", false, false},  // not a root's name: a path below the current user
        {nullptr, true, true},                            // "Software"
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        CRegistry reg;
        ASSERT_EQ(c.opens, reg.Open(nullptr, c.path, REGISTRY_READ));
        if (c.opens) {
            EXPECT_EQ(c.belowCurrentUser, reg.OpenSubKey(m_name.c_str()));
        }
    }
    CRegistry reg;
    ASSERT_TRUE(reg.Open(nullptr, "HKEY_LOCAL_MACHINE\\Software", REGISTRY_READ));
    EXPECT_TRUE(reg.OpenSubKey("Microsoft"));
    // A root's name without a path behind it opens the root itself, so Software is found directly
    // below.
    ASSERT_TRUE(reg.Open(nullptr, "HKEY_CURRENT_USER", REGISTRY_READ));
    EXPECT_TRUE(reg.OpenSubKey("Software"));
    // A null path means "Software" under a root that is given, just as it does under a null one.
    ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, nullptr, REGISTRY_READ));
    EXPECT_TRUE(reg.OpenSubKey(m_name.c_str()));

    // Software alone, created through a null root, lands below the current user.
    ASSERT_TRUE(reg.Open(nullptr, (m_path + "\\made").c_str(), REGISTRY_CREATE));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, m_path + "\\made"));
}

TEST_F(RegistryTest, SubKeyStackAndDeletion)
{
    CRegistry reg;
    OpenWritable(reg);
    // Kept to show, once all levels are closed again, that the very same handle is current and not
    // a newly opened one.
    HKEY top = reg.GetKey();
    // Levels 1 to 10 on top of level 0.
    for (int level = 1; level < CRegistry::MAX_LEVELS; ++level)
        ASSERT_TRUE(reg.CreateSubKey(("level" + std::to_string(level)).c_str())) << level;
    EXPECT_FALSE(reg.CreateSubKey("one too many"));
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_STACK_FULL, reg.GetLastError());
    // "level1" does not exist below the deepest key either. The code for a full stack, not the one
    // for a missing key, shows that the room is checked first.
    EXPECT_FALSE(reg.OpenSubKey("level1"));
    EXPECT_EQ((uint32_t)REGISTRY_ERROR_STACK_FULL, reg.GetLastError());

    DWORD value = 1;
    // Writes go to the key on top of the stack, here the deepest one.
    ASSERT_TRUE(reg.WriteValue(&value, 4, "deep", REG_DWORD));
    for (int level = 1; level < CRegistry::MAX_LEVELS; ++level)
        ASSERT_TRUE(reg.CloseKey());
    EXPECT_EQ(top, reg.GetKey());

    // The path is put together as level1\level2 and so on: each key must have been created inside
    // the one before, not beside it.
    std::string deep = m_path;
    for (int level = 1; level < CRegistry::MAX_LEVELS; ++level)
        deep += "\\level" + std::to_string(level);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, deep));
    // A failed open must not add a level. The lines below rely on it: they write "v" and delete
    // "level1" from the test's own key.
    EXPECT_FALSE(reg.OpenSubKey("missing"));
    EXPECT_EQ((uint32_t)ERROR_FILE_NOT_FOUND, reg.GetLastError());

    ASSERT_TRUE(reg.WriteValue(&value, 4, "v", REG_DWORD));
    EXPECT_TRUE(reg.DeleteValue("v"));
    EXPECT_FALSE(reg.ReadValue(&value, 4, "v", REG_DWORD));
    // An empty name is refused and deletes nothing, so level1 is still there for the next line.
    EXPECT_FALSE(reg.DeleteKey(""));
    // level1 still holds the nine nested keys and the value "deep"; the deletion takes the whole
    // tree, yet leaves the open key above it.
    EXPECT_TRUE(reg.DeleteKey("level1"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, m_path + "\\level1"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, m_path));

    // This closes level 0, the last one, after which there is no current key.
    EXPECT_TRUE(reg.CloseKey());
    EXPECT_EQ(nullptr, reg.GetKey());
    // Close succeeds with nothing left open, whereas CloseKey without an open key fails with
    // REGISTRY_ERROR_NOT_OPEN.
    EXPECT_TRUE(reg.Close());
}
