// The automaton of CLiteralSet (a trie of the strings with suffix links, turned
// into transitions that need no link at search time) and the priority rule of
// CPriorityScan.
#include "text/literalset.h"

#include <algorithm>
#include <climits>

namespace {

// A state with more transitions than this that differ from the start state's
// gets a dense row: lookups stay short where the trie is wide (its first
// levels), and memory stays near the strings' size where it is narrow.
const size_t kDenseAbove = 6;

template <typename Edge>
bool ByClass(const Edge &a, const Edge &b)
{
    return a.cls < b.cls;
}

// The target of a class in edges sorted by class, -1 when none.
template <typename Edge>
int32_t Lookup(const std::vector<Edge> &edges, uint32_t cls)
{
    auto it = std::lower_bound(edges.begin(), edges.end(), Edge{cls, 0}, ByClass<Edge>);
    return it != edges.end() && it->cls == cls ? it->target : -1;
}

}  // namespace

template <typename Unit>
int CLiteralSet<Unit>::Add(const Unit *text, int length)
{
    if (m_bBuilt || length <= 0 || std::find(text, text + length, Unit(0)) != text + length)
        return -1;
    if (m_text.size() + (size_t)length >= (size_t)INT32_MAX)
        return -1;  // state numbers are 32-bit
    m_text.insert(m_text.end(), text, text + length);
    m_lengths.push_back(length);
    return (int)m_lengths.size() - 1;
}

template <typename Unit>
uint32_t CLiteralSet<Unit>::HighClass(Code code) const
{
    auto it = std::lower_bound(m_highClass.begin(), m_highClass.end(), std::make_pair(code, 0u));
    return it != m_highClass.end() && it->first == code ? it->second : 0;
}

template <typename Unit>
void CLiteralSet<Unit>::Build()
{
    if (m_bBuilt)
        return;
    m_bBuilt = true;

    std::vector<Code> codes(m_text.begin(), m_text.end());
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    for (Code code : codes) {
        if (code <= 0xFF)
            m_lowClass[code] = m_nClasses;
        else
            m_highClass.emplace_back(code, m_nClasses);
        ++m_nClasses;
    }

    // The trie; a string's end keeps the lowest index of the strings equal to it.
    std::vector<std::vector<Edge>> children(1);
    m_pattern.assign(1, -1);
    const Unit *text = m_text.data();
    for (int index = 0; index < GetCount(); text += m_lengths[index], ++index) {
        int32_t state = 0;
        for (int i = 0; i < m_lengths[index]; ++i) {
            uint32_t cls = ClassOf((Code)text[i]);
            int32_t child = Lookup(children[state], cls);
            if (child < 0) {
                child = (int32_t)children.size();
                auto &edges = children[state];
                edges.insert(std::upper_bound(edges.begin(), edges.end(), Edge{cls, 0}, ByClass<Edge>),
                             Edge{cls, child});
                children.emplace_back();
                m_pattern.push_back(-1);
            }
            state = child;
        }
        if (m_pattern[state] < 0)
            m_pattern[state] = index;
        if (m_lengths[index] > 1)
            SetPair(Low((Code)text[0]), Low((Code)text[1]));
        else
            for (unsigned second = 0; second <= 0xFF; ++second)
                SetPair(Low((Code)text[0]), second);
    }
    for (unsigned second = 0; second <= 0xFF; ++second)
        SetPair(0, second);
    m_text.clear();
    m_text.shrink_to_fit();

    // Breadth first, so that a state's suffix link is done before the state:
    // its transitions are its children and, for every other class, those of
    // its suffix link. Only those that differ from the start state's are kept.
    const size_t count = children.size();
    std::vector<int32_t> link(count, 0), order(1, 0);
    std::vector<std::vector<Edge>> moves(count);
    std::vector<int32_t> root(m_nClasses, 0);
    for (const Edge &e : children[0])
        root[e.cls] = e.target;
    auto move = [&](int32_t state, uint32_t cls) {
        int32_t target = Lookup(moves[state], cls);
        return target >= 0 ? target : root[cls];
    };
    m_states.assign(count, State{0, 0, -1});
    m_nextOut.assign(count, -1);
    for (size_t k = 0; k < order.size(); ++k) {
        int32_t state = order[k];
        if (state != 0) {
            std::vector<Edge> &own = moves[state];
            own = children[state];
            for (const Edge &e : moves[link[state]])
                if (Lookup(children[state], e.cls) < 0)
                    own.push_back(e);
            std::sort(own.begin(), own.end(), ByClass<Edge>);
            int32_t suffixOut = m_states[link[state]].out;
            m_nextOut[state] = suffixOut;
            m_states[state].out = m_pattern[state] >= 0 ? state : suffixOut;
        }
        for (const Edge &e : children[state]) {
            link[e.target] = state == 0 ? 0 : move(link[state], e.cls);
            order.push_back(e.target);
        }
    }

    // Rows first, so that every move is known before the tables are filled.
    std::vector<int32_t> moveTo(count);
    for (size_t state = 0; state < count; ++state) {
        int32_t place = -1 - (int32_t)state;
        if (state == 0 || moves[state].size() > kDenseAbove) {
            place = (int32_t)(m_rowState.size() * m_nClasses);
            m_rowState.push_back((int32_t)state);
        }
        moveTo[state] = place * 2 | (m_states[state].out >= 0 ? 1 : 0);
    }
    m_rows.resize(m_rowState.size() * m_nClasses);
    for (uint32_t cls = 0; cls < m_nClasses; ++cls)
        m_rows[cls] = moveTo[root[cls]];
    for (size_t row = 1; row < m_rowState.size(); ++row) {
        std::copy(m_rows.begin(), m_rows.begin() + m_nClasses, m_rows.begin() + row * m_nClasses);
        for (const Edge &e : moves[m_rowState[row]])
            m_rows[row * m_nClasses + e.cls] = moveTo[e.target];
    }
    for (size_t state = 1; state < count; ++state) {
        if (moveTo[state] >> 1 >= 0)
            continue;
        State &s = m_states[state];
        s.first = (uint32_t)m_edges.size();
        s.count = (uint32_t)moves[state].size();
        for (const Edge &e : moves[state])
            m_edges.push_back(Edge{e.cls, moveTo[e.target]});
    }
}

