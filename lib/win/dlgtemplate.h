// CDialogTemplate: an extended dialog template (DLGTEMPLATEEX) built in memory, for dialogs that have no resource.
#pragma once

#include <windows.h>

#include <vector>

// Texts are code page 1252, as every text of the program; the template holds
// them as UTF-16, the form the dialog manager reads. The template lives as
// long as the object; Get's pointer is valid until the next AddItem.
class CDialogTemplate {
public:
    // A header with a font (style should hold DS_SETFONT); the position and
    // size are in dialog units.
    CDialogTemplate(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, const char *caption,
                    WORD pointSize, const char *typeface, WORD weight = 0, BYTE italic = 0, BYTE charset = 1);

    // One control, in tab order; className is a window class ("BUTTON", "COMBOBOX"...).
    void AddItem(DWORD id, const char *className, const char *text, DWORD style, DWORD exStyle, short x, short y,
                 short cx, short cy);

    const DLGTEMPLATE *Get() const { return reinterpret_cast<const DLGTEMPLATE *>(m_words.data()); }
    size_t GetSize() const { return m_words.size() * sizeof(WORD); }

private:
    void Dword(DWORD value);
    void Text(const char *text);
    void AlignDword();

    std::vector<WORD> m_words;
};
