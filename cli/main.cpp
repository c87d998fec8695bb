// tamberlux-cli: the rename job of the program on the console, for scripts, CI
// and machines without a desktop, with a preview that changes nothing.
#include "cli/consoleui.h"
#include "cli/journal.h"
#include "os/os.h"
#include "rename/renamejob.h"
#include "rename/startup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed to standard output for --help, and to standard error behind the message about an unknown
// option or a second path. The parsing in main compares the spellings separately, so an option
// changed here has to be changed there too. The return values named at the end are the statuses
// main hands back.
const char kUsage[] =
    "tamberlux-cli – benennt ein C/C++-Projekt um (Visual Studio, Keil µVision, IAR Embedded Workbench).\n"
    "\n"
    "Aufruf: tamberlux-cli [Optionen] [Projektdatei oder Projektordner]\n"
    "\n"
    "  -p:NAME      bisheriger Projektname (sonst der Name der angegebenen Projektdatei)\n"
    "  -n:NAME      neuer Projektname (sonst der Name des Ordners der Projektdatei)\n"
    "  --vorschau   zeigt, was geändert würde, mit jeder Zeile alt und neu, und ändert\n"
    "               nichts (auch --dry-run); --vorschau=kurz nur eine Zeile je Datei\n"
    "  --sicherung DATEI\n"
    "               schreibt beim Umbenennen in DATEI (außerhalb des Projektordners)\n"
    "               alles, was es zum Rückgängigmachen braucht (auch --backup)\n"
    "  --rueckgaengig DATEI\n"
    "               macht die Umbenennung rückgängig, die DATEI aufgezeichnet hat\n"
    "               (auch --undo); eine seither geänderte Datei verhindert das, mit\n"
    "               --weiter bleibt sie, wie sie ist, und alles andere wird zurückgesetzt\n"
    "  --weiter     beantwortet jede Fehlermeldung mit OK und macht weiter (auch --yes)\n"
    "  --stopp      bricht bei der ersten Fehlermeldung ab (auch --stop)\n"
    "  --help       zeigt diese Hilfe\n"
    "  --version    zeigt die Versionsnummer\n"
    "  --           beendet die Optionen: was folgt, ist der Pfad, auch wenn er mit - beginnt\n"
    "\n"
    "Ohne Pfad gilt der aktuelle Ordner. Ohne --weiter und --stopp wird auf einem\n"
    "Terminal bei jeder Fehlermeldung gefragt, sonst mit OK weitergemacht.\n"
    "\n"
    "Rückgabewert: 0 fertig, 1 abgelehnt (nichts geändert), 2 abgebrochen,\n"
    "3 fertig, aber Dateien oder Ordner mit Fehlern übersprungen oder Verweise,\n"
    "die nach dem Umbenennen ins Leere zeigen.\n";

// Integer arithmetic that cuts off instead of rounding: 12345 gives 12 whole seconds and 345 / 10
// = 34 hundredths, so "12,34 s". The %02u keeps the zero of 1050 ms, "1,05 s".
std::string Seconds(uint32_t milliseconds)
{
    char text[32];
    snprintf(text, sizeof text, "%u,%02u s", milliseconds / 1000, milliseconds % 1000 / 10);
    return text;
}

// An option that names a file, `--name FILE` or `--name=FILE`, in German or
// English: true when arguments[i] is one. file receives the name; an option
// without one goes to missing.
bool TakeFileOption(const std::vector<std::string> &arguments, size_t &i, const char *german, const char *english,
                    std::string &file, std::string &missing)
{
    const std::string option = arguments[i];
    for (const char *name : {german, english}) {
        const size_t length = strlen(name);
        // The character behind the name must be '=' or the end of the argument, so "--undox" does
        // not pass as --undo and ends up as an unknown option.
        if (option.compare(0, length, name) != 0 || (option.size() > length && option[length] != '='))
            continue;
        // Without '=' the next argument is the file, whatever it begins with. Stepping i, which is
        // the caller's loop index, keeps that argument from being read again as a path or an
        // option.
        file = option.size() > length     ? option.substr(length + 1)
               : i + 1 < arguments.size() ? arguments[++i]
                                          : std::string();
        // Both "--undo=" and a last "--undo" leave file empty. The first option without a name is
        // the one reported; true is still returned, so that it does not count as unknown as well.
        if (file.empty() && missing.empty())
            missing = name;
        return true;
    }
    return false;
}

}  // namespace

