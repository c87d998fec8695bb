// Times the whole rename job (through tamberlux-cli) on synthetic MFC-like
// solutions against the standard tools doing the same work (grep, sed and a
// find rename loop) and against a floor that only reads the listed files and
// writes the changed ones back through a temporary file. A second floor also
// lists the tree from the disk and renames the items whose names begin with the
// old name, the work the first floor leaves out. One row per tree:
// files and number of VC++ projects, each project with its own GUID. Every run
// starts on a fresh copy of the same tree with the page cache warm; the
// contenders take turns, and the table gives their medians and the job's peak memory,
// twice: in time on the clock, and in processor time (user and system, the
// tools' children included), which other work on the machine moves much less.
// The results of the job and of the tools are compared once per tree.
//
//   rename_bench [--runs N] [--dir FOLDER] [--files 10000,100000] [--projects 1,300,3000]
//   rename_bench --make FOLDER [--files N] [--projects N]    (only makes the tree, to profile on)
// Any other argument prints this and runs nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kOld = "Demo", kOldUpper = "DEMO", kOldLower = "demo";
const std::string kNew = "Alpha", kNewUpper = "ALPHA", kNewLower = "alpha";

// The job's content kinds, as name endings (lower case).
const char *const kContentEndings[] = {".c",       ".cpp", ".h",       ".hpp",     ".rc",
                                       ".hm",      ".hh",  ".inl",     ".rc2",     ".dsp",
                                       ".dsw",     ".sln", ".vcproj",  ".vcxproj", ".vcxproj.filters",
                                       ".uvprojx", ".clw", "makefile", ".uvproj",  ".ewp",
                                       ".eww"};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double ProcessorSeconds(const struct rusage &usage)
{
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time (user and system) used so far by this process, or by the
// children it has waited for and theirs.
double ProcessorSeconds(int who)
{
    struct rusage usage = {};
    getrusage(who, &usage);
    return ProcessorSeconds(usage);
}

// How long one contender took: on the clock, and in processor time, which
// other work on the machine moves much less.
struct Timing {
    double wall = 0, processor = 0;
};

bool Run(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

std::string Quote(const std::string &text)
{
    return "'" + text + "'";
}

void WriteFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<int> Numbers(const char *list)
{
    std::vector<int> numbers;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        numbers.push_back(atoi(item.c_str()));
    return numbers;
}

// A synthetic solution: VC++ projects in folders of their own, each with its
// project and filter file, references to other projects by GUID, and a
// solution that names them all; sources, headers and binary files spread over
// further folders. About half of the text files hold the old name in one of
// its forms (one form per line, so that line-wise priority and sed agree), a
// tenth of the names begin with it.
class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    void Make(const fs::path &root, int files, int projects)
    {
        fs::create_directories(root);
        int folders = std::max(projects, files / 20);
        std::vector<fs::path> folderPaths;
        std::vector<std::string> guids;
        std::string solution = "\xEF\xBB\xBF\r\nMicrosoft Visual Studio Solution File, Format Version 12.00\r\n";
        std::string configurations;
        for (int p = 0; p < projects; ++p) {
            // The first project carries the project's name itself, as a whole word.
            std::string name = p == 0 ? kOld : (p % 2 ? kOld : std::string("Common")) + std::to_string(p);
            guids.push_back(Guid());
            const std::string &guid = guids.back();
            fs::path dir = root / name;
            fs::create_directories(dir);
            folderPaths.push_back(dir);
            std::string references;
            for (int r = 0; r < std::min(p, 2); ++r) {
                int other = r == 0 ? 0 : (int)(m_random() % (unsigned)p);
                references += "    <ProjectReference Include=\"..\\" + std::to_string(other) +
                              ".vcxproj\">\r\n      <Project>{" + guids[(size_t)other] +
                              "}</Project>\r\n    </ProjectReference>\r\n";
            }
            WriteFile(dir / (name + ".vcxproj"), Project(name, guid, references));
            WriteFile(dir / (name + ".vcxproj.filters"), Text(2000, false));
            solution += "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"" + name + "\", \"" + name + "\\" +
                        name + ".vcxproj\", \"{" + guid + "}\"\r\nEndProject\r\n";
            for (const char *configuration : {"Debug|Win32.ActiveCfg = Debug", "Debug|Win32.Build.0 = Debug",
                                              "Release|Win32.ActiveCfg = Release", "Release|Win32.Build.0 = Release"})
                configurations += "\t\t{" + guid + "}." + configuration + "|Win32\r\n";
            files -= 2;
        }
        solution += "Global\r\n\tGlobalSection(ProjectConfigurationPlatforms) = postSolution\r\n" + configurations +
                    "\tEndGlobalSection\r\nEndGlobal\r\n";
        WriteFile(root / (kOld + ".sln"), solution);
        --files;

        for (int f = projects; f < folders; ++f) {
            fs::path parent = folderPaths[m_random() % folderPaths.size()];
            if (parent.lexically_relative(root).string().size() > 40)
                parent = folderPaths[m_random() % (unsigned)projects];
            std::string name = (m_random() % 10 == 0 ? kOld : std::string("Module")) + std::to_string(f);
            folderPaths.push_back(parent / name);
            fs::create_directories(folderPaths.back());
        }

        static const char *const textKinds[] = {".cpp", ".h", ".cpp", ".h", ".c", ".hpp", ".inl", ".rc2"};
        static const char *const binaryKinds[] = {".ico", ".bmp", ".png", ".obj"};
        for (int i = 0; i < files; ++i) {
            fs::path dir = folderPaths[m_random() % folderPaths.size()];
            bool binary = m_random() % 5 == 0;
            std::string stem = (m_random() % 10 == 0 ? kOld : std::string("File")) + std::to_string(i);
            int size = 1000 + (int)(m_random() % 12000);
            if (binary)
                WriteFile(dir / (stem + binaryKinds[m_random() % 4]), Binary(size));
            else
                WriteFile(dir / (stem + textKinds[m_random() % 8]), Text(size, m_random() % 2 == 0));
        }
    }

private:
    std::string Guid()
    {
        char text[40];
        snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%08X%04X", (unsigned)m_random(),
                 (unsigned)(m_random() & 0xFFFF), (unsigned)(m_random() & 0xFFFF), (unsigned)(m_random() & 0xFFFF),
                 (unsigned)m_random(), (unsigned)(m_random() & 0xFFFF));
        return text;
    }

    std::string Project(const std::string &name, const std::string &guid, const std::string &references)
    {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Project DefaultTargets=\"Build\">\r\n"
               "  <PropertyGroup Label=\"Globals\">\r\n    <ProjectGuid>{" +
               guid +
               "}</ProjectGuid>\r\n"
               "    <RootNamespace>" +
               name + "</RootNamespace>\r\n  </PropertyGroup>\r\n  <ItemGroup>\r\n" + references +
               "  </ItemGroup>\r\n" + Text(3000, false) + "</Project>\r\n";
    }

    std::string Text(int size, bool named)
    {
        static const char *const lines[] = {
            "    int nResult = CalculateValue(m_nIndex, pParam->nCount);",
            "    if (m_pWnd != NULL && ::IsWindow(m_pWnd->GetSafeHwnd()))",
            "// Implementation of the message handlers of the main window",
            "void CMainFrame::OnUpdateViewStatusBar(CCmdUI* pCmdUI)",
            "{",
            "}",
            "    return CFrameWnd::PreCreateWindow(cs);",
            "#include \"stdafx.h\"",
            "    ASSERT_VALID(this);",
            "BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)",
        };
        static const char *const namedLines[] = {
            "#include \"Demo.h\"",
            "    CDemoApp* pApp = (CDemoApp*)AfxGetApp();",
            "#define DEMO_VERSION_MAJOR 4",
            "    static const char szSection[] = \"demo_settings\";",
        };
        std::string text;
        int namedAt = named ? (int)(m_random() % 20) : -1;
        for (int line = 0; (int)text.size() < size; ++line) {
            text += line == namedAt || (named && m_random() % 40 == 0) ? namedLines[m_random() % 4]
                                                                       : lines[m_random() % 10];
            text += "\r\n";
        }
        return text;
    }

    std::string Binary(int size)
    {
        std::string bytes((size_t)size, '\0');
        for (char &c : bytes)
            c = (char)(m_random() & 0xFF);
        // Binary files never hold the names or the GUID groups: only the job's
        // kinds are rewritten, while grep would take any file.
        for (char &c : bytes)
            if (c == 'D' || c == 'd' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
                c = 'x';
        return bytes;
    }

    std::mt19937 m_random;
};

bool IsContentFile(const char *name)
{
    const size_t length = strlen(name);
    for (const char *ending : kContentEndings) {
        const size_t n = strlen(ending);
        if (length >= n && strcasecmp(name + length - n, ending) == 0)
            return true;
    }
    return false;
}

// Every file and folder below root with a hash of its contents, for comparing results.
std::map<std::string, uint64_t> Snapshot(const fs::path &root)
{
    std::map<std::string, uint64_t> tree;
    for (auto &entry : fs::recursive_directory_iterator(root)) {
        uint64_t hash = 14695981039346656037ull;
        if (entry.is_directory())
            hash = 0;
        else
            for (unsigned char c : ReadFile(entry.path()))
                hash = (hash ^ c) * 1099511628211ull;
        tree[entry.path().lexically_relative(root).string()] = hash;
    }
    return tree;
}

void FreshCopy(const fs::path &from, const fs::path &to)
{
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    // The copy leaves the tree in the page cache; its dirty pages are written
    // out before the clock starts.
    if (!Run("cp -a " + Quote(from.string()) + " " + Quote(to.string()) + " && sync"))
        throw std::runtime_error("copy failed");
}

struct JobResult {
    Timing time;
    long peakKilobytes = 0;
    std::map<std::string, std::string> guids;  // old group to new
    std::set<std::string> rewritten;           // paths relative to the tree
};

// The job as a child of a fresh launcher process (this program started anew),
// which reports the job's own processor time and peak memory: a child forked
// straight from the bench would begin with the bench's pages counted in its peak.
JobResult RunJob(const std::string &cli, const fs::path &tree, const fs::path &log)
{
    JobResult result;
    const fs::path figures = log.string() + ".figures";
    const std::string oldName = "-p:" + kOld, newName = "-n:" + kNew;
    auto start = std::chrono::steady_clock::now();
    pid_t launcher = fork();
    if (launcher == 0) {
        execl("/proc/self/exe", "rename_bench", "--launch", figures.c_str(), log.c_str(), cli.c_str(), "--weiter",
              oldName.c_str(), newName.c_str(), tree.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(launcher, &status, 0);
    result.time.wall = Seconds(start);
    std::ifstream(figures) >> result.time.processor >> result.peakKilobytes;

    std::ifstream in(log);
    std::string summary, prefix = tree.string() + "/";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 6, "GUID: ") == 0)
            result.guids[line.substr(6, 9)] = line.substr(line.find(" -> ") + 4, 9);
        if (line.compare(0, 8 + prefix.size(), "Inhalt: " + prefix) == 0)
            result.rewritten.insert(line.substr(8 + prefix.size(), line.rfind(" (") - 8 - prefix.size()));
        if (line.compare(0, 10, "Ergebnis: ") == 0)
            summary = line;
    }
    fprintf(stderr, "  job: %s\n", summary.c_str());
    return result;
}

