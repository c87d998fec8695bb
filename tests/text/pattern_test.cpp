// Tests of MatchPattern: every escape, star runs, giving back, find results, the
// window bound, the nesting bound and patterns that would backtrack for ever.
#include "text/pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace std::string_literals;

// With this flag alone a failure gives 0, the same as a match of no bytes, so it serves the cases
// that expect at least one byte.
constexpr uint32_t kFind = PMF_FIND;
// A failure gives -1 here, which tells it apart from an empty match, whose result is 0.
constexpr uint32_t kNeg = PMF_FIND | PMF_FAILNEG;

// Pattern and window each in a heap block of exactly their size, so that the address
// sanitizer reports any read past either end.
int Match(const std::string &pattern, const std::string &text, uint32_t flags)
{
    // An empty pattern or text still gets a block of its own, since new char[0] returns a pointer
    // that is not null but may not be read.
    std::unique_ptr<char[]> pat(new char[pattern.size()]);
    std::unique_ptr<char[]> win(new char[text.size()]);
    // Copied without a terminator, so MatchPattern has to work from the two lengths.
    memcpy(pat.get(), pattern.data(), pattern.size());
    memcpy(win.get(), text.data(), text.size());
    return MatchPattern(pat.get(), static_cast<int>(pattern.size()), win.get(), static_cast<int>(text.size()), flags);
}

// The expected value is the number of window bytes the match takes, counted from the window start,
// or the failure value that the flags select.
struct Case {
    const char *label;
    std::string pattern, text;
    uint32_t flags;
    int expected;
};

// The expectation does not stop the test, so one run shows every case of a table that fails, each
// under its label.
void RunCases(const Case *cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Match(c.pattern, c.text, c.flags), c.expected) << "pattern " << c.pattern << ", text " << c.text;
    }
}

