// The log of the renaming phase's moves: paths of before read after the moves
// and back, as Windows compares paths.
#include "rename/renameplan.h"

#include <gtest/gtest.h>

#include <string>

TEST(MoveLog, ReadsPathsAcrossTheMovesBothWays)
{
    // As the job moves: deepest folder first, then its parent, then a file
    // below both under its new path, then the project folder; one case-only.
    CMoveLog log;
    log.Add("C:\\p\\Demo\\DemoSub", "C:\\p\\Demo\\AlphaSub");
    log.Add("C:\\p\\Demo", "C:\\p\\Alpha");
    log.Add("C:\\p\\Alpha\\AlphaSub\\Demo.h", "C:\\p\\Alpha\\AlphaSub\\Alpha.h");
    log.Add("C:\\p\\demo.rc", "C:\\p\\DEMO.rc");
    log.Add("C:\\p", "C:\\q");

    struct Case {
        const char *before, *after;
    } cases[] = {
        {"C:\\p\\Demo\\DemoSub\\Demo.h", "C:\\q\\Alpha\\AlphaSub\\Alpha.h"},
        {"c:/P/demo/demosub/x/../DEMO.H", "C:\\q\\Alpha\\AlphaSub\\Alpha.h"},
        {"C:\\p\\Demo\\DemoSub\\Other.h", "C:\\q\\Alpha\\AlphaSub\\Other.h"},
        {"C:\\p\\Demo", "C:\\q\\Alpha"},
        {"C:\\p\\demo.rc", "C:\\q\\DEMO.rc"},
        {"C:\\p\\DemoLib\\x.h", "C:\\q\\DemoLib\\x.h"},
        {"C:\\other\\Demo", "C:\\other\\Demo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(c.after, log.After(c.before));
        std::string back;
        ASSERT_TRUE(log.Before(c.after, &back));
        EXPECT_EQ(log.After(c.before), log.After(back));
    }
    std::string back;
    EXPECT_TRUE(log.Before("C:\\q\\Alpha\\AlphaSub\\Alpha.h", &back));
    EXPECT_EQ("C:\\p\\Demo\\DemoSub\\Demo.h", back);
    // What was moved away is gone from its old place.
    for (const char *gone : {"C:\\p\\x", "C:\\q\\Alpha\\AlphaSub\\Demo.h", "C:\\q\\Demo\\x", "C:\\q\\Alpha\\DemoSub"})
        EXPECT_FALSE(log.Before(gone, &back)) << gone;
}

TEST(MoveLog, APlaceMovedAgainAndAgain)
{
    // Away and back, then away in other letter case; a place moved to twice.
    CMoveLog log;
    log.Add("C:\\a\\x", "C:\\a\\y");
    log.Add("C:\\a\\y", "C:\\a\\x");
    log.Add("C:\\a\\X", "C:\\a\\z");
    log.Add("C:\\a\\w", "C:\\a\\x");
    log.Add("C:\\a\\z\\f", "C:\\a\\z\\g");

    EXPECT_EQ("C:\\a\\z", log.After("C:\\a\\x"));
    EXPECT_EQ("C:\\a\\z\\g", log.After("C:\\a\\x\\f"));
    EXPECT_EQ("C:\\a\\x", log.After("C:\\a\\w"));
    EXPECT_EQ("C:\\a\\v", log.After("C:\\a\\v"));
    std::string back;
    ASSERT_TRUE(log.Before("C:\\a\\z\\g", &back));
    EXPECT_EQ("C:\\a\\x\\f", back);
    ASSERT_TRUE(log.Before("C:\\a\\X", &back));
    EXPECT_EQ("C:\\a\\w", back);
    EXPECT_FALSE(log.Before("C:\\a\\y", &back));
    EXPECT_FALSE(log.Before("C:\\a\\z\\f", &back));
}

TEST(MoveLog, AccentedLettersMatchInEitherCase)
{
    CMoveLog log;
    log.Add("C:\\p\\\xC4nderung", "C:\\p\\Neu");
    EXPECT_EQ("C:\\p\\Neu\\x.h", log.After("c:\\P\\\xE4NDERUNG\\x.h"));
    std::string back;
    EXPECT_FALSE(log.Before("C:\\p\\\xE4nderung\\x.h", &back));
    ASSERT_TRUE(log.Before("c:\\p\\NEU\\x.h", &back));
    EXPECT_EQ("C:\\p\\\xC4nderung\\x.h", back);
}