// The standard tools: grep lists the files that hold any of the texts, one sed
// run over them makes every replacement, a find loop renames. The GUID groups
// are replaced only in lines that hold something like one, as one would write
// it by hand, so that sed does not try every group on every line.
Timing RunTools(const fs::path &tree, const std::map<std::string, std::string> &guids, const fs::path &scripts)
{
    std::string patterns = kOld + "\n" + kOldUpper + "\n" + kOldLower + "\n";
    std::string script = "s/" + kOld + "/" + kNew + "/g\ns/" + kOldUpper + "/" + kNewUpper + "/g\ns/" + kOldLower +
                         "/" + kNewLower + "/g\n";
    if (!guids.empty()) {
        script += "/[0-9A-Za-z]\\{8\\}-/{\n";
        for (auto &g : guids) {
            patterns += g.first + "\n";
            script += "s/" + g.first + "/" + g.second + "/g\n";
        }
        script += "}\n";
    }
    WriteFile(scripts / "patterns", patterns);
    WriteFile(scripts / "script.sed", script);

    const double processor = ProcessorSeconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    Run("grep -rlZF -f " + Quote((scripts / "patterns").string()) + " " + Quote(tree.string()) +
        " | xargs -0 -r sed -i -f " + Quote((scripts / "script.sed").string()));
    Run("find " + Quote(tree.string()) + " -mindepth 1 -depth -iname '" + kOld +
        "*' -print0 | bash -c 'while IFS= read -r -d \"\" p; do d=${p%/*}; b=${p##*/}; mv -n \"$p\" \"$d/" + kNew +
        "${b:" + std::to_string(kOld.size()) + "}\"; done'");
    return Timing{Seconds(start), ProcessorSeconds(RUSAGE_CHILDREN) - processor};
}

