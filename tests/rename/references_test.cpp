// References read from each kind of project file, and the check of them before
// and after a rename on a real tree.
#include "common/tempfolder.h"
#include "files/filebuf.h"
#include "rename/references.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testing_support::TempFolder;

namespace {

// Each reference as "line.ordinal bases path".
std::string Read(const std::string &name, const std::string &content)
{
    // A bar closes each entry, so one string holds the whole list in reading order and a file
    // without references gives an empty string. Lines count from 1 and ordinals from 0.
    std::string out;
    for (const FileReference &r : ReadReferences(name, content.data(), (int64_t)content.size()))
        out += std::to_string(r.line) + "." + std::to_string(r.ordinal) + " " + std::to_string(r.bases) + " " + r.path +
               "|";
    return out;
}

// Holds for ASCII text only: each byte becomes one unit with a zero high byte, so `A` turns into
// 41 00. The byte order mark in front tells the reader which encoding follows.
std::string Utf16Le(const std::string &text)
{
    std::string out = "\xFF\xFE";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

// The file name alone picks the rules, since nothing here is on disk: `A.cpp` yields nothing
// although its text holds an include.
TEST(References, ReadByTheRulesOfEachKind)
{
    struct Case {
        const char *label, *name;
        std::string content, references;
    } cases[] = {
        {"solution: project paths, not solution folders", "A.sln",
         "\xEF\xBB\xBF\r\nProject(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"SharedPCH\", "
         "\"SharedPCH\\SharedPCH.vcxproj\", \"{1}\"\r\nEndProject\r\n"
         "Global\r\n\tGlobalSection(x) = preSolution\r\n",
         "2.0 1 SharedPCH\\SharedPCH.vcxproj|"},
        {"VC6 workspace, quoted and not", "A.dsw",
         "Project: \"Demo\"=\".\\Demo.dsp\" - Package Owner=<4>\nProject: \"Lib\"=..\\Lib\\Lib.dsp - Package "
         "Owner=<4>\n",
         "1.0 1 .\\Demo.dsp|2.0 1 ..\\Lib\\Lib.dsp|"},
        {"project: items, lists, imports, include folders; macros resolved or left out", "A.vcxproj",
         "  <ClCompile Include=\"a.cpp;b\\c.cpp\" Exclude=\"x.cpp\" />\n"
         "  <ProjectReference Include=\"..\\SharedPCH\\SharedPCH.vcxproj\">\n"
         "  <Import Project=\"$(SolutionDir)SharedPch.props\" Condition=\"x\" />\n"
         "  <Import Project=\"$(VCTargetsPath)\\Microsoft.Cpp.targets\" />\n"
         "  <ClCompile Include=\"*.cpp;$(ProjectDir)\\gen.cpp;%(X);@(Y);C:\\Lib\\x.h;a&amp;b.h\" />\n"
         "  <AdditionalIncludeDirectories>$(MSBuildThisFileDirectory)inc;..\\Shared</AdditionalIncludeDirectories>\n",
         "1.0 1 a.cpp|1.1 1 b\\c.cpp|2.0 1 ..\\SharedPCH\\SharedPCH.vcxproj|3.0 4 SharedPch.props|"
         "5.1 1 gen.cpp|5.4 0 C:\\Lib\\x.h|5.5 1 a&b.h|6.0 1 inc|6.1 1 ..\\Shared|"},
        {"property sheet: items from the importing project too", "SharedPch.props",
         "<AdditionalIncludeDirectories>$(SolutionDir)SharedPCH;%(AdditionalIncludeDirectories)"
         "</AdditionalIncludeDirectories>\n<None Include=\"x.txt\" /><Import Project=\"y.props\" />\n",
         "1.0 4 SharedPCH|2.0 3 x.txt|2.1 1 y.props|"},
        {"VS 2008 project", "A.vcproj",
         "\t\t\t\tRelativePath=\".\\Demo.cpp\"\n\t\tAdditionalIncludeDirectories=\"..\\inc,..\\Shared\"\n",
         "1.0 1 .\\Demo.cpp|2.0 1 ..\\inc|2.1 1 ..\\Shared|"},
        {"VC6 project", "A.dsp", "SOURCE=.\\DemoDlg.cpp\r\nSOURCE=\"..\\x y.cpp\"\r\n# ADD CPP /I \"..\\inc\"\r\n",
         "1.0 1 .\\DemoDlg.cpp|2.0 1 ..\\x y.cpp|"},
        {"resource script in UTF-16: includes and resource files, not dialog texts", "A.rc",
         Utf16Le("#include \"resource.h\"\r\n#include <afxres.h>\r\nIDR_MAINFRAME ICON \"res\\\\Demo.ico\"\r\n"
                 "1 24 \"app.manifest\"\r\nIDR_X RCDATA DISCARDABLE \"x.bin\"\r\nCAPTION \"About Demo\"\r\n"
                 "    LTEXT \"Demo 1.0\",IDC_STATIC,40,10,119,8\r\n"
                 "    \"#include \"\"res\\\\Demo.rc2\"\"\\r\\n\"\r\n  #  include \"res\\\\Demo.rc2\"\r\n"),
         "1.0 1 resource.h|3.0 1 res\\Demo.ico|4.0 1 app.manifest|5.0 1 x.bin|9.0 1 res\\Demo.rc2|"},
        {"hand-edited resources: from the script's folder too", "Demo.rc2", "IDR_HTML HTML \"res\\\\x.htm\"\n",
         "1.0 33 res\\x.htm|"},
        {"Keil project", "A.uvprojx", "<FilePath>.\\src\\main.c</FilePath>\n", "1.0 1 .\\src\\main.c|"},
        {"IAR project and workspace", "A.ewp",
         "<name>$PROJ_DIR$\\src\\main.c</name><state>$WS_DIR$\\inc</state><state>$TOOLKIT_DIR$\\x</state>\n",
         "1.0 1 src\\main.c|1.1 8 inc|"},
        {"IAR workspace", "A.eww", "<path>$WS_DIR$\\Demo.ewp</path> $PROJ_DIR$\\x\n", "1.0 1 Demo.ewp|1.1 16 x|"},
        {"other kinds", "A.cpp", "#include \"Demo.h\"\n", ""},
        {"lone CR and LF end lines as the rewriter reads them", "A.dsp", "x\rSOURCE=a.c\n\nSOURCE=b.c",
         "2.0 1 a.c|4.0 1 b.c|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.references, Read(c.name, c.content));
    }
}

// The order matters: base files are added and contents read while the old tree is still on disk,
// then the folders move, and only then does the check run. Whether a reference led somewhere
// before can no longer be found out after the renames.
TEST(References, CheckTellsWhichLedSomewhereBeforeAndNowhereAfter)
{
    TempFolder dir;
    auto solution = [](const std::string &a, const std::string &b) {
        return "Project(\"{T}\") = \"x\", \"" + a + "\", \"{1}\"\r\nProject(\"{T}\") = \"y\", \"" + b +
               "\", \"{2}\"\r\n";
    };
    dir.Write("Sample.sln", solution("SharedPCH\\SharedPCH.vcxproj", "Console\\Console.vcxproj"));
    // `gone.cpp` is never written, so its reference is dead from the start and must not be blamed
    // on the rename.
    dir.Write("SharedPCH/SharedPCH.vcxproj", "<ClCompile Include=\"pch.cpp\" /><ClCompile Include=\"gone.cpp\" />\n");
    dir.Write("SharedPCH/pch.cpp", "");
    dir.Write("Console/Console.vcxproj", "<ProjectReference Include=\"..\\SharedPCH\\SharedPCH.vcxproj\" />\n"
                                         "<Import Project=\"$(SolutionDir)SharedPch.props\" />\n");
    dir.Write("SharedPch.props",
              "<AdditionalIncludeDirectories>$(SolutionDir)SharedPCH</AdditionalIncludeDirectories>\n");
    const std::string root = dir.Path();
    // Paths as the job has them: the folder, then `\`-separated.
    auto path = [&](std::string rel) {
        for (char &c : rel)
            c = c == '/' ? '\\' : c;
        return root + "\\" + rel;
    };

    CReferenceCheck check;
    // The solution has to be among these, because `$(SolutionDir)` in the console project and in
    // the property sheet stands for the folder of a solution and cannot be resolved from the file
    // that holds it.
    for (const char *file :
         {"Sample.sln", "SharedPCH\\SharedPCH.vcxproj", "Console\\Console.vcxproj", "SharedPch.props"})
        check.AddBaseFile(path(file));
    // Takes the old content from disk and the new content from the caller, so it must run before
    // the renames. `before` ends with this call while the check runs much later, so the check may
    // not hold on to these buffers.
    auto read = [&](const char *rel, const std::string &after) {
        std::string before = dir.Read(rel);
        check.Read(path(rel), before.data(), (int64_t)before.size(), after.data(), (int64_t)after.size());
    };
    // The solution follows the folder, the console project does not; the
    // include folder changes its letter case only.
    read("Sample.sln", solution("CommonPch\\CommonPch.vcxproj", "Console\\Console.vcxproj"));
    read("SharedPCH/SharedPCH.vcxproj", dir.Read("SharedPCH/SharedPCH.vcxproj"));
    read("Console/Console.vcxproj", dir.Read("Console/Console.vcxproj"));
    read("SharedPch.props", "<AdditionalIncludeDirectories>$(SolutionDir)commonpch</AdditionalIncludeDirectories>\n");

    namespace fs = std::filesystem;
    // The project file moves first, while its folder still has the old name; with the folder moved
    // first, this source path would no longer exist.
    fs::rename(dir / "SharedPCH/SharedPCH.vcxproj", dir / "SharedPCH/CommonPch.vcxproj");
    fs::rename(dir / "SharedPCH", dir / "CommonPch");
    fs::rename(dir / "SharedPch.props", dir / "CommonPch.props");
    // Turns an old path into the new one by applying the moves in the order of the renames above.
    // `SharedPCH\SharedPCH.vcxproj` first becomes `SharedPCH\CommonPch.vcxproj` and then
    // `CommonPch\CommonPch.vcxproj`; with the folder first, the file's own move would no longer
    // match.
    auto after = [&](const std::string &p) {
        std::string out = p;
        for (auto move :
             {std::make_pair(std::string("SharedPCH/SharedPCH.vcxproj"), std::string("SharedPCH/CommonPch.vcxproj")),
              std::make_pair(std::string("SharedPCH"), std::string("CommonPch")),
              std::make_pair(std::string("SharedPch.props"), std::string("CommonPch.props"))}) {
            const std::string from = path(move.first);
            // A match has to end at a separator or at the end of the path, otherwise a folder
            // `SharedPCH2` would be moved along with `SharedPCH`.
            if (out.compare(0, from.size(), from) == 0 && (out.size() == from.size() || out[from.size()] == '\\'))
                out = path(move.second) + out.substr(from.size());
        }
        return out;
    };
    // Created after the renames, so it answers from the new tree. It has to ignore letter case:
    // the sheet now says `commonpch`, the folder is `CommonPch`, and no break is expected.
    CNameCache disk;
    std::vector<std::string> broken;
    // The reported file is the old path, cut here to the part below the root. The text is the
    // reference as written, with its macro, unlike the path that `ReadReferences` returns.
    for (const BrokenReference &b : check.Check(after, [&](const std::string &p) { return disk.Exists(p); }))
        broken.push_back(b.file.substr(root.size() + 1) + "(" + std::to_string(b.line) + "): " + b.text);
    // gone.cpp never led anywhere; the project's own pch.cpp moved with its folder.
    EXPECT_EQ((std::vector<std::string>{
                  "Console\\Console.vcxproj(1): ..\\SharedPCH\\SharedPCH.vcxproj",
                  "Console\\Console.vcxproj(2): $(SolutionDir)SharedPch.props",
              }),
              broken);
}

TEST(References, AFileReadInWindowsKeepsWhatItsWholeBytesKeep)
{
    // Lines of every length up to beyond the reader's window, so that line
    // ends, CR LF pairs and UTF-16 units fall on the window's edges; every
    // reference resolves now, and after the rewrite each third is gone.
    std::string before, after;
    for (int n = 1; n <= 60; ++n) {
        const std::string pad(n * 23 % 700, n % 2 ? ' ' : '\t'), end = n % 5 ? "\r\n" : n % 3 ? "\r" : "\n";
        // The file on disk is `b.cpp`, so every fourth reference resolves only if letter case is
        // ignored.
        const std::string item = n % 4 ? "a.cpp" : "B.CPP";
        before += pad + "<ClCompile Include=\"" + item + "\" />" + end;
        // Every third line loses its item but keeps its line end, so the lines after it keep their
        // numbers.
        after += n % 3 ? pad + "<ClCompile Include=\"" + item + "\" />" + end : pad + end;
    }
    auto utf8 = [](const std::string &text) { return "\xEF\xBB\xBF" + text; };
    auto utf16 = [](const std::string &text, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        // The braces build a string of exactly two characters, zero byte included; a plain literal
        // would end at the zero.
        for (char c : text)
            out += big ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    struct Case {
        const char *label;
        std::string before, after;
    } cases[] = {
        {"code page 1252", before, after},
        {"UTF-8", utf8(before), utf8(after)},
        {"UTF-16 little-endian", utf16(before, false), utf16(after, false)},
        {"UTF-16 big-endian", utf16(before, true), utf16(after, true)},
        {"unchanged", before, std::string()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        dir.Write("a.cpp", "");
        dir.Write("b.cpp", "");
        dir.Write("P.vcxproj", c.before);
        const std::string file = dir.Path() + "\\P.vcxproj";
        // With every path unmoved and nothing said to exist, the check reports each reference that
        // resolved when it was read. That makes its whole memory visible and comparable.
        auto kept = [&](const CReferenceCheck &check) {
            std::vector<std::string> out;
            auto same = [](const std::string &p) { return p; };
            for (const BrokenReference &b : check.Check(same, [](const std::string &) { return false; }))
                out.push_back(std::to_string(b.line) + ": " + b.text);
            return out;
        };
        const std::string &then = c.after.empty() ? c.before : c.after;
        CReferenceCheck whole, windows;
        whole.Read(file, c.before.data(), (int64_t)c.before.size(), then.data(), (int64_t)then.size());
        // Far smaller than the file, so `ReadNow` has to carry lines and line ends over from one
        // window to the next.
        CFileBuf reader(512);
        windows.ReadNow(file, reader);
        // A null pointer stands for a file that is not rewritten, which must give the same result
        // as passing the old bytes again as the new ones.
        windows.ReadThen(c.after.empty() ? nullptr : c.after.data(), (int64_t)c.after.size());
        const std::vector<std::string> expected = kept(whole);
        // All 60 are expected even though the rewrite drops 20 of them: a reference missing from
        // the new bytes is still reported.
        EXPECT_EQ(60u, expected.size());
        EXPECT_EQ(expected, kept(windows));
    }
}

TEST(References, LinesWithoutReferencesArePassedOverAndCounted)
{
    // Lines that make no reference, of many lengths and with every line end,
    // between lines that do: the numbers of those tell whether each line was
    // counted, read whole and read in windows that cut lines and CR LF pairs.
    std::string text;
    std::vector<std::string> expected;
    int line = 0;
    for (int n = 1; n <= 80; ++n) {
        const std::string end = n % 3 == 0 ? "\r\n" : n % 3 == 1 ? "\n" : "\r";
        text += std::string((size_t)(n * 37 % 900), n % 2 ? 'x' : ' ') + end;
        ++line;
        if (n % 4 == 0) {
            text += "<ClCompile Include=\"a.cpp\" />" + end;
            expected.push_back(std::to_string(++line) + ": a.cpp");
        }
    }
    // The byte order mark must neither count as a line nor hide the first one, so both forms
    // expect the same numbers.
    for (const std::string &form : {std::string(), std::string("\xEF\xBB\xBF")}) {
        SCOPED_TRACE(form.empty() ? "code page 1252" : "UTF-8");
        TempFolder dir;
        dir.Write("a.cpp", "");
        dir.Write("P.vcxproj", form + text);
        std::vector<std::string> whole;
        for (const FileReference &r : ReadReferences("P.vcxproj", (form + text).data(), (int64_t)(form + text).size()))
            whole.push_back(std::to_string(r.line) + ": " + r.path);
        EXPECT_EQ(expected, whole);
        CReferenceCheck check;
        CFileBuf reader(512);
        check.ReadNow(dir.Path() + "\\P.vcxproj", reader);
        check.ReadThen(nullptr, 0);
        std::vector<std::string> windows;
        auto same = [](const std::string &p) { return p; };
        for (const BrokenReference &b : check.Check(same, [](const std::string &) { return false; }))
            windows.push_back(std::to_string(b.line) + ": " + b.text);
        EXPECT_EQ(expected, windows);
    }
    // A key that UTF-8 writes with more bytes than it needs is read as its decoding reads.
    EXPECT_EQ("2.0 1 a.c|", Read("A.dsp", "\xEF\xBB\xBFx\nSOURCE\xC0\xBD"
                                          "a.c\n"));
}

TEST(References, ASheetsReferenceBelowOneOfManyProjectsIsLookedForThereFirst)
{
    // Sheets that name a file below the second of many projects, and one
    // below none: before and after the rename the answers are those of trying
    // every project, and where nothing broke each reference costs one look
    // below the projects however many there are.
    TempFolder dir;
    const int projects = 60, sheets = 20;
    // Two digits make the order of names the order of numbers, and keep `P01` from being the
    // beginning of another project's name, which the prefix comparison in `after` relies on.
    auto project = [](int n) { return "P" + std::string(n < 10 ? "0" : "") + std::to_string(n); };
    CReferenceCheck check;
    for (int n = 0; n < projects; ++n) {
        dir.Write(project(n) + "/" + project(n) + ".vcxproj", "");
        check.AddBaseFile(dir.Path() + "\\" + project(n) + "\\" + project(n) + ".vcxproj");
    }
    dir.Write("P01/only/x.txt", "");
    const std::string sheet = "<None Include=\"only\\x.txt\" />\n<None Include=\"none\\y.txt\" />\n";
    for (int n = 0; n < sheets; ++n) {
        const std::string path = dir.Path() + "\\Sheets\\S" + std::to_string(n) + ".props";
        dir.Write("Sheets/S" + std::to_string(n) + ".props", sheet);
        check.AddBaseFile(path);
        check.Read(path, sheet.data(), (int64_t)sheet.size(), sheet.data(), (int64_t)sheet.size());
    }

    // P01 becomes Z01, the last project in the order of names.
    namespace fs = std::filesystem;
    fs::rename(dir / "P01", dir / "Z01");
    const std::string from = dir.Path() + "\\P01";
    auto after = [&](const std::string &p) {
        return p.compare(0, from.size(), from) == 0 ? dir.Path() + "\\Z01" + p.substr(from.size()) : p;
    };
    // Counts the questions put to the disk during one check. Each call takes a new cache because
    // the tree changes between the two calls, and the same `check` must answer both from what it
    // read.
    auto broken = [&](int &looks) {
        CNameCache disk;
        std::vector<std::string> out;
        looks = 0;
        for (const BrokenReference &b : check.Check(after, [&](const std::string &p) {
                 ++looks;
                 return disk.Exists(p);
             }))
            out.push_back(b.file.substr(dir.Path().size() + 1) + "(" + std::to_string(b.line) + ")");
        return out;
    };
    int looks = 0;
    EXPECT_TRUE(broken(looks).empty());
    // That is 40 looks. Trying the projects in the order of names would reach Z01 last and cost 20
    // * 61 = 1220.
    EXPECT_EQ(2 * sheets, looks);  // the sheet's own folder, then Z01

    // Without the file every project is tried, and every sheet's reference is
    // reported; the one that led nowhere before is not.
    fs::rename(dir / "Z01/only", dir / "Z01/elsewhere");
    std::vector<std::string> expected;
    // Reports are expected in the order the sheets were read, so S2 comes before S10, not in the
    // order of names.
    for (int n = 0; n < sheets; ++n)
        expected.push_back("Sheets\\S" + std::to_string(n) + ".props(1)");
    EXPECT_EQ(expected, broken(looks));
    // For each sheet one look in its own folder and one below each of the 60 projects, 1220 in
    // all; the guess that saved looks before must not cut the search short when it fails.
    EXPECT_EQ(sheets * (1 + projects), looks);
}
