// CFolderTree under load: the window's answers while 10,000 folders are
// listed, the wait cursor, Stop from every state, and what 200 trees leave
// behind. The figures are printed; only what must hold is asserted.
#include "common/processcounts_win32.h"
#include "common/tempfolder.h"
#include "common/testwindow_win32.h"
#include "common/treelistkeys_win32.h"
#include "ui/foldertree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using testing_support::BlockMeter;
using testing_support::CountProcess;
using testing_support::ExpectNothingLeftBehind;
using testing_support::ProcessCounts;
using testing_support::Pump;
using testing_support::PumpUntil;
using testing_support::TempFolder;
using testing_support::TestParent;
using testing_support::ThreadIds;
using testing_support::UserExpand;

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

// Suspends a thread for a while; a thread of its own resumes it, so that the
// caller never waits for it (it may hold a lock the caller needs meanwhile).
class HoldBack {
public:
    HoldBack(DWORD threadId, DWORD milliseconds) : m_hThread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId))
    {
        if (m_hThread && SuspendThread(m_hThread) != (DWORD)-1)
            m_release = std::thread([this, milliseconds] {
                Sleep(milliseconds);
                ResumeThread(m_hThread);
            });
    }
    ~HoldBack()
    {
        if (m_release.joinable())
            m_release.join();
        if (m_hThread)
            CloseHandle(m_hThread);
    }
    HoldBack(const HoldBack &) = delete;
    HoldBack &operator=(const HoldBack &) = delete;
    bool Holds() const { return m_release.joinable(); }

private:
    HANDLE m_hThread;
    std::thread m_release;
};

TEST_F(FolderTreeLoadTest, SlowListingShowsTheWaitCursorOverTheTree)
{
    if (!HaveManyFolders())
        GTEST_SKIP() << TAMBERLUX_MANY_FOLDERS << " is made by ctest (test ui_folders)";
    const std::set<DWORD> others = ThreadIds();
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
    // However quick the machine, the listing takes longer than the wait
    // cursor's delay: the tree's worker (with whatever else the tree started)
    // is held back for a second and a half from the moment the user expands.
    const DWORD kHeldMs = 1500;
    std::vector<std::unique_ptr<HoldBack>> held;
    for (DWORD id : ThreadIds())
        if (!others.count(id)) {
            held.push_back(std::make_unique<HoldBack>(id, kHeldMs));
            ASSERT_TRUE(held.back()->Holds());
        }
    ASSERT_FALSE(held.empty()) << "the tree's worker";
    UserExpand(*tree, item, true);
    // The cursor is read before the listing's state: the arrow comes back only
    // after the folder shows as listed.
    double waitFrom = 0, waitTo = 0;
    bool arrowTooSoon = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const bool wait = GetCursor() == hWait;
            const bool done = tree->GetChildItem(item) && tree->GetItemState(item, FTIS_LISTED);
            if (wait)
                waitTo = Seconds() - start, waitFrom = waitFrom ? waitFrom : waitTo;
            else if (waitFrom && !done)
                arrowTooSoon = true;
            return done;
        },
        60000));
    const double listed = Seconds() - start;
    EXPECT_TRUE(PumpUntil([&] { return GetCursor() == hArrow; }, 10000)) << "the arrow once it is done";
    printf("[ figures  ] 300 read-only folders listed in %.2f s, of which %.1f s held back; wait cursor from %.2f s "
           "to %.2f s\n",
           listed, kHeldMs / 1000.0, waitFrom, waitTo);
    EXPECT_GT(listed, kHeldMs / 1000.0);
    EXPECT_GT(waitFrom, 0.25);
    EXPECT_FALSE(arrowTooSoon) << "the wait cursor stays while the listing runs";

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
