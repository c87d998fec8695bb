// MatchPattern: left-to-right matching of a pattern at the start of a text window, with
// recursive searches for stars and giving-back runs, bounded in depth and in time.
#include "text/pattern.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "text/charclass.h"

namespace {

// Class bits of "\m" (ASCII letters and '_') and "\o" (the same and digits).
constexpr uint32_t kLetterMask = CC_UPPER | CC_LOWER | CC_UNDERSCORE;
constexpr uint32_t kLetterDigitMask = kLetterMask | CC_DIGIT;

// One backslash escape of a pattern.
struct Escape {
    char code;           // the byte after the backslash; 0 for a decoded C escape
    int end;             // pattern index after the escape; -1 when its form runs past the pattern's end
    int setBegin;        // members of a set form ...
    int setEnd;          // ... up to its closing delimiter, which stands at setEnd
    uint32_t mask;       // class mask of "\#", "\$" and "\&"
    unsigned char byte;  // the byte of "\*", "\?", "\\" and of a C escape
};

// Decodes the C escape whose letter is pattern[i] (the backslash stands just before it)
// into *byte and returns the index after it. A letter that starts no C escape leaves
// a backslash alone, and the letter is read again: the result is then i itself.
int DecodeCEscape(const char *pattern, int i, int length, unsigned char *byte)
{
    static const char kLetters[] = "nrtvbaf?'\"\\";
    static const char kBytes[] = "\n\r\t\v\b\a\f?'\"\\";
    const unsigned char c = pattern[i];
    if (const void *hit = memchr(kLetters, c, sizeof kLetters - 1)) {
        *byte = kBytes[static_cast<const char *>(hit) - kLetters];
        return i + 1;
    }
    if (IsCharClass(c, CC_OCTDIGIT)) {
        const int digits = SpanClassN(pattern + i, CC_OCTDIGIT, length - i < 3 ? length - i : 3);
        unsigned value = 0;
        for (int k = 0; k < digits; ++k)
            value = value * 8 + (pattern[i + k] - '0');
        *byte = static_cast<unsigned char>(value);
        return i + digits;
    }
    if (c == 'x' || c == 'X') {
        const int room = length - i - 1;
        const int digits = SpanClassN(pattern + i + 1, CC_HEXDIGIT, room < 3 ? room : 3);
        *byte = digits ? static_cast<unsigned char>(ParseHex(pattern + i + 1, digits)) : 0;
        return i + 1 + digits;
    }
    *byte = '\\';
    return i;
}

// Elements that take a run and give bytes back when the rest of the pattern needs them.
bool GivesBack(char code)
{
    return code && strchr("#$(<+._-", code) != nullptr;
}

// What the searches of one match have learnt, so that none runs twice: the time stays
// polynomial on patterns that would otherwise backtrack exponentially. Only failures
// are kept, because the first success ends the whole match. Per element that recurses:
//  - one bit per window position at which its recursive search failed;
//  - one span of window positions known to fail, which a loop skips in one step where
//    the bits would cost one look each: for a star, the scan starts from which its scan
//    fails (every later start fails too, as its candidates are a subset); for a
//    giving-back element, search positions; for "\|", scanned positions, the span
//    ending where that scan met a set byte or the window end;
//  - for a run element, the last run it took: from any position inside it the run
//    ends at the same byte, so it is not measured again.
// A small table lives inline. A larger one is made only after a match has needed
// kCallsBeforeHeap searches, so the usual call allocates nothing; without room for
// it the matcher goes on without a memo (the result is the same, only slower).
class SearchMemo {
public:
    struct Span {
        int first, last;  // inclusive, so that no bound passes INT_MAX; empty while first > last
        bool Holds(int pos) const { return pos >= first && pos <= last; }
    };

    SearchMemo() = default;
    SearchMemo(const SearchMemo &) = delete;
    SearchMemo &operator=(const SearchMemo &) = delete;
    ~SearchMemo() { free(m_heap); }

