// CFolderTree under load: the window's answers while 10,000 folders are
// listed, the wait cursor, Stop from every state, and what 200 trees leave
// behind. The figures are printed; only what must hold is asserted.
#include "common/processcounts_win32.h"
#include "common/tempfolder.h"
#include "common/testwindow_win32.h"
#include "ui/foldertree.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using testing_support::BlockMeter;
using testing_support::CountProcess;
using testing_support::ExpectNothingLeftBehind;
using testing_support::ProcessCounts;
using testing_support::Pump;
using testing_support::PumpUntil;
using testing_support::TempFolder;
using testing_support::TestParent;

double Seconds()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

std::unique_ptr<CFolderTree> MakeTree()
{
    auto tree = std::make_unique<CFolderTree>();
    RECT rect = {5, 5, 340, 440};
    EXPECT_TRUE(tree->Create(WS_EX_CLIENTEDGE, WS_CHILD | WS_VISIBLE | FTS_DRAGOUT, rect, TestParent(), 1099));
    return tree;
}

int Shown(const CFolderTree &tree)
{
    return (int)SendMessageA(tree.GetTreeWindow(), TVM_GETCOUNT, 0, 0);
}

void UserExpand(CFolderTree &tree, HTREEITEM item, bool expand)
{
    tree.SendMsg(TLM_SETCARET, (WPARAM)-1, (LPARAM)item);
    Pump(20);
    HWND hTree = tree.GetTreeWindow();
    SendMessageA(hTree, WM_KEYDOWN, expand ? VK_ADD : VK_SUBTRACT, 1);
}

class FolderTreeLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OleInitialize(nullptr); }
};

// Made by the test runner before this program starts (ctest's ui_folders).
std::string ManyFolders(const char *name)
{
    return std::string(TAMBERLUX_MANY_FOLDERS) + "\\" + name;
}

bool HaveManyFolders()
{
    return GetFileAttributesA((ManyFolders("big") + "\\Ordner 09999").c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(FolderTreeLoadTest, TenThousandFoldersListedWhileTheWindowAnswers)
{
    if (!HaveManyFolders())
        GTEST_SKIP() << TAMBERLUX_MANY_FOLDERS << " is made by ctest (test ui_folders)";
    const int folders = 10000;
    auto tree = MakeTree();
    const std::string big = ManyFolders("big");
    ASSERT_EQ(2, tree->SelectPath(big.c_str(), nullptr, 0));
    HTREEITEM item = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (item = tree->GetCaretItem()) != nullptr && Shown(*tree) > 5; }));
    Pump(300);
    const int before = Shown(*tree);

    // A second thread asks the window for an answer, again and again.
    BlockMeter meter(*tree);
    double start = Seconds();
    UserExpand(*tree, item, true);
    const bool listed = PumpUntil([&] { return Shown(*tree) >= before + folders; }, 120000);
    const double listing = Seconds() - start;
    const double longest = meter.Stop();
    ASSERT_TRUE(listed);
    printf("[ figures  ] %d folders listed and shown in %.2f s; the longest of %d answers to another thread %.1f ms; "
           "the window's thread used %.0f ms of processor time meanwhile\n",
           folders, listing, meter.Answers(), longest, meter.ProcessorMs());

    // Stop while the folder is listed again (collapsed and expanded).
    UserExpand(*tree, item, false);
    UserExpand(*tree, item, true);
    Pump(30);
    start = Seconds();
    tree->Stop();
    const double stopListing = Seconds() - start;
    EXPECT_FALSE(tree->IsWorkerRunning());
    EXPECT_LT(stopListing, 1.0);
    tree.reset();

    // Stop while the worker waits for a job, and at once after Create.
    tree = MakeTree();
    ASSERT_TRUE(PumpUntil([&] { return Shown(*tree) >= 3; }));
    start = Seconds();
    tree->Stop();
    const double stopIdle = Seconds() - start;
    EXPECT_FALSE(tree->IsWorkerRunning());
    EXPECT_LT(stopIdle, 1.0);
    tree = MakeTree();
    start = Seconds();
    tree->Stop();
    const double stopStarting = Seconds() - start;
    EXPECT_LT(stopStarting, 1.0);
    printf("[ figures  ] Stop while listing: %.0f ms; while waiting: %.0f ms; right after Create: %.0f ms\n",
           1000 * stopListing, 1000 * stopIdle, 1000 * stopStarting);
}

TEST_F(FolderTreeLoadTest, SlowListingShowsTheWaitCursorOverTheTree)
{
    if (!HaveManyFolders())
        GTEST_SKIP() << TAMBERLUX_MANY_FOLDERS << " is made by ctest (test ui_folders)";
    auto tree = MakeTree();
    const std::string slow = ManyFolders("slow");
    ASSERT_EQ(2, tree->SelectPath(slow.c_str(), nullptr, 0));
    HTREEITEM item = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (item = tree->GetCaretItem()) != nullptr; }));
    Pump(300);
    RECT rect;
    GetWindowRect(*tree, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    const HCURSOR hWait = LoadCursorA(nullptr, (LPCSTR)IDC_WAIT), hArrow = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    const double start = Seconds();
    UserExpand(*tree, item, true);
    double waitFrom = 0, waitTo = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (GetCursor() == hWait)
                waitTo = Seconds() - start, waitFrom = waitFrom ? waitFrom : waitTo;
            return tree->GetChildItem(item) && tree->GetItemState(item, FTIS_LISTED);
        },
        60000));
    const double listed = Seconds() - start;
    EXPECT_TRUE(PumpUntil([&] { return GetCursor() == hArrow; }, 2000)) << "the arrow once it is done";
    printf("[ figures  ] 300 read-only folders listed in %.2f s; wait cursor from %.2f s to %.2f s\n", listed, waitFrom,
           waitTo);
    ASSERT_GT(listed, 0.5) << "too quick to show the wait cursor";
    EXPECT_GT(waitFrom, 0.25);
    EXPECT_GT(waitTo, listed - 0.4);

    // Stop while the slow folder is listed again.
    UserExpand(*tree, item, false);
    UserExpand(*tree, item, true);
    Pump(200);
    const double stopping = Seconds();
    tree->Stop();
    const double stopSlow = Seconds() - stopping;
    printf("[ figures  ] Stop while the slow folder is listed: %.0f ms\n", 1000 * stopSlow);
    EXPECT_FALSE(tree->IsWorkerRunning());
    EXPECT_LT(stopSlow, 1.0);
}

TEST_F(FolderTreeLoadTest, TwoHundredTreesLeaveNothingBehind)
{
    TempFolder dir;
    dir.MakeFolder("a/b");
    const std::string path = dir / "a";
    // Each tree starts its worker and lists its roots; every tenth one is
    // also sent to a folder and goes while its jobs still run.
    int trees = 0;
    auto cycle = [&] {
        auto tree = MakeTree();
        if (trees++ % 10 == 0)
            tree->SelectPath(path.c_str(), nullptr, FTSP_LIST);
        PumpUntil([&] { return tree->GetRootItem() && tree->GetNextSiblingItem(tree->GetRootItem()); }, 5000);
    };
    // The first tree loads what the process keeps: the shell's icons and caches.
    cycle();
    Pump(100);
    const ProcessCounts before = CountProcess();
    const double start = Seconds();
    for (int i = 0; i < 200; ++i)
        cycle();
    const double elapsed = Seconds() - start;
    char figures[32];
    snprintf(figures, sizeof figures, "200 trees in %.1f s", elapsed);
    ExpectNothingLeftBehind(before, figures);
}

}  // namespace
