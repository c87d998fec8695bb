// Real failures of the rename job on Windows: files held by another handle.
#include "common/tempfolder.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using testing_support::TempFolder;

namespace {

// Another program's handle on a file, with the sharing it allows us.
class Holder {
public:
    Holder(const std::string &path, DWORD share)
    {
        m_handle = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~Holder()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

struct Outcome {
    RenameOutcome outcome;
    ScriptedUi ui;
};

void RunJob(const TempFolder &dir, Outcome &result)
{
    std::string path = dir / "Work";
    RenameJob job(result.ui);
    result.outcome = job.Run(path, "Demo", "Alpha");
}

}  // namespace

TEST(RenameJobHeldFiles, LockedFileGivesTheOpenError)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    dir.Write("Work/locked.cpp", "Demo\n");
    Outcome r;
    {
        Holder holder(dir / "Work/locked.cpp", 0);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder.Get());
        RunJob(dir, r);
    }
    ASSERT_EQ(2u, r.ui.messages.size());
    EXPECT_EQ("Fehler beim Öffnen von:\n" + (dir / "Work/locked.cpp"), r.ui.messages[0].text);
    EXPECT_EQ(RJ_ERROR_OKCANCEL, r.ui.messages[0].type);
    EXPECT_EQ("Das Projekt wurde umbennand.", r.ui.messages[1].text);
    EXPECT_EQ(RJ_DONE_WITH_ERRORS, r.outcome);
    EXPECT_EQ("Demo\n", dir.Read("Work/locked.cpp"));
    EXPECT_EQ("# Alpha\n", dir.Read("Work/Alpha.dsp"));
}

TEST(RenameJobHeldFiles, FileThatCannotBeReplacedKeepsItsContent)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    dir.Write("Work/held.cpp", "Demo\n");
    Outcome r;
    r.ui.answers = {RJ_ANSWER_CANCEL};
    {
        // Readers are welcome, but the file may not be deleted or replaced.
        Holder holder(dir / "Work/held.cpp", FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder.Get());
        RunJob(dir, r);
    }
    EXPECT_EQ(RJ_CANCELLED, r.outcome);
    ASSERT_EQ(1u, r.ui.messages.size());
    EXPECT_EQ("Fehler beim Schreiben von:\n" + (dir / "Work/held.cpp"), r.ui.messages[0].text);
    EXPECT_EQ("Demo\n", dir.Read("Work/held.cpp"));
    for (auto &entry : dir.Tree())
        EXPECT_EQ(std::string::npos, entry.first.find(".~tl")) << entry.first;
}
