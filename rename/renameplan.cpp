// The renaming phase's plan and the log of its moves.
#include "rename/renameplan.h"

#include "files/namecache.h"

#include <functional>
#include <string_view>

namespace {

std::string NameOf(const std::string &path)
{
    size_t end = path.find_last_of("\\/");
    return end == std::string::npos ? path : path.substr(end + 1);
}

size_t HashOf(std::string_view folded)
{
    return std::hash<std::string_view>()(folded);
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
        const auto added = (fromSide ? m_from : m_to).emplace(HashOf(FoldPath(fromSide ? move.from : move.to)), number);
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
    for (size_t prefix = 0;; ++prefix) {
        while (prefix < folded.size() && folded[prefix] != '\\')
            ++prefix;
        const std::string_view place(folded.data(), prefix);
        const auto chain = index.find(HashOf(place));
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
    std::string folded;
    for (int next = 0, last = (int)m_moves.size() - 1;;) {
        folded.assign(current);
        FoldPathInPlace(folded);
        const int number = Find(true, folded, next, last, false, &length);
        if (number < 0)
            return moved ? current : path;
        current.replace(0, length, m_moves[number].to);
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
    std::string folded;
    for (int last = (int)m_moves.size() - 1; !current.empty();) {
        folded.assign(current);
        FoldPathInPlace(folded);
        const int to = Find(false, folded, 0, last, true, &toLength);
        const int from = Find(true, folded, 0, last, true, &fromLength);
        if (from > to)
            return false;  // moved away, and nothing moved there since
        if (to < 0)
            break;
        current.replace(0, toLength, m_moves[to].from);
        moved = true;
        last = to - 1;
    }
    *before = moved ? current : path;
    return true;
}
