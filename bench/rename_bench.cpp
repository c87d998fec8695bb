// Times the whole rename job (through tamberlux-cli) on synthetic MFC-like
// projects against the standard tools doing the same work (grep, sed and a find
// rename loop) and against a floor that only reads the listed files and writes
// the changed ones. Every run starts on a fresh copy of the same tree with the
// page cache warm; the results of the job and of the tools are compared.
//
//   rename_bench [--runs N] [--dir FOLDER] [FILES...]     (default 1000 10000 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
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

// A synthetic tree: several VC++ projects in a solution, sources, headers,
// resources and binary files; about half of the text files hold the old name
// in one of its forms (one form per line, so that line-wise priority and sed
// agree), a tenth of the names begin with it.
class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    void Make(const fs::path &root, int files)
    {
        fs::create_directories(root);
        int projects = 4 + files / 5000;
        int folders = std::max(projects, files / 20);
        std::vector<fs::path> folderPaths;
        std::string solution = "\xEF\xBB\xBF\r\nMicrosoft Visual Studio Solution File, Format Version 12.00\r\n";
        std::string configurations;
        for (int p = 0; p < projects; ++p) {
            // The first project carries the project's name itself, as a whole word.
            std::string name = p == 0 ? kOld : (p % 2 ? kOld : std::string("Common")) + std::to_string(p);
            std::string guid = Guid();
            m_guids.push_back(guid.substr(0, 9));
            fs::path dir = root / name;
            fs::create_directories(dir);
            folderPaths.push_back(dir);
            WriteFile(dir / (name + ".vcxproj"), Project(name, guid));
            WriteFile(dir / (name + ".vcxproj.filters"), Text(2000, false));
            solution += "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"" + name + "\", \"" + name + "\\" +
                        name + ".vcxproj\", \"{" + guid + "}\"\r\nEndProject\r\n";
            configurations += "\t\t{" + guid + "}.Debug|Win32.ActiveCfg = Debug|Win32\r\n";
            files -= 2;
        }
        solution += "Global\r\n\tGlobalSection(ProjectConfigurationPlatforms) = postSolution\r\n" + configurations +
                    "\tEndGlobalSection\r\nEndGlobal\r\n";
        WriteFile(root / (kOld + ".sln"), solution);
        --files;

        for (int f = projects; f < folders; ++f) {
            fs::path parent = folderPaths[m_random() % folderPaths.size()];
            if (parent.lexically_relative(root).string().size() > 40)
                parent = folderPaths[m_random() % projects];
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

    const std::vector<std::string> &Guids() const { return m_guids; }

private:
    std::string Guid()
    {
        char text[40];
        snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%08X%04X", (unsigned)m_random(),
                 (unsigned)(m_random() & 0xFFFF), (unsigned)(m_random() & 0xFFFF), (unsigned)(m_random() & 0xFFFF),
                 (unsigned)m_random(), (unsigned)(m_random() & 0xFFFF));
        return text;
    }

    std::string Project(const std::string &name, const std::string &guid)
    {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Project DefaultTargets=\"Build\">\r\n"
               "  <PropertyGroup Label=\"Globals\">\r\n    <ProjectGuid>{" +
               guid +
               "}</ProjectGuid>\r\n"
               "    <RootNamespace>" +
               name + "</RootNamespace>\r\n  </PropertyGroup>\r\n" + Text(3000, false) + "</Project>\r\n";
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
    std::vector<std::string> m_guids;
};

bool IsContentFile(const fs::path &path)
{
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return (char)tolower(c); });
    for (const char *ending : kContentEndings) {
        size_t n = strlen(ending);
        if (name.size() >= n && name.compare(name.size() - n, n, ending) == 0)
            return true;
    }
    return false;
}

// Every file and folder below root with its contents, for comparing results.
std::map<std::string, std::string> Snapshot(const fs::path &root)
{
    std::map<std::string, std::string> tree;
    for (auto &entry : fs::recursive_directory_iterator(root)) {
        std::string rel = entry.path().lexically_relative(root).string();
        tree[rel] = entry.is_directory() ? std::string("/") : ReadFile(entry.path());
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

// The job; returns the new GUID groups it made, old group to new.
std::map<std::string, std::string> RunJob(const std::string &cli, const fs::path &tree, const fs::path &log)
{
    Run(Quote(cli) + " --weiter -p:" + kOld + " -n:" + kNew + " " + Quote(tree.string()) + " > " + Quote(log.string()) +
        " 2>&1");
    std::map<std::string, std::string> guids;
    std::ifstream in(log);
    std::string summary;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 6, "GUID: ") == 0)
            guids[line.substr(6, 9)] = line.substr(line.find(" -> ") + 4, 9);
        if (line.compare(0, 10, "Ergebnis: ") == 0)
            summary = line;
    }
    fprintf(stderr, "  job: %s\n", summary.c_str());
    return guids;
}

