// An in-memory extended template as the dialog manager reads it, and the list and combo box wrappers on its controls.
#include "win/combobox.h"
#include "win/dialog.h"
#include "win/dlgtemplate.h"
#include "win/listbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a dialog template in memory, runs it as a real modal dialog and checks what Windows made
// of it. The test adds three controls, hands the template to ReadingDialog and calls DoModal.
// OnInitDialog then copies caption, styles, font and control contents into public fields and ends
// the dialog itself, so no user has to close it. The copies are needed because the windows are
// gone once DoModal returns, and the expectations run after that.
class ReadingDialog : public CDialog {
public:
    explicit ReadingDialog(const DLGTEMPLATE *pTemplate) : CDialog(pTemplate) {}

    std::string caption, buttonText, face;
    DWORD style = 0, exStyle = 0, buttonStyle = 0, listExStyle = 0;
    RECT buttonRect = {};
    std::string listClass, comboClass;
    // These start at -2 because -1 is a real answer, "no selection" or an error, so a field that
    // was never filled cannot pass for one.
    int comboCount = -2, listCount = -2, comboSel = -2, listSel = -2;
    std::string itemText;

    bool OnInitDialog() override
    {
        caption = GetText();
        style = GetStyle();
        exStyle = (DWORD)GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE);
        HWND hButton = GetDlgItem(IDOK);
        buttonText = CWindow(hButton).GetText();
        buttonStyle = CWindow(hButton).GetStyle();
        // Position and size in dialog units, each mapped to pixels on its own
        // as the dialog manager does; what is left is the difference.
        buttonRect = {10, 20, 60, 14};
        // MapDialogRect scales each of the four numbers by itself, so width and height may stand
        // in the right and bottom slots.
        MapDialogRect(m_hWnd, &buttonRect);
        RECT actual;
        GetWindowRect(hButton, &actual);
        // A RECT is passed as two points, turning screen into client coordinates, since template
        // positions count from the dialog's client area.
        MapWindowPoints(nullptr, m_hWnd, (POINT *)&actual, 2);
        // Left and top now hold the error in position, right and bottom the error in size; four
        // zeros mean an exact match.
        buttonRect = {buttonRect.left - actual.left, buttonRect.top - actual.top,
                      buttonRect.right - (actual.right - actual.left), buttonRect.bottom - (actual.bottom - actual.top)};
        LOGFONTA font = {};
        // GetObjectA returns the font as it was asked for, so the face is the template's name even
        // if another font is drawn in its place.
        GetObjectA((HFONT)SendMsg(WM_GETFONT, 0, 0), sizeof(font), &font);
        face = font.lfFaceName;

        char name[32];
        CListBox list(GetDlgItem(20));
        GetClassNameA(list, name, sizeof(name));
        listClass = name;
        listExStyle = (DWORD)GetWindowLongPtrA(list, GWL_EXSTYLE);
        CComboBox combo(GetDlgItem(21));
        GetClassNameA(combo, name, sizeof(name));
        comboClass = name;
        std::string longText(600, 'y');
        combo.AddString("Übung");
        combo.AddString(longText.c_str());
        comboCount = combo.GetCount();
        comboSel = combo.GetCurSel();
        // Three reads in one string: the umlaut item, the length of the 600-character item, and
        // index 5, which does not exist among two items and adds nothing after the last bar.
        itemText = combo.GetLBText(0) + "|" + std::to_string(combo.GetLBText(1).size()) + "|" + combo.GetLBText(5);
        list.AddString("a");
        list.AddString("b");
        list.SetCurSel(1);
        listCount = list.GetCount();
        listSel = list.GetCurSel();
        // IDOK becomes the result of DoModal, by which the test tells a dialog that ran from one
        // that could not be created.
        EndDialog(IDOK);
        return true;
    }
};

TEST(DialogTemplate, ExtendedTemplateGivesCaptionFontStylesAndControlsInDialogUnits)
{
    CDialogTemplate dialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT, WS_EX_TOOLWINDOW,
                                   0, 0, 200, 120, "Verzeichnis wählen", 8, "MS Sans Serif");
    dialogTemplate.AddItem(IDOK, "BUTTON", "Aufwärts", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 10, 20, 60, 14);
    dialogTemplate.AddItem(20, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER, WS_EX_ACCEPTFILES, 10, 40, 80, 50);
    dialogTemplate.AddItem(21, "COMBOBOX", nullptr, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0,
                           100, 40, 80, 60);
    ReadingDialog dialog(dialogTemplate.Get());
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ("Verzeichnis wählen", dialog.caption);
    // Masked on both sides, because Windows may add style bits of its own.
    EXPECT_EQ((DWORD)(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME), dialog.style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME));
    EXPECT_TRUE(dialog.exStyle & WS_EX_TOOLWINDOW);
    EXPECT_EQ("MS Sans Serif", dialog.face);
    EXPECT_EQ("Aufwärts", dialog.buttonText);
    EXPECT_EQ((DWORD)BS_DEFPUSHBUTTON, dialog.buttonStyle & BS_TYPEMASK);
    EXPECT_EQ(0, dialog.buttonRect.left);
    EXPECT_EQ(0, dialog.buttonRect.top);
    EXPECT_EQ(0, dialog.buttonRect.right);
    EXPECT_EQ(0, dialog.buttonRect.bottom);
    // Window class names ignore case: the template says LISTBOX, the system reports its own
    // spelling.
    EXPECT_STRCASEEQ("ListBox", dialog.listClass.c_str());
    EXPECT_TRUE(dialog.listExStyle & WS_EX_ACCEPTFILES);
    EXPECT_STRCASEEQ("ComboBox", dialog.comboClass.c_str());
    EXPECT_EQ(2, dialog.comboCount);
    EXPECT_EQ(-1, dialog.comboSel);
    EXPECT_EQ("Übung|600|", dialog.itemText) << "a long item whole, a missing one empty";
    EXPECT_EQ(2, dialog.listCount);
    EXPECT_EQ(1, dialog.listSel);
}

}  // namespace
