// The rename job: its checks and messages in their order, then GUID collection,
// content rewriting and the renaming of folders, files and the project folder.
#include "rename/renamejob.h"

#include "files/filebuf.h"
#include "files/filescan.h"
#include "files/namecache.h"
#include "files/paths.h"
#include "os/os.h"
#include "rename/contentrewriter.h"
#include "rename/guidtable.h"
#include "rename/references.h"
#include "rename/renameplan.h"
#include "search/textsearch.h"
#include "text/charclass.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

const char kProjectFiles[] = "*.dsw;*.dsp;*.sln;*.vcproj;*.vcxproj;*.uvproj;*.uvprojx;*.ewp;*.eww";
// The older Keil project file (*.uvproj) is rewritten too, so that a renamed
// project of that kind does not keep the old names inside; so are the property
// sheets and targets that Visual Studio projects import.
const char kContentFiles[] = "*.c;*.cpp;*.h;*.hpp;*.rc;*.hm;*.hh;*.inl;*.rc2;*.dsp;*.dsw;*.sln;*.vcproj;*.vcxproj;"
                             "*.vcxproj.filters;*.uvprojx;*.clw;Makefile;*.uvproj;*.ewp;*.eww;*.props;*.targets";

// The tree is walked once: every folder, and every file that a phase takes.
// The project folder is scanned as it stands, whatever its path holds. The
// phases take names and kinds from the walk; a file's other facts come with
// its opening.
const uint32_t kWholeTree =
    FS_ALL_FOLDERS | FS_DESCEND | FS_LITERAL_PATH | FS_FOLDERS_ALWAYS | FS_FOLDER_STEPS | FS_KINDS_ONLY;
