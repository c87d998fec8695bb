// CDialogTemplate: the extended template's header, font and items, word by word.
#include "win/dlgtemplate.h"

namespace {

// Word offset of the item count in the extended header: dlgVer, signature,
// helpID (2 words), exStyle (2), style (2).
const size_t kItemCountWord = 8;

}  // namespace

CDialogTemplate::CDialogTemplate(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                                 const char *caption, WORD pointSize, const char *typeface, WORD weight, BYTE italic,
                                 BYTE charset)
{
    m_words = {1, 0xFFFF};  // dlgVer and signature
    Dword(0);
    Dword(exStyle);
    Dword(style);
    m_words.insert(m_words.end(), {0, (WORD)x, (WORD)y, (WORD)cx, (WORD)cy});
    m_words.push_back(0);  // no menu
    m_words.push_back(0);  // the dialog class
    Text(caption);
    m_words.insert(m_words.end(), {pointSize, weight, (WORD)(italic | (charset << 8))});
    Text(typeface);
}

void CDialogTemplate::AddItem(DWORD id, const char *className, const char *text, DWORD style, DWORD exStyle, short x,
                              short y, short cx, short cy)
{
    AlignDword();
    Dword(0);
    Dword(exStyle);
    Dword(style);
    m_words.insert(m_words.end(), {(WORD)x, (WORD)y, (WORD)cx, (WORD)cy});
    Dword(id);
    Text(className);
    Text(text);
    m_words.push_back(0);  // no creation data
    ++m_words[kItemCountWord];
}

void CDialogTemplate::Dword(DWORD value)
{
    m_words.push_back(LOWORD(value));
    m_words.push_back(HIWORD(value));
}

void CDialogTemplate::Text(const char *text)
{
    if (!text)
        text = "";
    int length = (int)strlen(text);
    size_t at = m_words.size();
    m_words.resize(at + (size_t)length + 1, 0);
    if (length > 0)
        MultiByteToWideChar(1252, 0, text, length, reinterpret_cast<wchar_t *>(&m_words[at]), length);
}

void CDialogTemplate::AlignDword()
{
    // Items start on a DWORD boundary of the template, whose words start on one.
    if (m_words.size() % 2)
        m_words.push_back(0);
}
