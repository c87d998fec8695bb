// Fuzz target of CLiteralSet and CPriorityScan against the plain loop that tries
// each string in turn over the rest of the line (FindInBuffer for bytes, its
// code-unit twin for UTF-16): the same steps, and every occurrence found.
//
// Input: one flag byte (bit 0: code units; bits 1-3: alphabet size; bits 4-7:
// where ForEachMatch starts), the number of strings, each string as a length
// byte and its bytes, then the line. Bytes are mapped onto a small alphabet so
// that strings overlap and repeat; a zero byte of the line stays a zero unit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/charclass.h"
#include "text/literalset.h"

namespace {

// Letters, a hyphen and digits as in names and GUID prefixes, bytes of the
// upper half, and code units above the byte range.
const uint16_t kAlphabet[] = {'a', 'b', '-', 'D', '0', 0xFF, 0x80, 0x20AC, 0x1FF, 'c'};

template <typename Unit>
using Text = std::basic_string<Unit>;

// The plain first occurrence, as FindInBuffer has it for bytes: a zero met at
// a candidate start ends the search.
int PlainFind(const char *text, int length, const std::string &find)
{
    return FindInBuffer(text, find.c_str(), length);
}

int PlainFind(const uint16_t *text, int length, const Text<uint16_t> &find)
{
    int m = (int)find.size();
    for (int i = 0; i + m <= length; ++i) {
        if (text[i] == 0)
            return -1;
        if (Text<uint16_t>(text + i, (size_t)m) == find)
            return i;
    }
    return -1;
}

template <typename Unit>
std::vector<std::pair<int64_t, int>> PlainSteps(const std::vector<Text<Unit>> &strings, const Text<Unit> &line)
{
    std::vector<std::pair<int64_t, int>> steps;
    int from = 0;
    for (int rest = (int)line.size(); rest > 0;) {
        int at = -1, index = 0;
        for (; index < (int)strings.size(); ++index)
            if ((at = PlainFind(line.data() + from, rest, strings[index])) >= 0)
                break;
        if (at < 0)
            break;
        steps.emplace_back(from + at, index);
        int skip = at + (int)strings[index].size();
        from += skip;
        rest -= skip;
    }
    return steps;
}

// Every occurrence from from on, up to the end of the line or the first zero
// unit behind from; by end, longer first, each text under its lowest index.
template <typename Unit>
std::vector<std::pair<int64_t, int>> PlainOccurrences(const std::vector<Text<Unit>> &strings, const Text<Unit> &line,
                                                      int64_t from)
{
    size_t zero = line.find(Unit(0), (size_t)from);
    int64_t length = zero == Text<Unit>::npos ? (int64_t)line.size() : (int64_t)zero;
    std::vector<std::pair<int64_t, int>> found;
    for (int64_t end = from + 1; end <= length; ++end) {
        std::vector<int> here;
        for (int i = 0; i < (int)strings.size(); ++i) {
            int64_t m = (int64_t)strings[i].size();
            bool first = true;
            for (int k = 0; k < i; ++k)
                first = first && strings[k] != strings[i];
            if (first && end - m >= from && line.compare((size_t)(end - m), (size_t)m, strings[i]) == 0)
                here.push_back(i);
        }
        std::stable_sort(here.begin(), here.end(), [&](int a, int b) { return strings[a].size() > strings[b].size(); });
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
    std::vector<Text<Unit>> strings;
    while (strings.size() < count && pos < size) {
        size_t length = data[pos++] % 12 + 1;
        Text<Unit> s;
        for (; s.size() < length && pos < size; ++pos)
            s += (Unit)kAlphabet[data[pos] % letters];
        if (!s.empty())
            strings.push_back(s);
    }
    Text<Unit> line;
    for (; pos < size; ++pos)
        line += data[pos] == 0 ? Unit(0) : (Unit)kAlphabet[data[pos] % letters];

    CLiteralSet<Unit> set;
    for (const Text<Unit> &s : strings)
        if (set.Add(s.data(), (int)s.size()) < 0)
            abort();
    set.Build();

    CPriorityScan<Unit> scan(set);
    // Twice over the same line: nothing of a line may stay behind for the next.
    for (int round = 0; round < 2; ++round) {
        scan.Start(line.data(), (int64_t)line.size());
        std::vector<std::pair<int64_t, int>> steps;
        int64_t at = 0, next = 0;
        int index = 0;
        while (scan.Next(next, &at, &index)) {
            if (at < next || index < 0 || index >= (int)strings.size() || steps.size() > line.size())
                abort();
            steps.emplace_back(at, index);
            next = at + set.GetLength(index);
        }
        if (steps != PlainSteps(strings, line))
            abort();
    }

    std::vector<std::pair<int64_t, int>> found;
    set.ForEachMatch(line.data(), from, (int64_t)line.size(), [&](int64_t end, int index) {
        found.emplace_back(end, index);
        return true;
    });
    if (found != PlainOccurrences(strings, line, from))
        abort();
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
