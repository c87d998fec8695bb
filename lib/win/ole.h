// OLE on a thread, and dragging files out of a window: a dropped-file block, its data object and the drag source.
#pragma once

#include <windows.h>
#include <ole2.h>

// OLE for the calling thread, for the life of the object. Threads that run
// OLE drags (the user-interface thread) need it; a thread where COM is
// already set up in another mode gets no second initialisation.
class COleInit {
public:
    COleInit() : m_hResult(OleInitialize(nullptr)) {}
    ~COleInit()
    {
        if (SUCCEEDED(m_hResult))
            OleUninitialize();
    }
    COleInit(const COleInit &) = delete;
    COleInit &operator=(const COleInit &) = delete;

    bool IsReady() const { return SUCCEEDED(m_hResult); }

private:
    HRESULT m_hResult;
};

// Initialises OLE for the calling thread once, until the thread ends; true
// when it is ready. For code that starts drags on whatever thread it runs.
bool InitOleForThread();

// A dropped-file block (DROPFILES, ANSI) for the paths: the header, each path
// with its terminator, and one more terminator. Movable global memory that the
// receiver frees (GlobalFree, or the clipboard or drop target that takes it);
// null when out of memory.
HGLOBAL MakeDropFiles(const char *const *paths, int count);

// A data object that offers a copy of the block as CF_HDROP in global memory,
// with a reference count of 1. The block stays the caller's.
IDataObject *CreateDropDataObject(HGLOBAL hDrop);
// The drag source of a mouse drag: Escape cancels, releasing the buttons drops.
IDropSource *CreateDropSource();

// Drags the block out of the program as CF_HDROP with the allowed effects
// (DROPEFFECT_...), on a thread where OLE is ready. Returns DoDragDrop's
// result (DRAGDROP_S_DROP, DRAGDROP_S_CANCEL or an error) and in *effect what
// the target did (DROPEFFECT_NONE unless dropped). The block stays the caller's.
HRESULT DragFilesOut(HGLOBAL hDrop, DWORD allowed, DWORD *effect);
