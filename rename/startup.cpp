// The program's start-up values from its command-line arguments.
#include "rename/startup.h"

#include "files/paths.h"
#include "text/charclass.h"

namespace {

bool IsNameOption(const char *argument)
{
    return (argument[0] == '-' || argument[0] == '/') && (argument[1] == 'P' || argument[1] == 'p') &&
           argument[2] == ':';
}

bool EqualNoCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && CompareNoCaseN(a.data(), b.data(), (int)a.size()) == 0;
}

}  // namespace

StartupValues ParseStartupArguments(int argc, const char *const *argv, bool slashOptions)
{
    StartupValues values;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (IsNameOption(argument))
            values.projectName = argument + 3;
        else if (argument[0] != '-' && (argument[0] != '/' || !slashOptions))
            values.path = argument;
    }
    if (GetPathType(values.path.c_str()) != PT_FILE)
        return values;

    // A project file names the project, its folder and the proposed new name.
    if (values.projectName.empty()) {
        GetFileName(values.projectName, values.path.c_str());
        SetExtension(values.projectName, "");
    }
    RemoveFileName(values.path);
    GetFileName(values.newName, values.path.c_str());
    if (EqualNoCase(values.newName, values.projectName))
        values.newName.clear();
    return values;
}
