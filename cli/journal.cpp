// The undo journal: its records as a run writes them, and the undo that reads
// them back, checks them all and only then changes the tree.
#include "cli/journal.h"

#include "cli/consoleui.h"
#include "files/filescan.h"
#include "files/writeback.h"
#include "os/os.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

const char kMagic[] = "Tamberlux-Sicherung ";
const int kVersion = 1;
const size_t kHeadMax = 128;
const int64_t kTextMax = 4096;  // the longest path or name a record may hold
const int kBlock = 1 << 16;
const uint32_t kNormalAttributes = OS_ATTR_READ | OS_ATTR_WRITE;
const uint32_t kKeptAttributes = OS_ATTR_READ | OS_ATTR_WRITE | OS_ATTR_HIDDEN | OS_ATTR_SYSTEM;

const uint64_t kHashStart = 14695981039346656037ull;
const uint64_t kHashPrime = 1099511628211ull;

// FNV-1a of 64 bits over 64-bit words: enough to tell a file that was edited
// since from the one the run wrote, and a damaged record from a whole one.
// Each 8 bytes go in at once as a little-endian number, the last 1 to 7
// bytes one at a time; bytes added in pieces give the value of their whole.
class CHash {
public:
    CHash() = default;
    CHash(const char *data, size_t length) { Add(data, length); }

    void Add(const char *data, size_t length)
    {
        const unsigned char *p = (const unsigned char *)data;
        for (; length > 0 && m_nOpen > 0; --length)
            Take(*p++);
        for (; length >= 8; p += 8, length -= 8)
            Absorb(p);
        for (; length > 0; --length)
            Take(*p++);
    }

    uint64_t Get() const
    {
        uint64_t value = m_nValue;
        for (size_t i = 0; i < m_nOpen; ++i)
            value = (value ^ m_open[i]) * kHashPrime;
        return value;
    }

private:
    void Absorb(const unsigned char *p)
    {
        uint64_t word = 0;
        for (int i = 7; i >= 0; --i)
            word = word << 8 | p[i];
        m_nValue = (m_nValue ^ word) * kHashPrime;
    }

    void Take(unsigned char byte)
    {
        m_open[m_nOpen++] = byte;
        if (m_nOpen == 8) {
            Absorb(m_open);
            m_nOpen = 0;
        }
    }

    uint64_t m_nValue = kHashStart;
    unsigned char m_open[8];
    size_t m_nOpen = 0;
};

std::string HashText(uint64_t hash)
{
    char text[24];
    snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

std::string Fold(const std::string &path)
{
    std::string folded = path;
    for (char &c : folded)
        c = c >= 'A' && c <= 'Z' ? (char)(c + 32) : c == '/' ? '\\' : c;
    return folded;
}

bool Exists(const std::string &path)
{
    OsFileInfo info;
    return OsGetInfo(path.c_str(), &info) == OS_OK;
}

// Whether the file at path holds length bytes of the given hash.
bool HoldsImage(const std::string &path, int64_t length, uint64_t hash)
{
    OsFileInfo info;
    if (OsGetInfo(path.c_str(), &info) != OS_OK || (info.attributes & OS_ATTR_FOLDER) || (int64_t)info.size != length)
        return false;
    const int fd = OsOpen(path.c_str(), OS_READ);
    if (fd < 0)
        return false;
    std::vector<char> block(kBlock);
    CHash found;
    int64_t total = 0;
    int n;
    while ((n = OsRead(fd, block.data(), kBlock)) > 0) {
        found.Add(block.data(), (size_t)n);
        total += n;
    }
    OsClose(fd);
    return n == 0 && total == length && found.Get() == hash;
}

}  // namespace

// The writer ------------------------------------------------------------

CJournalWriter::CJournalWriter(const std::string &path, IRenameObserver &next) : m_strPath(path), m_next(next) {}

CJournalWriter::~CJournalWriter()
{
    if (m_fd >= 0)
        OsClose(m_fd);
}

