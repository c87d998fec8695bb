// Start-up values from command-line arguments, on real files and folders.
#include "common/tempfolder.h"
#include "rename/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using testing_support::TempFolder;

namespace {

// Runs from inside the fixture folder so that relative paths name its files:
// on Linux an absolute path would begin with '/', which starts an option.
class StartupArguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the change below, so that TearDown can go back to it.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.Path());
        m_dir.Write("NewDemo/Demo.vcxproj", "<Project/>");
        m_dir.Write("DEMO/Demo.dsp", "# dsp");
        m_dir.Write("Alpha/Makefile", "all:");
        m_dir.Write("OLD/x.dsw", "");
    }
    // The test leaves the folder before m_dir is destroyed with the fixture. Windows does not
    // delete a folder that is some process's current one.
    void TearDown() override { std::filesystem::current_path(m_previous); }

    TempFolder m_dir;
    std::filesystem::path m_previous;
};

}  // namespace

TEST_F(StartupArguments, Cases)
{
    struct Case {
        const char *label;
        std::vector<const char *> arguments;
        // Expected values. The new name is suggested from the folder when a project file is given
        // and the folder's name differs from the project's in more than letter case:
        // NewDemo/Demo.vcxproj suggests NewDemo, DEMO/Demo.dsp nothing. A folder given alone
        // suggests no name.
        std::string path, name, newName;
    } cases[] = {
        {"no arguments", {}, "", "", ""},
        {"name option and a folder", {"-p:Demo", "NewDemo"}, "NewDemo", "Demo", ""},
        {"project file alone", {"NewDemo/Demo.vcxproj"}, "NewDemo", "Demo", "NewDemo"},
        {"folder named like the project", {"DEMO/Demo.dsp"}, "DEMO", "Demo", ""},
        {"file without extension", {"Alpha/Makefile"}, "Alpha", "Makefile", "Alpha"},
        {"name option kept with a file", {"-P:Old", "NewDemo/Demo.vcxproj"}, "NewDemo", "Old", "NewDemo"},
        {"folder equal to the option's name", {"-P:Old", "OLD/x.dsw"}, "OLD", "Old", ""},
        {"last plain argument wins", {"Alpha", "NewDemo"}, "NewDemo", "", ""},
        {"other options ignored", {"-x", "/help", "-P", "NewDemo"}, "NewDemo", "", ""},
        {"slash form of the name option", {"/p:Beta", "missing/path"}, "missing/path", "Beta", ""},
        {"empty name option", {"-P:", "NewDemo"}, "NewDemo", "", ""},
        {"empty name option with a file", {"-P:", "NewDemo/Demo.vcxproj"}, "NewDemo", "Demo", "NewDemo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The first entry stands for the program's own name, as in main, and must not be taken for
        // a path: with no further arguments all three values stay empty.
        std::vector<const char *> argv{"tamberlux.exe"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        StartupValues values = ParseStartupArguments((int)argv.size(), argv.data());
        EXPECT_EQ(c.path, values.path);
        EXPECT_EQ(c.name, values.projectName);
        EXPECT_EQ(c.newName, values.newName);
    }
}
