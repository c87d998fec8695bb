// The automaton of CLiteralSet (a trie of the strings with suffix links, and
// full rows of transitions where the trie is wide) and the priority rule of
// CPriorityScan.
#include "text/literalset.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <limits>
#include <cstddef>
#include <cstdint>

namespace {

// A state with more children than this gets a dense row, as long as the row
// is not much larger than they are: lookups stay short where the trie is wide
// (its first levels), and memory stays near the strings' size where it is
// narrow.
const uint32_t kDenseAbove = 6;
const uint32_t kRowsPerChild = 8;
// Rows and state numbers stay well inside a move's 31 bits.
const size_t kMaxPlaces = (size_t)1 << 29;

template <typename Edge>
bool ByClass(const Edge &a, const Edge &b)
{
    return a.cls < b.cls;
}

template <typename Code>
bool IsLetter(Code code)
{
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

// The target of a class in edges[first, first + count), sorted by class; -1 when none.
template <typename Edge>
int32_t Lookup(const std::vector<Edge> &edges, uint32_t first, uint32_t count, uint32_t cls)
{
    auto begin = edges.begin() + first, end = begin + count;
    auto it = std::lower_bound(begin, end, Edge{cls, 0}, ByClass<Edge>);
    return it != end && it->cls == cls ? it->target : -1;
}

}  // namespace

template <typename Unit>
int CLiteralSet<Unit>::Add(const Unit *text, int length, bool foldCase)
{
    if (m_bBuilt || length <= 0 || std::find(text, text + length, Unit(0)) != text + length)
        return -1;
    if (m_text.size() + (size_t)length >= kMaxPlaces)
        return -1;
    m_starts.push_back(m_text.size());
    m_text.insert(m_text.end(), text, text + length);
    m_lengths.push_back(length);
    m_folds.push_back(foldCase);
    m_bFolding = m_bFolding || foldCase;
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

    // The units as the automaton tells them apart, in the strings' places.
    std::vector<Code> keys(m_text.begin(), m_text.end());
    if (m_bFolding)
        std::transform(keys.begin(), keys.end(), keys.begin(), Fold);
    {
        std::vector<bool> present((size_t)std::numeric_limits<Code>::max() + 1);
        for (Code code : keys)
            present[code] = true;
        for (size_t code = 0; code < present.size(); ++code) {
            if (!present[code])
                continue;
            if (code <= 0xFF)
                m_lowClass[code] = m_nClasses;
            else
                m_highClass.emplace_back((Code)code, m_nClasses);
            ++m_nClasses;
        }
    }
    if (m_bFolding)
        for (unsigned upper = 'A'; upper <= 'Z'; ++upper)
            m_lowClass[upper] = m_lowClass[upper + 32];

    // The trie, from the strings in order of their classes (equal ones by
    // index): each shares the path of its common beginning with the one
    // before it. The strings that end at one state are chained in index
    // order, each but the lowest of equal ones.
    const int strings = GetCount();
    std::vector<int> sorted(strings);
    for (int i = 0; i < strings; ++i)
        sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        const Code *ka = keys.data() + m_starts[a], *kb = keys.data() + m_starts[b];
        return std::lexicographical_compare(ka, ka + m_lengths[a], kb, kb + m_lengths[b]);
    });
    // Gone before the trie grows, which is where building needs the most memory.
    keys = std::vector<Code>();
    auto key = [this](int index, int i) {
        const Code code = (Code)m_text[m_starts[index] + i];
        return m_bFolding ? Fold(code) : code;
    };
    struct TrieEdge {
        int32_t parent;
        uint32_t cls;
        int32_t child;
    };
    std::vector<TrieEdge> trie;
    std::vector<int32_t> path(1, 0);
    m_pattern.assign(1, -1);
    m_nextString.assign((size_t)strings, -1);
    std::vector<int32_t> lastString(1, -1);
    for (int k = 0; k < strings; ++k) {
        const int index = sorted[k], length = m_lengths[index];
        const Unit *text = m_text.data() + m_starts[index];
        int common = 0;
        if (k > 0)
            while (common < length && common < m_lengths[sorted[k - 1]] &&
                   key(index, common) == key(sorted[k - 1], common))
                ++common;
        path.resize((size_t)common + 1);
        for (int i = common; i < length; ++i) {
            const int32_t child = (int32_t)m_pattern.size();
            trie.push_back(TrieEdge{path.back(), ClassOf((Code)text[i]), child});
            m_pattern.push_back(-1);
            lastString.push_back(-1);
            path.push_back(child);
        }
        const int32_t state = path.back();
        bool equal = false;
        for (int32_t e = m_pattern[state]; e >= 0 && !equal; e = m_nextString[e])
            equal = m_folds[e] == m_folds[index] &&
                    (m_folds[e] || std::equal(text, text + length, m_text.data() + m_starts[e]));
        if (equal)
            continue;
        (lastString[state] < 0 ? m_pattern[state] : m_nextString[lastString[state]]) = index;
        lastString[state] = index;

        // The pairs it may begin with, in either case of a letter where it folds.
        auto cases = [&](Code code, unsigned out[2]) {
            out[0] = Low(code);
            out[1] = m_folds[index] && IsLetter(code) ? Low(code ^ 0x20) : out[0];
        };
        unsigned firsts[2], seconds[2];
        cases((Code)text[0], firsts);
        for (unsigned first : firsts) {
            if (length == 1) {
                for (unsigned second = 0; second <= 0xFF; ++second)
                    SetPair(first, second);
                continue;
            }
            cases((Code)text[1], seconds);
            for (unsigned second : seconds)
                SetPair(first, second);
        }
    }
    for (unsigned second = 0; second <= 0xFF; ++second)
        SetPair(0, second);
    if (sizeof(Unit) == 1)
        MakeBlockRanges();
    if (sizeof(Unit) == 1 && strings > 0) {
        const int shortest = *std::min_element(m_lengths.begin(), m_lengths.end());
        m_nWindow = std::min(shortest - 1, 7);
        if (m_nWindow < 2)
            m_nWindow = 0;
    }
    if (sizeof(Unit) == 1 && m_nWindow >= 3) {
        m_quads.assign(0x10000 / 64, 0);
        for (int index = 0; index < strings; ++index) {
            const uint32_t quad = QuadOf(m_text.data() + m_starts[index]);
            m_quads[quad >> 6] |= (uint64_t)1 << (quad & 63);
        }
    }
    if (m_nWindow > 0) {
        m_windowPairs.assign(0x10000 / 64, 0);
        for (int index = 0; index < strings; ++index) {
            const Unit *text = m_text.data() + m_starts[index];
            for (int at = 0; at < m_nWindow; ++at) {
                const Code first = (Code)text[at], second = (Code)text[at + 1];
                for (Code a : {first, m_folds[index] && IsLetter(first) ? (Code)(first ^ 0x20) : first})
                    for (Code b : {second, m_folds[index] && IsLetter(second) ? (Code)(second ^ 0x20) : second}) {
                        const unsigned pair = Low(a) | Low(b) << 8;
                        m_windowPairs[pair >> 6] |= (uint64_t)1 << (pair & 63);
                    }
            }
        }
    }
    m_pattern.shrink_to_fit();
    lastString = std::vector<int32_t>();
    sorted = std::vector<int>();
    if (!m_bFolding) {
        m_text = std::vector<Unit>();
        m_starts = std::vector<size_t>();
    }

    // Each state's children, together and by class: the trie's edges came
    // in order of class for every parent.
    const size_t count = m_pattern.size();
    std::vector<uint32_t> childFirst(count + 1, 0);
    for (const TrieEdge &e : trie)
        ++childFirst[e.parent + 1];
    for (size_t state = 0; state < count; ++state)
        childFirst[state + 1] += childFirst[state];
    std::vector<Edge> children(trie.size());
    {
        std::vector<uint32_t> next(childFirst.begin(), childFirst.end() - 1);
        for (const TrieEdge &e : trie)
            children[next[e.parent]++] = Edge{e.cls, e.child};
    }
    trie = std::vector<TrieEdge>();
    auto child = [&](int32_t state, uint32_t cls) {
        uint32_t first = childFirst[state];
        return Lookup(children, first, childFirst[state + 1] - first, cls);
    };

    // Suffix links and chains of ends, breadth first, so that a state's link
    // is done before the state.
    std::vector<int32_t> link(count, 0), order(1, 0);
    m_states.assign(count, State{0, 0, 0, -1});
    m_nextOut.assign(count, -1);
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t state = order[k];
        if (state != 0) {
            const int32_t suffixOut = m_states[link[state]].out;
            m_nextOut[state] = suffixOut;
            m_states[state].out = m_pattern[state] >= 0 ? state : suffixOut;
        }
        for (uint32_t c = childFirst[state]; c < childFirst[state + 1]; ++c) {
            const Edge &e = children[c];
            int32_t target = -1;
            if (state != 0)
                for (int32_t f = link[state];; f = link[f])
                    if ((target = child(f, e.cls)) >= 0 || f == 0)
                        break;
            link[e.target] = target >= 0 ? target : 0;
            order.push_back(e.target);
        }
    }

    // Rows first, so that every move is known before the tables are filled.
    std::vector<int32_t> moveTo(count);
    for (size_t state = 0; state < count; ++state) {
        const uint32_t own = childFirst[state + 1] - childFirst[state];
        int32_t place = -1 - (int32_t)state;
        const bool wide = own > kDenseAbove && own * kRowsPerChild >= m_nClasses;
        if (state == 0 || (wide && (m_rowState.size() + 1) * m_nClasses < kMaxPlaces)) {
            place = (int32_t)(m_rowState.size() * m_nClasses);
            m_rowState.push_back((int32_t)state);
        }
        moveTo[state] = place * 2 | (m_states[state].out >= 0 ? 1 : 0);
    }
    m_edges.reserve(children.size());
    for (size_t state = 1; state < count; ++state) {
        State &s = m_states[state];
        s.link = moveTo[link[state]];
        if (moveTo[state] >> 1 >= 0)
            continue;
        s.first = (uint32_t)m_edges.size();
        s.count = childFirst[state + 1] - childFirst[state];
        for (uint32_t c = childFirst[state]; c < childFirst[state + 1]; ++c)
            m_edges.push_back(Edge{children[c].cls, moveTo[children[c].target]});
    }
    // The states on a row's link chain are shallower than its own: in
    // breadth-first order their rows are filled before it.
    m_rows.assign(m_rowState.size() * m_nClasses, 0);
    std::vector<size_t> rowOf(count, SIZE_MAX);
    for (size_t row = 0; row < m_rowState.size(); ++row)
        rowOf[m_rowState[row]] = row;
    for (int32_t state : order) {
        if (rowOf[state] == SIZE_MAX)
            continue;
        int32_t *row = &m_rows[rowOf[state] * m_nClasses];
        for (uint32_t cls = 0; cls < m_nClasses; ++cls)
            row[cls] = state == 0 ? 0 : Next(m_states[state].link, cls);
        for (uint32_t c = childFirst[state]; c < childFirst[state + 1]; ++c)
            row[children[c].cls] = moveTo[children[c].target];
    }
}

