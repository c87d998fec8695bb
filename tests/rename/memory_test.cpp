// Memory that runs out outside the rewriting of one file: nothing escapes the
// job, which stops with a message and leaves what it did.
#include "common/tempfolder.h"
#include "rename/renamejob.h"
#include "rename/scriptedui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>

using testing_support::TempFolder;

namespace {

// A listener that cannot get memory for what it reports, as the console
// program's could not for its lines.
class StarvedObserver : public IRenameObserver {
public:
    void OnGuidPrefix(const char *, const char *) override {}
    void OnFileRewritten(const char *, int64_t) override { throw std::bad_alloc(); }
    void OnMoved(const char *, const char *, bool) override {}
    void OnProjectFolderMoved(const char *, const char *) override {}
    void OnProgress(int, int, int) override {}
};

}  // namespace

TEST(RenameJobMemory, MemoryThatRunsOutStopsTheJobWithAMessage)
{
    TempFolder dir;
    dir.Write("Work/Demo.dsp", "# Demo\n");
    ScriptedUi ui;
    StarvedObserver observer;
    std::string path = dir / "Work";
    RenameJob job(ui, &observer);
    EXPECT_EQ(RJ_CANCELLED, job.Run(path, "Demo", "Alpha"));
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ("Nicht genug Speicher. Der Vorgang wurde abgebrochen.", ui.messages[0].text);
    EXPECT_EQ("Fehler", ui.messages[0].caption);
    EXPECT_EQ(RJ_ERROR_OK, ui.messages[0].type);
    EXPECT_EQ(1, ui.arrowCursors);
    // The file rewritten before stays rewritten; nothing was renamed.
    EXPECT_EQ("# Alpha\n", dir.Read("Work/Demo.dsp"));
}
