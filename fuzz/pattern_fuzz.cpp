// Fuzz target of MatchPattern: the result's range, reads within the pattern and the
// window, and the same result as a plain recursive matcher on small inputs.
//
// Input: one flag byte, one byte that picks the pattern's length, the pattern, then
// the window's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "text/charclass.h"
#include "text/pattern.h"

namespace {

bool IsWord(unsigned char c)
{
    return IsCharClass(c, CC_WORD) != 0;
}

// Folds A to Z only; bytes of the upper half are compared as they are, even with PMF_NOCASE.
unsigned char Lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

bool SameByte(unsigned char a, unsigned char b, bool noCase)
{
    return a == b || (noCase && Lower(a) == Lower(b));
}

// One decoded escape of the reference matcher.
struct RefEscape {
    char code = 0;  // 0: a decoded C escape in byte
    int end = -1;   // -1: the form runs past the pattern's end
    // Index of the character that closes a bracketed form; stays -1 for the other escapes.
    int closer = -1;
    // The members of a bracketed form with their own escapes already decoded, so a zero byte can
    // be among them.
    std::string set;
    uint32_t mask = 0;
    // The byte to compare for a C escape and for a quoted *, ? or backslash.
    unsigned char byte = 0;
};

// The C escape whose letter is at pat[i]: its byte and the index after it; a letter
// that starts none leaves a backslash and is read again.
int RefCEscape(const char *pat, int plen, int i, unsigned char *byte)
{
    switch (pat[i]) {
    case 'n':
        *byte = 10;
        return i + 1;
    case 'r':
        *byte = 13;
        return i + 1;
    case 't':
        *byte = 9;
        return i + 1;
    case 'v':
        *byte = 11;
        return i + 1;
    case 'b':
        *byte = 8;
        return i + 1;
    case 'a':
        *byte = 7;
        return i + 1;
    case 'f':
        *byte = 12;
        return i + 1;
    case '?':
    case '\'':
    case '"':
    case '\\':
        *byte = pat[i];
        return i + 1;
    case 'x':
    case 'X': {
        unsigned value = 0;
        int k = i + 1;
        // At most three digits count, and the cast keeps the low eight bits: \x123 gives 0x23. An
        // x without digits gives a zero byte.
        for (; k < plen && k < i + 4 && isxdigit(static_cast<unsigned char>(pat[k])); ++k)
            value =
                value * 16 + (isdigit(static_cast<unsigned char>(pat[k])) ? pat[k] - '0' : (pat[k] | 0x20) - 'a' + 10);
        *byte = static_cast<unsigned char>(value);
        return k;
    }
    default:
        break;
    }
    if (pat[i] >= '0' && pat[i] <= '7') {
        unsigned value = 0;
        int k = i;
        // Up to three octal digits, again cut to a byte: \101 is 65, while \400 is 256 and becomes
        // 0.
        for (; k < plen && k < i + 3 && pat[k] >= '0' && pat[k] <= '7'; ++k)
            value = value * 8 + (pat[k] - '0');
        *byte = static_cast<unsigned char>(value);
        return k;
    }
    *byte = '\\';
    // Nothing behind the backslash is consumed. Callers pass the index after the backslash, so
    // even this return moves them on by one and their loops cannot stand still.
    return i;
}

// Reads the escape whose backslash is at p. end stays -1 when the pattern stops before the form is
// complete, which Match handles before it looks at the code.
RefEscape ParseRefEscape(const char *pat, int plen, int p)
{
    RefEscape esc;
    if (p + 1 >= plen)
        return esc;
    const char code = pat[p + 1];
    esc.code = code;
    static const char kOpeners[] = "([{<|";
    static const char kClosers[] = ")]}>|";
    // Opener and closer share an index in the two strings, and '|' closes itself. A zero code is
    // ruled out first because strchr would find the terminator of kOpeners.
    if (const char *opener = code ? strchr(kOpeners, code) : nullptr) {
        const char closer = kClosers[opener - kOpeners];
        // A closer behind a backslash is a member and does not end the set: \(a\)b) has the
        // members a, ) and b. If the pattern runs out first, the form is left with end at -1.
        for (int i = p + 2; i < plen;) {
            if (pat[i] == closer) {
                esc.closer = i;
                esc.end = i + 1;
                return esc;
            }
            if (pat[i] != '\\') {
                esc.set += pat[i++];
            } else if (i + 1 >= plen) {
                return esc;
            } else if (pat[i + 1] == closer) {
                esc.set += closer;
                i += 2;
            } else {
                unsigned char b;
                i = RefCEscape(pat, plen, i + 1, &b);
                esc.set += static_cast<char>(b);
            }
        }
        return esc;
    }
    if (code == '#' || code == '$' || code == '&') {
        int k = p + 2;
        // The closing character is optional, so \#0C# and \#0C both give mask 12. Without it,
        // hexadecimal letters that follow are drawn into the mask: \#0Cab reads 0x0CAB.
        for (; k < plen && isxdigit(static_cast<unsigned char>(pat[k])); ++k)
            esc.mask = esc.mask * 16 +
                       (isdigit(static_cast<unsigned char>(pat[k])) ? pat[k] - '0' : (pat[k] | 0x20) - 'a' + 10);
        esc.end = k < plen && pat[k] == code ? k + 1 : k;
        return esc;
    }
    if (code && strchr("*?\\", code)) {
        esc.byte = code;
        esc.end = p + 2;
        return esc;
    }
    // These codes are tested before the C escapes, so outside a set \a and \f are conditions on
    // the position; only within a set do they mean the bytes 7 and 12.
    if (code && strchr("+._-aefgwzhpmoq", code)) {
        esc.end = p + 2;
        return esc;
    }
    // For a letter with no meaning, as in \k, byte is the backslash and end points at the letter,
    // which Match then reads as plain text.
    esc.code = 0;
    esc.end = RefCEscape(pat, plen, p + 1, &esc.byte);
    return esc;
}

// The plain algorithm: every search is a fresh call on the sub-window, with the
// line-start and previous-word flags of the sub-window's position. No memo and no
// nesting bound; a budget of calls and scan steps keeps it finite.
class Reference {
public:
    explicit Reference(long steps) : m_steps(steps) {}
    // Once the budget is spent, a -1 from Match may only mean that it gave up, so the caller must
    // drop the result when this is true.
    bool RanOut() const { return m_steps < 0; }

