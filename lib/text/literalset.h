// Many literal strings found in one pass over a text: CLiteralSet is one
// automaton over all of them, so that a search costs the length of the text and
// not the number of strings; CPriorityScan makes the content rewriter's choice
// among them, line by line, and lists where the others occur.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Unit is char (bytes) or uint16_t (UTF-16 code units). A zero unit ends every
// text: no string holds one, and nothing behind the first one is found.
template <typename Unit>
class CLiteralSet {
public:
    typedef typename std::make_unsigned<Unit>::type Code;

    // Adds a string; its index is the number of strings added before it. -1 for
    // an empty string, one that holds a zero unit, and once the set is built.
    // With foldCase the string's ASCII letters match in either case; else it
    // matches its units exactly.
    int Add(const Unit *text, int length, bool foldCase = false);
    // Makes the automaton over every string added; the set is fixed from here on.
    void Build();

    int GetCount() const { return (int)m_lengths.size(); }
    int GetLength(int index) const { return m_lengths[index]; }

    // Where a search stopped on the occurrence that found refused: the place
    // behind it and the automaton's move there.
    struct Place {
        int64_t at = -1;
        int32_t move = 0;
    };

    // Calls found(end, index) for every occurrence inside text[from, length)
    // that lies before the first zero unit from there on, in order of end (one
    // past its last unit); at one end, longer strings first, then by index. Of
    // equal strings (the same units, both exact or both folding case) only the
    // lowest index is reported. found returns false to end the search. The set
    // must be built. Returns where the search ended: the end of the occurrence
    // that found refused, else the first zero unit's place, else length. With
    // stop, a refusal leaves its place there.
    template <typename Found>
    int64_t ForEachMatch(const Unit *text, int64_t from, int64_t length, Found found, Place *stop = nullptr) const
    {
        return Search(text, Place{from, 0}, length, found, stop);
    }
    // The search that stopped at place, gone on: it reports first every
    // occurrence that ends there, the refused one too. For a search of the same
    // units that began at text[0], or behind a unit no string holds, this is
    // what ForEachMatch from 0 reports behind place.at.
    template <typename Found>
    int64_t Resume(const Unit *text, const Place &place, int64_t length, Found found, Place *stop = nullptr) const
    {
        return Search(text, place, length, found, stop);
    }
    // Whether some string holds the unit: where none does, a search stands at
    // its start again behind it.
    bool InAnyString(Unit unit) const { return ClassOf((Code)unit) != 0; }

private:
    template <typename Found>
    int64_t Search(const Unit *text, Place place, int64_t length, Found found, Place *stop) const
    {
        int32_t move = place.move;
        int64_t i = place.at;
        // Reports the strings that end at i in the state move leads to.
        auto report = [&]() {
            for (int32_t s = m_states[StateOf(move)].out; s >= 0; s = m_nextOut[s])
                for (int32_t k = m_pattern[s]; k >= 0; k = m_nextString[k])
                    if (Holds(k, text, i) && !found(i, k)) {
                        if (stop)
                            *stop = Place{i, move};
                        return false;
                    }
            return true;
        };
        if ((move & 1) && !report())
            return i;
        while (i < length) {
            if (move == 0) {
                // Most text leads nowhere from the start: skip it a window at
                // a time where that can tell, else pair by pair. The last unit
                // pairs with a zero, which begins no string.
                for (;;) {
                    i = SkipWindows(text, i, length);
                    if (i + 1 >= length || MayStart((Code)text[i], (Code)text[i + 1]))
                        break;
                    ++i;
                }
                if (i + 1 == length && !MayStart((Code)text[i], 0))
                    return length;
            }
            Code code = (Code)text[i];
            if (code == 0)
                return i;
            move = Next(move, ClassOf(code));
            ++i;
            if ((move & 1) && !report())
                return i;
        }
        return length;
    }

    // A move names the state it leads to and whether a string ends there (bit
    // 0). The rest, shifted down, is the offset of the state's row in the dense
    // table, or for a state without a row, minus one minus its number. The
    // start state's move is 0.
    //
    // A state with a row has every transition there. One without has its
    // children as edges and goes on from its suffix link (the state of the
    // longest shorter end of its text) for any other class: each unit costs
    // one step plus the links followed, and these never number more than
    // the units read, since each one shortens the text the state stands for.
    struct State {
        uint32_t first;  // into m_edges
        uint32_t count;
        int32_t link;  // the move to its suffix link
        int32_t out;   // first state on the suffix chain that ends a string, -1 none
    };
    struct Edge {
        uint32_t cls;
        int32_t target;  // a move
    };

