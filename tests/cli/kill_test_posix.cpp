// tamberlux-cli killed at moments spread over a whole rename: every file is
// its old or its new self, never cut; what a kill leaves besides is only
// ~tlN.tmp files that hold a new image or its start; and a later run finishes
// the job without tripping over or changing them. CI runs a short form; the
// full one, from the folder of tamberlux-cli (build/native/cli), is
//   TAMBERLUX_KILL_FILES=5000 TAMBERLUX_KILLS=60 ../tests/cli/tests_cli --gtest_filter=CliKilled.*
// and prints its figures.
#include "common/tempfolder.h"
#include "os/os.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing_support::TempFolder;
namespace fs = std::filesystem;

extern char **environ;

namespace {

int Setting(const char *name, int fallback)
{
    const char *value = getenv(name);
    return value && atoi(value) > 0 ? atoi(value) : fallback;
}

const char kProjectFile[] = "# Microsoft Developer Studio Project File - Name=\"Demo\"\r\n";

// File i: its id on the first line, then lines with the name in one of its
// three forms each, so that every occurrence is replaced.
std::string OldContent(int i)
{
    std::string text = "// id " + std::to_string(i) + "\n#include \"Demo.h\"\n";
    for (int line = 0; line < 20 + i % 50; ++line)
        text += "CDemo" + std::to_string(line) + "::CDemo() {}\r\n#define DEMO_VALUE 1\r\nint demo_value;\r\n";
    return text;
}

std::string NewContent(int i)
{
    std::string text = OldContent(i);
    for (const char *from : {"Demo", "DEMO", "demo"}) {
        const std::string to = from[0] == 'D' && from[1] == 'e' ? "Alpha" : from[1] == 'E' ? "ALPHA" : "alpha";
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, 4, to);
    }
    return text;
}

// The project: one project file and `files` sources, half of them named
// after the project, in folders of which some are too.
void MakeProject(const TempFolder &dir, const std::string &root, int files)
{
    dir.Write(root + "/Demo.dsp", kProjectFile);
    for (int i = 0; i < files; ++i) {
        const std::string folder = (i / 100 % 2 ? "DemoPart" : "part") + std::to_string(i / 100);
        const std::string name = (i % 2 ? "Demo" : "file") + std::to_string(i) + ".cpp";
        dir.Write(root + "/" + folder + "/" + name, OldContent(i));
    }
}

// Starts the program on folder, its output going nowhere; the process id.
pid_t Start(const std::string &folder)
{
    char here[1024];
    OsGetCurrentFolder(here, sizeof here);
    const std::string program = std::string(here) + "/" + TAMBERLUX_CLI_NAME;
    std::string a0 = program, a1 = "-p:Demo", a2 = "-n:Alpha", a3 = "--weiter", a4 = folder;
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status, or -1 when the process was killed.
int Finish(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the process ended, leaving it to be waited for.
bool Ended(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Whether an item of the project's top folder has the new name yet.
bool RenamingBegun(const std::string &root)
{
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(root, error))
        if (entry.path().filename().string().compare(0, 5, "Alpha") == 0)
            return true;
    return false;
}

struct TreeState {
    int oldFiles = 0, newFiles = 0, cut = 0, renamed = 0, renamedFolders = 0, missing = 0, twice = 0,
        wholeLeftovers = 0;
    // Path below the root, its folder under the new name, to contents: a
    // later run renames the folder that holds a leftover, not the leftover.
    std::map<std::string, std::string> leftovers;
    std::vector<std::string> faults;
};

int IdOf(const std::string &text)
{
    return text.compare(0, 6, "// id ") == 0 ? atoi(text.c_str() + 6) : -1;
}

TreeState Inspect(const std::string &root, int files)
{
    TreeState state;
    std::vector<int> seen((size_t)files, 0);
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string(), name = entry.path().filename().string();
        if (entry.is_directory())
            state.renamedFolders += name.compare(0, 5, "Alpha") == 0;
        if (!entry.is_regular_file())
            continue;
        const std::string text = TempFolder::ReadFile(path);
        if (name.compare(0, 3, "~tl") == 0) {
            // A kill while it was written leaves the start of a new image.
            const int id = IdOf(text);
            const std::string image = id >= 0 && id < files ? NewContent(id) : "// id ";
            std::string key = path.substr(root.size());
            if (key.compare(0, 5, "/Demo") == 0)
                key.replace(1, 4, "Alpha");
            state.leftovers[key] = text;
            state.wholeLeftovers += text == image;
            if (image.compare(0, text.size(), text) != 0)
                state.faults.push_back("leftover that is no new image: " + path);
            continue;
        }
        if (name.compare(0, 4, "Demo") == 0 || name.compare(0, 5, "Alpha") == 0) {
            state.renamed += name.compare(0, 5, "Alpha") == 0;
            if (name.find(".dsp") != std::string::npos)
                continue;
        }
        const int id = IdOf(text);
        if (id < 0 || id >= files) {
            ++state.cut;
            state.faults.push_back("not a file of the project, or cut before its id: " + path);
            continue;
        }
        ++seen[(size_t)id];
        if (text == OldContent(id))
            ++state.oldFiles;
        else if (text == NewContent(id))
            ++state.newFiles;
        else {
            ++state.cut;
            state.faults.push_back("neither old nor new: " + path);
        }
    }
    for (int count : seen) {
        state.missing += count == 0;
        state.twice += count > 1;
    }
    return state;
}

}  // namespace

