// The program's start-up values, taken from its command-line arguments.
#pragma once

#include <string>

struct StartupValues {
    std::string path;         // project folder (or what was given), empty when none
    std::string projectName;  // old name, empty when none
    std::string newName;      // proposed new name, empty when none
};

// argv[0], the program itself, is skipped. Plain arguments give the path (the
// last one wins); -p:NAME or /P:NAME gives the old name; other arguments that
// begin with '-' or '/' are ignored. Then TakeProjectFile. Empty values leave
// the caller's defaults alone.
StartupValues ParseStartupArguments(int argc, const char *const *argv);
// A path naming an existing file gives the folder, the file's name without
// extension as old name (unless one was given) and the folder's name as
// proposed new name (unless it equals the old name in any ASCII case).
void TakeProjectFile(StartupValues &values);
// Whether argument is the option -X:VALUE for letter X in either case, or
// /X:VALUE where '/' begins options (slashOptions).
bool IsValueOption(const char *argument, char letter, bool slashOptions = true);
