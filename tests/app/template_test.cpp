// The main dialog's resource template, read back byte for byte from the program's resources.
#include "app/resource.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads an extended dialog template: header, font and items.
class TemplateReader {
public:
    // The reader holds a moving pointer and no end, so calls must follow the exact field order of
    // a well-formed template. One field read too many or too few shifts everything after it.
    explicit TemplateReader(const BYTE *p) : m_p(p) {}
    WORD Word() { return Take<WORD>(); }
    DWORD Dword() { return Take<DWORD>(); }
    short Short() { return Take<short>(); }
    BYTE Byte() { return Take<BYTE>(); }
    // A text, or "#n" for an ordinal.
    std::string TextOrOrdinal()
    {
        // Looks ahead without moving, so the first character of a plain text is still there for
        // the loop. The WORDs FFFF 0080 give "#128"; a single zero WORD gives an empty text.
        if (*(const WORD *)m_p == 0xFFFF) {
            m_p += 2;
            return "#" + std::to_string(Word());
        }
        std::string text;
        // The loop also takes the closing zero, which leaves the pointer on the next field.
        // Narrowing keeps the low byte, enough for the ASCII texts expected here.
        while (WORD c = Word())
            text += (char)c;
        return text;
    }
    // Rounds up to a multiple of four: an address ending in 5 moves to 8, one ending in 8 stays.
    // It aligns the address itself, so the template must start on a DWORD boundary.
    void AlignDword() { m_p = (const BYTE *)(((ULONG_PTR)m_p + 3) & ~(ULONG_PTR)3); }
    void Skip(size_t bytes) { m_p += bytes; }

private:
    template <class T>
    T Take()
    {
        T value;
        // Copied rather than dereferenced, because a field such as a DWORD may follow an odd
        // number of WORDs or bytes.
        memcpy(&value, m_p, sizeof(T));
        m_p += sizeof(T);
        return value;
    }
    const BYTE *m_p;
};

// Members stand in the order of the expected table below, not in the order in which the template
// stores them.
struct Item {
    DWORD id;
    std::string kind, text;
    short x, y, cx, cy;
    DWORD style, exStyle;
};
bool operator==(const Item &a, const Item &b)
{
    return a.id == b.id && a.kind == b.kind && a.text == b.text && a.x == b.x && a.y == b.y && a.cx == b.cx &&
           a.cy == b.cy && a.style == b.style && a.exStyle == b.exStyle;
}
// Lets a failed comparison print readable items. The id goes out as int, so 0xFFFFFFFF shows as
// -1, and the stream returns to decimal for the next item.
std::ostream &operator<<(std::ostream &out, const Item &i)
{
    return out << "{" << (int)i.id << " " << i.kind << " \"" << i.text << "\" " << i.x << "," << i.y << " " << i.cx
               << "x" << i.cy << " style " << std::hex << i.style << " ex " << i.exStyle << std::dec << "}";
}