TEST(CliKilled, EveryFileIsOldOrNew)
{
    const int files = Setting("TAMBERLUX_KILL_FILES", 400), kills = Setting("TAMBERLUX_KILLS", 8);
    TempFolder dir;
    MakeProject(dir, "template", files);

    // A whole run, for its length, the length of its renaming phase and its result.
    fs::copy(dir / "template", dir / "whole", fs::copy_options::recursive);
    const auto start = std::chrono::steady_clock::now();
    const pid_t first = Start(dir / "whole");
    ASSERT_GT(first, 0);
    while (!RenamingBegun(dir / "whole") && !Ended(first))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto renamingStart = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Finish(first));
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double renamingSeconds = std::chrono::duration<double>(end - renamingStart).count();
    TreeState whole = Inspect(dir / "whole", files);
    ASSERT_EQ(files, whole.newFiles);
    ASSERT_EQ(files / 2 + 1, whole.renamed);
    fs::remove_all(dir / "whole");

    std::mt19937 random(10);
    std::map<std::string, int> phases;
    int oldFiles = 0, newFiles = 0, leftovers = 0, wholeLeftovers = 0, laterRuns = 0;
    std::map<int, int> laterStatus;
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        const std::string root = dir / ("run" + std::to_string(k));
        fs::copy(dir / "template", root, fs::copy_options::recursive);
        // Every third kill comes at a moment spread over the run; the others
        // wait for the renaming to begin (its first folder), then strike at
        // once or at a moment spread over the renaming: the content phase
        // takes most of the time.
        const double shake = std::uniform_real_distribution<double>(0, 1)(random);
        const pid_t pid = Start(root);
        ASSERT_GT(pid, 0);
        if (k % 3 == 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds * 1.2 * (k + 3 * shake) / kills));
        } else {
            while (!RenamingBegun(root) && !Ended(pid))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (k % 3 == 2)
                std::this_thread::sleep_for(std::chrono::duration<double>(renamingSeconds * shake));
        }
        kill(pid, SIGKILL);
        const int status = Finish(pid);

        TreeState state = Inspect(root, files);
        for (const std::string &fault : state.faults)
            ADD_FAILURE() << fault;
        EXPECT_EQ(0, state.missing);
        EXPECT_EQ(0, state.twice);
        const char *phase = status >= 0                                ? "ended before the kill"
                            : state.renamed + state.renamedFolders > 0 ? "renaming"
                            : state.newFiles > 0                       ? "content"
                                                                       : "before any change";
        ++phases[phase];
        oldFiles += state.oldFiles;
        newFiles += state.newFiles;
        leftovers += (int)state.leftovers.size();
        wholeLeftovers += state.wholeLeftovers;

        // A later run finishes the job, without an error and without touching
        // the leftovers. The project file gets the old name back first, as
        // its rewrite may have come before the kill and the run would be
        // refused for want of the name.
        if (status < 0) {
            ++laterRuns;
            const std::string project = root + (fs::exists(root + "/Demo.dsp") ? "/Demo.dsp" : "/Alpha.dsp");
            std::ofstream(project, std::ios::binary | std::ios::trunc) << kProjectFile;
            const int later = Finish(Start(root));
            ++laterStatus[later];
            EXPECT_EQ(0, later);
            TreeState after = Inspect(root, files);
            EXPECT_TRUE(after.faults.empty());
            EXPECT_EQ(files, after.newFiles);
            EXPECT_EQ(files / 2 + 1, after.renamed);
            EXPECT_EQ(state.leftovers, after.leftovers);
        }
        fs::remove_all(root);
    }

    printf("%d files, a whole run %.2f s (renaming %.2f s); %d kills:", files, seconds, renamingSeconds, kills);
    for (const auto &p : phases)
        printf(" %s %d,", p.first.c_str(), p.second);
    printf("\nfiles found old %d, new %d, cut 0 (checked above); leftovers %d (%d of them whole new images, the "
           "rest their start)\n",
           oldFiles, newFiles, leftovers, wholeLeftovers);
    printf("later runs %d:", laterRuns);
    for (const auto &s : laterStatus)
        printf(" status %d: %d,", s.first, s.second);
    printf(" every file new, leftovers untouched\n");
}
