// The dropped-file block, its CF_HDROP data object, the mouse drag source, and OLE per thread.
#include "win/ole.h"

#include <shlobj.h>

#include <cstring>

namespace {

// Duplicates a global memory block into a new movable one that the caller owns; the source is only
// locked for reading and stays with its owner. Null when the source cannot be locked, as with a
// null handle, or when the allocation fails.
HGLOBAL CopyGlobal(HGLOBAL hSource)
{
    const SIZE_T size = GlobalSize(hSource);
    const void *source = GlobalLock(hSource);
    if (!source)
        return nullptr;
    HGLOBAL hCopy = GlobalAlloc(GMEM_MOVEABLE, size);
    // A movable handle is not an address, so both blocks are locked for the copy.
    if (void *copy = hCopy ? GlobalLock(hCopy) : nullptr) {
        memcpy(copy, source, size);
        GlobalUnlock(hCopy);
    }
    GlobalUnlock(hSource);
    return hCopy;
}

bool IsDropFormat(const FORMATETC *format)
{
    // tymed is a bit mask: a request that lists several media passes as long as global memory is
    // among them.
    return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) &&
           format->dwAspect == DVASPECT_CONTENT && format->lindex == -1;
}

// The reference count of the two small COM objects below.
template <class TInterface>
class CUnknownImpl : public TInterface {
public:
    // Virtual because Release deletes through this base; the derived destructor must still run to
    // free its block.
    virtual ~CUnknownImpl() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == __uuidof(TInterface)) {
            *object = static_cast<TInterface *>(this);
            // The pointer handed out carries a reference of its own, which the receiver releases.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&m_nRefs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because m_nRefs is gone once the object has deleted itself.
        const LONG refs = InterlockedDecrement(&m_nRefs);
        if (refs == 0)
            delete this;
        return (ULONG)refs;
    }

private:
    // Starts at 1: the creator holds the first reference and gives it up with Release, not delete.
    LONG m_nRefs = 1;
};

class CDropDataObject : public CUnknownImpl<IDataObject> {
public:
    // Works on a private copy, so a target may keep the object after the caller has freed hDrop.
    explicit CDropDataObject(HGLOBAL hDrop) : m_hDrop(CopyGlobal(hDrop)) {}
    ~CDropDataObject() override
    {
        if (m_hDrop)
            GlobalFree(m_hDrop);
    }
    bool IsReady() const { return m_hDrop != nullptr; }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *format, STGMEDIUM *medium) override
    {
        if (!medium)
            return E_POINTER;
        if (!IsDropFormat(format))
            return DV_E_FORMATETC;
        // Each receiver gets a copy of its own and frees it.
        HGLOBAL hCopy = CopyGlobal(m_hDrop);
        if (!hCopy)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = hCopy;
        // With no release object named, ReleaseStgMedium frees the block itself.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *format) override
    {
        return IsDropFormat(format) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) override
    {
        if (out)
            out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC **enumerator) override
    {
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        // Must agree with IsDropFormat, or targets would be offered a format that GetData refuses.
        FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return SHCreateStdEnumFmtEtc(1, &format, enumerator);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    HGLOBAL m_hDrop;
};

class CDropSource : public CUnknownImpl<IDropSource> {
public:
    // Escape is tested first, so it wins over a button released at the same time. Either button
    // keeps the drag going: MK_LBUTTON with MK_CONTROL continues, MK_CONTROL alone drops.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override
    {
        if (escapePressed)
            return DRAGDROP_S_CANCEL;
        if (!(keyState & (MK_LBUTTON | MK_RBUTTON)))
            return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

bool InitOleForThread()
{
    // Built on each thread's first call and destroyed as that thread ends, so OleUninitialize runs
    // on the thread that initialised. A failure is remembered too: later calls return false
    // without another try.
    thread_local COleInit ole;
    return ole.IsReady();
}

HGLOBAL MakeDropFiles(const char *const *paths, int count)
{
    // Two closing terminators: readers of an empty list look one byte past the first.
    SIZE_T size = sizeof(DROPFILES) + 2;
    // For "C:\a" and "C:\bc": 20 header bytes + 2 + 5 + 6 = 33.
    for (int i = 0; i < count; ++i)
        size += strlen(paths[i]) + 1;
    HGLOBAL hDrop = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto *header = hDrop ? (DROPFILES *)GlobalLock(hDrop) : nullptr;
    if (!header) {
        if (hDrop)
            GlobalFree(hDrop);
        return nullptr;
    }
    // The offset from the block's start to the first path, which follows the header directly.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char *p = (char *)(header + 1);
    for (int i = 0; i < count; ++i) {
        const size_t length = strlen(paths[i]) + 1;
        memcpy(p, paths[i], length);
        p += length;
    }
    // The closing terminators need no write, since GMEM_ZEROINIT left the bytes after the last
    // path zero.
    GlobalUnlock(hDrop);
    return hDrop;
}

IDataObject *CreateDropDataObject(HGLOBAL hDrop)
{
    auto *object = new CDropDataObject(hDrop);
    if (!object->IsReady()) {
        // Drops the only reference, which deletes the object.
        object->Release();
        return nullptr;
    }
    return object;
}

IDropSource *CreateDropSource()
{
    return new CDropSource;
}

HRESULT DragFilesOut(HGLOBAL hDrop, DWORD allowed, DWORD *effect)
{
    *effect = DROPEFFECT_NONE;
    IDataObject *data = CreateDropDataObject(hDrop);
    if (!data)
        return E_OUTOFMEMORY;
    IDropSource *source = CreateDropSource();
    const HRESULT result = DoDragDrop(data, source, allowed, effect);
    // After a cancel or an error the caller must not see an effect left over from the drag, such
    // as a move that would make it delete its files.
    if (result != DRAGDROP_S_DROP)
        *effect = DROPEFFECT_NONE;
    // Gives up only the creator's references; a target that still holds the data object keeps it
    // alive.
    source->Release();
    data->Release();
    return result;
}
