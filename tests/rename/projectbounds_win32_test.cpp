// What the rename job cannot see on Windows: a folder deeper than the ANSI file
// functions reach cannot be listed, and is reported.
#include "common/tempfolder.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using testing_support::TempFolder;

namespace {

// Long paths are made, read and removed through the UTF-16 functions with the
// prefix that lifts their length limit.
std::wstring LongPath(const std::string &path)
{
    return L"\\\\?\\" + std::wstring(path.begin(), path.end());
}

class DeepChain {
public:
    // Folders below base until one is too long to be listed: its path, `\*`
    // and the terminator exceed MAX_PATH.
    explicit DeepChain(const std::string &base)
    {
        std::string folder = base;
        do {
            folder += "\\" + std::string(100, 'd');
            m_folders.push_back(folder);
            CreateDirectoryW(LongPath(folder).c_str(), nullptr);
        } while (folder.size() + 2 < MAX_PATH);
        m_file = folder + "\\Demo.h";
        HANDLE file = CreateFileW(LongPath(m_file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, "Demo\n", 5, &written, nullptr);
        CloseHandle(file);
    }
    ~DeepChain()
    {
        DeleteFileW(LongPath(m_file).c_str());
        for (auto folder = m_folders.rbegin(); folder != m_folders.rend(); ++folder)
            RemoveDirectoryW(LongPath(*folder).c_str());
    }
    // The first folder that cannot be listed.
    const std::string &Unlisted() const { return m_folders.back(); }
    std::string Read() const
    {
        HANDLE file = CreateFileW(LongPath(m_file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        char buffer[64];
        DWORD read = 0;
        ::ReadFile(file, buffer, sizeof buffer, &read, nullptr);
        CloseHandle(file);
        return std::string(buffer, read);
    }

private:
    std::vector<std::string> m_folders;
    std::string m_file;
};

}  // namespace

TEST(ProjectBoundsWindows, FolderBeyondThePathLimitIsReported)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    DeepChain chain(dir / "Work");

    ScriptedUi ui;
    std::string path = dir / "Work";
    RenameJob job(ui);
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, job.Run(path, "Demo", "Alpha"));
    ASSERT_EQ(2u, ui.messages.size());
    EXPECT_EQ("Fehler beim Lesen von:\n" + chain.Unlisted(), ui.messages[0].text);
    EXPECT_EQ(RJ_ERROR_OKCANCEL, ui.messages[0].type);
    EXPECT_EQ("Das Projekt wurde umbennand.", ui.messages[1].text);
    EXPECT_EQ(1, job.GetCounts().errors);
    EXPECT_EQ("# Alpha\n", dir.Read("Work/Alpha.dsp"));
    EXPECT_EQ("Demo\n", chain.Read());
}
