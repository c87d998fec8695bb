// A picture from the program's bitmap resources on a push button, following visual styles and system colours.
#pragma once

#include <windows.h>

// With visual styles active, attaches a six-state image list (light grey
// RGB 192,192,192 transparent, a greyed copy for the disabled state) that is
// cached per bitmap id and freed at program end; otherwise, or when that
// fails, a plain bitmap with the 3-D greys mapped to the system colours, which
// then belongs to the button until RemoveButtonBitmap.
// Nonzero when the image list was attached, or when the plain bitmap replaced
// an earlier image; zero when the bitmap cannot be loaded.
BOOL SetButtonBitmap(HWND hButton, UINT idBitmap);

// Deletes the button's plain bitmap; returns DeleteObject's result, or 0 when
// the button has none. A cached image list stays.
int RemoveButtonBitmap(HWND hButton);

// The disabled-state colour of one pixel or colour-table entry given as the
// bytes B, G, R, changed in place: a grey between 144 and 208 that is never
// 192, so that only pixels that were light grey stay transparent; light grey
// itself is left alone.
void GreyPixel(unsigned char *bgr);
