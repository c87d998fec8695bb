// Times CFileScan over a synthetic project tree against find(1) listing the same files.
//
// Usage: scan_bench [--keep FOLDER] [--runs N]
// Without --keep the tree is made in a fresh temporary folder and removed at
// the end; with it the tree is made in FOLDER unless it is there already, and
// kept, so that repeated runs (and profiles) skip the set-up.
#include "files/filescan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The scanner gets its filter as this one list, while find's output goes through kTails. main
// compares the two sets of paths, so a name added to one list belongs in the other too.
// "*.uvprojx" stands here twice and in kTails once, which changes nothing in what is wanted.
const char kPatterns[] = "*.c;*.cpp;*.h;*.hpp;*.rc;*.hm;*.hh;*.inl;*.rc2;*.dsp;*.dsw;*.sln;*.vcproj;*.vcxproj;"
                         "*.vcxproj.filters;*.uvprojx;*.clw;Makefile;*.uvprojx;*.ewp;*.eww";

// The same names, written out on their own: what find's output is filtered with.
const char *const kTails[] = {".c",       ".cpp", ".h",       ".hpp",     ".rc",
                              ".hm",      ".hh",  ".inl",     ".rc2",     ".dsp",
                              ".dsw",     ".sln", ".vcproj",  ".vcxproj", ".vcxproj.filters",
                              ".uvprojx", ".clw", "makefile", ".ewp",     ".eww"};

// The root counts as one of the folders, so MakeTree creates 4999 below it. kFiles is the number
// of writes, not of distinct files: the two make file names carry no number, and a second one in
// the same folder overwrites the first.
const int kFolders = 5000;
const int kFiles = 100000;

// Only the text is folded, and only A to Z, so tail has to be in lower case already: "Main.CPP"
// ends with ".cpp", but a tail ".CPP" would match nothing. A text shorter than the tail is refused
// first, which keeps the index below from wrapping round.
bool EndsWithNoCase(const std::string &text, const char *tail)
{
    const size_t n = strlen(tail);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
        if (c != tail[i])
            return false;
    }
    return true;
}

// Tails are compared without regard to where the file name starts. "makefile" therefore accepts
// both "Makefile" and "GNUmakefile", and the scanner has to list both for the comparison in main
// to succeed. "x.vcxproj.user" ends in none of the tails and is left out.
bool Wanted(const std::string &path)
{
    for (const char *tail : kTails)
        if (EndsWithNoCase(path, tail))
            return true;
    return false;
}

// A tree shaped like a shelf of C/C++ projects: solutions with projects, source
// and header folders, resources, build output; names of everyday lengths.
void MakeTree(const std::string &root)
{
    static const char *const folderNames[] = {
        "src",      "include",     "res",   "Debug",  "Release",     "lib",       "drivers",      "common",
        "utils",    "tests",       "doc",   "hal",    "app",         "ui",        "net",          "core",
        "platform", "third_party", "build", "config", "Middlewares", "Inc",       "Src",          "CMSIS",
        "Device",   "Startup",     "obj",   "x64",    "ipch",        "Protocols", "SensorFusion", "BootLoader"};
    static const char *const stems[] = {"main",
                                        "MainFrm",
                                        "Demo",
                                        "DemoDlg",
                                        "stdafx",
                                        "resource",
                                        "uart_driver",
                                        "SensorManager",
                                        "CommonTypes",
                                        "config",
                                        "ChildView",
                                        "AboutDlg",
                                        "system_stm32f4xx",
                                        "startup",
                                        "crc32",
                                        "ring_buffer",
                                        "NetworkClient",
                                        "PropertyPage",
                                        "FileScanner",
                                        "gpio",
                                        "spi_flash",
                                        "TaskScheduler",
                                        "usb_descriptors",
                                        "version",
                                        "ApplicationSettings",
                                        "log",
                                        "Utilities",
                                        "StringTable",
                                        "DocumentView",
                                        "i2c_master"};
    struct Ext {
        const char *text;
        int weight;
    };
    // The weights add up to 100, so each reads as a percentage: 18 in 100 of the ordinary names
    // are ".h". Extensions worth 61 of the 100 are wanted; the rest is there for both sides to
    // pass over.
    static const Ext extensions[] = {
        {".c", 14},           {".cpp", 14}, {".h", 18},   {".hpp", 4},     {".o", 8},
        {".obj", 6},          {".txt", 3},  {".md", 2},   {".rc", 1},      {".rc2", 1},
        {".ico", 2},          {".png", 3},  {".bmp", 2},  {".vcxproj", 1}, {".vcxproj.filters", 1},
        {".vcxproj.user", 1}, {".sln", 1},  {".dsp", 1},  {".pdb", 2},     {".d", 4},
        {".inl", 1},          {".hh", 1},   {".json", 2}, {".xml", 2},     {".bak", 1},
        {".uvprojx", 1},      {".ewp", 1},  {".log", 1},  {".clw", 1}};
    // Holds each extension's index as many times as its weight, so that an even draw from the bag
    // is a weighted draw of extensions.
    std::vector<int> bag;
    for (int i = 0; i < (int)(sizeof extensions / sizeof extensions[0]); ++i)
        for (int k = 0; k < extensions[i].weight; ++k)
            bag.push_back(i);

    // The fixed seed gives the same sequence of numbers each time, so one build of the bench makes
    // the same tree again and its runs can be compared.
    std::mt19937 random(1234);
    std::vector<std::string> folders = {root};
    std::vector<int> depth = {0};
    for (int i = 1; i < kFolders; ++i) {
        // Any folder made so far may get a sub-folder, down to six levels.
        int parent;
        // Draws again until the parent lies at depth 5 or less, which puts the new folder at 6 at
        // most. The loop can end because the root, at depth 0, is always among the candidates.
        do
            parent = (int)(random() % folders.size());
        while (depth[parent] >= 6);
        // The running number makes each folder name unique, so two draws of "src" below the same
        // parent do not collide.
        const std::string name =
            std::string(folderNames[random() % (sizeof folderNames / sizeof folderNames[0])]) + "_" + std::to_string(i);
        folders.push_back(folders[parent] + "/" + name);
        depth.push_back(depth[parent] + 1);
        fs::create_directory(folders.back());
    }
    for (int i = 0; i < kFiles; ++i) {
        const std::string &folder = folders[random() % folders.size()];
        std::string name;
        // About one file in 200, some 500 of the 100000 writes, is a make file, split evenly
        // between the two spellings.
        if (random() % 200 == 0)
            name = random() % 2 ? "Makefile" : "GNUmakefile";
        else
            name = std::string(stems[random() % (sizeof stems / sizeof stems[0])]) + std::to_string(i) +
                   extensions[bag[random() % bag.size()]].text;
        // The file's content is its own name, so sizes are small, above zero and vary with the
        // name. The temporary stream closes the file at the end of the statement.
        std::ofstream(folder + "/" + name) << name;
    }
    // Written last, as the sign that the tree is whole: main makes the tree anew when this file is
    // missing, as after an interrupted set-up. Its name ends in no wanted tail, so it stays out of
    // find's filtered listing.
    std::ofstream(root + "/.complete") << "x";
}