// The floor: every listed file read once through one reused buffer, the
// changed ones written back whole through a temporary file in their folder;
// the list is made before the clock starts.
Timing RunFloor(const std::vector<fs::path> &files, const std::vector<bool> &changed)
{
    std::vector<char> buffer(1 << 20);
    const double processor = ProcessorSeconds(RUSAGE_SELF);
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
        int fd = open(files[i].c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        size_t length = 0;
        for (ssize_t n; (n = read(fd, buffer.data() + length, buffer.size() - length)) > 0;) {
            length += (size_t)n;
            if (length == buffer.size())
                buffer.resize(buffer.size() * 2);
        }
        close(fd);
        if (!changed[i])
            continue;
        std::string temporary = files[i].string() + ".~tl0";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 || write(fd, buffer.data(), length) != (ssize_t)length || close(fd) != 0 ||
            rename(temporary.c_str(), files[i].c_str()) != 0)
            fprintf(stderr, "floor: could not write %s\n", files[i].c_str());
    }
    return Timing{Seconds(start), ProcessorSeconds(RUSAGE_SELF) - processor};
}

bool BeginsWithOldName(const char *name)
{
    return strncasecmp(name, kOld.c_str(), kOld.size()) == 0;
}

// Lists folder and everything below it, folders before their contents: the
// files of the job's kinds, and the items whose names begin with the old name.
void ListFolder(const std::string &folder, std::vector<fs::path> &files, std::vector<std::string> &named)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> folders;
    while (const dirent *entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
            continue;
        std::string path = folder + "/" + entry->d_name;
        if (entry->d_type == DT_DIR)
            folders.push_back(path);
        else if (entry->d_type == DT_REG && IsContentFile(entry->d_name))
            files.push_back(path);
        if (BeginsWithOldName(entry->d_name))
            named.push_back(path);
    }
    closedir(dir);
    for (const std::string &sub : folders)
        ListFolder(sub, files, named);
}