    static unsigned Low(Code code) { return code <= 0xFF ? code : 0xFF; }
    static Code Fold(Code code) { return code >= 'A' && code <= 'Z' ? (Code)(code + 32) : code; }

    // Whether string index, which the automaton saw end at end, is there with
    // its own units: where some string folds case, the automaton does too.
    bool Holds(int32_t index, const Unit *text, int64_t end) const
    {
        if (!m_bFolding || m_folds[index])
            return true;
        const int32_t length = m_lengths[index];
        const Unit *own = m_text.data() + m_starts[index];
        return std::equal(own, own + length, text + end - length);
    }

    // Steps from i over windows of text where no string begins, and returns
    // where it stopped. Every string being longer than m_nWindow, one that
    // begins in text[i, i + m_nWindow) holds the pair of units at the
    // window's last place and the place behind it, at one of its own first
    // m_nWindow places. Where the pair is none of those and the window holds
    // no zero, which ends the search, the window is stepped over.
    int64_t SkipWindows(const Unit *text, int64_t i, int64_t length) const
    {
        if constexpr (sizeof(Unit) == 1) {
#ifdef __SSE2__
            // A block stops where a string may begin; short of a block, the
            // windows take the rest.
            if (m_bBlocks) {
                const bool stopped = m_bBlockFold ? (m_nBlockRanges == 1   ? SkipBlocks<1, true>(text, &i, length)
                                                     : m_nBlockRanges == 2 ? SkipBlocks<2, true>(text, &i, length)
                                                                           : SkipBlocks<kBlockRanges, true>(text, &i, length))
                                                  : (m_nBlockRanges == 1   ? SkipBlocks<1, false>(text, &i, length)
                                                     : m_nBlockRanges == 2 ? SkipBlocks<2, false>(text, &i, length)
                                                                           : SkipBlocks<kBlockRanges, false>(text, &i, length));
                if (stopped)
                    return i;
            }
#endif
            if (m_nWindow == 0)
                return i;
            const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            // Sixteen units that hold no zero serve every window whose pair
            // lies among them; where they do hold one, the windows go on
            // eight units at a time.
            for (uint64_t low, high; i + 16 <= length;) {
                memcpy(&low, text + i, sizeof low);
                memcpy(&high, text + i + 8, sizeof high);
                if (((low - ones) & ~low & highs) | ((high - ones) & ~high & highs))
                    break;
                for (const int64_t end = i + 16; i + m_nWindow < end; i += m_nWindow) {
                    const unsigned pair = (Code)text[i + m_nWindow - 1] | (unsigned)(Code)text[i + m_nWindow] << 8;
                    if (m_windowPairs[pair >> 6] >> (pair & 63) & 1)
                        return i;
                }
            }
            for (uint64_t word; i + 8 <= length; i += m_nWindow) {
                memcpy(&word, text + i, sizeof word);
                if ((word - ones) & ~word & highs)
                    break;
                const unsigned pair = (Code)text[i + m_nWindow - 1] | (unsigned)(Code)text[i + m_nWindow] << 8;
                if (m_windowPairs[pair >> 6] >> (pair & 63) & 1)
                    break;
            }
        } else {
            (void)text;
            (void)length;
        }
        return i;
    }

#ifdef __SSE2__
    // Steps *place over blocks of sixteen places where no string begins and no
    // zero stands: true when it stopped on a place that may begin one (see
    // MayBegin) or holds a zero, false where too few units remain for a block.
    // A place is looked at one by one only where its unit is in the first
    // set and the next unit in the second: every pair of MayStart but the
    // zero's lies in those sets, each the union of its first Ranges ranges,
    // taken of the units with bit 5 set where Fold.
    template <int Ranges, bool Fold>
    bool SkipBlocks(const Unit *text, int64_t *place, int64_t length) const
    {
        auto vector = [](const int8_t(&units)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i *>(units)); };
        // All ones where the unit is in none of the set's ranges.
        auto outside = [&](__m128i units, int set) {
            if (Fold)
                units = _mm_or_si128(units, _mm_set1_epi8(0x20));
            __m128i none = _mm_cmpgt_epi8(_mm_add_epi8(units, vector(m_blockBias[set][0])), vector(m_blockAbove[set][0]));
            for (int k = 1; k < Ranges; ++k)
                none = _mm_and_si128(none, _mm_cmpgt_epi8(_mm_add_epi8(units, vector(m_blockBias[set][k])),
                                                          vector(m_blockAbove[set][k])));
            return none;
        };
        // A bit per place of the block at text + at that may begin no
        // string and holds no zero.
        auto stay = [&](int64_t at) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + 1));
            return (unsigned)_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(first, _mm_setzero_si128()),
                                                                _mm_or_si128(outside(first, 0), outside(second, 1))));
        };
        // Whether a place of mask, a bit per place from from on, may begin a
        // string or holds a zero: then *place is the first such.
        auto stopped = [&](unsigned mask, int64_t from) {
            for (; mask != 0; mask &= mask - 1) {
                const int64_t at = from + __builtin_ctz(mask);
                if (text[at] == 0 || MayBegin(text + at)) {
                    *place = at;
                    return true;
                }
            }
            return false;
        };
        // The last place's four units lie inside the text; two blocks go
        // together where they fit.
        int64_t i = *place;
        for (; i + 35 <= length; i += 32)
            if (stopped(~(stay(i) | stay(i + 16) << 16), i))
                return true;
        for (; i + 19 <= length; i += 16)
            if (stopped(~stay(i) & 0xFFFF, i))
                return true;
        *place = i;
        return false;
    }