// A set makes the comparison independent of the order in which the two sides deliver their paths.
struct Listing {
    std::set<std::string> paths;
    unsigned long long check = 0;  // keeps the sizes and times from being optimised away
};

// Wall time, and processor time (user and system) of this process and of the
// children it waited for: the second is less disturbed by other load.
struct Times {
    double wall = 0, cpu = 0;
};

// RUSAGE_CHILDREN covers children that have ended and been waited for, so find's share appears
// only after pclose. Seconds and microseconds are joined as fractions: 1 s and 250000 us give
// 1.25.
double CpuSeconds()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage;
        getrusage(who, &usage);
        total += (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
    }
    return total;
}

// Starts when constructed. Read takes the difference from that moment and changes nothing, so it
// gives the time so far. The processor time is that of the whole process, not of one thread.
class Stopwatch {
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()), m_cpu(CpuSeconds()) {}
    Times Read() const
    {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(),
                CpuSeconds() - m_cpu};
    }

private:
    std::chrono::steady_clock::time_point m_start;
    double m_cpu;
};

// Times the search together with fetching every path, size and time, the same data find prints.
// With a listing the set's insertions are timed as well, so main drops the times of those first
// runs; the measured runs pass null.
Times ScanRun(const std::string &root, Listing *listing)
{
    // Stands before the scanner so that its construction is timed too. Its destruction comes after
    // Read and is not.
    const Stopwatch watch;
    CFileScan scan;
    const int count = scan.Search(root.c_str(), 0x3000, kPatterns, nullptr);
    unsigned long long check = 0;
    for (int i = 0; i < count; ++i) {
        int length;
        const char *path = scan.GetPath(i, &length);
        const ScanEntry *entry = scan.GetEntry(i);
        // The parts of the size are simply added, not joined into one number: the sum only has to
        // depend on every value read. It cannot be compared with the sum in FindRun.
        check +=
            (unsigned)length + entry->sizeLow + ((entry->attributes & SA_SIZE_HIGH) >> SA_SIZE_SHIFT) + entry->written;
        if (listing) {
            std::string native(path, (size_t)length);
            // find writes '/', so the scanner's separators are turned to match before the paths
            // are compared as text.
            std::replace(native.begin(), native.end(), '\\', '/');
            listing->paths.insert(native);
        }
    }
    const Times times = watch.Read();
    if (listing)
        listing->check = check;
    return times;
}