    void Init(int elements, int windowLength)
    {
        m_elements = elements;
        m_rowBits = static_cast<uint64_t>(windowLength) + 1;
        m_words = kSpanWords * static_cast<uint64_t>(elements) + (elements * m_rowBits + 31) / 32;
        if (elements == 0)
            return;
        if (m_words <= kInlineWords)
            Start(m_inline);
        else
            m_callsLeft = kCallsBeforeHeap;
    }
    void CountCall()
    {
        if (m_callsLeft > 0 && --m_callsLeft == 0 && m_words <= kMaxHeapWords) {
            m_heap = static_cast<uint32_t *>(malloc(m_words * sizeof(uint32_t)));
            if (m_heap)
                Start(m_heap);
        }
    }
    Span Failed(int e) const { return Get(e, 0); }
    // Joins [first, last] to the span of element e when they overlap, else takes its
    // place. ("\|" spans that overlap end at the same byte, so a join stays one scan.)
    void SetFailed(int e, int first, int last)
    {
        if (!m_table || first > last)
            return;
        const Span old = Failed(e);
        if (old.first <= old.last && first <= old.last && old.first <= last) {
            first = first < old.first ? first : old.first;
            last = last > old.last ? last : old.last;
        }
        Set(e, 0, first, last);
    }
    Span Run(int e) const { return Get(e, 2); }
    void SetRun(int e, int first, int last)
    {
        if (m_table && first <= last)
            Set(e, 2, first, last);
    }
    bool HasFailed(int e, int pos) const
    {
        const uint64_t bit = e * m_rowBits + pos;
        return m_table && (m_table[kSpanWords * m_elements + bit / 32] >> (bit % 32) & 1);
    }
    void SetFailed(int e, int pos)
    {
        const uint64_t bit = e * m_rowBits + pos;
        if (m_table)
            m_table[kSpanWords * m_elements + bit / 32] |= 1u << (bit % 32);
    }

private:
    static constexpr int kSpanWords = 4;  // failed span, then run
    static constexpr uint64_t kInlineWords = 128;
    static constexpr int kCallsBeforeHeap = 256;
    static constexpr uint64_t kMaxHeapWords = 8u << 20;  // 32 MB

    Span Get(int e, int word) const
    {
        if (!m_table)
            return {INT_MAX, 0};
        const uint32_t *span = m_table + kSpanWords * e + word;
        return {static_cast<int>(span[0]), static_cast<int>(span[1])};
    }
    void Set(int e, int word, int first, int last)
    {
        uint32_t *span = m_table + kSpanWords * e + word;
        span[0] = first;
        span[1] = last;
    }
    void Start(uint32_t *table)
    {
        const int spanWords = kSpanWords * m_elements;
        for (int i = 0; i < spanWords; i += 2) {
            table[i] = INT_MAX;
            table[i + 1] = 0;
        }
        memset(table + spanWords, 0, (m_words - spanWords) * sizeof(uint32_t));
        m_table = table;
    }

    uint32_t m_inline[kInlineWords];
    uint32_t *m_heap = nullptr;
    uint32_t *m_table = nullptr;  // null: nothing is remembered
    int m_elements = 0;
    uint64_t m_rowBits = 0;
    uint64_t m_words = 0;
    int m_callsLeft = 0;
};

// The state of one MatchPattern call. Positions are absolute in the window; the line
// start and previous-word state of any position follow from it and the caller's flags,
// so a recursive search is fully described by its pattern and window positions.
// Recursing elements are numbered in pattern order (e): the memo's key.
class Matcher {
public:
    Matcher(const char *pattern, int patternLength, const char *text, int textLength, uint32_t flags)
        : m_pat(pattern), m_patLen(patternLength), m_text(text), m_n(textLength), m_flags(flags),
          m_noCase(flags & PMF_NOCASE ? 1 : 0)
    {
    }

    int CountNesting() const;
    void InitMemo(int elements) { m_memo.Init(elements, m_n); }
    // End of the match of pattern[p...] at window position pos, or -1.
    int Match(int p, int pos, int e);

private:
    int LiteralRun(int p) const { return SpanNotClassN(m_pat + p, CC_STAR | CC_BACKSLASH | CC_NUL, m_patLen - p); }
    bool Literal(int begin, int end, int pos) const;
    Escape ParseEscape(int p) const;
    int NextMember(int i, char closer, unsigned char *member) const;
    bool InSet(const Escape &esc, unsigned char c) const;
    bool AtLineStart(int pos) const { return pos == 0 && !(m_flags & PMF_NOTBOL); }
    bool PrevWord(int pos) const
    {
        return pos > 0 ? IsCharClass(m_text[pos - 1], CC_WORD) != 0 : (m_flags & PMF_PREVWORD) != 0;
    }
    bool EndOfWindow(int p) const;
    int Consume(const Escape &esc, int pos, int end) const;
    int MatchStar(int p, int pos, int e);
    int Search(int e, int p, int pos);