#endif

    // The two sets of SkipBlocks, from the pairs of MayStart.
    void MakeBlockRanges();
    // A number of 16 bits for the four units at text, the same for units
    // that differ only in the case of ASCII letters (and a few more).
    static uint32_t QuadOf(const Unit *text)
    {
        uint32_t quad;
        memcpy(&quad, text, sizeof quad);
        return (quad | 0x20202020u) * 0x9E3779B1u >> 16;
    }
    // Whether a string may begin at text, where at least four units stand:
    // its pair is one of MayStart's, and where every string is that long,
    // its first four units one of the strings' own.
    bool MayBegin(const Unit *text) const
    {
        if (!MayStart((Code)text[0], (Code)text[1]))
            return false;
        if (m_quads.empty())
            return true;
        const uint32_t quad = QuadOf(text);
        return m_quads[quad >> 6] >> (quad & 63) & 1;
    }

    bool MayStart(Code first, Code second) const
    {
        unsigned pair = Low(first) | Low(second) << 8;
        return m_pairs[pair >> 6] >> (pair & 63) & 1;
    }
    void SetPair(unsigned first, unsigned second)
    {
        unsigned pair = first | second << 8;
        m_pairs[pair >> 6] |= (uint64_t)1 << (pair & 63);
    }

    uint32_t ClassOf(Code code) const
    {
        if (code <= 0xFF)
            return m_lowClass[code];
        return HighClass(code);
    }
    uint32_t HighClass(Code code) const;

    int32_t Next(int32_t move, uint32_t cls) const
    {
        for (;;) {
            const int32_t place = move >> 1;
            if (place >= 0)
                return m_rows[(size_t)place + cls];
            const State &s = m_states[-1 - place];
            const Edge *e = m_edges.data() + s.first, *end = e + s.count;
            if (s.count > 8)
                e = std::lower_bound(e, end, cls, [](const Edge &edge, uint32_t c) { return edge.cls < c; });
            for (; e != end && e->cls <= cls; ++e)
                if (e->cls == cls)
                    return e->target;
            move = s.link;
        }
    }

    int32_t StateOf(int32_t move) const
    {
        int32_t place = move >> 1;
        return place >= 0 ? m_rowState[(size_t)place / m_nClasses] : -1 - place;
    }

    // The strings as added, one after the other; kept after Build only where
    // exact strings are checked against the text (m_bFolding).
    std::vector<Unit> m_text;
    std::vector<size_t> m_starts;  // of each string in m_text
    std::vector<int> m_lengths;
    std::vector<bool> m_folds;  // per string: whether it folds case
    bool m_bFolding = false;    // some string folds case: so do the classes
    bool m_bBuilt = false;

    // Units that occur in no string share class 0; the others have one each,
    // upper and lower case of an ASCII letter one together where m_bFolding.
    uint32_t m_nClasses = 1;
    uint32_t m_lowClass[256] = {};
    std::vector<std::pair<Code, uint32_t>> m_highClass;  // units above 0xFF, sorted
    // Pairs of units that may begin an occurrence, by Low of each (0xFF stands
    // for the units above it too): the first two units of a string, a string
    // of one unit with anything behind it, and a zero unit with anything.
    uint64_t m_pairs[0x10000 / 64] = {};
    // The window SkipWindows steps over: one unit shorter than the shortest
    // string, at most 7 units so that the eight units it reads hold the window
    // and the unit behind it; 0 for none (a window of one is the pair itself,
    // and units above a byte would need more). And the pairs that begin at the
    // first m_nWindow places of each string, in either case of a letter where
    // it folds.
    int m_nWindow = 0;
    std::vector<uint64_t> m_windowPairs;
    // The units that begin a pair of MayStart, the zero's aside, and those
    // that end one, each as at most kBlockRanges ranges that cover them and
    // maybe more: a unit u is in range k of a set when (int8_t)(u + bias) <=
    // above, u with bit 5 set where m_bBlockFold. SkipBlocks is on where
    // neither set covers every unit.
    static const int kBlockRanges = 3;
    bool m_bBlocks = false;
    // Where letters come in both cases, each set holds about as many units
    // in fewer ranges with bit 5 set (which makes a capital ASCII letter
    // small), and the units that adds are rare in text.
    bool m_bBlockFold = false;
    int m_nBlockRanges = 1;  // of the set that has more; the other repeats one of its own
    alignas(16) int8_t m_blockBias[2][kBlockRanges][16] = {};
    alignas(16) int8_t m_blockAbove[2][kBlockRanges][16] = {};
    // Where every string has four units or more: the QuadOf of each one's
    // first four, in either case of a letter.
    std::vector<uint64_t> m_quads;

    std::vector<State> m_states;  // state 0 is the start
    std::vector<Edge> m_edges;
    std::vector<int32_t> m_rows;        // moves; row 0 is the start state's
    std::vector<int32_t> m_rowState;    // the state of each row
    std::vector<int32_t> m_pattern;     // per state: the lowest string that ends there, -1 none
    std::vector<int32_t> m_nextString;  // per string: the next one that ends at its state, -1 none
    std::vector<int32_t> m_nextOut;     // per state: the next state on the chain that ends a string
};