TEST(MatchPattern, LiteralsStarsAndFindResults)
{
    // In "*a\+b" on "a  c a b" the star first takes nothing, but after "a" and the blanks comes
    // "c" instead of "b". The star then grows until the "a" at 5 is followed by a blank and "b",
    // which gives 8. In "a*?c" the ? takes a byte of its own: "abc" matches, while in "ac" it uses
    // up the "c".
    const Case cases[] = {
        {"a star takes as few bytes as it can", "a*b", "aXbYb", kFind, 3},
        {"a trailing star reaches the window end", "a*b*", "aXbYb", kFind, 5},
        {"a star alone takes the whole window", "*", "abcde", kFind, 5},
        {"stars alone on an empty window match nothing", "**", "", kNeg, 0},
        {"? needs a byte", "?", "", kNeg, -1},
        {"? in a literal run", "ab?d", "abXd", kFind, 4},
        {"literals keep case", "ab?d", "ABCD", kNeg, -1},
        {"PMF_NOCASE folds ASCII letters", "ab?d", "ABCD", kFind | PMF_NOCASE, 4},
        {"PMF_NOCASE leaves accented letters", "\xE4", "\xC4", kNeg | PMF_NOCASE, -1},
        {"the match need not reach the window end", "ab", "abc", kFind, 2},
        {"a literal longer than the window", "abc", "ab", kNeg, -1},
        {"no match gives 0 in find mode", "x", "y", kFind, 0},
        {"no match gives -1 with PMF_FAILNEG", "x", "y", kNeg, -1},
        {"an empty pattern", "", "abc", kNeg, 0},
        {"? in a star run takes a byte", "a*?c", "abc", kFind, 3},
        {"? in a star run before the sought byte", "a*?c", "ac", kNeg, -1},
        {"a star run ending with ?", "a*?", "abc", kFind, 3},
        {"a star run ending with ? on a short window", "a*?", "a", kNeg, -1},
        {"the first place where the rest matches wins", "*a\\+b", "a  c a b", kFind, 8},
        {"a trailing star extends a recursive match", "*a\\.b*", "xa  bcd", kFind, 7},
        {"a star before an escape", "*\\.b", "xx  b", kFind, 5},
        {"case folding holds after a star", "*\\.B", "xx b", kFind | PMF_NOCASE, 4},
        {"a star that skipped nothing stays at the line start", "*\\ax", "x", kFind, 1},
    };
    // The count comes from the array itself, so a case can be added without changing a number.
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

// These forms take a fixed piece of text, or test a position and take nothing. PMF_NOTBOL says
// that the window does not begin a line, and PMF_PREVWORD that a word byte stands in front of it.
// Without them \a and \g match at the window start.
TEST(MatchPattern, FixedEscapes)
{
    // Some texts are split into two literals because a C++ hex escape runs on through every hex
    // digit: "\xE4" followed directly by 1 would be one escape. The same question arises in the
    // patterns: \x0414 reads 041 as "A" and leaves the 4 as a literal, and \1012 reads octal 101,
    // also "A", and leaves the 2. The text for \x without digits needs the s suffix to keep its
    // zero byte.
    const Case cases[] = {
        {"\\* is a literal star", "a\\*b", "a*b", kFind, 3},
        {"\\* is no wildcard", "a\\*b", "axb", kNeg, -1},
        {"\\* ending the pattern stays a literal", "a\\*", "ab", kNeg, -1},
        {"\\* ending the pattern", "a\\*", "a*", kFind, 2},
        {"\\\\ and a trailing star", "\\\\*", "\\xy", kFind, 3},
        {"\\? is a literal question mark", "\\?", "x", kNeg, -1},
        {"\\\\ is a backslash", "\\\\", "\\", kFind, 1},
        {"\\& needs one byte of the class", "\\&6&", "a1", kFind, 1},
        {"\\& fails on another class", "\\&6&", "1a", kNeg, -1},
        {"\\[ takes a member", "\\[abc]x", "bx", kFind, 2},
        {"\\[ fails on a non-member", "\\[abc]x", "dx", kNeg, -1},
        {"\\{ takes a non-member", "\\{abc}x", "dx", kFind, 2},
        {"\\{ fails on a member", "\\{abc}x", "bx", kNeg, -1},
        {"sets keep case", "\\[a]", "A", kNeg, -1},
        {"sets fold with PMF_NOCASE", "\\[a]", "A", kFind | PMF_NOCASE, 1},
        {"an escaped closer is a member", "\\[a\\]]", "]", kFind, 1},
        {"C escapes in a set", "\\[\\t\\x41]", "A", kFind, 1},
        {"a backslash alone in a set", "\\[\\q]", "\\", kFind, 1},
        {"the letter after it is a member too", "\\[\\q]", "q", kFind, 1},
        {"\\a at the line start", "\\ax", "x", kFind, 1},
        {"\\a with PMF_NOTBOL", "\\ax", "x", kNeg | PMF_NOTBOL, -1},
        {"\\a after a byte", "x\\a", "x", kNeg, -1},
        {"\\e at the window end", "ab\\e", "ab", kFind, 2},
        {"\\e before the window end", "ab\\e", "abc", kNeg, -1},
        {"\\f at a word end", "ab\\f", "ab c", kFind, 2},
        {"\\f inside a word", "ab\\f", "abc", kNeg, -1},
        {"\\f at the window end", "ab\\f", "ab", kFind, 2},
        {"\\f on an empty window after a word", "\\f", "", kNeg | PMF_PREVWORD, 0},
        {"\\f on an empty window after no word", "\\f", "", kNeg, -1},
        {"\\g at a word start", "\\gabc", "abc", kFind, 3},
        {"\\g after a word byte", "\\gabc", "abc", kNeg | PMF_PREVWORD, -1},
        {"\\w takes the word", "\\w",
         "ab_\xE4"
         "1 x",
         kFind, 5},
        {"\\w after a word byte", "\\w", "abc", kNeg | PMF_PREVWORD, -1},
        {"\\w needs a word byte", "\\w", " a", kNeg, -1},
        {"\\z takes a number-like word", "\\z", "12ab x", kFind, 4},
        {"\\z needs a digit first", "\\z", "a12", kNeg, -1},
        {"\\h hex digit", "\\h\\h", "fA", kFind, 2},
        {"\\h not a hex digit", "\\h", "g", kNeg, -1},
        {"\\p digit", "\\p", "7", kFind, 1},
        {"\\p not a digit", "\\p", "a", kNeg, -1},
        {"\\m letter or _", "\\m\\m", "_Z", kFind, 2},
        {"\\m not a digit", "\\m", "7", kNeg, -1},
        {"\\o letter, digit or _", "\\o\\o\\o", "a7_", kFind, 3},
        {"\\o not a minus", "\\o", "-", kNeg, -1},
        {"\\q byte and LF count 2", "\\q", "x\n", kFind, 2},
        {"\\q CR LF counts 2", "\\q", "\r\n", kFind, 2},
        {"\\q DEL LF counts 2", "\\q", "\x7F\n", kFind, 2},
        {"\\q LF alone", "\\q", "\n", kFind, 1},
        {"\\q LF LF counts 1", "\\q", "\n\n", kFind, 1},
        {"\\q looks no further than the window", "\\q", "x", kFind, 1},
        {"\\q fails on a tab", "\\q", "\t", kNeg, -1},
        {"\\q fails on a high byte", "\\q", "\xE4", kNeg, -1},
        {"\\n takes a line feed", "a\\nb", "a\nb", kFind, 3},
        {"\\n takes nothing when there is none", "a\\nb", "ab", kFind, 2},
        {"\\t", "\\t", "\t", kFind, 1},
        {"\\x with hex digits", "\\x41g", "Ag", kFind, 2},
        {"\\x takes at most three digits", "\\x0414",
         "\x41"
         "4",
         kFind, 2},
        {"\\x without digits is NUL", "\\x", "\0"s, kFind, 1},
        {"octal digits", "\\1012", "A2", kFind, 2},
        {"a backslash alone, then the letter", "\\Q", "\\Q", kFind, 2},
        {"the letter alone when no backslash", "\\Q", "Q", kFind, 1},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(MatchPattern, RunsThatGiveBack)
{
    // A run first takes all it can and then hands bytes back until the rest matches. "\<a>a" on
    // "aaab" takes three, returns one for the literal and gives 3. "\#1#1" on "123" returns its
    // whole run and gives 1. "\_" must keep one byte, so "x\_ y" matches with two blanks but fails
    // with one. At a line start, however, it may be empty.
    const Case cases[] = {
        {"\\+ takes nothing", "x\\+y", "xy", kFind, 2},
        {"\\+ takes a blank", "x\\+y", "x y", kFind, 3},
        {"\\+ takes line breaks", "x\\+y", "x\t\r\ny", kFind, 5},
        {"\\+ at the window end", "a\\+", "a", kFind, 1},
        {"\\. takes tabs and spaces", "a\\.b", "a \t b", kFind, 5},
        {"\\. stops at a line break", "a\\.b", "a \nb", kNeg, -1},
        {"\\. at the window end", "a\\.", "a", kFind, 1},
        {"\\_ empty after a byte", "x\\_y", "xy", kNeg, -1},
        {"\\_ empty at the line start", "\\_y", "y", kFind, 1},
        {"\\_ empty with PMF_NOTBOL", "\\_y", "y", kNeg | PMF_NOTBOL, -1},
        {"\\_ gives back to one byte", "x\\_ y", "x  y", kFind, 4},
        {"\\_ never gives back its last byte", "x\\_ y", "x y", kNeg, -1},
        {"\\- takes CR and LF", "a\\-b", "a\r\n\nb", kFind, 5},
        {"\\- empty after a byte", "a\\-b", "ab", kNeg, -1},
        {"\\# takes a run of digits", "\\#1#", "123a", kFind, 3},
        {"\\# without its closing #", "\\#1x", "12x", kFind, 3},
        {"\\# with no mask takes nothing", "\\#x", "x", kFind, 1},
        {"\\# gives back all of its run", "\\#1#1", "123", kFind, 1},
        {"\\$ takes one class byte", "\\$1$x", "1x", kFind, 2},
        {"\\$ takes nothing", "\\$1$x", "x", kFind, 1},
        {"\\( takes a member", "\\(abc)x", "bx", kFind, 2},
        {"\\( takes nothing", "\\(abc)x", "x", kFind, 1},
        {"\\( gives back its byte", "\\(a)a", "a", kFind, 1},
        {"\\< takes a run of members", "\\<ab>c", "abbac", kFind, 5},
        {"\\< gives back the longest that works", "\\<a>a", "aaab", kFind, 3},
        {"\\< at the window end", "a\\<b>", "a", kFind, 1},
        {"\\| stops at a set byte", "\\|;|;", "ab;", kFind, 3},
        {"\\| takes the rest from its closing |", "\\|;|", "a|b", kFind, 2},
        {"\\| at the window end", "a\\|;|", "a", kFind, 1},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(MatchPattern, FormsCutOffByThePatternEnd)
{
    // The form that was cut off has to agree with the text but is not counted in the result. "ab\"
    // on the same three bytes gives 2, and "a\[b" on "a\[bc" gives 1, for the "a" alone.
    const Case cases[] = {
        {"a final backslash is compared", "ab\\", "ab\\", kFind, 2},
        {"a final backslash that differs", "ab\\", "abc", kNeg, -1},
        {"an unclosed set is compared as text", "a\\[b", "a\\[bc", kFind, 1},
        {"an unclosed set that differs", "a\\[b", "ab", kNeg, -1},
        {"an unclosed set longer than the window", "\\[ab", "\\[a", kNeg, -1},
        {"an unclosed set at the window end", "a\\(b", "a", kNeg, -1},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(MatchPattern, NestingBound)
{
    // "*a" repeated, then "\e": a text of as many a's matches only at full depth.
    const auto chain = [](int stars) {
        // Two stars give "*a*a\e". With exactly as many a's as stars, each star has to take
        // nothing and each "a" one byte, so no shorter nesting leads to a match.
        std::string pattern;
        for (int i = 0; i < stars; ++i)
            pattern += "*a";
        return pattern + "\\e";
    };
    // The deepest chain allowed still matches its whole text.
    EXPECT_EQ(Match(chain(PM_MAX_NESTING), std::string(PM_MAX_NESTING, 'a'), kNeg), PM_MAX_NESTING);
    // One star more would match by the rules of the pattern too, but the bound turns it into a
    // plain failure.
    EXPECT_EQ(Match(chain(PM_MAX_NESTING + 1), std::string(PM_MAX_NESTING + 1, 'a'), kNeg), -1);

    // Each optional byte can give back, so it needs a level as well. The text fits the pattern,
    // and -1 shows that the bound ends the match before 200000 levels use up the stack.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "\\(a)";
    EXPECT_EQ(Match(deep + "b", std::string(200000, 'a') + "b", kNeg), -1);
}

// Each would take longer than the test run without the failure memo; only the
// result is checked.
TEST(MatchPattern, BacktrackingStaysBounded)
{
    const std::string as(10000, 'a');
    const std::string blanks(10000, ' ');
    // Each of the 40 may take its byte or leave it. Trying every choice on a text without the
    // final "b" would mean up to 2 to the power of 40 paths.
    std::string optional;
    for (int i = 0; i < 40; ++i)
        optional += "\\(a)";
    // No "x" occurs in the text of bars, so nothing stops the runs early and each can end at many
    // places.
    std::string bars;
    for (int i = 0; i < 20; ++i)
        bars += "\\|x|";
    // The failing cases force every way of dividing the text to be ruled out. Their partners with
    // the final byte show that remembering failures does not lose a real match: 10000 a's and the
    // "b" give 10001. The white space case adds the "y" and one blank for the trailing star, hence
    // 10002.
    const Case cases[] = {
        {"stars without the final byte", "*a*a*a*a*a*b", as, kNeg, -1},
        {"stars with the final byte", "*a*a*a*a*a*b", as + "b", kNeg, 10001},
        {"runs of a set between stars", "\\<a>*\\<a>*\\<a>*b", as, kNeg, -1},
        {"runs of a set with the final byte", "\\<a>*\\<a>*\\<a>*b", as + "b", kNeg, 10001},
        {"white space runs between stars", "\\+*\\+*\\+*\\+*x", blanks, kNeg, -1},
        {"white space runs with a trailing star", "\\+*\\+\\+*\\+y*", blanks + "y ", kNeg, 10002},
        {"optional bytes", optional + "b", std::string(40, 'a'), kNeg, -1},
        {"optional bytes with the final byte", optional + "b", std::string(40, 'a') + "b", kNeg, 41},
        {"bar forms", bars + "y", std::string(2000, '|'), kNeg, -1},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