// The time covers starting the shell and find, reading the pipe, parsing and filtering, so it is
// the cost of getting the same list by way of find.
Times FindRun(const std::string &root, Listing *listing)
{
    const Stopwatch watch;
    // Each line holds size, time and path in that order, the path last because it may contain
    // spaces. LC_ALL=C keeps the user's locale out of output that is parsed below.
    const std::string command = "LC_ALL=C find '" + root + "' -type f -printf '%s %T@ %p\\n'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        perror("popen");
        exit(1);
    }
    unsigned long long check = 0;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        char *end = line + strlen(line);
        if (end > line && end[-1] == '\n')
            *--end = 0;
        char *p = line;
        // Each call moves p past the number it read. For "12 1700000000.5 /tmp/a/main1.c",
        // strtoull stops after 12, strtod skips the space and stops after the 5, and one more
        // space is stepped over, leaving the path up to end.
        const unsigned long long size = strtoull(p, &p, 10);
        const double written = strtod(p, &p);
        if (*p == ' ')
            ++p;
        const std::string path(p, (size_t)(end - p));
        if (!Wanted(path))
            continue;
        check += path.size() + size + (unsigned long long)written;
        if (listing)
            listing->paths.insert(path);
    }
    // Has to come before the watch is read: pclose waits for the child, and only then does its
    // processor time count. A failed find ends the bench, since its time would stand for an
    // incomplete listing.
    if (pclose(pipe) != 0) {
        fprintf(stderr, "find failed\n");
        exit(1);
    }
    const Times times = watch.Read();
    if (listing)
        listing->check = check;
    return times;
}

// Takes a copy, so sorting leaves the caller's order alone. It needs at least one value, which
// main ensures by running at least once. Seven values give the one at index 3; four give the mean
// of those at 1 and 2.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string keep;
    // An odd default makes the median one of the measured values. A count below 1, or text that
    // atoi reads as 0, becomes 1.
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        // An option that comes last without its value fails this test and ends in the usage
        // message, with exit code 2.
        if (strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = argv[++i];
        else if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else {
            fprintf(stderr, "usage: %s [--keep FOLDER] [--runs N]\n", argv[0]);
            return 2;
        }
    }

    std::string root;
    if (keep.empty()) {
        // The process number keeps benches running side by side apart; a folder left under the
        // same number is cleared first.
        root = (fs::temp_directory_path() / ("tamberlux-scan-bench-" + std::to_string((long)getpid()))).string();
        fs::remove_all(root);
    } else {
        // Both listings begin with this text, so it is brought to one form. Normalising keeps a
        // final slash: "tree/" below /work becomes "/work/tree/", and the slash is then dropped.
        // The root "/" itself stays as it is.
        root = fs::absolute(keep).lexically_normal().string();
        if (root.size() > 1 && root.back() == '/')
            root.pop_back();
    }
    // Without the marker, whatever is in the folder is deleted and the tree made from nothing, so
    // no remains of an earlier attempt mix with it.
    if (!fs::exists(root + "/.complete")) {
        printf("making %d files in %d folders below %s ...\n", kFiles, kFolders, root.c_str());
        // Shows the message before the long set-up even when standard output is buffered.
        fflush(stdout);
        fs::remove_all(root);
        fs::create_directories(root);
        const auto start = std::chrono::steady_clock::now();
        MakeTree(root);
        printf("made in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }

    // The first run of each warms the page cache and gives the listings to compare.
    Listing scanned, found;
    ScanRun(root, &scanned);
    FindRun(root, &found);
    printf("results: scanner %zu, find %zu, same paths: %s\n", scanned.paths.size(), found.paths.size(),
           scanned.paths == found.paths ? "yes" : "NO");
    // Times for different sets of files would say nothing, so a mismatch ends the bench with code
    // 1 before any measuring.
    if (scanned.paths != found.paths)
        return 1;

    std::vector<double> scanWall, scanCpu, findWall, findCpu;
    // Scanner and find take turns, so a slow change in the machine's load falls on both alike.
    for (int i = 0; i < runs; ++i) {
        const Times scan = ScanRun(root, nullptr);
        const Times find = FindRun(root, nullptr);
        scanWall.push_back(scan.wall);
        scanCpu.push_back(scan.cpu);
        findWall.push_back(find.wall);
        findCpu.push_back(find.cpu);
    }
    printf("runs: %d each, alternating, page cache warm; medians\n", runs);
    printf("                                         wall ms   cpu ms\n");
    printf("CFileScan 0x3000 + GetPath, size, time  %8.1f %8.1f\n", Median(scanWall) * 1000, Median(scanCpu) * 1000);
    printf("find -type f -printf, filtered          %8.1f %8.1f\n", Median(findWall) * 1000, Median(findCpu) * 1000);
    // Below 1 the scanner is the faster: medians of 50 ms and 100 ms give 0.50. It is the ratio of
    // the medians, not the median of the ratios of single rounds.
    printf("ratio scanner / find                    %8.2f %8.2f\n", Median(scanWall) / Median(findWall),
           Median(scanCpu) / Median(findCpu));

    if (keep.empty())
        fs::remove_all(root);
    return 0;
}
