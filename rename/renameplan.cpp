// The renaming phase's plan and the log of its moves.
#include "rename/renameplan.h"

#include "files/namecache.h"

#include <algorithm>

namespace {

std::string NameOf(const std::string &path)
{
    size_t end = path.find_last_of("\\/");
    return end == std::string::npos ? path : path.substr(end + 1);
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
    m_moves.push_back(Move{NormalizePath(from), NormalizePath(to)});
    m_from[FoldPath(m_moves.back().from)].push_back(number);
    m_to[FoldPath(m_moves.back().to)].push_back(number);
}

int CMoveLog::Find(const Index &index, const std::string &folded, int first, int last, bool latest, size_t *length)
{
    int found = -1;
    for (size_t end = folded.find('\\');; end = folded.find('\\', end + 1)) {
        const size_t prefix = end == std::string::npos ? folded.size() : end;
        auto moves = index.find(folded.substr(0, prefix));
        if (moves != index.end()) {
            const std::vector<int> &numbers = moves->second;
            auto at = latest ? std::upper_bound(numbers.begin(), numbers.end(), last)
                             : std::lower_bound(numbers.begin(), numbers.end(), first);
            int number = latest ? (at == numbers.begin() ? -1 : *(at - 1)) : (at == numbers.end() ? -1 : *at);
            if (number >= first && number <= last && (found < 0 || (latest ? number > found : number < found))) {
                found = number;
                *length = prefix;
            }
        }
        if (end == std::string::npos)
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
    for (int next = 0, last = (int)m_moves.size() - 1;;) {
        const int number = Find(m_from, FoldPath(current), next, last, false, &length);
        if (number < 0)
            return moved ? current : path;
        current = m_moves[number].to + current.substr(length);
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
    for (int last = (int)m_moves.size() - 1; !current.empty();) {
        const std::string folded = FoldPath(current);
        const int to = Find(m_to, folded, 0, last, true, &toLength);
        const int from = Find(m_from, folded, 0, last, true, &fromLength);
        if (from > to)
            return false;  // moved away, and nothing moved there since
        if (to < 0)
            break;
        current = m_moves[to].from + current.substr(toLength);
        moved = true;
        last = to - 1;
    }
    *before = moved ? current : path;
    return true;
}
