// The renaming phase's plan and the log of its moves.
#include "rename/renameplan.h"

#include "files/namecache.h"
#include "text/charclass.h"

#include <cstdint>
#include <string_view>

namespace {

std::string NameOf(const std::string &path)
{
    size_t end = path.find_last_of("\\/");
    return end == std::string::npos ? path : path.substr(end + 1);
}

// FNV-1a over a folded path: a look-up meets the hash of each folder above a
// path on its way to the whole path's, one byte at a time.
const uint64_t kHashBasis = 14695981039346656037u;
uint64_t HashStep(uint64_t hash, char c)
{
    return (hash ^ (unsigned char)c) * 1099511628211u;
}

size_t HashOf(std::string_view folded)
{
    uint64_t hash = kHashBasis;
    for (char c : folded)
        hash = HashStep(hash, c);
    return (size_t)hash;
}

}  // namespace

std::vector<ItemName> CRenamePlan::GetNames() const
{
    std::vector<ItemName> names;
    for (const std::vector<PlannedMove> *moves : {&folders, &files})
        for (const PlannedMove &move : *moves)
            names.push_back(ItemName{NameOf(move.path), move.newName});
    return names;
}

void CMoveLog::Add(const std::string &from, const std::string &to)
{
    const int number = (int)m_moves.size();
    m_moves.push_back(Move{NormalizePath(from), NormalizePath(to), -1, -1});
    Move &move = m_moves.back();
    for (bool fromSide : {true, false}) {
        m_folded.assign(fromSide ? move.from : move.to);
        FoldPathInPlace(m_folded);
        const auto added = (fromSide ? m_from : m_to).emplace(HashOf(m_folded), number);
        if (!added.second) {
            (fromSide ? move.fromBefore : move.toBefore) = added.first->second;
            added.first->second = number;
        }
    }
}

int CMoveLog::Find(bool from, const std::string &folded, int first, int last, bool latest, size_t *length) const
{
    const Index &index = from ? m_from : m_to;
    int found = -1;
    if (index.empty())
        return found;
    uint64_t hash = kHashBasis;
    for (size_t prefix = 0;; hash = HashStep(hash, folded[prefix++])) {
        for (; prefix < folded.size() && folded[prefix] != '\\'; ++prefix)
            hash = HashStep(hash, folded[prefix]);
        const std::string_view place(folded.data(), prefix);
        const auto chain = index.find((size_t)hash);
        // The chain runs from the latest move back; a move of another path
        // with the same hash is passed by.
        int number = -1;
        for (int n = chain == index.end() ? -1 : chain->second; n >= first;
             n = from ? m_moves[(size_t)n].fromBefore : m_moves[(size_t)n].toBefore) {
            const Move &move = m_moves[(size_t)n];
            if (n > last || !IsFolded(from ? move.from : move.to, place))
                continue;
            number = n;
            if (latest)
                break;
        }
        if (number >= 0 && (found < 0 || (latest ? number > found : number < found))) {
            found = number;
            *length = prefix;
        }
        if (prefix >= folded.size())
            return found;
    }
}

std::string CMoveLog::After(const std::string &path) const
{
    std::string current = NormalizePath(path);
    if (current.empty())
        return path;
    bool moved = false;
    size_t length = 0;
    // The folded path follows the moves as the path does: only the part a
    // move put in place is folded anew.
    std::string folded = current;
    FoldPathInPlace(folded);
    for (int next = 0, last = (int)m_moves.size() - 1;;) {
        const int number = Find(true, folded, next, last, false, &length);
        if (number < 0)
            return moved ? current : path;
        const std::string &to = m_moves[number].to;
        current.replace(0, length, to);
        folded.replace(0, length, to);
        AnsiUpper(&folded[0], (int)to.size());
        moved = true;
        next = number + 1;
    }
}

bool CMoveLog::Before(const std::string &path, std::string *before) const
{
    std::string current = NormalizePath(path);
    bool moved = false;
    size_t toLength = 0, fromLength = 0;
    // The last move first: each step reads the path as it was before that move.
    std::string folded = current;
    FoldPathInPlace(folded);
    for (int last = (int)m_moves.size() - 1; !current.empty();) {
        const int to = Find(false, folded, 0, last, true, &toLength);
        const int from = Find(true, folded, 0, last, true, &fromLength);
        if (from > to)
            return false;  // moved away, and nothing moved there since
        if (to < 0)
            break;
        const std::string &source = m_moves[to].from;
        current.replace(0, toLength, source);
        folded.replace(0, toLength, source);
        AnsiUpper(&folded[0], (int)source.size());
        moved = true;
        last = to - 1;
    }
    *before = moved ? current : path;
    return true;
}
