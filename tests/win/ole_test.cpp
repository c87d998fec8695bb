// Dropped-file blocks, their data object and drag source, and the clipboard, read back through the shell's own calls.
#include "win/clipboard.h"
#include "win/ole.h"

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the shell reads out of a dropped-file block.
std::vector<std::string> DroppedPaths(HGLOBAL hDrop)
{
    std::vector<std::string> paths;
    // The index 0xFFFFFFFF asks for the number of paths instead of a path.
    const UINT count = DragQueryFileA((HDROP)hDrop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Large enough for the path of more than 400 characters used below; MAX_PATH, 260, would
        // cut it short.
        char path[1024] = "";
        DragQueryFileA((HDROP)hDrop, i, path, sizeof(path));
        paths.push_back(path);
    }
    return paths;
}

TEST(DropFiles, TheShellReadsBackEveryPath)
{
    const std::string deep = "C:\\" + std::string(400, 'x') + "\\Ünter";
    struct {
        const char *label;
        std::vector<std::string> paths;
    } cases[] = {
        {"one folder", {"C:\\Work\\NewDemo"}},
        {"several, with code page 1252 bytes", {"Z:\\tmp\\Übung", "C:\\a b;c", "D:\\"}},
        {"longer than MAX_PATH", {deep}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // These pointers borrow the strings of the case, which must stay unchanged until the block
        // is built.
        std::vector<const char *> texts;
        for (const std::string &path : c.paths)
            texts.push_back(path.c_str());
        HGLOBAL hDrop = MakeDropFiles(texts.data(), (int)texts.size());
        ASSERT_NE(nullptr, hDrop);
        auto *header = (const DROPFILES *)GlobalLock(hDrop);
        // pFiles is the offset from the start of the block to the first path, so this value means
        // the list follows the header directly. A false fWide marks the paths as single-byte text.
        EXPECT_EQ(sizeof(DROPFILES), header->pFiles);
        EXPECT_FALSE(header->fWide);
        GlobalUnlock(hDrop);
        EXPECT_EQ(c.paths, DroppedPaths(hDrop));
        GlobalFree(hDrop);
    }
}

TEST(DropDataObject, OffersACopyOfTheBlockAsDroppedFilesOnly)
{
    const char *paths[] = {"C:\\Work\\NewDemo", "C:\\Work\\Other"};
    HGLOBAL hDrop = MakeDropFiles(paths, 2);
    IDataObject *data = CreateDropDataObject(hDrop);
    GlobalFree(hDrop);  // the object holds its own copy
    ASSERT_NE(nullptr, data);

    FORMATETC drop = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC text = {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // Each refused request differs from the good one in a single field, first the format, then the
    // medium, so both have to be checked by the object.
    FORMATETC stream = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    EXPECT_EQ(S_OK, data->QueryGetData(&drop));
    EXPECT_EQ(DV_E_FORMATETC, data->QueryGetData(&text));
    EXPECT_EQ(DV_E_FORMATETC, data->QueryGetData(&stream));

    // The second round shows that releasing the first medium did not take the data away from the
    // object.
    for (int round = 0; round < 2; ++round) {
        STGMEDIUM medium = {};
        ASSERT_EQ(S_OK, data->GetData(&drop, &medium));
        EXPECT_EQ((DWORD)TYMED_HGLOBAL, medium.tymed);
        EXPECT_EQ((std::vector<std::string>{"C:\\Work\\NewDemo", "C:\\Work\\Other"}), DroppedPaths(medium.hGlobal));
        ReleaseStgMedium(&medium);
    }

    IEnumFORMATETC *formats = nullptr;
    ASSERT_EQ(S_OK, data->EnumFormatEtc(DATADIR_GET, &formats));
    FORMATETC listed[2] = {};
    ULONG fetched = 0;
    // Asks for two formats, so that a second one on offer would show up in the count.
    formats->Next(2, listed, &fetched);
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(CF_HDROP, listed[0].cfFormat);
    formats->Release();

    IUnknown *unknown = nullptr;
    // A successful QueryInterface adds a reference. It has to be released, or the last Release
    // below would not reach 0.
    EXPECT_EQ(S_OK, data->QueryInterface(IID_IUnknown, (void **)&unknown));
    unknown->Release();
    IDropSource *wrong = nullptr;
    EXPECT_EQ(E_NOINTERFACE, data->QueryInterface(IID_IDropSource, (void **)&wrong));
    // Release returns the references left; 0 shows that neither the enumerator nor the queries
    // still hold the object.
    EXPECT_EQ(0u, data->Release());
}

TEST(DropSource, EscapeCancelsReleasedButtonsDrop)
{
    IDropSource *source = CreateDropSource();
    struct {
        const char *label;
        BOOL escape;
        DWORD keys;
        HRESULT result;
    } cases[] = {
        {"left button held", FALSE, MK_LBUTTON, S_OK},   {"right button held", FALSE, MK_RBUTTON, S_OK},
        {"buttons released", FALSE, 0, DRAGDROP_S_DROP}, {"only Ctrl held", FALSE, MK_CONTROL, DRAGDROP_S_DROP},
        {"Escape", TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Escape wins even with the left button down. Otherwise either mouse button keeps the drag
        // going, and a modifier key alone does not: MK_CONTROL without a button is a drop.
        EXPECT_EQ(c.result, source->QueryContinueDrag(c.escape, c.keys));
    }
    EXPECT_EQ(DRAGDROP_S_USEDEFAULTCURSORS, source->GiveFeedback(DROPEFFECT_COPY));
    EXPECT_EQ(0u, source->Release());
}

TEST(DragFilesOut, EndsAtOnceWhenNoButtonIsHeld)
{
    // OLE drag and drop needs OLE initialised on the calling thread, so this comes before the
    // drag.
    ASSERT_TRUE(InitOleForThread());
    EXPECT_TRUE(InitOleForThread()) << "a second call on the same thread";
    const char *paths[] = {"C:\\Work"};
    HGLOBAL hDrop = MakeDropFiles(paths, 1);
    // A start value that is no expected result, so the check for DROPEFFECT_NONE proves that the
    // call wrote it.
    DWORD effect = 0xFF;
    const DWORD start = GetTickCount();
    HRESULT result = DragFilesOut(hDrop, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    EXPECT_TRUE(result == DRAGDROP_S_DROP || result == DRAGDROP_S_CANCEL) << std::hex << result;
    EXPECT_EQ((DWORD)DROPEFFECT_NONE, effect) << "nothing here takes a drop";
    // The unsigned difference stays right even if the tick count wraps between the two readings.
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_EQ((std::vector<std::string>{"C:\\Work"}), DroppedPaths(hDrop)) << "the block stays the caller's";
    GlobalFree(hDrop);
}

TEST(Clipboard, TextAndDroppedFilesGoOnAndComeBack)
{
    // A window that is never shown, there to own the clipboard: Windows refuses new data after the
    // clipboard was emptied without an owner window.
    HWND hOwner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The escaped bytes are three umlauts in code page 1252; the comparison is byte for byte.
    const std::string text = "C:\\Work\\Übung \xE4\xF6\xFC";
    ASSERT_TRUE(SetClipboardText(hOwner, text.c_str(), text.size()));
    EXPECT_EQ(text, GetClipboardText(hOwner));
    // Setting empty text succeeds, yet it reads back the same as having no text at all, as the
    // check after the dropped files shows.
    ASSERT_TRUE(SetClipboardText(hOwner, "", 0));
    EXPECT_EQ("", GetClipboardText(hOwner));

    const char *paths[] = {"C:\\Work\\NewDemo"};
    // There is no GlobalFree here, because a block that the clipboard has accepted belongs to the
    // system.
    ASSERT_TRUE(SetClipboardBlock(hOwner, CF_HDROP, MakeDropFiles(paths, 1)));
    ASSERT_TRUE(OpenClipboard(hOwner));
    // This handle stays the clipboard's. It must be read before CloseClipboard and must not be
    // freed.
    HANDLE hDrop = GetClipboardData(CF_HDROP);
    EXPECT_EQ((std::vector<std::string>{"C:\\Work\\NewDemo"}), DroppedPaths(hDrop));
    CloseClipboard();
    EXPECT_EQ("", GetClipboardText(hOwner)) << "the block replaced the text";
    EXPECT_FALSE(SetClipboardBlock(hOwner, CF_HDROP, nullptr));
    DestroyWindow(hOwner);
}

}  // namespace