template <typename Unit>
void CLiteralSet<Unit>::MakeBlockRanges()
{
    bool units[2][256] = {}, folded[2][256] = {};
    for (unsigned pair = 0; pair < 0x10000; ++pair)
        if ((pair & 0xFF) != 0 && (m_pairs[pair >> 6] >> (pair & 63) & 1)) {
            units[0][pair & 0xFF] = folded[0][(pair & 0xFF) | 0x20] = true;
            units[1][pair >> 8] = folded[1][(pair >> 8) | 0x20] = true;
        }
    typedef std::vector<std::pair<unsigned, unsigned>> Ranges;
    auto rangesOf = [](const bool(&set)[256]) {
        Ranges ranges;
        for (unsigned unit = 0; unit <= 0xFF; ++unit) {
            if (!set[unit])
                continue;
            if (!ranges.empty() && ranges.back().second + 1 == unit)
                ranges.back().second = unit;
            else
                ranges.emplace_back(unit, unit);
        }
        return ranges;
    };
    Ranges ranges[2] = {rangesOf(units[0]), rangesOf(units[1])}, foldedRanges[2] = {rangesOf(folded[0]), rangesOf(folded[1])};
    // Folding lets through every unit whose form with bit 5 set is in the
    // set: worth it where that takes fewer ranges and adds only control
    // characters that are no white space.
    bool rare = true;
    for (int set = 0; set < 2; ++set)
        for (unsigned unit = 0; unit <= 0xFF; ++unit)
            if (folded[set][unit | 0x20] && !units[set][unit])
                rare = rare && unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r';
    m_bBlockFold = rare && std::max(foldedRanges[0].size(), foldedRanges[1].size()) <
                               std::max(ranges[0].size(), ranges[1].size());
    if (m_bBlockFold) {
        ranges[0].swap(foldedRanges[0]);
        ranges[1].swap(foldedRanges[1]);
    }
    m_bBlocks = true;
    for (int set = 0; set < 2; ++set) {
        // More ranges than fit: the two with the smallest gap between them
        // become one, which lets a few more units through.
        Ranges &own = ranges[set];
        while (own.size() > (size_t)kBlockRanges) {
            size_t closest = 0;
            for (size_t k = 1; k + 1 < own.size(); ++k)
                if (own[k + 1].first - own[k].second < own[closest + 1].first - own[closest].second)
                    closest = k;
            own[closest].second = own[closest + 1].second;
            own.erase(own.begin() + (std::ptrdiff_t)closest + 1);
        }
        m_nBlockRanges = std::max(m_nBlockRanges, (int)own.size());
        // A set without units lets at most the unit 0x80 through.
        int8_t bias = 0, above = INT8_MIN;
        for (int k = 0; k < kBlockRanges; ++k) {
            // Beyond the set's own ranges its first one again, which changes nothing.
            if ((size_t)k < own.size()) {
                const unsigned low = own[k].first, width = own[k].second - low + 1;
                if (width > 0xFF)
                    m_bBlocks = false;  // every unit passes: no block can be stepped over
                bias = (int8_t)(uint8_t)(0x80 - low);
                above = (int8_t)((int)width - 0x81);
            } else if (k > 0) {
                bias = m_blockBias[set][0][0];
                above = m_blockAbove[set][0][0];
            }
            std::fill(std::begin(m_blockBias[set][k]), std::end(m_blockBias[set][k]), bias);
            std::fill(std::begin(m_blockAbove[set][k]), std::end(m_blockAbove[set][k]), above);
        }
    }
}

template <typename Unit>
CPriorityScan<Unit>::CPriorityScan(const CLiteralSet<Unit> &set, int ranked)
    : m_set(set), m_nRanked(ranked<0 || ranked> set.GetCount() ? set.GetCount() : ranked),
      m_first((size_t)m_nRanked, -1), m_last((size_t)m_nRanked, -1)
{
}

template <typename Unit>
void CPriorityScan<Unit>::Start(const Unit *line, int64_t length)
{
    Start(line, length, typename CLiteralSet<Unit>::Place{0, 0});
}

template <typename Unit>
void CPriorityScan<Unit>::Start(const Unit *line, int64_t length, const typename CLiteralSet<Unit>::Place &resume)
{
    for (int index : m_found)
        m_first[index] = -1;
    m_found.clear();
    m_unranked.clear();
    m_head = 0;
    m_pLine = line;
    m_nLength = length;
    m_set.Resume(line, resume, length, [this](int64_t end, int index) {
        if (index >= m_nRanked) {
            m_unranked.emplace_back(end, index);
            return true;
        }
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