bool CJournalWriter::Fail(const std::string &error)
{
    if (!m_bFailed)
        m_strError = error;
    m_bFailed = true;
    return false;
}

bool CJournalWriter::Append(const char *data, size_t length)
{
    return OsWrite(m_fd, data, (int64_t)length) == (int64_t)length ||
           Fail("Fehler beim Schreiben der Sicherung: " + m_strPath);
}

std::string CJournalWriter::Format(const std::string &head, const std::vector<std::pair<const char *, size_t>> &payload)
{
    std::string record = head + "\n";
    for (const auto &piece : payload)
        record.append(piece.first, piece.second);
    return record + "#" + HashText(CHash(record.data(), record.size()).Get()) + "\n";
}

bool CJournalWriter::Record(const std::string &head, const std::vector<std::pair<const char *, size_t>> &payload)
{
    if (m_bFailed || m_fd < 0)
        return false;
    // One write for the whole record, so that a run killed meanwhile leaves
    // it whole or missing as far as the system allows.
    const std::string record = Format(head, payload);
    return Append(record.data(), record.size());
}

void CJournalWriter::OnGuidPrefix(const char *oldPrefix, const char *newPrefix)
{
    m_guids.emplace_back(oldPrefix, newPrefix);
    m_next.OnGuidPrefix(oldPrefix, newPrefix);
}

bool CJournalWriter::OnBeginChanges(const char *folder, const std::string &oldName, const std::string &newName)
{
    // The run must never rename or rewrite its own journal.
    char full[4096];
    const int length = OsGetFullPath(m_strPath.c_str(), full, sizeof full);
    std::string inside = Fold(folder);
    if (inside.empty() || inside.back() != '\\')
        inside += '\\';
    if (length <= 0)
        return Fail("Die Sicherung kann nicht angelegt werden: " + m_strPath);
    if (Fold(full).compare(0, inside.size(), inside) == 0)
        return Fail("Die Sicherung darf nicht im Projektordner liegen: " + m_strPath);

    // Everything before the first change is gathered first and goes out in
    // one write just after the journal is made: a run killed meanwhile
    // leaves no journal of a start cut short.
    std::string start =
        kMagic + std::to_string(kVersion) + "\n" +
        Format("P " + std::to_string(strlen(folder)) + " " + std::to_string(oldName.size()) + " " +
                   std::to_string(newName.size()),
               {{folder, strlen(folder)}, {oldName.data(), oldName.size()}, {newName.data(), newName.size()}});
    for (const auto &guid : m_guids)
        start += Format("G " + std::to_string(guid.first.size()) + " " + std::to_string(guid.second.size()),
                        {{guid.first.data(), guid.first.size()}, {guid.second.data(), guid.second.size()}});
    // The job makes the attributes of what it touches normal: every item
    // below the folder that is read-only, hidden or system gets them back.
    CFileScan scan;
    scan.Search(folder, FS_ALL_FOLDERS | FS_DESCEND | FS_LITERAL_PATH | FS_FOLDERS_ALWAYS, "*", nullptr);
    for (int i = 0; i < scan.GetCount(); ++i) {
        const uint32_t attributes = scan.GetEntry(i)->attributes & kKeptAttributes;
        if (attributes == kNormalAttributes)
            continue;
        int pathLength = 0;
        const char *path = scan.GetPath(i, &pathLength);
        char head[32];
        snprintf(head, sizeof head, "A %d %x", pathLength, attributes);
        start += Format(head, {{path, (size_t)pathLength}});
    }
    m_fd = OsOpen(m_strPath.c_str(), OS_WRITE_NEW);
    if (m_fd < 0)
        return Fail(
            (Exists(m_strPath) ? "Die Sicherung gibt es schon: " : "Die Sicherung kann nicht angelegt werden: ") +
            m_strPath);
    const bool ok = Append(start.data(), start.size());
    if (!ok) {
        // Nothing has changed yet: a journal that does not cover the run goes.
        OsClose(m_fd);
        m_fd = -1;
        OsDeleteFile(m_strPath.c_str());
    }
    return ok;
}