// The content rewriter's rule over one line: the first string in index order
// that occurs anywhere in the rest of the line wins, at its first occurrence
// there, and the search goes on behind it. Start costs one pass over the line;
// the Next calls of one line together cost at most one more. Strings from
// index ranked on take no part in the rule: Start lists where they occur.
template <typename Unit>
class CPriorityScan {
public:
    // set is built and outlives the scan; ranked < 0 ranks every string.
    explicit CPriorityScan(const CLiteralSet<Unit> &set, int ranked = -1);

    // Finds which strings occur in line[0, length), and where first and last.
    // The line stays the caller's and must not change until the next Start.
    void Start(const Unit *line, int64_t length);
    // The same, going on from where a search of the line stopped (see
    // CLiteralSet::Resume): what it found before that place must be nothing.
    void Start(const Unit *line, int64_t length, const typename CLiteralSet<Unit>::Place &resume);
    // Every occurrence of the strings that are not ranked, found by the last
    // Start: (end, index) in ForEachMatch's order.
    const std::vector<std::pair<int64_t, int>> &GetUnranked() const { return m_unranked; }
    // The winning string in line[from, length): true with its place and index,
    // false when none of the strings occurs there.
    bool Next(int64_t from, int64_t *at, int *index);

private:
    const CLiteralSet<Unit> &m_set;
    const int m_nRanked;
    const Unit *m_pLine = nullptr;
    int64_t m_nLength = 0;
    // Per string, valid for the strings in m_found: first and last start.
    std::vector<int64_t> m_first, m_last;
    // The strings that occur in the line, in index order; those before m_head
    // occur nowhere behind the place of the last Next.
    std::vector<int> m_found;
    size_t m_head = 0;
    std::vector<std::pair<int64_t, int>> m_unranked;
};

extern template class CLiteralSet<char>;
extern template class CLiteralSet<uint16_t>;
extern template class CPriorityScan<char>;
extern template class CPriorityScan<uint16_t>;
