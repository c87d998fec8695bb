// Times the content rewriter's choice of replacements, by the automaton and by
// the plain loop that tries each string in turn, over source-like lines: one
// row per number of projects (strings: three name forms and one GUID prefix per
// project) and line length, in MB of text per second of processor time (so
// that other work on the machine moves the figures little). A second table
// adds the names of renamed files and folders, which fold case and stand
// outside the priority rule, by their number, with one line in ten naming one
// of them in some letter case.
//
//   match_bench [--mb N]     (text per measurement, default 64)
#include "text/charclass.h"
#include "text/literalset.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <time.h>
#include <vector>

namespace {

// Lines of about the given length cut from MFC-like source text; one in
// twenty holds a name form, one in fifty a GUID of the set.
std::vector<std::string> MakeLines(int length, size_t total, const std::vector<std::string> &guids,
                                   std::mt19937 &random)
{
    static const char *const words[] = {
        "int",     "nResult", "=",      "CalculateValue(m_nIndex,", "pParam->nCount);", "if",       "(m_pWnd",
        "!=",      "NULL",    "&&",     "::IsWindow(m_pWnd->",      "GetSafeHwnd()))",  "return",   "CFrameWnd::",
        "ASSERT_", "VALID(",  "this);", "BEGIN_MESSAGE_MAP(",       "CAboutDlg,",       "0x1F00A3", "//",
        "void",    "CMain",   "Frame::"};
    static const char *const named[] = {"#include \"Demo.h\"", "CDemoApp*", "DEMO_VERSION", "demo_settings"};
    std::vector<std::string> lines;
    size_t bytes = 0;
    while (bytes < total) {
        std::string line;
        int kind = (int)(random() % 100);
        while ((int)line.size() < length - 2) {
            if (kind < 5 && line.size() >= (size_t)length / 2) {
                line += named[random() % 4];
                kind = 100;
            } else if (kind < 7 && !guids.empty() && line.size() >= (size_t)length / 3) {
                line += "{" + guids[random() % guids.size()] + "1B2C-4D5E-8F90-A1B2C3D4E5F6}";
                kind = 100;
            } else {
                line += words[random() % (sizeof words / sizeof *words)];
            }
            line += ' ';
        }
        line.resize((size_t)length - 2);
        line += "\r\n";
        bytes += line.size();
        lines.push_back(line);
    }
    return lines;
}

// The steps are counted so that no work can be left out.
template <typename Step>
double MegabytesPerSecond(const std::vector<std::string> &lines, Step step)
{
    size_t bytes = 0;
    volatile long steps = 0;
    timespec start, end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    for (const std::string &line : lines) {
        steps = steps + step(line);
        bytes += line.size();
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    return bytes / 1e6 / seconds;
}

}  // namespace

int main(int argc, char **argv)
{
    double megabytes = 64;
    for (int i = 1; i < argc; ++i)
        if (!strcmp(argv[i], "--mb") && i + 1 < argc)
            megabytes = atof(argv[++i]);

    printf("%8s %8s %12s %12s %8s\n", "projects", "line", "set MB/s", "plain MB/s", "ratio");
    for (int projects : {1, 300, 3000}) {
        std::mt19937 random(42u + (unsigned)projects);
        std::vector<std::string> strings = {"Demo", "DEMO", "demo"}, guids;
        for (int p = 0; p < projects; ++p) {
            char prefix[16];
            snprintf(prefix, sizeof prefix, "%08X-", (unsigned)random());
            guids.push_back(prefix);
        }
        // The rewriter's order: the table's last entry first.
        strings.insert(strings.end(), guids.rbegin(), guids.rend());
        CLiteralSet<char> set;
        for (const std::string &s : strings)
            set.Add(s.data(), (int)s.size());
        set.Build();
        CPriorityScan<char> scan(set);

        for (int length : {40, 400, 4000}) {
            std::vector<std::string> lines = MakeLines(length, (size_t)(megabytes * 1e6), guids, random);
            double fast = MegabytesPerSecond(lines, [&](const std::string &line) {
                scan.Start(line.data(), (int64_t)line.size());
                int n = 0, index = 0;
                for (int64_t from = 0, at = 0; scan.Next(from, &at, &index); from = at + set.GetLength(index))
                    ++n;
                return n;
            });
            // The plain loop is slow with many strings: a sample of the lines.
            std::vector<std::string> sample(
                lines.begin(), lines.begin() + (ptrdiff_t)std::min(lines.size(), lines.size() * 4 / (size_t)projects));
            double plain = MegabytesPerSecond(sample, [&](const std::string &line) {
                int n = 0;
                const char *rest = line.data();
                for (int length = (int)line.size(); length > 0;) {
                    int at = -1;
                    const std::string *hit = nullptr;
                    for (const std::string &s : strings)
                        if ((at = FindInBuffer(rest, s.c_str(), length)) >= 0) {
                            hit = &s;
                            break;
                        }
                    if (!hit)
                        break;
                    ++n;
                    rest += at + hit->size();
                    length -= at + (int)hit->size();
                }
                return n;
            });
            printf("%8d %8d %12.0f %12.1f %8.0f\n", projects, length, fast, plain, fast / plain);
            fflush(stdout);
        }
    }

    printf("\n%8s %8s %8s %12s %10s\n", "projects", "items", "line", "set MB/s", "item hits");
    for (int items : {0, 1000, 10000, 30000}) {
        const int projects = 300;
        std::mt19937 random(7u + (unsigned)items);
        std::vector<std::string> strings = {"Demo", "DEMO", "demo"}, guids, names;
        for (int p = 0; p < projects; ++p) {
            char prefix[16];
            snprintf(prefix, sizeof prefix, "%08X-", (unsigned)random());
            guids.push_back(prefix);
        }
        strings.insert(strings.end(), guids.rbegin(), guids.rend());
        static const char *const tails[] = {"", ".vcxproj", ".vcxproj.filters", "Dlg.cpp", "Dlg.h", ".rc"};
        for (int i = 0; i < items; ++i)
            names.push_back("SharedPCH" + std::to_string(i / 6) + tails[i % 6]);
        CLiteralSet<char> set;
        for (const std::string &s : strings)
            set.Add(s.data(), (int)s.size());
        for (const std::string &s : names)
            set.Add(s.data(), (int)s.size(), true);
        set.Build();
        CPriorityScan<char> scan(set, (int)strings.size());

        for (int length : {40, 400, 4000}) {
            std::vector<std::string> lines = MakeLines(length, (size_t)(megabytes * 1e6), guids, random);
            for (size_t i = 0; i < lines.size() && !names.empty(); i += 10) {
                std::string name = names[random() % names.size()];
                for (char &c : name)
                    c = random() % 2 ? (char)toupper((unsigned char)c) : (char)tolower((unsigned char)c);
                const std::string reference = "\"..\\" + name + "\" ";
                lines[i].replace(0, std::min(lines[i].size() - 2, reference.size()), reference);
            }
            long hits = 0;
            double fast = MegabytesPerSecond(lines, [&](const std::string &line) {
                scan.Start(line.data(), (int64_t)line.size());
                int n = 0, index = 0;
                for (int64_t from = 0, at = 0; scan.Next(from, &at, &index); from = at + set.GetLength(index))
                    ++n;
                hits += (long)scan.GetUnranked().size();
                return n + (int)scan.GetUnranked().size();
            });
            printf("%8d %8d %8d %12.0f %10ld\n", projects, items, length, fast, hits);
            fflush(stdout);
        }
    }
    return 0;
}
