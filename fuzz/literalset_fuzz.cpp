// Fuzz target of CLiteralSet and CPriorityScan against the plain loop that tries
// each string in turn over the rest of the line (FindInBuffer's search for
// bytes and code units alike, each unit compared in either case where the
// string folds case): the same steps, the same occurrences of the strings left
// out of the rule, and every occurrence found, whether the line is searched
// from its start or goes on from where a search of text before it stopped.
//
// Input: one flag byte (bit 0: code units; bits 1-3: alphabet size; bits 4-7:
// where ForEachMatch starts, and how much of the line stands before it too),
// the number of strings, the number of them the rule ranks, each string as a
// length byte (bit 7: it folds case) and its bytes, then the line. Bytes are
// mapped onto a small alphabet so that strings overlap and repeat; a zero byte
// of the line stays a zero unit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/literalset.h"

namespace {

// Letters in both cases, a hyphen and digits as in names and GUID prefixes,
// bytes of the upper half, and code units above the byte range.
const uint16_t kAlphabet[] = {'a', 'A', 'b', '-', 'B', '0', 0xFF, 0x80, 0x20AC, 0x1FF};

template <typename Unit>
using Text = std::basic_string<Unit>;

template <typename Unit>
struct String {
    Text<Unit> units;
    bool fold;
};

template <typename Unit>
Unit Fold(Unit unit)
{
    return unit >= 'A' && unit <= 'Z' ? (Unit)(unit + 32) : unit;
}

template <typename Unit>
bool SameAt(const Unit *text, const String<Unit> &s)
{
    for (size_t k = 0; k < s.units.size(); ++k)
        if (s.fold ? Fold(text[k]) != Fold(s.units[k]) : text[k] != s.units[k])
            return false;
    return true;
}

template <typename Unit>
bool Equal(const String<Unit> &a, const String<Unit> &b)
{
    return a.fold == b.fold && a.units.size() == b.units.size() && SameAt(a.units.data(), b);
}

// The plain first occurrence, as FindInBuffer has it for bytes: a zero met at
// a candidate start ends the search.
template <typename Unit>
int PlainFind(const Unit *text, int length, const String<Unit> &find)
{
    int m = (int)find.units.size();
    for (int i = 0; i + m <= length; ++i) {
        if (text[i] == 0)
            return -1;
        if (SameAt(text + i, find))
            return i;
    }
    return -1;
}

template <typename Unit>
std::vector<std::pair<int64_t, int>> PlainSteps(const std::vector<String<Unit>> &strings, int ranked,
                                                const Text<Unit> &line)
{
    std::vector<std::pair<int64_t, int>> steps;
    int from = 0;
    for (int rest = (int)line.size(); rest > 0;) {
        int at = -1, index = 0;
        for (; index < ranked; ++index)
            if ((at = PlainFind(line.data() + from, rest, strings[index])) >= 0)
                break;
        if (at < 0)
            break;
        steps.emplace_back(from + at, index);
        int skip = at + (int)strings[index].units.size();
        from += skip;
        rest -= skip;
    }
    return steps;
}

// Every occurrence from from on, up to the end of the line or the first zero
// unit behind from, of the strings from index first on; by end, longer first,
// each string under the lowest index of those equal to it.
template <typename Unit>
std::vector<std::pair<int64_t, int>> PlainOccurrences(const std::vector<String<Unit>> &strings, const Text<Unit> &line,
                                                      int64_t from, int first = 0)
{
    size_t zero = line.find(Unit(0), (size_t)from);
    int64_t length = zero == Text<Unit>::npos ? (int64_t)line.size() : (int64_t)zero;
    std::vector<std::pair<int64_t, int>> found;
    for (int64_t end = from + 1; end <= length; ++end) {
        std::vector<int> here;
        for (int i = first; i < (int)strings.size(); ++i) {
            int64_t m = (int64_t)strings[i].units.size();
            bool lowest = true;
            for (int k = 0; k < i; ++k)
                lowest = lowest && !Equal(strings[k], strings[i]);
            if (lowest && end - m >= from && SameAt(line.data() + (end - m), strings[i]))
                here.push_back(i);
        }
        std::stable_sort(here.begin(), here.end(),
                         [&](int a, int b) { return strings[a].units.size() > strings[b].units.size(); });
        for (int i : here)
            found.emplace_back(end, i);
    }
    return found;
}

template <typename Unit>
void Check(const uint8_t *data, size_t size)
{
    const size_t letters = 2 + (data[0] >> 1 & 7);
    const int64_t from = data[0] >> 4;
    size_t pos = 1;
    const size_t count = pos < size ? data[pos++] % 32 + 1 : 1;
    size_t ranked = pos < size ? data[pos++] % (count + 1) : count;
    std::vector<String<Unit>> strings;
    while (strings.size() < count && pos < size) {
        String<Unit> s{Text<Unit>(), (data[pos] & 0x80) != 0};
        size_t length = (data[pos++] & 0x7F) % 12 + 1;
        for (; s.units.size() < length && pos < size; ++pos)
            s.units += (Unit)kAlphabet[data[pos] % letters];
        if (!s.units.empty())
            strings.push_back(s);
    }
    ranked = std::min(ranked, strings.size());
    Text<Unit> line;
    for (; pos < size; ++pos)
        line += data[pos] == 0 ? Unit(0) : (Unit)kAlphabet[data[pos] % letters];

    CLiteralSet<Unit> set;
    for (const String<Unit> &s : strings)
        if (set.Add(s.units.data(), (int)s.units.size(), s.fold) < 0)
            abort();
    set.Build();

    // A search over some text, a line feed (which no string holds) and the
    // line, stopped on the first string that ends in the line: the line's own
    // scan goes on from there.
    Text<Unit> before = line.substr(0, (size_t)from);
    before += Unit('\n');
    const int64_t base = (int64_t)before.size();
    typename CLiteralSet<Unit>::Place stop;
    set.ForEachMatch((before + line).data(), 0, base + (int64_t)line.size(),
                     [&](int64_t end, int) { return end <= base; }, &stop);
    const typename CLiteralSet<Unit>::Place resume{stop.at - base, stop.move};

    CPriorityScan<Unit> scan(set, (int)ranked);
    // Twice over the same line, from its start and from resume: nothing of a
    // line may stay behind for the next.
    for (int round = 0; round < 4; ++round) {
        if (round % 2 == 0 || stop.at < 0)
            scan.Start(line.data(), (int64_t)line.size());
        else
            scan.Start(line.data(), (int64_t)line.size(), resume);
        std::vector<std::pair<int64_t, int>> steps;
        int64_t at = 0, next = 0;
        int index = 0;
        while (scan.Next(next, &at, &index)) {
            if (at < next || index < 0 || index >= (int)ranked || steps.size() > line.size())
                abort();
            steps.emplace_back(at, index);
            next = at + set.GetLength(index);
        }
        if (steps != PlainSteps(strings, (int)ranked, line))
            abort();
        if (scan.GetUnranked() != PlainOccurrences(strings, line, 0, (int)ranked))
            abort();
    }

    std::vector<std::pair<int64_t, int>> found;
    const int64_t ended = set.ForEachMatch(line.data(), from, (int64_t)line.size(), [&](int64_t end, int index) {
        found.emplace_back(end, index);
        return true;
    });
    if (found != PlainOccurrences(strings, line, from))
        abort();
    const size_t zero = from < (int64_t)line.size() ? line.find(Unit(0), (size_t)from) : Text<Unit>::npos;
    if (ended != (zero == Text<Unit>::npos ? (int64_t)line.size() : (int64_t)zero))
        abort();

    if (stop.at >= 0) {
        found.clear();
        const int64_t resumed = set.Resume(line.data(), resume, (int64_t)line.size(), [&](int64_t end, int index) {
            found.emplace_back(end, index);
            return true;
        });
        const size_t lineZero = line.find(Unit(0));
        if (found != PlainOccurrences(strings, line, 0) ||
            resumed != (lineZero == Text<Unit>::npos ? (int64_t)line.size() : (int64_t)lineZero))
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        Check<uint16_t>(data, size);
    else
        Check<char>(data, size);
    return 0;
}