const int kFullPathRoom = 4096;
const size_t kNameMax = 255;  // the longest name Windows file systems keep
const uint32_t kNormalAttributes = OS_ATTR_READ | OS_ATTR_WRITE;
// The attributes that are not normal as the walk lists them, and the one that is.
const uint32_t kNormalMask = SA_WRITE | SA_HIDDEN | SA_SYSTEM | SA_ARCHIVE;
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
const char kNoMemory[] = "Nicht genug Speicher. Der Vorgang wurde abgebrochen.";
const char kChangedMeanwhile[] = "Die Datei wurde inzwischen geändert und bleibt, wie sie ist:\n%s";
const char kNotRestored[] = "Fehler beim Schreiben von:\n%s\nDie Datei konnte nicht wiederhergestellt werden.";
const char kRenameError[] = "Fehler beim Umbenennen von:\n%s\nin\n%s";
const char kNotRecorded[] = "Fehler beim Sichern von:\n%s";
const char kDone[] = "Das Projekt wurde umbennand.";
const char kBroken[] = "Diese Verweise zeigen nach dem Umbenennen ins Leere:";
const char kBrokenInPreview[] = "Diese Verweise würden nach dem Umbenennen ins Leere zeigen:";
const char kBrokenLine[] = "%s (Zeile %s): %s";
const char kBrokenOneMore[] = "(und 1 weiterer)";
const char kBrokenMore[] = "(und %s weitere)";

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
bool IsDeviceName(std::string_view name)
{
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    const std::string_view stem = name.substr(0, name.find('.'));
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

// The message of a file the content phase could not rewrite.
std::string RewriteMessage(RewriteResult result, const std::string &path, const std::string &kept)
{
    switch (result) {
    case REWRITE_OPEN_ERROR:
        return Format(kOpenError, path);
    case REWRITE_READ_ERROR:
        return Format(kReadError, path);
    case REWRITE_NO_MEMORY:
        return Format(kNoMemoryFor, path);
    case REWRITE_MODIFIED:
        return Format(kChangedMeanwhile, path);
    case REWRITE_KEPT_TEMPORARY:
        // The new contents lie only there: the user must learn where.
        return Format(kWriteError, path) + "\n" + kept;
    case REWRITE_DAMAGED:
        return Format(kNotRestored, path);
    case REWRITE_NOT_RECORDED:
        return Format(kNotRecorded, path);
    default:
        return Format(kWriteError, path);
    }
}

// The new name, and the rest of the item's name behind the old name's length,
// whatever the letter case of its beginning.
std::string NewItemName(const std::string &path, size_t oldLength, const std::string &newName)
{
    int nameLength = 0;
    const char *name = FindFileName((int)path.size(), path.c_str(), &nameLength);
    std::string target = newName;
    if ((size_t)nameLength > oldLength)
        target.append(name + oldLength, (size_t)nameLength - oldLength);
    return target;
}

// The path with its last component replaced by name.
std::string WithName(const std::string &path, const std::string &name)
{
    std::string target = path;
    RemoveFileName(target);
    AddBackslash(target);
    return target + name;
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

bool Exists(const std::string &path)
{
    OsFileInfo info;
    return OsGetInfo(path.c_str(), &info) == OS_OK;
}

// The reference check reading a file that makes references along with its
// rewrite, so that the file is read once.
class CCheckAlong final : public IReadAlong {
public:
    CCheckAlong(CReferenceCheck &check, const std::string &path) : m_check(check) { check.BeginNow(path); }
    void OnRead(const char *bytes, int64_t length) override { m_check.ReadNow(bytes, length); }
    void OnEnd() override
    {
        m_check.EndNow();
        ended = true;
    }
    void OnImage(const char *image, int64_t length) override
    {
        m_check.ReadThen(image, length);
        imaged = true;
    }

    bool ended = false;
    bool imaged = false;

private:
    CReferenceCheck &m_check;
};

// Whether a path (as NormalizePath gives it) exists after the renaming, as
// the disk tells, asking again only in the folders that the renaming changed:
// those in which it renamed an item, or was to. Any other folder still holds
// what the walk listed (the content phase replaces files under their own
// names), now under the path the moves gave it.
class CExistsAfter {
public:
    CExistsAfter(const CListedTree *tree, const CMoveLog &moves, const CRenamePlan &plan)
        : m_pTree(tree), m_moves(moves)
    {
        for (const std::vector<PlannedMove> *list : {&plan.folders, &plan.files})
            for (const PlannedMove &move : *list) {
                const std::string folded = FoldPath(NormalizePath(move.path));
                m_changed.insert(HashOf(std::string_view(folded).substr(0, folded.rfind('\\'))));
            }
    }

    bool operator()(const std::string &normal)
    {
        if (m_pTree == nullptr || !m_moves.Before(normal, &m_folded))
            return m_disk.ExistsNormal(normal);
        FoldPathInPlace(m_folded);
        const std::string &folded = m_folded;
        // The deepest folder on the way that the renaming changed: its number
        // of steps from the top, and where its path ends.
        size_t changed = std::string::npos;
        int steps = 0, changedSteps = -1;
        for (size_t end = folded.find('\\'); end != std::string::npos; end = folded.find('\\', end + 1), ++steps)
            if (m_changed.count(HashOf(std::string_view(folded).substr(0, end))) != 0) {
                changed = end;
                changedSteps = steps;
            }
        if (changed == std::string::npos) {
            const int listed = m_pTree->Exists(folded, &m_hint);
            return listed >= 0 ? listed == 1 : m_disk.ExistsNormal(normal);
        }
        // The item of the changed folder that the path ends at or goes
        // through, before the moves and after them, which keep the number of
        // steps.
        const size_t item = folded.find('\\', changed + 1);
        size_t itemStart = normal.find('\\');
        for (int i = 0; i < changedSteps && itemStart != std::string::npos; ++i)
            itemStart = normal.find('\\', itemStart + 1);
        const size_t itemAfter = itemStart == std::string::npos ? 0 : normal.find('\\', itemStart + 1);
        if (itemStart == std::string::npos || (item == std::string::npos) != (itemAfter == std::string::npos))
            return m_disk.ExistsNormal(normal);
        const std::string_view nameBefore = std::string_view(folded).substr(changed + 1, item - changed - 1);
        const std::string_view nameAfter = std::string_view(normal).substr(itemStart + 1, itemAfter - itemStart - 1);
        // A move that gave the item its name found it there and left it so;
        // any other item of the folder is looked for on the disk. Below it
        // the walk's listing tells.
        if (IsFolded(nameAfter, nameBefore) &&
            !ItemExists(item == std::string::npos ? normal : normal.substr(0, itemAfter)))
            return false;
        if (item == std::string::npos)
            return true;
        const int listed = m_pTree->Exists(folded, &m_hint);
        if (listed == 1)
            return true;
        if (listed == 0 && m_pTree->Exists(folded.substr(0, item)) == 1)
            return false;
        return m_disk.ExistsNormal(normal);
    }

private:
    // Whether the item of a changed folder exists now. One that the disk
    // finds spelled exactly so is an item its folder's listing holds: one
    // query answers, and is kept. One it does not find may be spelled in
    // another letter case, and its folder is listed. So is every path with
    // a name that Windows finds where no listing shows it: a short name
    // (with `~`), a stream (after `:`) or a device.
    bool ItemExists(const std::string &item)
    {
        if (m_found.count(item) != 0)
            return true;
        OsFileInfo info;
        if (NamesOnlyListedItems(item) && OsGetLinkInfo(item.c_str(), &info) == OS_OK) {
            m_found.insert(item);
            return true;
        }
        return m_disk.ExistsNormal(item);
    }

    static bool NamesOnlyListedItems(const std::string &normal)
    {
        const size_t start = normal.size() > 1 && normal[1] == ':' ? 2 : 0;
        for (size_t begin = start, end; begin < normal.size(); begin = end + 1) {
            end = std::min(normal.find('\\', begin), normal.size());
            const std::string_view name = std::string_view(normal).substr(begin, end - begin);
            if (name.find_first_of(":~") != std::string_view::npos || IsDeviceName(name))
                return false;
        }
        return true;
    }

    const CListedTree *m_pTree;
    const CMoveLog &m_moves;
    CNameCache m_disk;
    std::unordered_set<std::string> m_found;  // items of changed folders the disk found as spelled
    std::string m_folded;       // the path asked for, as it was before the moves, folded
    CListedTree::Hint m_hint;   // where the walk's listing was looked in last
    // The changed folders, folded as they were before the renaming, by hash:
    // a folder that shares one with a changed folder is read again as well.
    std::unordered_set<size_t> m_changed;
    static size_t HashOf(std::string_view folded) { return std::hash<std::string_view>()(folded); }
};

}  // namespace

// What the walk found that a phase takes, each list in the walk's order
// (breadth first). The folders stay in the scanner's folder list and the
// names in the walk's listing; an item is its place in the listing, so that
// the lists grow by a few bytes per listed file, not by a path and a scanner
// record.
class TreeLists {
public:
    TreeLists(CFileScan &scan, CListedTree &tree) : m_scan(scan), m_tree(tree) {}

    // Takes the items of the scanner's results that a phase needs.
    void Take(const std::string &oldName);
    // Gives back what the walk's growth left unused.
    void Trim();
    // Lets every list go: the renaming phase works from its plan.
    void Release();
    std::string GetPath(int item) const;

    // Items: places in the walk's listing.
    std::vector<int> projectFiles;
    std::vector<int> contentFiles;
    std::vector<int> folders;  // whose names begin with the old name
    std::vector<int> files;    // likewise
    // Whether each of folders and files was listed with the normal
    // attributes (where the listing tells them).
    std::vector<bool> normalFolders, normalFiles;

private:
    CFileScan &m_scan;
    CListedTree &m_tree;
    CNamePatterns m_project{kProjectFiles}, m_content{kContentFiles};
};

void TreeLists::Take(const std::string &oldName)
{
    for (int i = 0; i < m_scan.GetCount(); ++i) {
        const ScanEntry *entry = m_scan.GetEntry(i);
        int folderLength = 0;
        const char *folder = m_scan.GetFolderPath(entry->folderIndex, &folderLength);
        int pathLength = 0, length = 0;
        const char *path = m_scan.GetPath(i, &pathLength);
        const char *name = FindFileName(pathLength, path, &length);
        const bool named = BeginsWithNoCase(name, length, oldName);
        const bool folderItem = (entry->attributes & SA_FOLDER) != 0;
        const bool project = !folderItem && m_project.Match(name, length);
        const bool content = !folderItem && m_content.Match(name, length);
        if (!folder || !(named || project || content))
            continue;
        const int item = (int)m_tree.Hold(entry->folderIndex, name, length);
        const bool normal = (entry->attributes & kNormalMask) == SA_WRITE;
        if (folderItem) {
            folders.push_back(item);
            normalFolders.push_back(normal);
        }
        if (project)
            projectFiles.push_back(item);
        if (content)
            contentFiles.push_back(item);
        if (named && !folderItem) {
            files.push_back(item);
            normalFiles.push_back(normal);
        }
    }
}

void TreeLists::Trim()
{
    for (std::vector<int> *list : {&projectFiles, &contentFiles, &folders, &files})
        list->shrink_to_fit();
    normalFolders.shrink_to_fit();
    normalFiles.shrink_to_fit();
}

void TreeLists::Release()
{
    for (std::vector<int> *list : {&projectFiles, &contentFiles, &folders, &files})
        std::vector<int>().swap(*list);
    std::vector<bool>().swap(normalFolders);
    std::vector<bool>().swap(normalFiles);
}

std::string TreeLists::GetPath(int item) const
{
    int length = 0;
    const char *folder = m_scan.GetFolderPath(m_tree.GetFolder((uint32_t)item), &length);
    return std::string(folder, (size_t)length) + m_tree.GetName((uint32_t)item);
}

namespace {

// Lists the tree below folder once, a folder at a time, keeping every name in
// tree and in lists what the phases take; the GUIDs of the VC++ project files
// are collected as they are met. False when the walk could not begin.
bool ListTree(CFileScan &scan, const std::string &folder, const std::string &oldName, CListedTree &tree,
              TreeLists &lists, CGuidTable &guids, CFileBuf &reader, uint32_t now)
{
    // The old name is compared as it stands: a `;` in it is no pattern separator.
    const std::string include = std::string(kContentFiles) + ";" + kProjectFiles + ";\"" + oldName + "*\"";
    scan.SetNameListener(&tree);
    int missed = 0;
    if (scan.Search(folder.c_str(), kWholeTree, include.c_str(), nullptr) < 0)
        return false;
    do {
        // A step that missed anything may have missed a name of its folder.
        tree.EndFolder(scan.GetMissedCount() == missed);
        missed = scan.GetMissedCount();
        lists.Take(oldName);
        guids.Collect(scan, reader, now);
        scan.RemoveResults();
    } while (scan.Search(nullptr, 0) >= 0);
    scan.SetNameListener(nullptr);
    lists.Trim();
    tree.Trim();
    return true;
}

}  // namespace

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
    // Every scan walks the whole tree, so each sees what an earlier one missed again.
    for (int i = 0; i < scan.GetMissedCount(); ++i) {
        const std::string place = scan.GetMissed(i);
        if (m_reported.insert(place).second && !GoOn(Format(kReadError, place)))
            return false;
    }
    return true;
}

