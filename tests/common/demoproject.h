// A realistic MFC project named Demo, made at run time, and the tree that
// renaming it to Alpha must leave behind, byte for byte.
#pragma once

#include "common/tempfolder.h"

#include <map>
#include <string>

namespace testing_support {

// The hyphen belongs to the group: the builders below append the rest of the GUID directly, as in
// "8C3A12F0-" + "1B2C-4D5E-...". Groups passed to ExpectedAlphaTree have to end in a hyphen too.
const char kDemoGuid[] = "8C3A12F0-";     // first group of the application's project GUID
// Project repeats this group in lower case as a fixed text, so a change here has to be made there
// as well.
const char kDemoLibGuid[] = "1A2B3C4D-";  // first group of the library's

// UTF-16 little endian of an ASCII text.
inline std::string Utf16Le(const std::string &ascii)
{
    std::string out;
    for (char c : ascii) {
        // Each byte becomes the low half of a unit with a zero high half: "D" gives 44 00. This
        // also holds for Latin-1 bytes above 7F, which ResourceScript relies on. No byte order
        // mark is added; a caller that wants one puts it in front.
        out += c;
        out += '\0';
    }
    return out;
}

// The sources of the project, in the form `Demo` stands for the name; one
// replacement table turns them into either tree.
struct DemoSources {
    // guid1 goes with the application and guid2 with the library, each once in its project entry
    // and once in the configuration section, so a rename has to replace both places alike. The
    // GUID at the start of the project lines is the same in either tree.
    static std::string Solution(const std::string &name, const std::string &guid1, const std::string &guid2)
    {
        return "\xEF\xBB\xBF\r\n"
               "Microsoft Visual Studio Solution File, Format Version 12.00\r\n"
               "# Visual Studio Version 17\r\n"
               "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"" +
               name + "\", \"" + name + "\\" + name + ".vcxproj\", \"{" + guid1 +
               "1B2C-4D5E-8F90-A1B2C3D4E5F6}\"\r\n"
               "EndProject\r\n"
               "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"" +
               name + "Lib\", \"" + name + "Lib\\" + name + "Lib.vcxproj\", \"{" + guid2 +
               "5E6F-4A5B-9C8D-7E6F5A4B3C2D}\"\r\n"
               "EndProject\r\n"
               "Global\r\n"
               "\tGlobalSection(ProjectConfigurationPlatforms) = postSolution\r\n"
               "\t\t{" +
               guid1 +
               "1B2C-4D5E-8F90-A1B2C3D4E5F6}.Debug|Win32.ActiveCfg = Debug|Win32\r\n"
               "\t\t{" +
               guid2 +
               "5E6F-4A5B-9C8D-7E6F5A4B3C2D}.Debug|Win32.ActiveCfg = Debug|Win32\r\n"
               "\tEndGlobalSection\r\n"
               "EndGlobal\r\n";
    }
    // Project references are written in lower case; the prefix table is case
    // sensitive, so they keep the old group.
    static std::string Project(const std::string &name, const std::string &guid)
    {
        // guid appears only in ProjectGuid. The path of the library reference follows the name,
        // while the GUID below it is fixed text.
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
               "<Project DefaultTargets=\"Build\" ToolsVersion=\"17.0\">\r\n"
               "  <PropertyGroup Label=\"Globals\">\r\n"
               "    <ProjectGuid>{" +
               guid +
               "1B2C-4D5E-8F90-A1B2C3D4E5F6}</ProjectGuid>\r\n"
               "    <RootNamespace>" +
               name +
               "</RootNamespace>\r\n"
               "    <Keyword>MFCProj</Keyword>\r\n"
               "  </PropertyGroup>\r\n"
               "  <ItemGroup>\r\n"
               "    <ClCompile Include=\"" +
               name +
               "Dlg.cpp\" />\r\n"
               "    <ClInclude Include=\"" +
               name +
               "Dlg.h\" />\r\n"
               "    <ResourceCompile Include=\"" +
               name +
               ".rc\" />\r\n"
               "  </ItemGroup>\r\n"
               "  <ItemGroup>\r\n"
               "    <ProjectReference Include=\"..\\" +
               name + "Lib\\" + name +
               "Lib.vcxproj\">\r\n"
               "      <Project>{1a2b3c4d-5e6f-4a5b-9c8d-7e6f5a4b3c2d}</Project>\r\n"
               "    </ProjectReference>\r\n"
               "  </ItemGroup>\r\n"
               "</Project>\r\n";
    }
    // Takes the plain name and appends Lib itself: "Demo" gives DemoLib, and passing "DemoLib"
    // would double the suffix. The tail of the GUID has to match the library's in Solution, as
    // both denote the same project.
    static std::string LibProject(const std::string &name, const std::string &guid)
    {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
               "<Project>\r\n"
               "  <PropertyGroup Label=\"Globals\">\r\n"
               "    <ProjectGuid>{" +
               guid +
               "5E6F-4A5B-9C8D-7E6F5A4B3C2D}</ProjectGuid>\r\n"
               "    <RootNamespace>" +
               name +
               "Lib</RootNamespace>\r\n"
               "  </PropertyGroup>\r\n"
               "</Project>\r\n";
    }
    static std::string Filters(const std::string &name)
    {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
               "<Project ToolsVersion=\"4.0\">\r\n"
               "  <ItemGroup>\r\n"
               "    <ClCompile Include=\"" +
               name +
               "Dlg.cpp\">\r\n"
               "      <Filter>Source Files</Filter>\r\n"
               "    </ClCompile>\r\n"
               "  </ItemGroup>\r\n"
               "</Project>\r\n";
    }
    // upper has to be name in capitals; it is not derived here. "Alpha" and "ALPHA" give the class
    // CAlphaDlg, the guard ALPHADLG_H and the id IDD_ALPHA_DIALOG.
    static std::string DialogHeader(const std::string &name, const std::string &upper)
    {
        return "// " + name + "Dlg.h : header file of the " + name +
               " dialog\r\n"
               "#ifndef " +
               upper +
               "DLG_H\r\n"
               "#define " +
               upper +
               "DLG_H\r\n"
               "class C" +
               name +
               "Dlg : public CDialogEx\r\n"
               "{\r\n"
               "\tenum { IDD = IDD_" +
               upper +
               "_DIALOG };\r\n"
               "};\r\n"
               "#endif\r\n";
    }
    static std::string ResourceScript(const std::string &name)
    {
        // The mark FF FE is put before the conversion result, since Utf16Le would widen it too.
        // The literal is split after \xDC because b and e are hex digits and would be read as part
        // of the escape. The byte DC becomes DC 00, the letter U+00DC, so the text is not pure
        // ASCII.
        return "\xFF\xFE" + Utf16Le("// Microsoft Visual C++ generated resource script.\r\n"
                                    "#include \"resource.h\"\r\n"
                                    "IDR_MAINFRAME ICON \"res\\\\" +
                                    name +
                                    ".ico\"\r\n"
                                    "#include \"res\\\\" +
                                    name +
                                    ".rc2\"\r\n"
                                    "CAPTION \"\xDC"
                                    "ber " +
                                    name + "\"\r\n");
    }
};

// Writes the project into dir/root.
inline void WriteDemoProject(const TempFolder &dir, const std::string &root)
{
    const std::string p = root + "/";
    const std::string g1 = kDemoGuid, g2 = kDemoLibGuid;
    dir.Write(p + "Demo.sln", DemoSources::Solution("Demo", g1, g2));
    dir.Write(p + "Demo/Demo.vcxproj", DemoSources::Project("Demo", g1));
    dir.Write(p + "Demo/Demo.vcxproj.filters", DemoSources::Filters("Demo"));
    dir.Write(p + "Demo/DemoDlg.h", DemoSources::DialogHeader("Demo", "DEMO"));
    // Mixes names that change with names that stay. ExpectedAlphaTree keeps "DEMO.h" in the fourth
    // include, g_demoName and the quoted "demo", yet replaces the Demo, DemoLib and demoApp in the
    // comments of those same lines.
    dir.Write(p + "Demo/DemoDlg.cpp", "// DemoDlg.cpp : implementation file\r\n"
                                      "#include \"stdafx.h\"\r\n"
                                      "#include \"Demo.h\"\r\n"
                                      "#include \"DemoDlg.h\"\r\n"
                                      "#include \"DEMO.h\" // Demo\r\n"
                                      "CDemoDlg::CDemoDlg(CWnd* pParent) : CDialogEx(IDD_DEMO_DIALOG, pParent) {}\r\n"
                                      "const char* g_demoName = \"demo\"; // DemoLib demoApp\r\n");
    dir.Write(p + "Demo/Demo.h", "#pragma once\r\n#define DEMO_VERSION 1\r\nextern CDemoApp theApp;\r\n");
    dir.Write(p + "Demo/Demo.rc", DemoSources::ResourceScript("Demo"));
    // UTF-16 without a byte order mark, unlike Demo.rc. The file gets a new name but its contents
    // stay: zero bytes separate the letters, so the bytes of "Demo" never stand side by side.
    dir.Write(p + "Demo/DemoU16.h", Utf16Le("Demo\r\n"));
    // One line each ending in CR, LF, CRLF and nothing. The endings must survive the replacement
    // although the new name is a letter longer.
    dir.Write(p + "Demo/lineends.c", "Demo\rDEMO\ndemo\r\nDemo");
    dir.Write(p + "Demo/ReadMe.txt", "Demo readme\r\n");
    dir.Write(p + "Demo/res/Demo.rc2",
              "// Demo.rc2 - resources edited by hand\r\n#ifdef APSTUDIO_INVOKED\r\n#endif\r\n");
    // The length is given because the text holds zero bytes and would otherwise end at the first
    // one: 6 bytes, the 4 of "Demo" and 2 more make 12. That "Demo" has to stay; only the file
    // name changes.
    dir.Write(p + "Demo/res/Demo.ico", std::string("\0\0\1\0\1\0Demo\x10\x10", 12));
    // Folders named after the project inside one another, so paths change at several levels.
    dir.Write(p + "Demo/DemoSub/DemoDeep/DemoDeep.h", "#define DEMODEEP 1\n");
    dir.Write(p + "DemoLib/DemoLib.vcxproj", DemoSources::LibProject("Demo", g2));
    // File name and contents follow different rules: the file becomes Alphalib.cpp with a capital,
    // the include alphalib.h in lower case. demo_version stays, while DEMO_VERSION changes.
    dir.Write(p + "DemoLib/demolib.cpp", "#include \"demolib.h\"\nint demo_version() { return DEMO_VERSION; }\n");
    // The old name is not at the start, so the file keeps its name, but inside the text MyDemo
    // becomes MyAlpha.
    dir.Write(p + "MyDemo.c", "MyDemo\n");
    dir.Write(p + "GNUmakefile", "TARGET = demo\n");
    // Names begin with the old name in any case; its first letters are replaced whatever their case.
    dir.Write(p + "DEMOREAD.TXT", "Demo\r\n");
}

// The tree below dir after renaming root's project from Demo to Alpha, with
// root renamed to newRoot; new1 and new2 are the GUID groups the job made.
inline std::map<std::string, std::string> ExpectedAlphaTree(const std::string &newRoot, const std::string &new1,
                                                            const std::string &new2)
{
    const std::string p = newRoot + "/";
    // Folders are entries of their own, with a trailing slash and an empty text, so a folder added
    // to WriteDemoProject needs a line here too. Generated files come from the same builders as
    // the originals and differ only in the arguments; the other texts are written out by hand and
    // have to be kept in step. ReadMe.txt and AlphaREAD.TXT keep "Demo" in their contents.
    return {
        {p, ""},
        {p + "Alpha.sln", DemoSources::Solution("Alpha", new1, new2)},
        {p + "Alpha/", ""},
        {p + "Alpha/Alpha.vcxproj", DemoSources::Project("Alpha", new1)},
        {p + "Alpha/Alpha.vcxproj.filters", DemoSources::Filters("Alpha")},
        {p + "Alpha/AlphaDlg.h", DemoSources::DialogHeader("Alpha", "ALPHA")},
        {p + "Alpha/AlphaDlg.cpp", "// AlphaDlg.cpp : implementation file\r\n"
                                   "#include \"stdafx.h\"\r\n"
                                   "#include \"Alpha.h\"\r\n"
                                   "#include \"AlphaDlg.h\"\r\n"
                                   "#include \"DEMO.h\" // Alpha\r\n"
                                   "CAlphaDlg::CAlphaDlg(CWnd* pParent) : CDialogEx(IDD_ALPHA_DIALOG, pParent) {}\r\n"
                                   "const char* g_demoName = \"demo\"; // AlphaLib alphaApp\r\n"},
        {p + "Alpha/Alpha.h", "#pragma once\r\n#define ALPHA_VERSION 1\r\nextern CAlphaApp theApp;\r\n"},
        {p + "Alpha/Alpha.rc", DemoSources::ResourceScript("Alpha")},
        {p + "Alpha/AlphaU16.h", Utf16Le("Demo\r\n")},
        {p + "Alpha/lineends.c", "Alpha\rALPHA\nalpha\r\nAlpha"},
        {p + "Alpha/ReadMe.txt", "Demo readme\r\n"},
        {p + "Alpha/res/", ""},
        {p + "Alpha/res/Alpha.rc2", "// Alpha.rc2 - resources edited by hand\r\n#ifdef APSTUDIO_INVOKED\r\n#endif\r\n"},
        {p + "Alpha/res/Alpha.ico", std::string("\0\0\1\0\1\0Demo\x10\x10", 12)},
        {p + "Alpha/AlphaSub/", ""},
        {p + "Alpha/AlphaSub/AlphaDeep/", ""},
        {p + "Alpha/AlphaSub/AlphaDeep/AlphaDeep.h", "#define ALPHADEEP 1\n"},
        {p + "AlphaLib/", ""},
        {p + "AlphaLib/AlphaLib.vcxproj", DemoSources::LibProject("Alpha", new2)},
        {p + "AlphaLib/Alphalib.cpp", "#include \"alphalib.h\"\nint demo_version() { return ALPHA_VERSION; }\n"},
        {p + "MyDemo.c", "MyAlpha\n"},
        {p + "GNUmakefile", "TARGET = alpha\n"},
        {p + "AlphaREAD.TXT", "Demo\r\n"},
    };
}

}  // namespace testing_support
