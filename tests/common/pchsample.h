// A solution shaped like a public sample with a shared precompiled-header
// project: its folder and project are spelled SharedPCH, its solution and
// property sheet SharedPch, so that the name typed, SharedPch, finds them only
// in other letter case. Made at run time, with the tree that renaming it to
// CommonPch must leave behind.
#pragma once

#include "common/tempfolder.h"

#include <map>
#include <string>

namespace testing_support {

// How the sample spells its name: the project and its folder, the name as
// typed in the solution and sheet names, and its upper-case form.
struct PchSpelling {
    std::string project, typed, upper;
};

const PchSpelling kSharedPch = {"SharedPCH", "SharedPch", "SHAREDPCH"};
const PchSpelling kCommonPch = {"CommonPch", "CommonPch", "COMMONPCH"};

// A reference no rule follows: a name form that the typed form, later in the
// line, takes priority over. It resolves before the rename and not after.
const char kUnfollowed[] = "    <None Include=\"..\\SHAREDPCH\\pch.h\" /> <!-- SharedPch -->\r\n";
const char kUnfollowedAfter[] = "    <None Include=\"..\\SHAREDPCH\\pch.h\" /> <!-- CommonPch -->\r\n";

// The sample's files, relative path to contents, in the given spelling;
// unfollowed is a line added to the second console project.
inline std::map<std::string, std::string> PchSample(const PchSpelling &s, const std::string &unfollowed = "")
{
    const std::string p = s.project;
    auto console = [&](const std::string &name, const std::string &extra) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
               "<Project DefaultTargets=\"Build\" ToolsVersion=\"15.0\">\r\n"
               "  <ImportGroup Label=\"PropertySheets\">\r\n"
               "    <Import Project=\"$(SolutionDir)" +
               s.typed +
               ".props\" />\r\n"
               "  </ImportGroup>\r\n"
               "  <ItemGroup>\r\n"
               "    <ClCompile Include=\"" +
               name +
               ".cpp\" />\r\n" + extra +
               "  </ItemGroup>\r\n"
               "  <ItemGroup>\r\n"
               "    <ProjectReference Include=\"..\\" +
               p + "\\" + p +
               ".vcxproj\">\r\n"
               "      <Project>{a1b2c3d4-0000-4000-8000-000000000001}</Project>\r\n"
               "    </ProjectReference>\r\n"
               "  </ItemGroup>\r\n"
               "</Project>\r\n";
    };
    return {
        {s.typed + "Sample.sln",
         "\xEF\xBB\xBF\r\nMicrosoft Visual Studio Solution File, Format Version 12.00\r\n"
         "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"" +
             p + "\", \"" + p + "\\" + p +
             ".vcxproj\", \"{A1B2C3D4-0000-4000-8000-000000000001}\"\r\n"
             "EndProject\r\n"
             "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"ConsoleApp1\", "
             "\"ConsoleApp1\\ConsoleApp1.vcxproj\", \"{A1B2C3D4-0000-4000-8000-000000000002}\"\r\n"
             "EndProject\r\n"
             "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"ConsoleApp2\", "
             "\"ConsoleApp2\\ConsoleApp2.vcxproj\", \"{A1B2C3D4-0000-4000-8000-000000000003}\"\r\n"
             "EndProject\r\n"},
        {s.typed + ".props",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<Project ToolsVersion=\"4.0\">\r\n"
         "  <ItemDefinitionGroup>\r\n"
         "    <ClCompile>\r\n"
         "      <AdditionalIncludeDirectories>$(SolutionDir)" +
             p +
             ";%(AdditionalIncludeDirectories)</AdditionalIncludeDirectories>\r\n"
             "      <PrecompiledHeaderFile>pch.h</PrecompiledHeaderFile>\r\n"
             "    </ClCompile>\r\n"
             "  </ItemDefinitionGroup>\r\n"
             "</Project>\r\n"},
        {p + "/" + p + ".vcxproj",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<Project DefaultTargets=\"Build\" ToolsVersion=\"15.0\">\r\n"
         "  <PropertyGroup Label=\"Globals\">\r\n"
         "    <RootNamespace>" +
             p +
             "</RootNamespace>\r\n"
             "  </PropertyGroup>\r\n"
             "  <ItemGroup>\r\n"
             "    <ClCompile Include=\"pch.cpp\" />\r\n"
             "    <ClInclude Include=\"pch.h\" />\r\n"
             "    <ClInclude Include=\"" +
             p +
             ".h\" />\r\n"
             "    <ResourceCompile Include=\"" +
             p +
             ".rc\" />\r\n"
             "  </ItemGroup>\r\n"
             "  <Import Project=\"..\\" +
             s.typed +
             ".props\" />\r\n"
             "</Project>\r\n"},
        {p + "/" + p + ".vcxproj.filters",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<Project ToolsVersion=\"4.0\">\r\n"
         "  <ItemGroup>\r\n"
         "    <ClInclude Include=\"" +
             p +
             ".h\">\r\n"
             "      <Filter>Header Files</Filter>\r\n"
             "    </ClInclude>\r\n"
             "  </ItemGroup>\r\n"
             "</Project>\r\n"},
        {p + "/pch.h", "#pragma once\r\n#include \"" + p + ".h\"\r\n"},
        {p + "/pch.cpp", "#include \"pch.h\"\r\n"},
        {p + "/" + p + ".h", "#define " + s.upper + "_VERSION 1\r\n"},
        {p + "/" + p + ".rc", "#include \"" + p + ".h\"\r\nIDI_MAIN ICON \"res\\\\" + p + ".ico\"\r\n"},
        {p + "/res/" + p + ".ico", std::string("\0\0\1\0", 4)},
        {"ConsoleApp1/ConsoleApp1.vcxproj", console("ConsoleApp1", "")},
        {"ConsoleApp1/ConsoleApp1.cpp", "#include \"pch.h\"\r\nint main() { return " + s.upper + "_VERSION; }\r\n"},
        {"ConsoleApp2/ConsoleApp2.vcxproj", console("ConsoleApp2", unfollowed)},
        {"ConsoleApp2/ConsoleApp2.cpp", "#include \"pch.h\"\r\nint main() { return 0; }\r\n"},
    };
}

inline void WritePchSample(const TempFolder &dir, const std::string &root, const std::string &unfollowed = "")
{
    for (const auto &file : PchSample(kSharedPch, unfollowed))
        dir.Write(root + "/" + file.first, file.second);
}

// The tree below dir that renaming the sample in root to CommonPch leaves.
inline std::map<std::string, std::string> CommonPchTree(const std::string &root,
                                                        const std::string &unfollowedAfter = "")
{
    std::map<std::string, std::string> tree{{root + "/", ""}};
    for (const auto &file : PchSample(kCommonPch, unfollowedAfter)) {
        tree[root + "/" + file.first] = file.second;
        for (size_t slash = file.first.find('/'); slash != std::string::npos; slash = file.first.find('/', slash + 1))
            tree[root + "/" + file.first.substr(0, slash + 1)] = "";
    }
    return tree;
}

}  // namespace testing_support