// The floor with what it leaves out: the tree listed from the disk while the
// clock runs, the listed files read and written as by the floor, then every
// item whose name begins with the old name renamed, deepest first.
Timing RunFloorWithTree(const fs::path &tree, const std::set<std::string> &rewritten)
{
    const double processor = ProcessorSeconds(RUSAGE_SELF);
    auto start = std::chrono::steady_clock::now();
    std::vector<fs::path> files;
    std::vector<std::string> named;
    ListFolder(tree.string(), files, named);
    std::vector<bool> changed;
    const size_t prefix = tree.string().size() + 1;
    for (const fs::path &file : files)
        changed.push_back(rewritten.count(file.string().substr(prefix)) != 0);
    RunFloor(files, changed);
    // Listed before their contents, so taken backwards an item is renamed
    // before the folder that holds it.
    for (auto from = named.rbegin(); from != named.rend(); ++from) {
        const size_t slash = from->rfind('/');
        const std::string to = from->substr(0, slash + 1) + kNew + from->substr(slash + 1 + kOld.size());
        if (rename(from->c_str(), to.c_str()) != 0)
            fprintf(stderr, "floor: could not rename %s\n", from->c_str());
    }
    return Timing{Seconds(start), ProcessorSeconds(RUSAGE_SELF) - processor};
}

// The launcher: runs command (argv) with its output in log and writes its
// processor time and peak memory (kB) to figures.
int Launch(const char *figures, const char *log, char **command)
{
    pid_t child = fork();
    if (child == 0) {
        int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(command[0], command);
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child)
        return 1;
    FILE *out = fopen(figures, "w");
    if (!out)
        return 1;
    fprintf(out, "%.6f %ld\n", ProcessorSeconds(usage), usage.ru_maxrss);
    return fclose(out) == 0 && WIFEXITED(status) ? 0 : 1;
}

int Usage(const char *argument)
{
    if (argument)
        fprintf(stderr, "rename_bench: unknown or incomplete argument %s\n", argument);
    fprintf(stderr, "usage: rename_bench [--runs N] [--dir FOLDER] [--files 10000,100000] [--projects 1,300,3000]\n"
                    "       rename_bench --make FOLDER [--files N] [--projects N]\n");
    return 2;
}