TEST(MainDialogTemplate, IsExactlyTheDesignedDialog)
{
    // A null module means the running executable, so the resources must be linked into the test
    // program itself.
    HRSRC hInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(IDD_MAIN_DIALOG), (LPCSTR)RT_DIALOG);
    ASSERT_NE(nullptr, hInfo);
    TemplateReader in((const BYTE *)LockResource(LoadResource(nullptr, hInfo)));
    // Version 1 followed by 0xFFFF marks the extended form; a plain template begins with its style
    // instead.
    EXPECT_EQ(1, in.Word());
    EXPECT_EQ(0xFFFF, in.Word());
    // The help ID is not checked, but must be read to reach the extended style.
    in.Dword();
    EXPECT_EQ((DWORD)WS_EX_APPWINDOW, in.Dword());
    EXPECT_EQ((DWORD)(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT), in.Dword());
    WORD count = in.Word();
    EXPECT_EQ(0, in.Short());
    EXPECT_EQ(0, in.Short());
    EXPECT_EQ(292, in.Short());
    EXPECT_EQ(106, in.Short());
    // Menu and window class: a lone zero WORD for either means no menu and the standard dialog
    // class.
    EXPECT_EQ("", in.TextOrOrdinal());
    EXPECT_EQ("", in.TextOrOrdinal());
    EXPECT_EQ("Tamberlux", in.TextOrOrdinal());
    // The font fields are present because the style has DS_SETFONT. Weight, italic flag and
    // character set are passed over unchecked.
    EXPECT_EQ(8, in.Word());
    in.Word();
    in.Byte();
    in.Byte();
    EXPECT_EQ("MS Sans Serif", in.TextOrOrdinal());

    std::vector<Item> items;
    for (WORD i = 0; i < count; ++i) {
        // Texts and creation data end at any even or odd address, while an item starts on a DWORD
        // boundary. The padding has to go before the first field is read.
        in.AlignDword();
        Item item;
        // Help ID, unchecked. In the extended form the extended style comes before the style, and
        // the id is a full DWORD.
        in.Dword();
        item.exStyle = in.Dword();
        item.style = in.Dword();
        item.x = in.Short();
        item.y = in.Short();
        item.cx = in.Short();
        item.cy = in.Short();
        item.id = in.Dword();
        item.kind = in.TextOrOrdinal();
        item.text = in.TextOrOrdinal();
        // The WORD gives the length of the creation data behind it. It is read before Skip moves
        // the pointer, so zero moves nothing further.
        in.Skip(in.Word());
        items.push_back(item);
    }
    const DWORD child = WS_CHILD | WS_VISIBLE, edit = child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    // Ordinals 128, 129 and 130 name the predefined window classes for buttons, edit fields and
    // static texts.
    const std::string button = "#128", editClass = "#129", label = "#130";
    // Vector comparison is sensitive to order, so this also fixes the tab order of the dialog.
    std::vector<Item> expected = {
        {IDCANCEL, button, "Abbrechen", 155, 75, 50, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
        {IDOK, button, "OK", 95, 75, 50, 14, child | WS_TABSTOP, 0},
        {IDC_PROJECT_NAME, editClass, "", 15, 25, 115, 14, edit, 0},
        {IDC_NEW_PROJECT_NAME, editClass, "", 140, 25, 115, 14, edit, 0},
        {IDC_PROJECT_PATH, editClass, "", 15, 50, 240, 14, edit, WS_EX_ACCEPTFILES},
        {IDC_BROWSE, button, "", 260, 50, 15, 14, child | WS_TABSTOP | BS_BITMAP, 0},
        {0xFFFFFFFF, label, "Projektpfad :", 15, 41, 41, 8, child | WS_GROUP | SS_LEFT, 0},
        {0xFFFFFFFF, label, "Projektname :", 15, 15, 44, 8, child | WS_GROUP | SS_LEFT, 0},
        {0xFFFFFFFF, label, "Neuer Projektname :", 140, 15, 66, 8, child | WS_GROUP | SS_LEFT, 0},
    };
    EXPECT_EQ(expected, items);
}

TEST(ProgramResources, IconPictureAndManifest)
{
    // The icon group holds 32x32 and 16x16 in 16 colours and a 32x32 monochrome image.
    HRSRC hGroup = FindResourceA(nullptr, MAKEINTRESOURCEA(128), (LPCSTR)RT_GROUP_ICON);
    ASSERT_NE(nullptr, hGroup);
    const BYTE *group = (const BYTE *)LockResource(LoadResource(nullptr, hGroup));
    // The group header is three WORDs, with the image count as the third, at offset 4.
    WORD count = *(const WORD *)(group + 4);
    std::vector<std::string> images;
    for (WORD i = 0; i < count; ++i) {
        // Entries of 14 bytes follow the 6-byte header, so the second begins at 20. Width and
        // height are its first bytes, the bit count a WORD at offset 6.
        const BYTE *entry = group + 6 + 14 * i;
        images.push_back(std::to_string(entry[0]) + "x" + std::to_string(entry[1]) + "x" +
                         std::to_string(*(const WORD *)(entry + 6)));
    }
    EXPECT_EQ((std::vector<std::string>{"32x32x4", "16x16x4", "32x32x1"}), images);

    HBITMAP hBitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_BROWSE));
    ASSERT_NE(nullptr, hBitmap);
    BITMAP size = {};
    GetObjectA(hBitmap, sizeof(size), &size);
    EXPECT_EQ(16, size.bmWidth);
    EXPECT_EQ(14, size.bmHeight);
    DeleteObject(hBitmap);
    // A loaded bitmap may take on the colour depth of the screen. The stored depth is therefore
    // read from the resource, which begins directly with the info header.
    HRSRC hBitmapInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(IDB_BROWSE), (LPCSTR)RT_BITMAP);
    ASSERT_NE(nullptr, hBitmapInfo);
    EXPECT_EQ(4, ((const BITMAPINFOHEADER *)LockResource(LoadResource(nullptr, hBitmapInfo)))->biBitCount);

    HRSRC hManifest = FindResourceA(nullptr, MAKEINTRESOURCEA(1), (LPCSTR)RT_MANIFEST);
    ASSERT_NE(nullptr, hManifest);
    // The manifest has no closing zero, so its length must come from the resource size.
    std::string manifest((const char *)LockResource(LoadResource(nullptr, hManifest)),
                         SizeofResource(nullptr, hManifest));
    EXPECT_NE(std::string::npos, manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
}

}  // namespace
