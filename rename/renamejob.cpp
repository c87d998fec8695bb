// The rename job: its checks and messages in their order, then GUID collection,
// content rewriting and the renaming of folders, files and the project folder.
#include "rename/renamejob.h"

#include "files/filebuf.h"
#include "files/filescan.h"
#include "files/paths.h"
#include "os/os.h"
#include "rename/contentrewriter.h"
#include "rename/guidtable.h"
#include "search/textsearch.h"
#include "text/charclass.h"

#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <vector>

namespace {

const char kProjectFiles[] = "*.dsw;*.dsp;*.sln;*.vcproj;*.vcxproj;*.uvproj;*.uvprojx;*.ewp;*.eww";
// The older Keil project file (*.uvproj) is rewritten too, so that a renamed
// project of that kind does not keep the old names inside.
const char kContentFiles[] = "*.c;*.cpp;*.h;*.hpp;*.rc;*.hm;*.hh;*.inl;*.rc2;*.dsp;*.dsw;*.sln;*.vcproj;*.vcxproj;"
                             "*.vcxproj.filters;*.uvprojx;*.clw;Makefile;*.uvproj;*.ewp;*.eww";

// The project folder is scanned as it stands, whatever its path holds, and the
// old name is compared as it stands: a `;` in it is no pattern separator.
const uint32_t kFilesOfTree = FS_ALL_FOLDERS | FS_DESCEND | FS_LITERAL_PATH;
const uint32_t kItemsOfTree = kFilesOfTree | FS_ONE_PATTERN;
const uint32_t kFoldersOfTree = kItemsOfTree | FS_FOLDERS;
const int kFullPathRoom = 4096;
const size_t kNameMax = 255;  // the longest name Windows file systems keep
const uint32_t kNormalAttributes = OS_ATTR_READ | OS_ATTR_WRITE;
const int kBlockSize = 0x8000;

const char kCaptionError[] = "Fehler";
const char kCaptionInfo[] = "Info";
const char kNoName[] = "Es ist kein Projektname angegeben !";
const char kNoNewName[] = "Es ist kein neuer Projektname angegeben !";
const char kBadName[] = "Der Projektname ist kein gültiger Dateiname !";
const char kBadNewName[] = "Der neue Projektname ist kein gültiger Dateiname !";
const char kSameName[] = "Der neue Projektname ist derselbe wie der bisherige !";
const char kNewNameTooLong[] = "Der neue Projektname ist zu lang !";
const char kNoPath[] = "Der angegebene Pfad existiert nicht !";
const char kNoProjectFiles[] = "Es wurden keine Projektdateien gefunden !";
const char kNameNotFound[] = "Der Projektname wurde in den Projektdateien nicht gefunden !";
const char kOpenError[] = "Fehler beim Öffnen von:\n%s";
const char kReadError[] = "Fehler beim Lesen von:\n%s";
const char kWriteError[] = "Fehler beim Schreiben von:\n%s";
const char kNoMemoryFor[] = "Nicht genug Speicher für:\n%s";
const char kRenameError[] = "Fehler beim Umbenennen von:\n%s\nin\n%s";
const char kNotRecorded[] = "Fehler beim Sichern von:\n%s";
const char kDone[] = "Das Projekt wurde umbennand.";

std::string Format(const char *format, const std::string &first, const std::string &second = std::string())
{
    std::vector<char> text(strlen(format) + first.size() + second.size() + 1);
    FormatText(text.data(), (int)text.size(), format, first.c_str(), second.c_str());
    return text.data();
}

// Whether a name holds only characters that Windows allows in file names and
// is not a name of the path itself: no separator, no `:`, no wildcard, none of
// `"<>|`, no control character, not `.` or `..`.
bool IsNameText(const std::string &name)
{
    for (char c : name)
        if ((unsigned char)c < 0x20 || strchr("\\/:*?\"<>|", c))
            return false;
    return name != "." && name != "..";
}

// Whether the part of a name before its first dot is one of the devices that
// Windows finds in every folder (CON, NUL, COM1...): a file of that name,
// whatever its extension, cannot be made.
bool IsDeviceName(const std::string &name)
{
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    const std::string stem = name.substr(0, name.find('.'));
    for (const char *device : kDevices)
        if (stem.size() == 3 && CompareNoCaseN(stem.data(), device, 3) == 0)
            return true;
    return stem.size() == 4 &&
           (CompareNoCaseN(stem.data(), "COM", 3) == 0 || CompareNoCaseN(stem.data(), "LPT", 3) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// A name that can stand as a file name on Windows: name text that does not
// end in a dot or a blank, which Windows would drop, and names no device.
bool IsFileName(const std::string &name)
{
    return IsNameText(name) && name.back() != '.' && name.back() != ' ' && !IsDeviceName(name);
}

bool BeginsWithNoCase(const char *name, int length, const std::string &start)
{
    return (size_t)length >= start.size() && CompareNoCaseN(name, start.data(), (int)start.size()) == 0;
}

// The item's folder, the new name, and the rest of the item's name behind the
// old name's length, whatever the letter case of its beginning.
std::string NewItemPath(const std::string &path, size_t oldLength, const std::string &newName)
{
    std::string target = path;
    RemoveFileName(target);
    AddBackslash(target);
    target += newName;
    int nameLength = 0;
    const char *name = FindFileName((int)path.size(), path.c_str(), &nameLength);
    if ((size_t)nameLength > oldLength)
        target.append(name + oldLength, (size_t)nameLength - oldLength);
    return target;
}

// The folder the job works on: the typed path made absolute before its
// trailing separator goes, so that a path from the root without a drive stays
// where it is and a root stays the root (C: alone would be the current folder
// of that drive). False when the path cannot be resolved.
bool ResolveFolder(const std::string &typed, std::string &folder)
{
    std::vector<char> full(kFullPathRoom);
    const int length = OsGetFullPath(typed.c_str(), full.data(), (int)full.size());
    if (length <= 0)
        return false;
    folder.assign(full.data(), (size_t)length);
    const bool root = length == 1 || full[length - 2] == ':' || full[length - 2] == '\\' || full[length - 2] == '/';
    if (!root)
        RemoveBackslash(folder);
    return true;
}

std::string Fold(const std::string &path)
{
    std::string folded = path;
    for (char &c : folded)
        c = c >= 'A' && c <= 'Z' ? (char)(c + 32) : c == '/' ? '\\' : c;
    return folded;
}

}  // namespace

// A preview moves nothing: this plan answers whether a move would succeed, as
// the file system would after the moves planned so far, and remembers the new
// names of folders so that later paths read as the real run will find them.
class CMovePlan {
public:
    bool Exists(const std::string &path) const
    {
        std::string key = Fold(path);
        if (m_taken.count(key))
            return true;
        if (m_gone.count(key))
            return false;
        OsFileInfo info;
        return OsGetInfo(path.c_str(), &info) == OS_OK;
    }

    bool Move(const std::string &from, const std::string &to)
    {
        if (!Exists(from) || Exists(to))
            return false;
        std::string source = Fold(from), target = Fold(to);
        m_taken.erase(source);
        m_gone.insert(source);
        m_gone.erase(target);
        m_taken.insert(target);
        return true;
    }

    void RenameFolder(const std::string &relative, const std::string &newName) { m_folders[relative] = newName; }

    // A path below the project folder with every planned folder name applied.
    std::string Apply(const std::string &root, const std::string &relative) const
    {
        std::string result = root, original;
        size_t start = 0;
        for (;;) {
            size_t end = relative.find_first_of("\\/", start);
            if (end == std::string::npos) {
                result += relative.substr(start);
                return result;
            }
            original = relative.substr(0, end);
            auto renamed = m_folders.find(original);
            result += renamed != m_folders.end() ? renamed->second : relative.substr(start, end - start);
            result += relative[end];
            start = end + 1;
        }
    }

private:
    std::set<std::string> m_taken;
    std::set<std::string> m_gone;
    std::map<std::string, std::string> m_folders;
};

RenameJob::RenameJob(IRenameUi &ui, IRenameObserver *observer, bool preview)
    : m_ui(ui), m_pObserver(observer), m_bPreview(preview)
{
}

RenameJob::~RenameJob() = default;

RenameOutcome RenameJob::Refuse(const char *text)
{
    m_ui.ShowMessage(text, kCaptionError, RJ_ERROR_OK);
    return RJ_REFUSED;
}

bool RenameJob::GoOn(const std::string &text)
{
    ++m_counts.errors;
    if (m_ui.ShowMessage(text, kCaptionError, RJ_ERROR_OKCANCEL) == RJ_ANSWER_OK)
        return true;
    m_ui.SetArrowCursor();
    return false;
}

bool RenameJob::ReportMissed(const CFileScan &scan)
{
    // Every scan walks the whole tree, so each sees what an earlier one
    // missed again, under a new path once a folder above it was renamed.
    for (int i = 0; i < scan.GetMissedCount(); ++i) {
        const std::string place = scan.GetMissed(i);
        if (m_reported.insert(BeforeMoves(place)).second && !GoOn(Format(kReadError, place)))
            return false;
    }
    return true;
}

std::string RenameJob::BeforeMoves(std::string path) const
{
    // The folders were moved deepest first: undo the last move first.
    for (auto moved = m_movedFolders.rbegin(); moved != m_movedFolders.rend(); ++moved) {
        const std::string &to = moved->second;
        if (path.compare(0, to.size(), to) == 0 && (path.size() == to.size() || path[to.size()] == '\\'))
            path = moved->first + path.substr(to.size());
    }
    return path;
}

void RenameJob::Progress(int phase, int done, int total)
{
    if (m_pObserver)
        m_pObserver->OnProgress(phase, done, total);
}

RenameOutcome RenameJob::Run(std::string &projectPath, const std::string &oldName, const std::string &newName)
{
    m_counts = RenameCounts();
    m_reported.clear();
    m_movedFolders.clear();
    std::string folder;
    const bool resolved = ResolveFolder(projectPath, folder);
    RemoveBackslash(projectPath);
    if (oldName.empty())
        return Refuse(kNoName);
    if (newName.empty())
        return Refuse(kNoNewName);
    // Both names become parts of file names and the old one is compared with
    // names: neither may hold what a file name cannot.
    if (!IsNameText(oldName))
        return Refuse(kBadName);
    if (!IsFileName(newName))
        return Refuse(kBadNewName);
    if (newName == oldName)
        return Refuse(kSameName);
    if (newName.size() > kNameMax)
        return Refuse(kNewNameTooLong);
    if (!resolved || GetPathType(folder.c_str()) < PT_FOLDER)
        return Refuse(kNoPath);

    CFileScan scan;
    if (scan.Search(folder.c_str(), kFilesOfTree, kProjectFiles, nullptr) <= 0)
        return Refuse(kNoProjectFiles);
    // The project files that carry the old name give the longest names the
    // new one will form for certain.
    for (int i = 0; i < scan.GetCount(); ++i) {
        int length = 0, nameLength = 0;
        const char *path = scan.GetPath(i, &length);
        const char *name = FindFileName(length, path, &nameLength);
        if (BeginsWithNoCase(name, nameLength, oldName) && newName.size() + nameLength - oldName.size() > kNameMax)
            return Refuse(kNewNameTooLong);
    }
    {
        CTextSearch search;
        // One hit answers the question: the files behind it need not be read.
        search.m_nMaxHits = 1;
        search.SearchScan(scan, oldName.c_str(), TSF_WHOLEWORD);
        if (search.GetHitCount() <= 0)
            return Refuse(kNameNotFound);
    }
    // What the job cannot see is reported before anything changes.
    if (!ReportMissed(scan))
        return RJ_CANCELLED;

    CFileBuf reader(kBlockSize), sink(kBlockSize);
    CGuidTable guids;
    // The VC++ project files are among the project files listed: no walk of
    // their own.
    guids.Collect(scan, reader, (uint32_t)time(nullptr));
    if (m_pObserver)
        for (int i = 0; i < guids.GetCount(); ++i)
            m_pObserver->OnGuidPrefix(guids.m_oldPrefixes.GetString(i), guids.m_newPrefixes.GetString(i));

    // Nothing has changed so far: an observer that cannot keep its record
    // has said why, and the job ends as refused.
    if (!m_bPreview && m_pObserver && !m_pObserver->OnBeginChanges(folder.c_str(), oldName, newName))
        return RJ_REFUSED;
    if (!RewriteContents(scan, folder, oldName, newName, guids, reader, sink))
        return RJ_CANCELLED;
    return RenameItems(scan, folder, oldName, newName);
}

bool RenameJob::RewriteContents(CFileScan &scan, const std::string &folder, const std::string &oldName,
                                const std::string &newName, const CGuidTable &guids, CFileBuf &reader, CFileBuf &sink)
{
    CContentRewriter rewriter(oldName, newName, guids, {}, reader, sink);
    if (m_pObserver && m_pObserver->WantsLines())
        rewriter.SetLineObserver(m_pObserver);
    rewriter.SetChangeObserver(m_pObserver);
    scan.Search(folder.c_str(), kFilesOfTree, kContentFiles, nullptr);
    if (!ReportMissed(scan))
        return false;
    int total = scan.GetCount();
    for (int i = 0; i < total; ++i) {
        Progress(1, i, total);
        const std::string path = scan.GetPath(i);
        int64_t count = 0;
        switch (rewriter.RewriteFile(path.c_str(), m_bPreview, &count)) {
        case REWRITE_UNCHANGED:
            break;
        case REWRITE_CHANGED:
            ++m_counts.filesRewritten;
            m_counts.replacements += count;
            if (m_pObserver)
                m_pObserver->OnFileRewritten(path.c_str(), count);
            break;
        case REWRITE_OPEN_ERROR:
            if (!GoOn(Format(kOpenError, path)))
                return false;
            break;
        case REWRITE_READ_ERROR:
            if (!GoOn(Format(kReadError, path)))
                return false;
            break;
        case REWRITE_WRITE_ERROR:
            if (!GoOn(Format(kWriteError, path)))
                return false;
            break;
        case REWRITE_NO_MEMORY:
            if (!GoOn(Format(kNoMemoryFor, path)))
                return false;
            break;
        case REWRITE_NOT_RECORDED:
            if (!GoOn(Format(kNotRecorded, path)))
                return false;
            break;
        }
    }
    Progress(1, total, total);
    return true;
}

bool RenameJob::MoveItem(CMovePlan &plan, const std::string &from, const std::string &to)
{
    if (m_bPreview)
        return plan.Move(from, to);
    OsSetAttributes(from.c_str(), kNormalAttributes);
    return OsMoveNoReplace(from.c_str(), to.c_str()) == OS_OK;
}

bool RenameJob::MoveAllowed(const std::string &from, const std::string &to, bool folder)
{
    return m_bPreview || !m_pObserver || m_pObserver->OnBeforeMove(from.c_str(), to.c_str(), folder);
}

RenameOutcome RenameJob::RenameItems(CFileScan &scan, const std::string &folder, const std::string &oldName,
                                     const std::string &newName)
{
    const std::string pattern = oldName + "*";
    CMovePlan plan;

    // Deepest folders first: the scan lists shallower levels first, so walking
    // backwards renames every folder before the folder that holds it.
    scan.Search(folder.c_str(), kFoldersOfTree, pattern.c_str(), nullptr);
    if (!ReportMissed(scan))
        return RJ_CANCELLED;
    const std::string root = scan.GetFolder(nullptr, false, nullptr);
    int total = scan.GetCount();
    for (int i = total - 1; i >= 0; --i) {
        Progress(2, total - 1 - i, total);
        const std::string from = scan.GetPath(i);
        const std::string to = NewItemPath(from, oldName.size(), newName);
        if (!MoveAllowed(from, to, true)) {
            if (!GoOn(Format(kNotRecorded, from)))
                return RJ_CANCELLED;
        } else if (MoveItem(plan, from, to)) {
            ++m_counts.foldersRenamed;
            if (m_bPreview)
                plan.RenameFolder(scan.GetPath(i, nullptr, true), to.substr(to.find_last_of("\\/") + 1));
            else
                m_movedFolders.emplace_back(from, to);
            if (m_pObserver)
                m_pObserver->OnMoved(from.c_str(), to.c_str(), true);
        } else if (!GoOn(Format(kRenameError, from, to))) {
            return RJ_CANCELLED;
        }
    }
    Progress(2, total, total);

    // Files, listed anew: in the real run they now lie below the renamed folders.
    scan.Search(folder.c_str(), kItemsOfTree, pattern.c_str(), nullptr);
    if (!ReportMissed(scan))
        return RJ_CANCELLED;
    total = scan.GetCount();
    for (int i = 0; i < total; ++i) {
        Progress(3, i, total);
        const std::string from = scan.GetPath(i);
        const std::string to = NewItemPath(from, oldName.size(), newName);
        // A preview reports the paths the real run will meet below renamed folders.
        std::string shownFrom = from, shownTo = to;
        if (m_bPreview) {
            shownFrom = plan.Apply(root, scan.GetPath(i, nullptr, true));
            shownTo = NewItemPath(shownFrom, oldName.size(), newName);
        }
        if (!MoveAllowed(from, to, false)) {
            if (!GoOn(Format(kNotRecorded, from)))
                return RJ_CANCELLED;
        } else if (MoveItem(plan, from, to)) {
            ++m_counts.filesRenamed;
            if (m_pObserver)
                m_pObserver->OnMoved(shownFrom.c_str(), shownTo.c_str(), false);
        } else if (!GoOn(Format(kRenameError, shownFrom, shownTo))) {
            return RJ_CANCELLED;
        }
    }
    Progress(3, total, total);

    // The project folder itself, only when its name is the old name exactly;
    // it is renamed in its own parent, a root never.
    int nameLength = 0;
    const char *name = FindFileName((int)folder.size(), folder.c_str(), &nameLength);
    if ((size_t)nameLength == oldName.size() && oldName.compare(0, oldName.size(), name, (size_t)nameLength) == 0) {
        const std::string target = NewItemPath(folder, oldName.size(), newName);
        // Unlike the items below it, the project folder keeps its attributes.
        const bool allowed = MoveAllowed(folder, target, true);
        bool moved = m_bPreview ? plan.Move(folder, target)
                                : allowed && OsMoveNoReplace(folder.c_str(), target.c_str()) == OS_OK;
        if (!moved) {
            ++m_counts.errors;
            m_ui.SetArrowCursor();
            m_ui.ShowMessage(allowed ? Format(kRenameError, folder, target) : Format(kNotRecorded, folder),
                             kCaptionError, RJ_ERROR_OK);
            return RJ_DONE_WITH_ERRORS;
        }
        if (m_pObserver)
            m_pObserver->OnProjectFolderMoved(folder.c_str(), target.c_str());
    }

    m_ui.SetArrowCursor();
    m_ui.ShowMessage(kDone, kCaptionInfo, RJ_INFO_OK);
    return m_counts.errors ? RJ_DONE_WITH_ERRORS : RJ_DONE;
}