    // Length of the match, or -1.
    int Match(const char *pat, int plen, const char *text, int tlen, uint32_t flags)
    {
        if (--m_steps < 0)
            return -1;
        if (plen <= 0)
            return 0;
        const bool noCase = flags & PMF_NOCASE;
        bool toEnd = false;
        // Trailing stars are removed and remembered in toEnd, which stretches a match to the
        // window's end. An odd number of backslashes before the star quotes it: in \* it stays,
        // behind two backslashes it goes. A pattern of nothing but stars becomes empty and matches
        // the whole window.
        while (plen > 0 && pat[plen - 1] == '*') {
            int slashes = 0;
            while (plen - 2 - slashes >= 0 && pat[plen - 2 - slashes] == '\\')
                ++slashes;
            if (slashes % 2)
                break;
            --plen;
            toEnd = true;
        }
        int done = 0;
        // Before the first byte of the window the answer comes from the caller's flag, since the
        // byte in front of it lies outside the window.
        const auto prevWord = [&](int at) { return at > 0 ? IsWord(text[at - 1]) : (flags & PMF_PREVWORD) != 0; };
        const auto atLineStart = [&] { return done == 0 && !(flags & PMF_NOTBOL); };
        // The rest of the pattern from sp, on the window from at; the end or -1.
        const auto search = [&](int sp, int at) {
            // The sub-window counts as a line start only if it begins where this one does and this
            // one is at a line start itself. PMF_FAILNEG is needed to tell a failure from an empty
            // match, and adding at turns the length found into an index of this window.
            uint32_t sub = PMF_FAILNEG | PMF_FIND | PMF_NOTBOL | (flags & PMF_NOCASE);
            if (at == 0 && !(flags & PMF_NOTBOL))
                sub &= ~PMF_NOTBOL;
            if (prevWord(at))
                sub |= PMF_PREVWORD;
            const int r = Match(pat + sp, plen - sp, text + at, tlen - at, sub);
            return r < 0 ? -1 : at + r;
        };
        const auto result = [&](int end) { return toEnd ? tlen : end; };
        const auto inSet = [&](const std::string &set, unsigned char c) {
            for (unsigned char m : set)
                if (SameByte(m, c, noCase))
                    return true;
            return false;
        };

        int p = 0;
        while (p < plen) {
            // With the window used up, the rest of the pattern may hold only stars and forms that
            // can match nothing. For "ab" and the pattern ab\+\e both escapes pass here and the
            // result is 2; a further letter would fail. An empty window comes here at once.
            if (done == tlen) {
                while (p < plen) {
                    if (pat[p] == '*') {
                        ++p;
                        continue;
                    }
                    if (pat[p] != '\\')
                        return -1;
                    const RefEscape esc = ParseRefEscape(pat, plen, p);
                    if (esc.end < 0 || !esc.code || !strchr(".+e(<|#$f", esc.code))
                        return -1;
                    if (esc.code == 'f' && !prevWord(tlen))
                        return -1;
                    p = esc.end;
                }
                break;
            }
            if (pat[p] == '*') {
                int q = p, skip = 0;
                for (; q < plen && (pat[q] == '*' || pat[q] == '?'); ++q)
                    skip += pat[q] == '?';
                if (skip > tlen - done)
                    return -1;
                done += skip;
                if (q == plen)
                    return tlen;
                // The plain text behind the star is compared at each start first, and the costlier
                // search for the rest runs only where it fits. A ? within this text still stands
                // for any one byte.
                int le = q;
                while (le < plen && pat[le] != '*' && pat[le] != '\\')
                    ++le;
                // The first start from which the whole rest matches wins. When an escape follows
                // the star directly, the text is empty and even the window's end is tried as a
                // start.
                for (int i = done; i + (le - q) <= tlen; ++i) {
                    if (--m_steps < 0)
                        return -1;
                    bool same = true;
                    for (int k = 0; k < le - q && same; ++k)
                        same = pat[q + k] == '?' || SameByte(pat[q + k], text[i + k], noCase);
                    if (!same)
                        continue;
                    if (le == plen)
                        return result(i + (le - q));
                    const int r = search(le, i + (le - q));
                    if (r >= 0)
                        return result(r);
                }
                return -1;
            }
            if (pat[p] != '\\') {
                int le = p;
                while (le < plen && pat[le] != '*' && pat[le] != '\\')
                    ++le;
                // Checked before the comparison, so that text[done + k] stays within the window.
                if (le - p > tlen - done)
                    return -1;
                for (int k = 0; k < le - p; ++k)
                    if (pat[p + k] != '?' && !SameByte(pat[p + k], text[done + k], noCase))
                        return -1;
                done += le - p;
                p = le;
                continue;
            }
            const RefEscape esc = ParseRefEscape(pat, plen, p);
            if (esc.end < 0) {
                if (plen - p > tlen - done)
                    return -1;
                for (int k = 0; k < plen - p; ++k)
                    if (!SameByte(pat[p + k], text[done + k], noCase))
                        return -1;
                return result(done);
            }
            const unsigned char c = text[done];
            const auto classRun = [&](uint32_t mask) {
                int n = 0;
                while (done + n < tlen && IsCharClass(text[done + n], mask))
                    ++n;
                return n;
            };
            // Bytes the escape takes; below zero the match fails. givesBack marks forms that may
            // take fewer bytes when the rest of the pattern does not fit behind them.
            int taken = -1;
            bool givesBack = false;
            switch (esc.code) {
            case 0:
                // A decoded C escape that differs takes nothing and lets the match go on, unlike
                // the quoted characters in the next case, which must be equal exactly, even with
                // PMF_NOCASE.
                taken = SameByte(esc.byte, c, noCase) ? 1 : 0;
                break;
            case '*':
            case '?':
            case '\\':
                taken = c == esc.byte ? 1 : -1;
                break;
            case '#':
                // The three mask forms differ in how much they take: \# a run that may be empty,
                // \$ one byte or none, \& exactly one.
                taken = classRun(esc.mask);
                givesBack = true;
                break;
            case '$':
                taken = IsCharClass(c, esc.mask) ? 1 : 0;
                givesBack = true;
                break;
            case '&':
                taken = IsCharClass(c, esc.mask) ? 1 : -1;
                break;
            case '(':
                taken = inSet(esc.set, c) ? 1 : 0;
                givesBack = true;
                break;
            case '[':
                taken = inSet(esc.set, c) ? 1 : -1;
                break;
            case '{':
                taken = inSet(esc.set, c) ? -1 : 1;
                break;
            case '<':
                taken = 0;
                while (done + taken < tlen && inSet(esc.set, text[done + taken]))
                    ++taken;
                givesBack = true;
                break;
            case '+':
                taken = classRun(CC_WHITE);
                givesBack = true;
                break;
            case '.':
                taken = classRun(CC_BLANK);
                givesBack = true;
                break;
            case '_':
            case '-':
                taken = classRun(esc.code == '_' ? CC_BLANK : CC_EOL);
                // An empty run is accepted only at a line start; elsewhere at least one blank or
                // line end has to be there.
                if (taken == 0 && !atLineStart())
                    taken = -1;
                givesBack = true;
                break;
            case 'a':
                taken = atLineStart() ? 0 : -1;
                break;
            case 'e':
                // At least one byte is left here, so the end has not been reached; \e succeeds in
                // the branch for a used-up window above.
                taken = -1;
                break;
            case 'f':
                taken = prevWord(done) && !IsWord(c) ? 0 : -1;
                break;
            case 'g':
                taken = !prevWord(done) && IsWord(c) ? 0 : -1;
                break;
            case 'w':
            case 'z':
                // Both need a word to begin here, and \z also a digit as its first byte. They take
                // the whole word and give nothing back, so a pattern cannot match part of it and
                // go on within the word.
                if (!prevWord(done) && (esc.code == 'w' || (c >= '0' && c <= '9'))) {
                    taken = classRun(CC_WORD);
                    if (taken == 0)
                        taken = -1;
                }
                break;
            case 'h':
                taken = isxdigit(c) ? 1 : -1;
                break;
            case 'p':
                taken = c >= '0' && c <= '9' ? 1 : -1;
                break;
            case 'm':
                taken = IsCharClass(c, 0xE) ? 1 : -1;
                break;
            case 'o':
                taken = IsCharClass(c, 0xF) ? 1 : -1;
                break;
            case 'q':
                if (c >= 0x0D && c <= 0x7F && done + 1 < tlen && text[done + 1] == '\n')
                    taken = 2;
                else
                    taken = c >= 0x0A && c <= 0x7F ? 1 : -1;
                break;
            case '|':
                for (; done < tlen && !inSet(esc.set, text[done]); ++done) {
                    // Each start tried costs a step besides the call in search, which keeps long
                    // scans within the budget.
                    if (--m_steps < 0)
                        return -1;
                    const int r = search(esc.closer, done);
                    if (r >= 0)
                        return result(r);
                }
                // Either no start succeeded or the scan met a member at once. done is now on that
                // member, which is not consumed, or at the window's end, and the pattern goes on
                // behind the form.
                p = esc.end;
                continue;
            }
            if (taken < 0)
                return -1;
            // Longest first: \<ab>b on "aab" takes three bytes, fails because no b is left, then
            // gives one back and ends at 3. At the pattern's end there is nothing to give back
            // for, so the full length stands.
            if (givesBack && esc.end < plen) {
                const int least = esc.code == '_' || esc.code == '-' ? 1 : 0;
                for (int k = taken; k >= least; --k) {
                    const int r = search(esc.end, done + k);
                    if (r >= 0)
                        return result(r);
                }
                // The search has already tried the rest at each permitted length. Only an empty \_
                // or \- at a line start, with taken 0 and least 1, gets past this and goes on in
                // the loop.
                if (taken >= least)
                    return -1;
            }
            done += taken;
            p = esc.end;
        }
        return result(done);
    }

private:
    long m_steps;
};

// Inputs the reference finishes quickly enough to run on every one.
constexpr int kRefPattern = 48;
// Inputs above these sizes still get the range check and the guarded reads, just no comparison.
constexpr int kRefText = 96;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    // Bit 1 chooses between PMF_FAILNEG and PMF_FIND, so one of them is set in each call, whereas
    // the reference's inner searches set both.
    uint32_t flags = (data[0] & 1 ? PMF_NOCASE : 0) | (data[0] & 2 ? PMF_FAILNEG : PMF_FIND) |
                     (data[0] & 4 ? PMF_NOTBOL : 0) | (data[0] & 8 ? PMF_PREVWORD : 0);
    const size_t rest = size - 2;
    // The remainder keeps the pattern within the input and allows both an empty pattern and an
    // empty window. With 12 bytes in all, rest is 10, and a second byte of 25 gives 25 % 11 = 3
    // for the pattern and 7 for the window.
    const int plen = static_cast<int>(data[1] % (rest + 1));
    const int tlen = static_cast<int>(rest - plen);

    // Exactly sized blocks, so that a read past either end is caught.
    std::unique_ptr<char[]> pattern(new char[plen]);
    std::unique_ptr<char[]> text(new char[tlen]);
    memcpy(pattern.get(), data + 2, plen);
    memcpy(text.get(), data + 2 + plen, tlen);

    const int result = MatchPattern(pattern.get(), plen, text.get(), tlen, flags);
    // Without PMF_FAILNEG a failure is reported as 0, so -1 is out of range there.
    if (result > tlen || result < (flags & PMF_FAILNEG ? -1 : 0))
        abort();

    if (plen <= kRefPattern && tlen <= kRefText) {
        Reference reference(200000);
        int expected = reference.Match(pattern.get(), plen, text.get(), tlen, flags);
        // The reference answers -1 for a failure whatever the flags, so it is brought to the 0
        // that MatchPattern reports without PMF_FAILNEG.
        if (expected < 0 && !(flags & PMF_FAILNEG))
            expected = 0;
        if (!reference.RanOut() && expected != result)
            abort();
    }
    return 0;
}