void RunTools(const fs::path &tree, const std::map<std::string, std::string> &guids)
{
    std::string patterns = " -e " + kOld + " -e " + kOldUpper + " -e " + kOldLower;
    std::string script =
        "s/" + kOld + "/" + kNew + "/g;s/" + kOldUpper + "/" + kNewUpper + "/g;s/" + kOldLower + "/" + kNewLower + "/g";
    for (auto &g : guids) {
        patterns += " -e " + g.first;
        script += ";s/" + g.first + "/" + g.second + "/g";
    }
    Run("grep -rlZF" + patterns + " " + Quote(tree.string()) + " | xargs -0 -r sed -i -e '" + script + "'");
    Run("find " + Quote(tree.string()) + " -mindepth 1 -depth -iname '" + kOld +
        "*' -print0 | bash -c 'while IFS= read -r -d \"\" p; do d=${p%/*}; b=${p##*/}; mv -n \"$p\" \"$d/" + kNew +
        "${b:" + std::to_string(kOld.size()) + "}\"; done'");
}

// The floor: every listed file read once through one reused buffer, the
// changed ones written back; the list is made before the clock starts.
double RunFloor(const std::vector<fs::path> &files, const std::map<std::string, std::string> &guids)
{
    std::vector<std::pair<std::string, std::string>> replace = {
        {kOld, kNew}, {kOldUpper, kNewUpper}, {kOldLower, kNewLower}};
    for (auto &g : guids)
        replace.emplace_back(g.first, g.second);
    std::vector<char> buffer(1 << 20);
    std::string out;
    auto start = std::chrono::steady_clock::now();
    for (const fs::path &path : files) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        size_t length = 0;
        for (ssize_t n; (n = read(fd, buffer.data() + length, buffer.size() - length)) > 0;) {
            length += (size_t)n;
            if (length == buffer.size())
                buffer.resize(buffer.size() * 2);
        }
        close(fd);
        out.clear();
        bool changed = false;
        for (size_t i = 0; i < length;) {
            bool hit = false;
            for (auto &r : replace) {
                if (buffer[i] == r.first[0] && i + r.first.size() <= length &&
                    memcmp(buffer.data() + i, r.first.data(), r.first.size()) == 0) {
                    out += r.second;
                    i += r.first.size();
                    hit = changed = true;
                    break;
                }
            }
            if (!hit)
                out += buffer[i++];
        }
        if (!changed)
            continue;
        fd = open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd >= 0) {
            if (write(fd, out.data(), out.size()) != (ssize_t)out.size())
                fprintf(stderr, "floor: short write to %s\n", path.c_str());
            close(fd);
        }
    }
    return Seconds(start);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    fs::path work = fs::temp_directory_path() / "tamberlux-rename-bench";
    std::vector<int> scales;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--dir") && i + 1 < argc)
            work = argv[++i];
        else
            scales.push_back(atoi(argv[i]));
    }
    if (scales.empty())
        scales = {1000, 10000, 100000};
    const std::string cli = TAMBERLUX_CLI;

    printf("%8s %10s %10s %10s %10s %10s %8s\n", "files", "MB", "job s", "tools s", "floor s", "job/tools",
           "job/floor");
    for (int scale : scales) {
        fs::path base = work / ("template-" + std::to_string(scale));
        fs::path tree = work / "run" / "bench";
        fs::path other = work / "other" / "bench";
        fs::remove_all(work);
        Generator generator(12345 + (unsigned)scale);
        generator.Make(base, scale);
        uintmax_t bytes = 0;
        int count = 0;
        for (auto &entry : fs::recursive_directory_iterator(base))
            if (entry.is_regular_file())
                bytes += entry.file_size(), ++count;

        std::vector<double> job, tools, floor;
        bool equal = true;
        for (int r = 0; r < runs; ++r) {
            FreshCopy(base, tree);
            auto start = std::chrono::steady_clock::now();
            auto guids = RunJob(cli, tree, work / "job.log");
            job.push_back(Seconds(start));

            FreshCopy(base, other);
            start = std::chrono::steady_clock::now();
            RunTools(other, guids);
            tools.push_back(Seconds(start));
            if (r == 0)
                equal = Snapshot(tree) == Snapshot(other);

            FreshCopy(base, other);
            std::vector<fs::path> listed;
            for (auto &entry : fs::recursive_directory_iterator(other))
                if (entry.is_regular_file() && IsContentFile(entry.path()))
                    listed.push_back(entry.path());
            floor.push_back(RunFloor(listed, guids));
        }
        printf("%8d %10.1f %10.3f %10.3f %10.3f %10.2f %8.2f%s\n", count, bytes / 1e6, Median(job), Median(tools),
               Median(floor), Median(job) / Median(tools), Median(job) / Median(floor),
               equal ? "" : "  (job and tools results differ!)");
        fflush(stdout);
    }
    fs::remove_all(work);
    return 0;
}