bool CJournalWriter::OnBeforeRewrite(const char *path, const char *image, int64_t length)
{
    if (m_bFailed || m_fd < 0)
        return false;
    // A file that cannot be read is refused alone: its record has not begun.
    const int fd = OsOpen(path, OS_READ);
    OsFileInfo info;
    if (fd < 0 || OsGetInfo(path, &info) != OS_OK) {
        if (fd >= 0)
            OsClose(fd);
        return false;
    }
    // The head names the bytes the run will write, so that a record cut
    // short by a kill still tells whether its change was made.
    const std::string head = "F " + std::to_string(strlen(path)) + " " + std::to_string(info.size) + " " +
                             std::to_string(length) + " " + HashText(CHash(image, (size_t)length).Get()) + "\n" + path;
    CHash check(head.data(), head.size());
    bool ok = Append(head.data(), head.size());
    std::vector<char> block(kBlock);
    int64_t copied = 0;
    int n = 0;
    while (ok && (n = OsRead(fd, block.data(), kBlock)) > 0) {
        check.Add(block.data(), (size_t)n);
        ok = Append(block.data(), (size_t)n);
        copied += n;
    }
    OsClose(fd);
    // A record cut short would hide every record behind it.
    if (ok && (n < 0 || copied != (int64_t)info.size))
        return Fail(std::string("Fehler beim Lesen für die Sicherung: ") + path);
    const std::string end = "#" + HashText(check.Get()) + "\n";
    return ok && Append(end.data(), end.size());
}

void CJournalWriter::OnFileRewritten(const char *path, int64_t replacements)
{
    m_next.OnFileRewritten(path, replacements);
}

bool CJournalWriter::OnBeforeMove(const char *from, const char *to, bool folder)
{
    return Record(std::string("M ") + (folder ? "D " : "F ") + std::to_string(strlen(from)) + " " +
                      std::to_string(strlen(to)),
                  {{from, strlen(from)}, {to, strlen(to)}});
}

void CJournalWriter::OnMoved(const char *from, const char *to, bool folder)
{
    Record("K", {});
    m_next.OnMoved(from, to, folder);
}

void CJournalWriter::OnProjectFolderMoved(const char *from, const char *to)
{
    Record("K", {});
    m_next.OnProjectFolderMoved(from, to);
}

bool CJournalWriter::Finish(int outcome)
{
    if (m_fd < 0)
        return !m_bFailed;
    const bool ok = Record("E " + std::to_string(outcome), {});
    const bool closed = OsClose(m_fd) == OS_OK;
    m_fd = -1;
    return (ok && closed) || Fail("Fehler beim Schreiben der Sicherung: " + m_strPath);
}

// The reader -----------------------------------------------------------

