// The program's start-up values from its command-line arguments.
#include "rename/startup.h"

#include "files/paths.h"
#include "text/charclass.h"

namespace {

// Turns the command line into start-up values: one pass over the arguments collects path and old
// name, and TakeProjectFile then rewrites them in place when the path names a file.
bool EqualNoCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && CompareNoCaseN(a.data(), b.data(), (int)a.size()) == 0;
}

}  // namespace

bool IsValueOption(const char *argument, char letter, bool slashOptions)
{
    // Letters of either case lie 32 apart in ASCII: 'p' (112) gives 'P' (80).
    const char other = letter >= 'a' && letter <= 'z' ? (char)(letter - 32) : (char)(letter + 32);
    return (argument[0] == '-' || (argument[0] == '/' && slashOptions)) &&
           (argument[1] == letter || argument[1] == other) && argument[2] == ':';
}

StartupValues ParseStartupArguments(int argc, const char *const *argv)
{
    StartupValues values;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (IsValueOption(argument, 'p'))
            values.projectName = argument + 3;
        else if (argument[0] != '-' && argument[0] != '/')
            values.path = argument;
    }
    TakeProjectFile(values);
    return values;
}

void TakeProjectFile(StartupValues &values)
{
    if (GetPathType(values.path.c_str()) != PT_FILE)
        return;

    // A project file names the project, its folder and the proposed new name.
    if (values.projectName.empty()) {
        GetFileName(values.projectName, values.path.c_str());
        SetExtension(values.projectName, "");
    }
    // The order matters: the old name is taken before the file name is cut off, the new name
    // after. NewDemo/Demo.vcxproj gives Demo, then NewDemo.
    RemoveFileName(values.path);
    GetFileName(values.newName, values.path.c_str());
    if (EqualNoCase(values.newName, values.projectName))
        values.newName.clear();
}