template <typename Unit>
CPriorityScan<Unit>::CPriorityScan(const CLiteralSet<Unit> &set)
    : m_set(set), m_first((size_t)set.GetCount(), -1), m_last((size_t)set.GetCount(), -1)
{
}

template <typename Unit>
void CPriorityScan<Unit>::Start(const Unit *line, int64_t length)
{
    for (int index : m_found)
        m_first[index] = -1;
    m_found.clear();
    m_head = 0;
    m_pLine = line;
    m_nLength = length;
    m_set.ForEachMatch(line, 0, length, [this](int64_t end, int index) {
        int64_t start = end - m_set.GetLength(index);
        if (m_first[index] < 0) {
            m_first[index] = start;
            m_found.push_back(index);
        }
        m_last[index] = start;
        return true;
    });
    std::sort(m_found.begin(), m_found.end());
}

template <typename Unit>
bool CPriorityScan<Unit>::Next(int64_t from, int64_t *at, int *index)
{
    // A string whose last occurrence lies before from is out of play for the
    // rest of the line, since from only grows.
    while (m_head < m_found.size() && m_last[m_found[m_head]] < from)
        ++m_head;
    if (m_head == m_found.size())
        return false;
    const int winner = m_found[m_head];
    *index = winner;
    if (m_first[winner] >= from) {
        *at = m_first[winner];
        return true;
    }
    // Its first occurrence lies before from: look again from there. The
    // stretch looked at ends where the next call starts.
    const int64_t length = m_set.GetLength(winner);
    m_set.ForEachMatch(m_pLine, from, m_nLength, [&](int64_t end, int found) {
        if (found != winner)
            return true;
        *at = end - length;
        return false;
    });
    return true;
}

template class CLiteralSet<char>;
template class CLiteralSet<uint16_t>;
template class CPriorityScan<char>;
template class CPriorityScan<uint16_t>;