namespace {

struct FileRecord {
    std::string path;
    int64_t offset;  // of the original bytes in the journal
    int64_t length;
    int64_t newLength;
    uint64_t newHash;
    uint64_t hash;  // of the original bytes
};

struct MoveRecord {
    std::string from, to;
    bool folder;
    bool done;  // its K record followed
};

// The job's paths may write either separator; these keys write '\'.
std::string Key(const std::string &path)
{
    std::string key = path;
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

// Where the moves made have put a path: it follows, in their order, each move
// of itself or of a folder above it. Moves are found by their source, so a
// path costs its depth for each move it follows, not a look at every move.
class CMoveMap {
public:
    explicit CMoveMap(const std::vector<MoveRecord> &moves) : m_moves(moves)
    {
        for (size_t i = 0; i < moves.size(); ++i)
            if (moves[i].done)
                m_bySource[Key(moves[i].from)].push_back(i);
    }

    std::string Follow(const std::string &path) const
    {
        std::string key = Key(path);
        for (size_t next = 0;;) {
            size_t first = m_moves.size();
            for (size_t end = key.size(); end != std::string::npos && end > 0; end = key.rfind('\\', end - 1)) {
                auto found = m_bySource.find(key.substr(0, end));
                if (found == m_bySource.end())
                    continue;
                auto later = std::lower_bound(found->second.begin(), found->second.end(), next);
                if (later != found->second.end())
                    first = std::min(first, *later);
            }
            if (first == m_moves.size())
                return key;
            key = Key(m_moves[first].to) + key.substr(m_moves[first].from.size());
            next = first + 1;
        }
    }

private:
    const std::vector<MoveRecord> &m_moves;
    std::unordered_map<std::string, std::vector<size_t>> m_bySource;  // indexes in order
};

struct Journal {
    std::string folder, oldName, newName;
    std::vector<FileRecord> files;
    std::vector<MoveRecord> moves;
    std::vector<std::pair<uint32_t, std::string>> attributes;
    bool finished = false;  // the run came to its end record
};

enum ReadResult { READ_OK, READ_END, READ_TORN, READ_BAD };

// The journal's bytes in order, each counted into the record's check.
class CJournalReader {
public:
    explicit CJournalReader(int fd) : m_fd(fd), m_buffer(kBlock) {}

    int64_t GetOffset() const { return m_nOffset; }
    bool Failed() const { return m_bFailed; }

    // A line without its line feed: READ_END before any byte, READ_TORN when
    // the journal ends inside it, READ_BAD when it is longer than max.
    ReadResult ReadLine(std::string &line, size_t max)
    {
        line.clear();
        for (;;) {
            if (!Fill())
                return line.empty() ? READ_END : READ_TORN;
            const char c = m_buffer[m_nPos++];
            ++m_nOffset;
            m_check.Add(&c, 1);
            if (c == '\n')
                return READ_OK;
            if (line.size() == max)
                return READ_BAD;
            line += c;
        }
    }

    // length bytes into out, or only past them when out is null; hash, when
    // given, takes them in too.
    ReadResult ReadBytes(int64_t length, std::string *out, CHash *hash = nullptr)
    {
        while (length > 0) {
            if (!Fill())
                return READ_TORN;
            const size_t piece = (size_t)std::min<int64_t>(length, m_nFill - m_nPos);
            m_check.Add(&m_buffer[m_nPos], piece);
            if (hash)
                hash->Add(&m_buffer[m_nPos], piece);
            if (out)
                out->append(&m_buffer[m_nPos], piece);
            m_nPos += piece;
            m_nOffset += (int64_t)piece;
            length -= (int64_t)piece;
        }
        return READ_OK;
    }

    void StartCheck() { m_check = CHash(); }
    uint64_t GetCheck() const { return m_check.Get(); }

private:
    bool Fill()
    {
        if (m_nPos < m_nFill)
            return true;
        const int n = OsRead(m_fd, m_buffer.data(), kBlock);
        m_bFailed = m_bFailed || n < 0;
        m_nPos = 0;
        m_nFill = n > 0 ? (size_t)n : 0;
        return n > 0;
    }

    int m_fd;
    std::vector<char> m_buffer;
    size_t m_nPos = 0, m_nFill = 0;
    int64_t m_nOffset = 0;
    CHash m_check;
    bool m_bFailed = false;
};

// The numbers of a head line behind its tag: count decimal numbers, each
// below limit; a last hex field goes to hash when hash is given.
bool ParseNumbers(const std::string &line, size_t count, int64_t limit, std::vector<int64_t> &numbers,
                  uint64_t *hash = nullptr)
{
    numbers.clear();
    size_t at = 1;
    for (size_t i = 0; i < count + (hash ? 1 : 0); ++i) {
        if (at >= line.size() || line[at] != ' ')
            return false;
        ++at;
        const bool hex = hash && i == count;
        size_t digits = 0;
        uint64_t value = 0;
        while (at < line.size() && digits < 16) {
            const char c = line[at];
            int digit = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + (uint64_t)digit;
            ++digits, ++at;
        }
        if (digits == 0 || (!hex && (digits > 15 || (int64_t)value > limit)))
            return false;
        if (hex)
            *hash = value;
        else
            numbers.push_back((int64_t)value);
    }
    return at == line.size();
}

enum JournalState { JOURNAL_OK, JOURNAL_UNREADABLE, JOURNAL_FOREIGN, JOURNAL_VERSION, JOURNAL_DAMAGED };

// Reads and checks every record; the tree is not looked at, except for a last
// record cut short, whose change must be shown not made.
JournalState ReadJournal(const std::string &path, Journal &journal)
{
    OsFileInfo info;
    if (OsGetInfo(path.c_str(), &info) != OS_OK || (info.attributes & OS_ATTR_FOLDER))
        return JOURNAL_UNREADABLE;
    const int fd = OsOpen(path.c_str(), OS_READ);
    if (fd < 0)
        return JOURNAL_UNREADABLE;
    CJournalReader reader(fd);
    std::string line;
    JournalState state = JOURNAL_DAMAGED;
    const size_t magic = strlen(kMagic);
    ReadResult first = reader.ReadLine(line, kHeadMax);
    if (first != READ_OK || line.compare(0, magic, kMagic) != 0) {
        state = reader.Failed() ? JOURNAL_UNREADABLE : JOURNAL_FOREIGN;
    } else if (line != kMagic + std::to_string(kVersion)) {
        state = JOURNAL_VERSION;
    } else {
        std::vector<int64_t> n;
        bool project = false, moving = false;
        for (;;) {
            reader.StartCheck();
            ReadResult result = reader.ReadLine(line, kHeadMax);
            if (result == READ_END) {
                state = project ? JOURNAL_OK : JOURNAL_DAMAGED;
                break;
            }
            if (result != READ_OK || line.empty() || journal.finished)
                break;
            const char tag = line[0];
            uint64_t value = 0;
            FileRecord *file = nullptr;
            if (!project && tag != 'P')
                break;
            if (tag == 'P' && !project && ParseNumbers(line, 3, kTextMax, n)) {
                project = true;
                result = reader.ReadBytes(n[0], &journal.folder);
                result = result == READ_OK ? reader.ReadBytes(n[1], &journal.oldName) : result;
                result = result == READ_OK ? reader.ReadBytes(n[2], &journal.newName) : result;
            } else if (tag == 'G' && ParseNumbers(line, 2, kTextMax, n)) {
                result = reader.ReadBytes(n[0] + n[1], nullptr);
            } else if (tag == 'A' && ParseNumbers(line, 1, kTextMax, n, &value) && n[0] > 0) {
                journal.attributes.emplace_back((uint32_t)value & kKeptAttributes, std::string());
                result = reader.ReadBytes(n[0], &journal.attributes.back().second);
            } else if (tag == 'F' && !moving &&
                       // The original's length may pass the journal's end: a record cut short.
                       ParseNumbers(line, 3, INT64_MAX, n, &value) && n[0] > 0 && n[0] <= kTextMax) {
                journal.files.push_back(FileRecord{std::string(), 0, n[1], n[2], value, 0});
                file = &journal.files.back();
                result = reader.ReadBytes(n[0], &file->path);
                file->offset = reader.GetOffset();
                CHash original;
                if (result == READ_OK)
                    result = reader.ReadBytes(n[1], nullptr, &original);
                file->hash = original.Get();
                if (result == READ_TORN && (int64_t)file->path.size() < n[0])
                    break;
            } else if (tag == 'M' && line.size() > 3 && line[1] == ' ' && (line[2] == 'D' || line[2] == 'F') &&
                       ParseNumbers(line.substr(2), 2, kTextMax, n) && n[0] > 0 && n[1] > 0) {
                moving = true;
                MoveRecord move{std::string(), std::string(), line[2] == 'D', false};
                result = reader.ReadBytes(n[0], &move.from);
                result = result == READ_OK ? reader.ReadBytes(n[1], &move.to) : result;
                journal.moves.push_back(move);
            } else if (tag == 'K' && line.size() == 1 && !journal.moves.empty() && !journal.moves.back().done) {
                journal.moves.back().done = true;
            } else if (tag == 'E' && ParseNumbers(line, 1, 255, n)) {
                journal.finished = true;
            } else {
                break;
            }
            const uint64_t check = reader.GetCheck();
            if (result == READ_OK)
                result = reader.ReadLine(line, kHeadMax);
            if (file && (result == READ_TORN || result == READ_END) && !reader.Failed()) {
                // The run stopped while it kept this file's bytes, so before
                // it wrote the file: unless the file holds what the run would
                // have written, the journal is whole up to this record.
                OsFileInfo now;
                if (OsGetInfo(file->path.c_str(), &now) == OS_OK && (int64_t)now.size == file->length &&
                    !HoldsImage(file->path, file->newLength, file->newHash))
                    state = JOURNAL_OK;
                journal.files.pop_back();
                break;
            }
            if (result != READ_OK || line != "#" + HashText(check))
                break;
        }
        if (reader.Failed())
            state = JOURNAL_UNREADABLE;
    }
    OsClose(fd);
    return state;
}

bool ReadOriginal(const std::string &journalPath, const FileRecord &file, std::string &bytes)
{
    const int fd = OsOpen(journalPath.c_str(), OS_READ);
    if (fd < 0)
        return false;
    bool ok = OsSeek(fd, file.offset, SEEK_SET) == file.offset;
    bytes.resize((size_t)file.length);
    for (int64_t done = 0; ok && done < file.length;) {
        const int n = OsRead(fd, &bytes[(size_t)done], (int)std::min<int64_t>(kBlock, file.length - done));
        ok = n > 0;
        done += n;
    }
    OsClose(fd);
    return ok;
}

}  // namespace

int UndoRename(const std::string &path, bool goOn, CConsoleUi &ui)
{
    const uint32_t start = OsTickCount();
    Journal journal;
    switch (ReadJournal(path, journal)) {
    case JOURNAL_OK:
        break;
    case JOURNAL_UNREADABLE:
        ui.Print(2, "Die Sicherung kann nicht gelesen werden: " + path + "\n");
        return RJ_REFUSED;
    case JOURNAL_FOREIGN:
        ui.Print(2, "Das ist keine Sicherung von tamberlux-cli: " + path + "\n");
        return RJ_REFUSED;
    case JOURNAL_VERSION:
        ui.Print(2, "Die Sicherung stammt von einer anderen Version von tamberlux-cli: " + path + "\n");
        return RJ_REFUSED;
    case JOURNAL_DAMAGED:
        ui.Print(2, "Die Sicherung ist beschädigt oder unvollständig, es wurde nichts geändert: " + path + "\n");
        return RJ_REFUSED;
    }

    // Which moves were made: those confirmed, and the last one of a run that
    // was stopped between the move and its confirmation, if the tree says so.
    std::vector<MoveRecord> &moves = journal.moves;
    if (!journal.finished && !moves.empty() && !moves.back().done)
        moves.back().done = !Exists(moves.back().from) && Exists(moves.back().to);

    // Everything is checked before anything changes: each file must hold
    // what the run wrote, where the moves after it have put it.
    enum { RESTORE, CHANGED, ORIGINAL };
    std::vector<int> files(journal.files.size(), RESTORE);
    bool refused = false;
    const CMoveMap where(moves);
    for (size_t i = 0; i < journal.files.size(); ++i) {
        const std::string now = where.Follow(journal.files[i].path);
        const FileRecord &file = journal.files[i];
        if (HoldsImage(now, file.newLength, file.newHash))
            continue;
        // A run stopped between keeping a file's bytes and writing it left the file as it was.
        if (HoldsImage(now, file.length, file.hash)) {
            files[i] = ORIGINAL;
        } else {
            files[i] = CHANGED;
            refused = true;
            ui.Print(2,
                     (Exists(now) ? "Seit der Umbenennung geändert: " : "Seit der Umbenennung nicht mehr vorhanden: ") +
                         now + "\n");
        }
    }
    if (refused && !goOn) {
        ui.Print(2, "Es wurde nichts zurückgesetzt. Mit --weiter wird alles andere zurückgesetzt und diese Dateien "
                    "bleiben, wie sie sind.\n");
        return RJ_REFUSED;
    }

    int errors = 0, skipped = 0, restored = 0, foldersMoved = 0, filesMoved = 0;
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        if (!move->done)
            continue;
        const char *kind = move->from == journal.folder ? "Projektordner: " : move->folder ? "Ordner: " : "Datei: ";
        if (OsMoveNoReplace(move->to.c_str(), move->from.c_str()) == OS_OK) {
            ++(move->folder ? foldersMoved : filesMoved);
            ui.Print(1, kind + move->to + " -> " + move->from + "\n");
        } else {
            ++errors;
            ui.Print(2, "Fehler beim Umbenennen von:\n" + move->to + "\nin\n" + move->from + "\n");
        }
    }
    std::string original;
    for (size_t i = 0; i < journal.files.size(); ++i) {
        const FileRecord &file = journal.files[i];
        if (files[i] == ORIGINAL)
            continue;
        if (files[i] == CHANGED) {
            ++skipped;
            ui.Print(2, "Übersprungen: " + file.path + "\n");
            continue;
        }
        // A file whose move could not be taken back is not where its bytes belong.
        if (!Exists(file.path)) {
            ++errors;
            ui.Print(2, "Fehler beim Schreiben von:\n" + file.path + "\n");
            continue;
        }
        OsSetAttributes(file.path.c_str(), kNormalAttributes);
        OsFileInfo checked;
        std::string kept;
        if (!ReadOriginal(path, file, original)) {
            ++errors;
            ui.Print(2, "Die Sicherung kann nicht gelesen werden: " + path + "\n");
        } else if (OsGetInfo(file.path.c_str(), &checked) != OS_OK ||
                   WriteBack(file.path.c_str(), original.data(), (int64_t)original.size(), checked, &kept) !=
                       WB_WRITTEN) {
            // Where the write-back had to leave its temporary file, that holds the original now.
            ++errors;
            ui.Print(2, "Fehler beim Schreiben von:\n" + file.path + (kept.empty() ? "" : "\n" + kept) + "\n");
        } else {
            ++restored;
            ui.Print(1, "Inhalt: " + file.path + " (zurückgeschrieben)\n");
        }
    }
    for (const auto &item : journal.attributes)
        if (OsSetAttributes(item.second.c_str(), item.first) != OS_OK && Exists(item.second)) {
            ++errors;
            ui.Print(2, "Die Attribute können nicht gesetzt werden: " + item.second + "\n");
        }

    char seconds[32];
    const uint32_t elapsed = OsTickCount() - start;
    snprintf(seconds, sizeof seconds, "%u,%02u s", elapsed / 1000, elapsed % 1000 / 10);
    ui.Print(1, "Rückgängig: " + std::to_string(restored) + " Dateien zurückgeschrieben, " +
                    std::to_string(foldersMoved) + " Ordner und " + std::to_string(filesMoved) +
                    " Dateien zurückbenannt, " + std::to_string(skipped) + " übersprungen, " + std::to_string(errors) +
                    " Fehler, " + seconds + "\n");
    return errors || skipped ? RJ_DONE_WITH_ERRORS : RJ_DONE;
}