    const char *m_pat;
    int m_patLen;
    const char *m_text;
    int m_n;
    uint32_t m_flags;
    int m_noCase;
    SearchMemo m_memo;
};

// Whether pattern[begin, end), with '?' matching any byte, equals the window at pos.
bool Matcher::Literal(int begin, int end, int pos) const
{
    while (begin < end) {
        if (m_pat[begin] == '?') {
            ++begin;
            ++pos;
            continue;
        }
        const void *mark = memchr(m_pat + begin, '?', end - begin);
        const int run = mark ? static_cast<int>(static_cast<const char *>(mark) - m_pat) - begin : end - begin;
        if (CompareN(m_pat + begin, m_text + pos, run, m_noCase) != 0)
            return false;
        begin += run;
        pos += run;
    }
    return true;
}

// The set member at pattern[i]: its byte in *member and the index after it; -1 when a
// backslash ends the pattern.
int Matcher::NextMember(int i, char closer, unsigned char *member) const
{
    if (m_pat[i] != '\\') {
        *member = m_pat[i];
        return i + 1;
    }
    if (i + 1 >= m_patLen)
        return -1;
    if (m_pat[i + 1] == closer) {
        *member = closer;
        return i + 2;
    }
    return DecodeCEscape(m_pat, i + 1, m_patLen, member);
}

bool Matcher::InSet(const Escape &esc, unsigned char c) const
{
    const char closer = m_pat[esc.setEnd];
    for (int i = esc.setBegin; i < esc.setEnd;) {
        unsigned char member;
        i = NextMember(i, closer, &member);
        if (CompareN(reinterpret_cast<const char *>(&member), reinterpret_cast<const char *>(&c), 1, m_noCase) == 0)
            return true;
    }
    return false;
}

Escape Matcher::ParseEscape(int p) const
{
    Escape esc = {};
    esc.end = -1;
    if (p + 1 >= m_patLen)
        return esc;
    const char code = m_pat[p + 1];
    esc.code = code;
    switch (code) {
    case '*':
    case '?':
    case '\\':
        esc.byte = code;
        esc.end = p + 2;
        break;
    case '#':
    case '$':
    case '&': {
        // Hexadecimal mask, then the optional closing character.
        const int digits = SpanClassN(m_pat + p + 2, CC_HEXDIGIT, m_patLen - p - 2);
        esc.mask = digits ? ParseHex(m_pat + p + 2, digits) : 0;
        esc.end = p + 2 + digits;
        if (esc.end < m_patLen && m_pat[esc.end] == code)
            ++esc.end;
        break;
    }
    case '(':
    case '[':
    case '{':
    case '<':
    case '|': {
        const char closer = code == '(' ? ')' : code == '[' ? ']' : code == '{' ? '}' : code == '<' ? '>' : '|';
        int i = p + 2;
        while (i >= 0 && i < m_patLen && m_pat[i] != closer) {
            unsigned char member;
            i = NextMember(i, closer, &member);
        }
        if (i >= 0 && i < m_patLen) {
            esc.setBegin = p + 2;
            esc.setEnd = i;
            esc.end = i + 1;
        }
        break;
    }
    case '+':
    case '.':
    case '_':
    case '-':
    case 'a':
    case 'e':
    case 'f':
    case 'g':
    case 'w':
    case 'z':
    case 'h':
    case 'p':
    case 'm':
    case 'o':
    case 'q':
        esc.end = p + 2;
        break;
    default:
        esc.code = 0;
        esc.end = DecodeCEscape(m_pat, p + 1, m_patLen, &esc.byte);
        break;
    }
    return esc;
}

// Counts the elements that may recurse, in the order Match numbers them.
int Matcher::CountNesting() const
{
    int count = 0;
    for (int p = 0; p < m_patLen;) {
        if (m_pat[p] == '*') {
            p += SpanClassN(m_pat + p, CC_STAR | CC_QUESTION, m_patLen - p);
            if (p < m_patLen)
                ++count;
            p += LiteralRun(p);
        } else if (m_pat[p] != '\\') {
            p += LiteralRun(p);
        } else {
            const Escape esc = ParseEscape(p);
            if (esc.end < 0)
                break;
            if (esc.code == '|' || (GivesBack(esc.code) && esc.end < m_patLen))
                ++count;
            p = esc.end;
        }
    }
    return count;
}

// With the window used up, the rest may hold only elements that can match nothing there.
bool Matcher::EndOfWindow(int p) const
{
    while (p < m_patLen) {
        if (m_pat[p] == '*') {
            ++p;
            continue;
        }
        if (m_pat[p] != '\\')
            return false;
        const Escape esc = ParseEscape(p);
        if (esc.end < 0)
            return false;
        switch (esc.code) {
        case '.':
        case '+':
        case 'e':
        case '(':
        case '<':
        case '|':
        case '#':
        case '$':
            break;
        case 'f':
            if (!PrevWord(m_n))
                return false;
            break;
        default:
            return false;
        }
        p = esc.end;
    }
    return true;
}

// Bytes the escape takes at pos (pos < window length), or -1 when it fails there.
// A giving-back element takes as much as it can; runs are measured up to end.
int Matcher::Consume(const Escape &esc, int pos, int end) const
{
    const unsigned char c = m_text[pos];
    const int rest = end - pos;
    switch (esc.code) {
    case 0:
        return CompareN(reinterpret_cast<const char *>(&esc.byte), m_text + pos, 1, m_noCase) == 0;
    case '*':
    case '?':
    case '\\':
        return c == esc.byte ? 1 : -1;
    case '#':
        return SpanClassN(m_text + pos, esc.mask, rest);
    case '$':
        return IsCharClass(c, esc.mask) ? 1 : 0;
    case '&':
        return IsCharClass(c, esc.mask) ? 1 : -1;
    case '(':
        return InSet(esc, c) ? 1 : 0;
    case '[':
        return InSet(esc, c) ? 1 : -1;
    case '{':
        return InSet(esc, c) ? -1 : 1;
    case '<': {
        int run = 0;
        while (run < rest && InSet(esc, m_text[pos + run]))
            ++run;
        return run;
    }
    case '+':
        return SpanClassN(m_text + pos, CC_WHITE, rest);
    case '.':
        return SpanClassN(m_text + pos, CC_BLANK, rest);
    case '_':
    case '-': {
        const int run = SpanClassN(m_text + pos, esc.code == '_' ? CC_BLANK : CC_EOL, rest);
        return run || AtLineStart(pos) ? run : -1;
    }
    case 'a':
        return AtLineStart(pos) ? 0 : -1;
    case 'e':
        return -1;
    case 'f':
        return PrevWord(pos) && !IsCharClass(c, CC_WORD) ? 0 : -1;
    case 'g':
        return !PrevWord(pos) && IsCharClass(c, CC_WORD) ? 0 : -1;
    case 'w':
    case 'z': {
        if (PrevWord(pos) || (esc.code == 'z' && !IsCharClass(c, CC_DIGIT)))
            return -1;
        const int run = SpanClassN(m_text + pos, CC_WORD, rest);
        return run ? run : -1;
    }
    case 'h':
        return IsCharClass(c, CC_HEXDIGIT) ? 1 : -1;
    case 'p':
        return IsCharClass(c, CC_DIGIT) ? 1 : -1;
    case 'm':
        return IsCharClass(c, kLetterMask) ? 1 : -1;
    case 'o':
        return IsCharClass(c, kLetterDigitMask) ? 1 : -1;
    case 'q':
        if (c >= 0x0D && c <= 0x7F && pos + 1 < m_n && m_text[pos + 1] == '\n')
            return 2;
        return c >= 0x0A && c <= 0x7F ? 1 : -1;
    }
    return -1;
}

// A recursive search by element e, remembered when it fails.
int Matcher::Search(int e, int p, int pos)
{
    if (m_memo.HasFailed(e, pos))
        return -1;
    const int end = Match(p, pos, e + 1);
    if (end < 0)
        m_memo.SetFailed(e, pos);
    return end;
}

// The star run at p: its '?' each take a byte, then the first window position where
// the literal run after it and the rest of the pattern match wins.
int Matcher::MatchStar(int p, int pos, int e)
{
    const int run = SpanClassN(m_pat + p, CC_STAR | CC_QUESTION, m_patLen - p);
    int skip = 0;
    for (int k = p; k < p + run; ++k)
        skip += m_pat[k] == '?';
    if (skip > m_n - pos)
        return -1;
    pos += skip;
    p += run;
    if (p == m_patLen)
        return m_n;
    const int litEnd = p + LiteralRun(p);
    const int litLen = litEnd - p;
    const int known = m_memo.Failed(e).first;
    for (int i = pos; i <= m_n - litLen && i < known; ++i) {
        if (!Literal(p, litEnd, i))
            continue;
        if (litEnd == m_patLen)
            return i + litLen;
        const int end = Match(litEnd, i + litLen, e + 1);
        if (end >= 0)
            return end;
    }
    m_memo.SetFailed(e, pos, INT_MAX);
    return -1;
}

int Matcher::Match(int p, int pos, int e)
{
    m_memo.CountCall();
    while (p < m_patLen) {
        if (pos == m_n)
            return EndOfWindow(p) ? pos : -1;
        if (m_pat[p] == '*')
            return MatchStar(p, pos, e);
        if (m_pat[p] != '\\') {
            const int run = LiteralRun(p);
            if (run > m_n - pos || !Literal(p, p + run, pos))
                return -1;
            p += run;
            pos += run;
            continue;
        }
        const Escape esc = ParseEscape(p);
        if (esc.end < 0) {
            // A form cut off by the pattern's end is compared as it stands and ends the pattern.
            const int rest = m_patLen - p;
            return rest <= m_n - pos && CompareN(m_pat + p, m_text + pos, rest, m_noCase) == 0 ? pos : -1;
        }
        if (esc.code == '|') {
            // Before each byte outside the set, the rest from the closing '|' on is tried;
            // it begins with that literal '|', so only a '|' in the window can start it.
            const SearchMemo::Span known = m_memo.Failed(e);
            const int from = pos;
            for (; pos < m_n && !InSet(esc, m_text[pos]); ++pos) {
                if (known.Holds(pos)) {
                    pos = known.last + 1;
                    break;
                }
                if (m_text[pos] == '|') {
                    const int end = Search(e, esc.setEnd, pos);
                    if (end >= 0)
                        return end;
                }
            }
            m_memo.SetFailed(e, from, pos - 1);
            ++e;
            p = esc.end;
            continue;
        }
        const bool recurses = GivesBack(esc.code) && esc.end < m_patLen;
        const bool run = recurses && strchr("#<+._-", esc.code);
        const SearchMemo::Span lastRun = run ? m_memo.Run(e) : SearchMemo::Span{INT_MAX, 0};
        int taken;
        if (lastRun.Holds(pos)) {
            taken = lastRun.last + 1 - pos;
        } else {
            // A run that reaches the last one ends where that one ends.
            const int stop = lastRun.first > pos && lastRun.first < m_n ? lastRun.first : m_n;
            taken = Consume(esc, pos, stop);
            if (stop < m_n && taken == stop - pos)
                taken = lastRun.last + 1 - pos;
        }
        if (taken < 0)
            return -1;
        if (run)
            m_memo.SetRun(e, pos, pos + taken - 1);
        if (recurses) {
            // Longest first; the shortest length is tried in this frame as it goes on.
            const int least = esc.code == '_' || esc.code == '-' ? 1 : 0;
            const SearchMemo::Span known = m_memo.Failed(e);
            for (int at = pos + taken; at > pos + least; --at) {
                if (known.Holds(at)) {
                    at = known.first;
                    continue;
                }
                const int end = Search(e, esc.end, at);
                if (end >= 0)
                    return end;
            }
            m_memo.SetFailed(e, pos + least + 1, pos + taken);
            if (taken > least)
                taken = least;
            ++e;
        }
        pos += taken;
        p = esc.end;
    }
    return pos;
}

}  // namespace

int MatchPattern(const char *pattern, int patternLength, const char *text, int textLength, uint32_t flags)
{
    const int fail = flags & PMF_FAILNEG ? -1 : 0;
    if (!pattern || patternLength <= 0)
        return 0;
    if (!text || textLength < 0)
        textLength = 0;
    // Trailing stars extend a match to the window's end; an escaped one ("\*") stays.
    bool toEnd = false;
    while (patternLength > 0 && pattern[patternLength - 1] == '*') {
        int slashes = 0;
        while (slashes < patternLength - 1 && pattern[patternLength - 2 - slashes] == '\\')
            ++slashes;
        if (slashes % 2)
            break;
        --patternLength;
        toEnd = true;
    }
    Matcher matcher(pattern, patternLength, text, textLength, flags);
    const int nesting = matcher.CountNesting();
    if (nesting > PM_MAX_NESTING)
        return fail;
    matcher.InitMemo(nesting);
    const int end = matcher.Match(0, 0, 0);
    if (end < 0)
        return fail;
    return toEnd ? textLength : end;
}
