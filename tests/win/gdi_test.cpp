// The managed owners delete what they hold, the unmanaged ones never do.
#include "win/gdi.h"

#include <gtest/gtest.h>

namespace {

// Creates real GDI objects, device contexts and image lists and asks the system whether they still
// exist after their owner has gone, taken another handle, detached or deleted. The raw handles are
// kept beside the owners, since they must be looked at once the owner's scope has ended.
HBITMAP NewBitmap()
{
    return CreateBitmap(4, 4, 1, 1, nullptr);
}

bool Alive(HGDIOBJ hObject)
{
    // GetObjectType gives 0 for a handle that no longer names a GDI object, so a deleted handle
    // can still be asked about.
    return GetObjectType(hObject) != 0;
}

TEST(GdiObject, ManagedDeletesOnScopeEndAndOnAttachUnmanagedNever)
{
    HBITMAP hFirst = NewBitmap(), hSecond = NewBitmap(), hKept = NewBitmap();
    {
        CBitmap managed(hFirst);
        managed.Attach(hSecond);
        EXPECT_FALSE(Alive(hFirst)) << "attaching another deletes the first";
        EXPECT_TRUE(Alive(hSecond));
        CBitmap handedOut(hKept);
        EXPECT_EQ(hKept, handedOut.Detach());
        EXPECT_TRUE(handedOut.IsNull());
    }
    EXPECT_FALSE(Alive(hSecond));
    EXPECT_TRUE(Alive(hKept)) << "detached before the scope ended";
    {
        CBitmapHandle borrowed(hKept);
        EXPECT_EQ(hKept, (HBITMAP)borrowed);
    }
    EXPECT_TRUE(Alive(hKept));
    CBitmap last(hKept);
    EXPECT_TRUE(last.DeleteObject());
    EXPECT_FALSE(Alive(hKept));
    EXPECT_FALSE(last.DeleteObject()) << "nothing held";

    // A stock object in an unmanaged owner stays usable for everyone.
    HFONT hStock = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    {
        CFontHandle font(hStock);
    }
    EXPECT_TRUE(Alive(hStock));
}

TEST(DeviceContext, MemoryDcIsDeletedClientDcReleased)
{
    HDC hMemory;
    {
        CDC dc;
        hMemory = dc.CreateCompatibleDC();
        ASSERT_NE(nullptr, hMemory);
        CBitmap bitmap(NewBitmap());
        HGDIOBJ hOld = dc.SelectObject(bitmap);
        EXPECT_NE(nullptr, hOld);
        // SelectObject returns what was selected before, here the bitmap. Putting the old one back
        // matters: the bitmap is declared after the DC and so destroyed first, and GDI does not
        // delete a bitmap that is still selected.
        EXPECT_EQ((HGDIOBJ)bitmap, dc.SelectObject(hOld));
    }
    EXPECT_EQ(0u, GetObjectType(hMemory));

    HWND hWnd = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 100; ++i) {
        CClientDC dc(hWnd);
        ASSERT_NE(nullptr, (HDC)dc) << "round " << i << ": client DCs not released";
    }
    DestroyWindow(hWnd);
}

TEST(ImageList, ManagedDestroysUnmanagedLeavesAlone)
{
    CImageList owned;
    ASSERT_TRUE(owned.Create(16, 14, ILC_COLORDDB | ILC_MASK, 5, 1));
    CBitmap picture(CreateBitmap(16, 14, 1, 32, nullptr));
    // The result is the index of the first image added. The picture is as wide as one image, so it
    // gives index 0 and a count of 1; the 5 passed to Create is only room set aside.
    EXPECT_EQ(0, owned.AddMasked(picture, RGB(192, 192, 192)));
    EXPECT_EQ(1, owned.GetImageCount());
    int cx = 0, cy = 0;
    EXPECT_TRUE(owned.GetIconSize(&cx, &cy));
    EXPECT_EQ(16, cx);
    EXPECT_EQ(14, cy);
    {
        CImageListHandle borrowed(owned);
    }
    EXPECT_EQ(1, owned.GetImageCount()) << "the unmanaged form left it alone";
    // After Detach the list belongs to the test, which must attach it again or destroy it by hand.
    HIMAGELIST hList = owned.Detach();
    EXPECT_TRUE(owned.IsNull());
    EXPECT_EQ(1, ImageList_GetImageCount(hList));
    owned.Attach(hList);
    EXPECT_TRUE(owned.Destroy());
    EXPECT_FALSE(owned.Destroy()) << "nothing held";
}

}  // namespace