// The names below root, without their contents.
std::set<std::string> Names(const fs::path &root)
{
    std::set<std::string> names;
    for (auto &entry : fs::recursive_directory_iterator(root))
        names.insert(entry.path().lexically_relative(root).string());
    return names;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 4 && !strcmp(argv[1], "--launch"))
        return Launch(argv[2], argv[3], argv + 4);
    int runs = 3;
    fs::path work = fs::temp_directory_path() / "tamberlux-rename-bench";
    std::vector<int> scales = {10000, 100000}, projectCounts = {1, 300, 3000};
    fs::path make;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (valued && !strcmp(argv[i], "--runs"))
            runs = atoi(argv[++i]);
        else if (valued && !strcmp(argv[i], "--dir"))
            work = argv[++i];
        else if (valued && !strcmp(argv[i], "--files"))
            scales = Numbers(argv[++i]);
        else if (valued && !strcmp(argv[i], "--projects"))
            projectCounts = Numbers(argv[++i]);
        else if (valued && !strcmp(argv[i], "--make"))
            make = argv[++i];
        else
            return Usage(argv[i]);
    }
    if (runs < 1 || scales.empty() || projectCounts.empty())
        return Usage(nullptr);
    if (!make.empty()) {
        Generator(12345 + (unsigned)scales[0] + (unsigned)projectCounts[0]).Make(make, scales[0], projectCounts[0]);
        return 0;
    }
    const std::string cli = TAMBERLUX_CLI;

    printf("%8s %8s %8s %6s %9s %9s %9s %9s %9s %9s %10s %8s\n", "files", "MB", "projects", "time", "job s",
           "tools s", "floor s", "floor+ s", "job/tools", "job/floor", "job/floor+", "job MB");
    for (int scale : scales) {
        for (int projects : projectCounts) {
            fs::path base = work / "template";
            fs::path tree = work / "run" / "bench";
            fs::path other = work / "other" / "bench";
            fs::remove_all(work);
            Generator generator(12345 + (unsigned)scale + (unsigned)projects);
            generator.Make(base, scale, projects);
            uintmax_t bytes = 0;
            int count = 0;
            for (auto &entry : fs::recursive_directory_iterator(base))
                if (entry.is_regular_file())
                    bytes += entry.file_size(), ++count;

            std::vector<Timing> job, tools, floor, floorTree;
            long peak = 0;
            bool equal = true, sameNames = true;
            for (int r = 0; r < runs; ++r) {
                FreshCopy(base, tree);
                JobResult result = RunJob(cli, tree, work / "job.log");
                job.push_back(result.time);
                peak = std::max(peak, result.peakKilobytes);

                FreshCopy(base, other);
                tools.push_back(RunTools(other, result.guids, work));
                if (r == 0)
                    equal = Snapshot(tree) == Snapshot(other);

                FreshCopy(base, other);
                std::vector<fs::path> listed;
                std::vector<bool> changed;
                for (auto &entry : fs::recursive_directory_iterator(other))
                    if (entry.is_regular_file() && IsContentFile(entry.path().filename().c_str())) {
                        listed.push_back(entry.path());
                        changed.push_back(result.rewritten.count(entry.path().lexically_relative(other).string()));
                    }
                floor.push_back(RunFloor(listed, changed));

                FreshCopy(base, other);
                floorTree.push_back(RunFloorWithTree(other, result.rewritten));
                if (r == 0)
                    sameNames = Names(tree) == Names(other);
            }
            for (bool wall : {true, false}) {
                auto median = [wall](const std::vector<Timing> &timings) {
                    std::vector<double> values;
                    for (const Timing &t : timings)
                        values.push_back(wall ? t.wall : t.processor);
                    std::sort(values.begin(), values.end());
                    return values[values.size() / 2];
                };
                const double j = median(job), t = median(tools), f = median(floor), ft = median(floorTree);
                printf("%8d %8.1f %8d %6s %9.3f %9.3f %9.3f %9.3f %9.2f %9.2f %10.2f %8.1f%s%s\n", count,
                       bytes / 1e6, projects, wall ? "clock" : "cpu", j, t, f, ft, j / t, j / f, j / ft,
                       peak / 1024.0, equal ? "" : "  (job and tools results differ!)",
                       sameNames ? "" : "  (job and floor+ names differ!)");
            }
            fflush(stdout);
        }
    }
    fs::remove_all(work);
    return 0;
}