// Reads the whole command line before acting on it, so the order of the options matters only where
// two contradict each other; there the later one wins.
int main(int argc, char **argv)
{
    const uint32_t start = OsTickCount();
    // Without a terminal on standard input nobody could answer a question, so a script goes on
    // with OK. --weiter and --stopp replace this default below.
    ConsoleAnswers answers = OsIsTerminal(0) ? ANSWER_ASK : ANSWER_OK;
    bool preview = false;
    bool previewLines = false;
    bool haveNewName = false;
    std::string newName;
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        std::vector<char> ansi(4096);
        int length = OsArgumentToAnsi(argv[i], ansi.data(), (int)ansi.size());
        // Negative means the conversion failed; the argument then stays in the bytes it came in.
        // Index 0, the program's name, is kept so that the indexes match argv, and the option loop
        // starts at 1.
        arguments.push_back(length >= 0 ? std::string(ansi.data(), (size_t)length) : std::string(argv[i]));
    }

    // The options of the program and our own; '/' begins them where paths do
    // not. Whatever follows `--` is the path, so that it may begin with '-'.
    const bool slashOptions = OsPathSeparator() == '\\';
    bool help = false;
    bool version = false;
    bool options = true;
    bool havePath = false;
    bool haveOldName = false;
    bool goOn = false;
    std::string unknown, secondPath, missingValue, journal, undoJournal;
    StartupValues values;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string &a = arguments[i];
        // Tested before the general '-' case, which would match it too. A second "--" finds
        // options already false and is taken as a path.
        if (options && a == "--") {
            options = false;
        } else if (options && (a[0] == '-' || (a[0] == '/' && slashOptions))) {
            // Exact spellings come first, then the file options, then -n: and -p:, whose three
            // leading characters substr(3) cuts off. What is left is unknown, and the first such
            // argument is the one reported.
            if (a == "--help" || a == "-h" || a == "-?" || a == "/?")
                help = true;
            else if (a == "--version")
                version = true;
            else if (a == "--vorschau" || a == "--dry-run")
                preview = true, previewLines = true;
            else if (a == "--vorschau=kurz" || a == "--dry-run=short")
                preview = true, previewLines = false;
            else if (TakeFileOption(arguments, i, "--sicherung", "--backup", journal, missingValue) ||
                     TakeFileOption(arguments, i, "--rueckgaengig", "--undo", undoJournal, missingValue))
                continue;
            else if (a == "--weiter" || a == "--yes")
                answers = ANSWER_OK, goOn = true;
            else if (a == "--stopp" || a == "--stop")
                answers = ANSWER_CANCEL, goOn = false;
            else if (IsValueOption(a.c_str(), 'n', slashOptions))
                newName = a.substr(3), haveNewName = true;
            else if (IsValueOption(a.c_str(), 'p', slashOptions))
                values.projectName = a.substr(3), haveOldName = true;
            else if (unknown.empty())
                unknown = a;
        } else if (!havePath) {
            values.path = a;
            havePath = true;
        } else if (secondPath.empty()) {
            secondPath = a;
        }
    }

    // A real run and the short preview print no changed lines, so the console is asked about
    // colours only for the long preview.
    const ConsoleLines lines = !previewLines ? LINES_NONE : OsConsoleColours(1) ? LINES_COLOUR : LINES_PLAIN;
    CConsoleUi ui(answers, OsIsTerminal(2), preview, lines);
    // Help and version come before the checks below, so they answer even when the rest of the
    // command line is wrong.
    if (help) {
        ui.Print(1, kUsage);
        return 0;
    }
    if (version) {
        ui.Print(1, "tamberlux-cli " TAMBERLUX_VERSION "\n");
        return 0;
    }
    if (!unknown.empty()) {
        ui.Print(2, "Unbekannte Option: " + unknown + "\n\n" + kUsage);
        return RJ_REFUSED;
    }
    if (!secondPath.empty()) {
        ui.Print(2, "Mehr als ein Pfad angegeben: " + secondPath + "\n\n" + kUsage);
        return RJ_REFUSED;
    }
    if (!missingValue.empty()) {
        ui.Print(2, "Zu " + missingValue + " fehlt der Name der Datei.\n");
        return RJ_REFUSED;
    }
    if (!undoJournal.empty()) {
        // The journal says what to take back: anything more would be a second answer.
        if (preview || !journal.empty() || havePath || haveOldName || haveNewName) {
            ui.Print(2, "Mit --rueckgaengig wird nur die Sicherung angegeben, kein Pfad, kein Name, keine "
                        "Vorschau und keine neue Sicherung.\n");
            return RJ_REFUSED;
        }
        // goOn is true only after an explicit --weiter; the OK assumed without a terminal does not
        // set it, so a script has to ask for an undo that leaves changed files as they are.
        return UndoRename(undoJournal, goOn, ui);
    }
    if (!journal.empty() && preview) {
        ui.Print(2, "Eine Vorschau ändert nichts und braucht keine Sicherung.\n");
        return RJ_REFUSED;
    }

    // A name from -p: is already in values here, while one from -n: is stored only after this
    // call, so that it replaces whatever values.newName holds by then.
    TakeProjectFile(values);
    if (values.path.empty()) {
        char current[4096];
        if (OsGetCurrentFolder(current, sizeof current) > 0)
            values.path = current;
    }
    if (haveNewName)
        values.newName = newName;

    if (preview)
        ui.Print(1, "Vorschau: es wird nichts geändert.\n");
    // Built even without --sicherung, but then the job reports straight to ui and no event reaches
    // the recorder. With a journal the events go from job to recorder to ui, so the three must be
    // declared in this order: the job is destroyed first and ui last.
    CJournalWriter recorder(journal, ui);
    RenameJob job(ui, journal.empty() ? static_cast<IRenameObserver *>(&ui) : &recorder, preview);
    RenameOutcome outcome = job.Run(values.path, values.projectName, values.newName);
    if (!journal.empty()) {
        // Finish stands on the left of && so that it runs for every outcome. A journal that could
        // not be closed turns a clean 0 into 3, but does not hide a refusal or a cancelled run.
        if (!recorder.Finish(outcome) && outcome == RJ_DONE)
            outcome = RJ_DONE_WITH_ERRORS;
        if (!recorder.GetError().empty())
            ui.Print(2, recorder.GetError() + "\n");
    }
    const RenameCounts &c = job.GetCounts();
    ui.Print(1, std::string(preview ? "Vorschau: " : "Ergebnis: ") + std::to_string(c.filesRewritten) +
                    " Dateien geändert, " + std::to_string(c.replacements) + " Ersetzungen, " +
                    std::to_string(c.foldersRenamed) + " Ordner und " + std::to_string(c.filesRenamed) +
                    " Dateien umbenannt, " + std::to_string(c.errors) + " Fehler, " +
                    (c.brokenReferences ? std::to_string(c.brokenReferences) + " Verweise ins Leere, " : "") +
                    Seconds(OsTickCount() - start) + "\n");
    return outcome;
}
