// The disabled-state grey of the button pictures, and a picture that is not there.
#include "ui/buttonbitmap.h"

#include <gtest/gtest.h>

namespace {

TEST(GreyPixel, KnownColours)
{
    struct {
        const char *label;
        unsigned char b, g, r, grey;
    } cases[] = {
        {"white", 255, 255, 255, 208},
        {"black", 0, 0, 0, 144},
        {"luminance exactly 192", 191, 192, 192, 191},
        {"luminance 191", 191, 191, 191, 191},
        {"luminance 193", 193, 193, 193, 193},
        {"pure blue", 255, 0, 0, 151},
        {"pure red", 0, 0, 255, 162},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        unsigned char bgr[3] = {c.b, c.g, c.r};
        GreyPixel(bgr);
        EXPECT_EQ(c.grey, bgr[0]);
        EXPECT_EQ(c.grey, bgr[1]);
        EXPECT_EQ(c.grey, bgr[2]);
    }
}

TEST(GreyPixel, OnlyLightGreyStaysLightGrey)
{
    unsigned char grey[3] = {192, 192, 192};
    GreyPixel(grey);
    EXPECT_EQ(192, grey[0]);
    EXPECT_EQ(192, grey[1]);
    EXPECT_EQ(192, grey[2]);

    int wrong = 0;
    for (unsigned colour = 0; colour < 0x1000000; ++colour) {
        if (colour == 0xC0C0C0)
            continue;
        unsigned char bgr[3] = {(unsigned char)colour, (unsigned char)(colour >> 8), (unsigned char)(colour >> 16)};
        GreyPixel(bgr);
        if (bgr[0] < 144 || bgr[0] > 208 || bgr[0] == 192 || bgr[1] != bgr[0] || bgr[2] != bgr[0])
            ++wrong;
    }
    EXPECT_EQ(0, wrong);
}

TEST(ButtonBitmap, MissingBitmapGivesZeroAndLeavesTheButtonAlone)
{
    // This test program has no bitmap resources.
    HWND hButton = CreateWindowA("BUTTON", "", WS_POPUP | BS_BITMAP, 0, 0, 30, 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hButton);
    EXPECT_EQ(FALSE, SetButtonBitmap(hButton, 141));
    EXPECT_EQ(0, SendMessageA(hButton, BM_GETIMAGE, IMAGE_BITMAP, 0));
    EXPECT_EQ(0, RemoveButtonBitmap(hButton));
    DestroyWindow(hButton);
}

}  // namespace