void RenameJob::Progress(int phase, int done, int total)
{
    if (m_pObserver)
        m_pObserver->OnProgress(phase, done, total);
}

RenameOutcome RenameJob::Run(std::string &projectPath, const std::string &oldName, const std::string &newName)
{
    try {
        return RunPhases(projectPath, oldName, newName);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    // A list or text that could not grow: what was done stays done. The
    // memory of the phases is free again; the message needs little more.
    ++m_counts.errors;
    try {
        m_ui.SetArrowCursor();
        m_ui.ShowMessage(kNoMemory, kCaptionError, RJ_ERROR_OK);
    } catch (...) {
    }
    return RJ_CANCELLED;
}

RenameOutcome RenameJob::RunPhases(std::string &projectPath, const std::string &oldName, const std::string &newName)
{
    m_counts = RenameCounts();
    m_reported.clear();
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
    CListedTree tree(folder);
    TreeLists lists(scan, tree);
    CFileBuf reader(kBlockSize), sink(kBlockSize);
    CGuidTable guids;
    if (!ListTree(scan, folder, oldName, tree, lists, guids, reader, (uint32_t)time(nullptr)) ||
        lists.projectFiles.empty())
        return Refuse(kNoProjectFiles);
    {
        // The project files that carry the old name give the longest names
        // the new one will form for certain.
        CStrList projectFiles;
        for (int i : lists.projectFiles) {
            const std::string path = lists.GetPath(i);
            int nameLength = 0;
            const char *name = FindFileName((int)path.size(), path.c_str(), &nameLength);
            if (BeginsWithNoCase(name, nameLength, oldName) && newName.size() + nameLength - oldName.size() > kNameMax)
                return Refuse(kNewNameTooLong);
            projectFiles.InsertText((int)path.size(), path.c_str(), -1, nullptr);
        }
        CTextSearch search;
        // One hit answers the question: the files behind it need not be read.
        search.m_nMaxHits = 1;
        search.SearchList(projectFiles, oldName.c_str(), TSF_WHOLEWORD);
        if (search.GetHitCount() <= 0)
            return Refuse(kNameNotFound);
    }
    // What the job cannot see is reported before anything changes.
    if (!ReportMissed(scan))
        return RJ_CANCELLED;

    if (m_pObserver)
        for (int i = 0; i < guids.GetCount(); ++i)
            m_pObserver->OnGuidPrefix(guids.m_oldPrefixes.GetString(i), guids.m_newPrefixes.GetString(i));

    // The renaming phase's plan comes first: the content phase makes
    // references follow the items it will rename.
    CRenamePlan plan;
    PlanRenames(lists, oldName, newName, plan);
    // Nothing has changed so far: an observer that cannot keep its record
    // has said why, and the job ends as refused.
    if (!m_bPreview && m_pObserver && !m_pObserver->OnBeginChanges(folder.c_str(), oldName, newName))
        return RJ_REFUSED;
    CReferenceCheck references;
    references.SetListedTree(&tree);
    if (!RewriteContents(lists, oldName, newName, guids, plan, references, reader, sink))
        return RJ_CANCELLED;
    lists.Release();
    scan.RemoveAll();
    // The check after the renaming answers from the walk's listing where the
    // renaming changed nothing.
    return RenameItems(plan, folder, oldName, newName, references);
}

void RenameJob::PlanRenames(const TreeLists &lists, const std::string &oldName, const std::string &newName,
                            CRenamePlan &plan)
{
    for (bool folders : {true, false}) {
        std::vector<PlannedMove> &moves = folders ? plan.folders : plan.files;
        moves.reserve((folders ? lists.folders : lists.files).size());
        for (int i : folders ? lists.folders : lists.files) {
            const std::string path = lists.GetPath(i);
            moves.push_back(PlannedMove{path, NewItemName(path, oldName.size(), newName)});
        }
    }
    plan.foldersNormal = lists.normalFolders;
    plan.filesNormal = lists.normalFiles;
}

bool RenameJob::RewriteContents(const TreeLists &lists, const std::string &oldName, const std::string &newName,
                                const CGuidTable &guids, CRenamePlan &plan, CReferenceCheck &references,
                                CFileBuf &reader, CFileBuf &sink)
{
    const std::vector<int> &files = lists.contentFiles;
    CContentRewriter rewriter(oldName, newName, guids, plan.GetNames(), reader, sink);
    if (m_pObserver && m_pObserver->WantsLines())
        rewriter.SetLineObserver(m_pObserver);
    rewriter.SetChangeObserver(m_pObserver);
    rewriter.SetReplaceStep(m_pfnReplaceStep);
    for (int i : files)
        references.AddBaseFile(lists.GetPath(i));
    int total = (int)files.size();
    // The place in the plan of the next file that is renamed too: the plan
    // lists them in the same order.
    size_t named = 0;
    for (int n = 0; n < total; ++n) {
        Progress(1, n, total);
        const std::string path = lists.GetPath(files[(size_t)n]);
        int64_t count = 0;
        RewriteResult result;
        bool readToEnd = false;
        if (MakesReferences(path)) {
            // The check reads the file as the rewrite reads it, and then what
            // it will be; a file the rewrite did not read to its end stays as
            // it was, and the check reads it by itself.
            CCheckAlong along(references, path);
            result = rewriter.RewriteFile(path.c_str(), m_bPreview, &count, &along);
            readToEnd = along.ended;
            if (!along.ended)
                references.ReadNow(path, reader);
            if (!along.imaged)
                references.ReadThen(nullptr, 0);
        } else {
            result = rewriter.RewriteFile(path.c_str(), m_bPreview, &count);
        }
        int nameLength = 0;
        const char *name = FindFileName((int)path.size(), path.c_str(), &nameLength);
        if (BeginsWithNoCase(name, nameLength, oldName)) {
            while (named < lists.files.size() && lists.files[named] != files[(size_t)n])
                ++named;
            // The rewrite makes the attributes of a file it reads normal
            // first, and a replacement takes the target's: a file it read to
            // its end, or wrote back, has them still.
            if (named < lists.files.size() && (result == REWRITE_CHANGED || readToEnd) && !m_bPreview)
                plan.filesNormal[named] = true;
        }
        if (result == REWRITE_CHANGED) {
            ++m_counts.filesRewritten;
            m_counts.replacements += count;
            if (m_pObserver)
                m_pObserver->OnFileRewritten(path.c_str(), count);
        } else if (result != REWRITE_UNCHANGED && !GoOn(RewriteMessage(result, path, rewriter.GetKeptTemporary()))) {
            return false;
        }
    }
    Progress(1, total, total);
    return true;
}

bool RenameJob::MoveItem(CMoveLog &moves, const std::string &from, const std::string &to, bool makeNormal)
{
    bool moved;
    if (m_bPreview) {
        // As the file system would answer after the moves logged so far.
        std::string source, target;
        moved = moves.Before(from, &source) && Exists(source) && !(moves.Before(to, &target) && Exists(target));
    } else {
        if (makeNormal)
            OsSetAttributes(from.c_str(), kNormalAttributes);
        moved = OsMoveNoReplace(from.c_str(), to.c_str()) == OS_OK;
    }
    if (moved)
        moves.Add(from, to);
    return moved;
}

bool RenameJob::MoveAllowed(const std::string &from, const std::string &to, bool folder)
{
    return m_bPreview || !m_pObserver || m_pObserver->OnBeforeMove(from.c_str(), to.c_str(), folder);
}

RenameOutcome RenameJob::RenameItems(const CRenamePlan &plan, const std::string &folder, const std::string &oldName,
                                     const std::string &newName, CReferenceCheck &references)
{
    CMoveLog moves;

    // Deepest folders first: the plan lists shallower levels first, so walking
    // backwards renames every folder before the folder that holds it.
    int total = (int)plan.folders.size();
    for (int i = total - 1; i >= 0; --i) {
        Progress(2, total - 1 - i, total);
        const std::string &from = plan.folders[i].path;
        const std::string to = WithName(from, plan.folders[i].newName);
        if (!MoveAllowed(from, to, true)) {
            if (!GoOn(Format(kNotRecorded, from)))
                return RJ_CANCELLED;
        } else if (MoveItem(moves, from, to, !plan.foldersNormal[i])) {
            ++m_counts.foldersRenamed;
            if (m_pObserver)
                m_pObserver->OnMoved(from.c_str(), to.c_str(), true);
        } else if (!GoOn(Format(kRenameError, from, to))) {
            return RJ_CANCELLED;
        }
    }
    Progress(2, total, total);

    // Files, where they lie now that the folders above them have their new names.
    total = (int)plan.files.size();
    for (int i = 0; i < total; ++i) {
        Progress(3, i, total);
        const std::string from = moves.After(plan.files[i].path);
        const std::string to = WithName(from, plan.files[i].newName);
        if (!MoveAllowed(from, to, false)) {
            if (!GoOn(Format(kNotRecorded, from)))
                return RJ_CANCELLED;
        } else if (MoveItem(moves, from, to, !plan.filesNormal[i])) {
            ++m_counts.filesRenamed;
            if (m_pObserver)
                m_pObserver->OnMoved(from.c_str(), to.c_str(), false);
        } else if (!GoOn(Format(kRenameError, from, to))) {
            return RJ_CANCELLED;
        }
    }
    Progress(3, total, total);

    // The project folder itself, only when its name is the old name exactly;
    // it is renamed in its own parent, a root never. Unlike the items below
    // it, it keeps its attributes.
    int nameLength = 0;
    const char *name = FindFileName((int)folder.size(), folder.c_str(), &nameLength);
    std::string failed;
    if ((size_t)nameLength == oldName.size() && oldName.compare(0, oldName.size(), name, (size_t)nameLength) == 0) {
        const std::string target = WithName(folder, NewItemName(folder, oldName.size(), newName));
        const bool allowed = MoveAllowed(folder, target, true);
        if (!allowed || !MoveItem(moves, folder, target, false)) {
            ++m_counts.errors;
            failed = allowed ? Format(kRenameError, folder, target) : Format(kNotRecorded, folder);
        } else if (m_pObserver) {
            m_pObserver->OnProjectFolderMoved(folder.c_str(), target.c_str());
        }
    }

    ReportBroken(references, moves, plan, folder);
    m_ui.SetArrowCursor();
    if (!failed.empty()) {
        m_ui.ShowMessage(failed, kCaptionError, RJ_ERROR_OK);
        return RJ_DONE_WITH_ERRORS;
    }
    m_ui.ShowMessage(kDone, kCaptionInfo, RJ_INFO_OK);
    return m_counts.errors || m_counts.brokenReferences ? RJ_DONE_WITH_ERRORS : RJ_DONE;
}

void RenameJob::ReportBroken(CReferenceCheck &references, const CMoveLog &moves, const CRenamePlan &plan,
                             const std::string &folder)
{
    auto after = [&](const std::string &path) { return moves.After(path); };
    std::vector<BrokenReference> broken;
    if (m_bPreview) {
        // Nothing moved: what exists then is what exists now where the moves came from.
        broken = references.Check(after, [&](const std::string &path) {
            std::string before;
            return moves.Before(path, &before) && references.ExistsNow(before);
        });
    } else {
        CExistsAfter exists(references.GetListedTree(), moves, plan);
        broken = references.Check(after, [&](const std::string &path) { return exists(path); });
    }
    m_counts.brokenReferences = (int)broken.size();
    if (broken.empty())
        return;

    // Files are named below the project folder as it is now called.
    const std::string root = FoldPath(NormalizePath(moves.After(folder))) + "\\";
    std::string text = m_bPreview ? kBrokenInPreview : kBroken;
    const size_t limit = (size_t)std::max(m_ui.GetListLimit(), 0);
    for (size_t i = 0; i < broken.size() && i < limit; ++i) {
        std::string file = broken[i].file;
        if (FoldPath(NormalizePath(file)).compare(0, root.size(), root) == 0)
            file = NormalizePath(file).substr(root.size());
        std::vector<char> line(strlen(kBrokenLine) + file.size() + broken[i].text.size() + 16);
        FormatText(line.data(), (int)line.size(), kBrokenLine, file.c_str(), std::to_string(broken[i].line).c_str(),
                   broken[i].text.c_str());
        text += "\n" + std::string(line.data());
    }
    if (broken.size() == limit + 1)
        text += "\n" + std::string(kBrokenOneMore);
    else if (broken.size() > limit)
        text += "\n" + Format(kBrokenMore, std::to_string(broken.size() - limit));
    m_ui.SetArrowCursor();
    m_ui.ShowMessage(text, kCaptionError, RJ_ERROR_OK);
}
