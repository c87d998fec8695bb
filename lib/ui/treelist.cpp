// The "TreeList" control: its item store, the steps that bring the tree view
// in line with it, the translation of the tree view's notifications, and the
// window procedure with its direct-call entry.
#include "ui/treelist.h"

#include "text/charclass.h"
#include "win/app.h"
#include "win/sync.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char kClassName[] = "TreeList";
constexpr int kTreeId = 1;
constexpr int kHeaderId = 2;
// Posted to itself when the tree view falls behind the store; while it stays
// behind, a timer carries on, so that input and painting come first.
constexpr UINT kApplyMessage = WM_USER + 0x7F0;
constexpr UINT_PTR kApplyTimer = 0x7F0;
// The longest the window's thread spends on one step of catching up.
constexpr double kStepSeconds = 0.008;
// Steps from which on items change with drawing off.
constexpr size_t kBatchSteps = 8;
// The two slots are indices into the window's extra bytes, for which RegisterTreeListClass
// reserves two LONG_PTRs: the Control, and the CTreeListCtrl if there is one.
constexpr int kSlotControl = 0;
constexpr int kSlotObject = 1;
// Option numbers 0 to 31 have a place in m_options; TLM_OPTION answers 0 for higher ones, apart
// from TLO_DIRECTCALL.
constexpr int kOptionCount = 32;
// The state bits that callers may set through an item. TVIS_SELECTED and TVIS_EXPANDED lie below
// them and change only with the caret and with expansion.
constexpr UINT kOwnerStates = 0xFFFF0000;

// One item of the store. m_items owns it; parent, prev, next and children are plain links that
// have to agree with each other. Its id serves both as the handle given to callers and as the tree
// view item's parameter.
struct Item {
    uint32_t id = 0;
    Item *parent = nullptr;
    Item *prev = nullptr;  // siblings, in the order shown
    Item *next = nullptr;
    std::vector<Item *> children;
    std::string text;
    std::string name;  // TLM_SETITEMNAME
    int image = 0;
    int selectedImage = 0;
    UINT state = 0;
    // A flag of 0 or 1 for the button, set by the caller and independent of children, so an item
    // can show a button before its children are inserted.
    int childCount = 0;
    LPARAM param = 0;
    // Null until ApplyStep has carried out the item's Insert step.
    HTREEITEM native = nullptr;   // the tree view's item, once it exists
    bool expandReported = false;  // expanded for the user before its children came
};

// What the tree view still has to do to show the store.
struct Step {
    enum Kind { Insert, Delete, Redraw, Expand, Select, Caret, EnsureVisible, Sort } kind;
    // The id and not a pointer, as the item may be deleted before the step's turn comes. The
    // lookup then fails and the step does nothing.
    uint32_t id;
    // By then the item has left the store, so the step has to carry the tree view's handle itself.
    HTREEITEM native;  // Delete: the tree view's item
    UINT code;         // Expand: TVE_ code
};

HTREEITEM Handle(const Item *item)
{
    // Handles are ids in disguise. A handle kept after its item was deleted therefore finds
    // nothing, where a pointer would lead to freed memory.
    return item ? (HTREEITEM)(ULONG_PTR)item->id : nullptr;
}

// Whole texts, ASCII case ignored.
int CompareNoCase(const char *a, const char *b)
{
    // One more than the shorter length takes its terminator into the comparison, so that ab and
    // abc differ.
    return CompareNoCaseN(a, b, (int)std::min(strlen(a), strlen(b)) + 1);
}

// The rectangle TVM_GETITEMRECT asks about: the item handle stands in its first bytes.
RECT ItemRectRequest(HTREEITEM native)
{
    RECT rect = {};
    memcpy(&rect, &native, sizeof native);
    return rect;
}

// The tree view sorts by the store's order: data maps each item parameter to its position.
int CALLBACK ComparePositions(LPARAM a, LPARAM b, LPARAM data)
{
    const auto &positions = *(const std::unordered_map<LPARAM, size_t> *)data;
    const auto pa = positions.find(a), pb = positions.find(b);
    // A parameter without a position sorts behind all that have one.
    const size_t first = pa == positions.end() ? SIZE_MAX : pa->second;
    const size_t second = pb == positions.end() ? SIZE_MAX : pb->second;
    // Gives -1, 0 or 1; subtracting the unsigned positions could wrap.
    return (first > second) - (first < second);
}

double Seconds()
{
    // Asked once, as the frequency does not change while the system runs.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

// The store behind one TreeList window. Any thread may change the store under m_lock; each change
// that shows is queued as a Step, and only the window's thread carries steps out on the tree view.
// The lock is not held while the tree view is called, so other threads need not wait for it, and
// items have to be looked up again afterwards.
class Control {
public:
    Control(HWND hWnd) : m_hWnd(hWnd), m_uiThread(GetCurrentThreadId()) {}
    ~Control()
    {
        CLock lock(m_lock);
        // m_items holds every item below the root, so no walk down the tree is needed. The root is
        // a member and goes by itself.
        for (auto &entry : m_items)
            delete entry.second;
    }

    bool CreateChildren(const CREATESTRUCTA &create);
    LRESULT HandleItemMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK TreeProc(HWND hTree, UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool OnWindowThread() const { return GetCurrentThreadId() == m_uiThread; }
    Item *Find(HTREEITEM handle) const;
    Item *FindParent(HTREEITEM handle);
    void Link(Item *parent, Item *item, size_t position);
    void Unlink(Item *item);
    void Forget(Item *item);
    void Queue(Step step);
    void SetCaret(Item *item);

    LRESULT InsertItem(const TVINSERTSTRUCTA *insert, PFNTLCOMPARE compare, LPARAM data);
    LRESULT DeleteItem(HTREEITEM handle);
    LRESULT GetNextItem(UINT code, HTREEITEM handle);
    LRESULT GetItem(TVITEMA *tvi);
    LRESULT SetItem(const TVITEMA *tvi);
    LRESULT FindChild(HTREEITEM parent, const TLFINDCHILD *find);
    LRESULT SortChildren(HTREEITEM parent, const TLSORTCB *sort);

    void Apply();
    bool ApplyStep(const Step &step);
    int CaretView();
    void Layout();
    LRESULT OnNotify(NMHDR *header);
    LRESULT Reflect(NMTREEVIEWA nm, UINT code);
    LRESULT OnExpandNotify(const NMTREEVIEWA &nm);
    void TranslateItem(TVITEMA &item);

    HWND m_hWnd;
    HWND m_hTree = nullptr;
    HWND m_hHeader = nullptr;
    WNDPROC m_pfnTreeProc = nullptr;
    // The thread that created the window, and the only one that may deal with the child windows.
    DWORD m_uiThread;
    // Only the window's thread uses these.
    bool m_bApplying = false;
    // Counters rather than flags, so that nested calls can each raise and lower them.
    int m_nQuietSelect = 0;  // selections that notify nobody
    int m_nQuietExpand = 0;  // expansions the store asked for
    DWORD m_nExtendedStyle = 0;

    // Guards everything below: the store, the steps, the options and the
    // caret view that other threads read.
    mutable CCriticalSection m_lock;
    // Has id 0 and is not in m_items, so Find does not return it; FindParent and the Sort step
    // treat it separately.
    Item m_root;
    std::unordered_map<uint32_t, Item *> m_items;
    // Starts at 1, which leaves 0 for the null handle and for the root.
    uint32_t m_nNextId = 1;
    Item *m_pCaret = nullptr;
    std::deque<Step> m_steps;
    // True from the first queued step until Apply finds the queue empty, whether a message or the
    // timer is to carry on.
    bool m_bApplyPosted = false;
    int m_nCaretView = TLCV_NONE;
    LPARAM m_options[kOptionCount] = {};
};

// Null before WM_NCCREATE and after WM_NCDESTROY, so callers have to check it.
Control *ControlOf(HWND hWnd)
{
    return (Control *)GetWindowLongPtrA(hWnd, kSlotControl * sizeof(LONG_PTR));
}

// Handed out by TLM_OPTION for calls without a window message. It runs on the caller's thread and
// does not apply steps at once as HandleWindowMessage may; they wait for the posted message.
LRESULT CALLBACK DirectCall(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Control *control = ControlOf(hWnd);
    return control ? control->HandleItemMessage(message, wParam, lParam) : 0;
}

// A false result makes WM_CREATE fail and with it the creation of the window. Both children start
// with no size; Layout places them on WM_SIZE.
bool Control::CreateChildren(const CREATESTRUCTA &create)
{
    m_hHeader = CreateWindowExA(0, WC_HEADERA, "", WS_CHILD | WS_VISIBLE | HDS_HORZ, 0, 0, 0, 0, m_hWnd,
                                (HMENU)(INT_PTR)kHeaderId, GetResourceInstance(), nullptr);
    // The control's low style bits are the tree view's lines and buttons.
    const DWORD treeStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_SHOWSELALWAYS | (create.style & 0x7);
    m_hTree = CreateWindowExA(0, WC_TREEVIEWA, "", treeStyle, 0, 0, 0, 0, m_hWnd, (HMENU)(INT_PTR)kTreeId,
                              GetResourceInstance(), nullptr);
    if (!m_hHeader || !m_hTree)
        return false;
    // Keys pressed in the tree go to the control's window first.
    m_pfnTreeProc = (WNDPROC)SetWindowLongPtrA(m_hTree, GWLP_WNDPROC, (LONG_PTR)TreeProc);
    // A stock font is not to be deleted, so nobody has to keep it.
    HFONT hFont = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    SendMessageA(m_hHeader, WM_SETFONT, (WPARAM)hFont, FALSE);
    SendMessageA(m_hTree, WM_SETFONT, (WPARAM)hFont, FALSE);
    return true;
}

LRESULT CALLBACK Control::TreeProc(HWND hTree, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND hControl = GetParent(hTree);
    Control *control = ControlOf(hControl);
    // Without the Control the tree view's own procedure is not known, so the default one has to
    // answer.
    if (!control)
        return DefWindowProcA(hTree, message, wParam, lParam);
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSCHAR:
        // The control's window can act on the key first. HandleWindowMessage then gives it
        // straight to m_pfnTreeProc, so it does not come round to this procedure again.
        return SendMessageA(hControl, message, wParam, lParam);
    default:
        return CallWindowProcA(control->m_pfnTreeProc, hTree, message, wParam, lParam);
    }
}

// The caller holds m_lock, and the pointer is good only as long as it does.
Item *Control::Find(HTREEITEM handle) const
{
    auto it = m_items.find((uint32_t)(ULONG_PTR)handle);
    return it == m_items.end() ? nullptr : it->second;
}

// The item under which children go: the invisible root for TVI_ROOT and null.
Item *Control::FindParent(HTREEITEM handle)
{
    return handle == TVI_ROOT || handle == nullptr ? &m_root : Find(handle);
}

// Puts item in front of the sibling now at position; a position equal to the count appends. Higher
// values are not allowed.
void Control::Link(Item *parent, Item *item, size_t position)
{
    item->parent = parent;
    // Both neighbours are read before the insertion below shifts the vector.
    item->prev = position > 0 ? parent->children[position - 1] : nullptr;
    item->next = position < parent->children.size() ? parent->children[position] : nullptr;
    if (item->prev)
        item->prev->next = item;
    if (item->next)
        item->next->prev = item;
    parent->children.insert(parent->children.begin() + (ptrdiff_t)position, item);
}

// Takes item out of its siblings but keeps its parent pointer and children. It must be linked, as
// the erase relies on finding it.
void Control::Unlink(Item *item)
{
    if (item->prev)
        item->prev->next = item->next;
    if (item->next)
        item->next->prev = item->prev;
    std::vector<Item *> &siblings = item->parent->children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), item));
    item->prev = item->next = nullptr;
}

// Drops item and everything below it from the store.
void Control::Forget(Item *item)
{
    // Children are not unlinked one by one, since the vector holding them goes too. Only the
    // topmost item must be unlinked by the caller. The tree view likewise drops a whole branch
    // with its top item.
    for (Item *child : item->children)
        Forget(child);
    if (m_pCaret == item)
        m_pCaret = nullptr;
    m_items.erase(item->id);
    delete item;
}

// The caller holds m_lock. Only the first step posts a message; those that follow are picked up by
// the same run of Apply.
void Control::Queue(Step step)
{
    m_steps.push_back(step);
    if (!m_bApplyPosted) {
        m_bApplyPosted = true;
        PostMessageA(m_hWnd, kApplyMessage, 0, 0);
    }
}

// Changes the store only and keeps TVIS_SELECTED on one item at most; null leaves no caret.
// Showing it is up to a Select or Caret step.
void Control::SetCaret(Item *item)
{
    if (m_pCaret)
        m_pCaret->state &= ~(UINT)TVIS_SELECTED;
    m_pCaret = item;
    if (item)
        item->state |= TVIS_SELECTED;
}

// The handle returned is valid at once for all messages answered from the store, though the tree
// view gets the item only when the step is applied. The caller's text is copied.
LRESULT Control::InsertItem(const TVINSERTSTRUCTA *insert, PFNTLCOMPARE compare, LPARAM data)
{
    if (!insert)
        return 0;
    CLock lock(m_lock);
    Item *parent = FindParent(insert->hParent);
    if (!parent)
        return 0;
    const TVITEMA &tvi = insert->item;
    auto item = new Item;
    item->id = m_nNextId++;
    // At most 259 characters are taken, which the MAX_PATH buffers in ApplyStep rely on.
    if ((tvi.mask & TVIF_TEXT) && tvi.pszText && tvi.pszText != LPSTR_TEXTCALLBACKA)
        item->text.assign(tvi.pszText, strnlen(tvi.pszText, MAX_PATH - 1));
    if (tvi.mask & TVIF_IMAGE)
        item->image = tvi.iImage;
    if (tvi.mask & TVIF_SELECTEDIMAGE)
        item->selectedImage = tvi.iSelectedImage;
    if (tvi.mask & TVIF_STATE)
        item->state = tvi.state & tvi.stateMask & kOwnerStates;
    if (tvi.mask & TVIF_CHILDREN)
        item->childCount = tvi.cChildren ? 1 : 0;
    if (tvi.mask & TVIF_PARAM)
        item->param = tvi.lParam;

    std::vector<Item *> &siblings = parent->children;
    size_t position = siblings.size();
    const HTREEITEM after = insert->hInsertAfter;
    if (after == TVI_FIRST) {
        position = 0;
    } else if (after == TVI_SORT || (after == TLI_SORTCB && compare)) {
        // Behind the last sibling that does not sort after it.
        auto sortsBefore = [&](const Item *sibling) {
            return after == TVI_SORT ? CompareNoCase(item->text.c_str(), sibling->text.c_str()) < 0
                                     : compare(item->text.c_str(), sibling->text.c_str(), data) < 0;
        };
        // Binary search, which expects the siblings to be in this order already. Inserting c into
        // a, c, c, e looks at index 2, then 3, and ends at 3, behind its equals.
        size_t low = 0, high = siblings.size();
        while (low < high) {
            const size_t middle = (low + high) / 2;
            if (sortsBefore(siblings[middle]))
                high = middle;
            else
                low = middle + 1;
        }
        position = low;
    } else if (after != TVI_LAST) {
        // A sibling that is unknown or has another parent leaves position at the end.
        const Item *sibling = Find(after);
        if (sibling && sibling->parent == parent)
            position = (size_t)(std::find(siblings.begin(), siblings.end(), sibling) - siblings.begin()) + 1;
    }
    // Linked and entered in the map before its step is queued, so that the step can find it.
    Link(parent, item, position);
    m_items[item->id] = item;
    Queue({Step::Insert, item->id, nullptr, 0});
    return (LRESULT)Handle(item);
}

LRESULT Control::DeleteItem(HTREEITEM handle)
{
    CLock lock(m_lock);
    // The null handle empties the whole control, just as TVI_ROOT does.
    if (handle == TVI_ROOT || handle == nullptr) {
        while (!m_root.children.empty()) {
            Item *item = m_root.children.back();
            Unlink(item);
            // One step per top-level item is enough, as the tree view deletes what lies below it.
            if (item->native)
                Queue({Step::Delete, 0, item->native, 0});
            Forget(item);
        }
        return TRUE;
    }
    Item *item = Find(handle);
    if (!item)
        return FALSE;
    // The order matters: the step needs the native handle, which is gone once Forget has freed the
    // item. Earlier steps for the item may still be queued; they fail to find its id and do
    // nothing.
    Unlink(item);
    // An item the tree view does not have yet is never made there.
    if (item->native)
        Queue({Step::Delete, 0, item->native, 0});
    Forget(item);
    return TRUE;
}

// Answered from the store alone, so callers on any thread see their own changes even while the
// tree view lags behind.
LRESULT Control::GetNextItem(UINT code, HTREEITEM handle)
{
    CLock lock(m_lock);
    const Item *item = code == TVGN_ROOT || code == TVGN_CARET ? nullptr : Find(handle);
    switch (code) {
    case TVGN_ROOT:
        return (LRESULT)Handle(m_root.children.empty() ? nullptr : m_root.children.front());
    case TVGN_CARET:
        return (LRESULT)Handle(m_pCaret);
    case TVGN_CHILD: {
        // Null and TVI_ROOT both ask for the first top-level item.
        const Item *parent = handle == nullptr || handle == TVI_ROOT ? &m_root : item;
        return (LRESULT)Handle(parent && !parent->children.empty() ? parent->children.front() : nullptr);
    }
    case TVGN_NEXT:
        return (LRESULT)Handle(item ? item->next : nullptr);
    case TVGN_PREVIOUS:
        return (LRESULT)Handle(item ? item->prev : nullptr);
    case TVGN_PARENT:
        // A top-level item reports no parent, as the root is not shown to callers.
        return (LRESULT)Handle(item && item->parent != &m_root ? item->parent : nullptr);
    default:
        return 0;
    }
}

LRESULT Control::GetItem(TVITEMA *tvi)
{
    if (!tvi)
        return FALSE;
    CLock lock(m_lock);
    const Item *item = Find(tvi->hItem);
    if (!item)
        return FALSE;
    if ((tvi->mask & TVIF_TEXT) && tvi->pszText && tvi->cchTextMax > 0) {
        // Leaves room for the terminator: a text of 10 characters in a buffer of 8 is cut to 7.
        const size_t length = std::min(item->text.size(), (size_t)tvi->cchTextMax - 1);
        memcpy(tvi->pszText, item->text.data(), length);
        tvi->pszText[length] = 0;
    }
    if (tvi->mask & TVIF_IMAGE)
        tvi->iImage = item->image;
    if (tvi->mask & TVIF_SELECTEDIMAGE)
        tvi->iSelectedImage = item->selectedImage;
    if (tvi->mask & TVIF_STATE)
        tvi->state = item->state & tvi->stateMask;
    if (tvi->mask & TVIF_CHILDREN)
        tvi->cChildren = item->childCount;
    if (tvi->mask & TVIF_PARAM)
        tvi->lParam = item->param;
    return TRUE;
}

// Takes over the fields named in the mask and queues one Redraw if something visible changed. The
// step carries no values but reads the store when applied, so several changes in a row end with
// the latest.
LRESULT Control::SetItem(const TVITEMA *tvi)
{
    if (!tvi)
        return FALSE;
    CLock lock(m_lock);
    Item *item = Find(tvi->hItem);
    if (!item)
        return FALSE;
    bool shown = false;  // whether the tree view must show a change
    if ((tvi->mask & TVIF_TEXT) && tvi->pszText && tvi->pszText != LPSTR_TEXTCALLBACKA) {
        const std::string text(tvi->pszText, strnlen(tvi->pszText, MAX_PATH - 1));
        shown |= text != item->text;
        item->text = text;
    }
    if ((tvi->mask & TVIF_IMAGE) && tvi->iImage != item->image) {
        item->image = tvi->iImage;
        shown = true;
    }
    if ((tvi->mask & TVIF_SELECTEDIMAGE) && tvi->iSelectedImage != item->selectedImage) {
        item->selectedImage = tvi->iSelectedImage;
        shown = true;
    }
    if (tvi->mask & TVIF_STATE) {
        // Expansion and selection have messages of their own.
        const UINT mask = tvi->stateMask & kOwnerStates;
        // Bits outside the mask keep their value.
        item->state = (item->state & ~mask) | (tvi->state & mask);
    }
    if ((tvi->mask & TVIF_CHILDREN) && (tvi->cChildren ? 1 : 0) != item->childCount) {
        item->childCount = tvi->cChildren ? 1 : 0;
        shown = true;
    }
    if (tvi->mask & TVIF_PARAM)
        item->param = tvi->lParam;
    // State and parameter changes queue nothing, since they are read from the store when asked
    // for.
    if (shown)
        Queue({Step::Redraw, item->id, nullptr, 0});
    return TRUE;
}

// Returns the first child matching state and text. Passing the last hit as after continues behind
// it, so a loop visits all matches.
LRESULT Control::FindChild(HTREEITEM parentHandle, const TLFINDCHILD *find)
{
    if (!find)
        return 0;
    CLock lock(m_lock);
    const Item *parent = FindParent(parentHandle);
    if (!parent)
        return 0;
    const Item *child = parent->children.empty() ? nullptr : parent->children.front();
    if (find->after) {
        const Item *after = Find(find->after);
        // A handle that is not a child of this parent ends the search with no result.
        child = after && after->parent == parent ? after->next : nullptr;
    }
    for (; child; child = child->next) {
        // With mask and state both 0 each child passes this test.
        if ((child->state & find->stateMask) != find->state)
            continue;
        // Without a text the state alone decides.
        if (!find->text || CompareNoCase(child->text.c_str(), find->text) == 0)
            return (LRESULT)Handle(child);
    }
    return 0;
}

// Sorts one level in the store, then lets the tree view follow with a Sort step. The caller's
// comparison runs with m_lock held, so it must not wait for another thread that needs the store.
LRESULT Control::SortChildren(HTREEITEM parentHandle, const TLSORTCB *sort)
{
    if (!sort || !sort->compare)
        return FALSE;
    CLock lock(m_lock);
    Item *parent = FindParent(parentHandle);
    if (!parent)
        return FALSE;
    std::vector<Item *> &children = parent->children;
    // Stable, so items that compare equal keep their order.
    std::stable_sort(children.begin(), children.end(), [&](const Item *a, const Item *b) {
        return sort->compare(a->text.c_str(), b->text.c_str(), sort->data) < 0;
    });
    // The sort moved only the pointers in the vector, so the sibling links are made anew from it.
    for (size_t i = 0; i < children.size(); ++i) {
        children[i]->prev = i > 0 ? children[i - 1] : nullptr;
        children[i]->next = i + 1 < children.size() ? children[i + 1] : nullptr;
    }
    Queue({Step::Sort, parent->id, nullptr, 0});
    return TRUE;
}

// The first switch works on the store and may run on any thread, through a message or DirectCall.
// The second reaches the child windows and answers 0 on other threads.
LRESULT Control::HandleItemMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TVM_INSERTITEMA: {
        auto *insert = (const TVINSERTSTRUCTA *)lParam;
        // Only with TLI_SORTCB does lParam point to the longer structure; for other inserts the
        // comparison fields must not be read.
        if (insert && insert->hInsertAfter == TLI_SORTCB) {
            auto *sorted = (const TLINSERTSTRUCT *)lParam;
            return InsertItem(insert, sorted->compare, sorted->data);
        }
        return InsertItem(insert, nullptr, 0);
    }
    case TVM_DELETEITEM:
        return DeleteItem((HTREEITEM)lParam);
    case TVM_EXPAND: {
        CLock lock(m_lock);
        Item *item = Find((HTREEITEM)lParam);
        const UINT code = (UINT)wParam & (TVE_EXPAND | TVE_COLLAPSE | TVE_TOGGLE);
        if (!item || !code)
            return FALSE;
        // A toggle is settled by the store's state now, and the step says plainly expand or
        // collapse. Two toggles in a row thus undo each other even if neither has been applied
        // yet.
        const bool expand = code == TVE_EXPAND || (code == TVE_TOGGLE && !(item->state & TVIS_EXPANDED));
        item->state = expand ? item->state | TVIS_EXPANDED : item->state & ~(UINT)TVIS_EXPANDED;
        Queue({Step::Expand, item->id, nullptr, expand ? (UINT)TVE_EXPAND : (UINT)TVE_COLLAPSE});
        return TRUE;
    }
    case TVM_GETNEXTITEM:
        return GetNextItem((UINT)wParam, (HTREEITEM)lParam);
    case TVM_GETITEMA:
        return GetItem((TVITEMA *)lParam);
    case TVM_SETITEMA:
        return SetItem((const TVITEMA *)lParam);
    case TVM_ENSUREVISIBLE: {
        CLock lock(m_lock);
        Item *item = Find((HTREEITEM)lParam);
        if (!item)
            return FALSE;
        // The tree view opens the ancestors itself when it scrolls to the item. The store notes
        // that here already, so it answers correctly before the step has run.
        for (Item *parent = item->parent; parent != &m_root; parent = parent->parent)
            parent->state |= TVIS_EXPANDED;
        Queue({Step::EnsureVisible, item->id, nullptr, 0});
        return TRUE;
    }
    case TLM_SETITEMNAME: {
        CLock lock(m_lock);
        Item *item = Find((HTREEITEM)wParam);
        if (!item)
            return FALSE;
        const char *name = (const char *)lParam;
        item->name.assign(name ? name : "", name ? strnlen(name, MAX_PATH - 1) : 0);
        return TRUE;
    }
    case TLM_GETITEMNAME: {
        CLock lock(m_lock);
        const Item *item = Find((HTREEITEM)lParam);
        // Points into the store: the text is good only until the name is set again or the item is
        // deleted.
        return item && !item->name.empty() ? (LRESULT)item->name.c_str() : 0;
    }
    case TLM_SETCARET:
    case TLM_SELECTITEM: {
        CLock lock(m_lock);
        Item *item = Find((HTREEITEM)lParam);
        if (!item)
            return FALSE;
        // The store's caret moves at once. The queued step follows, and its kind decides whether
        // the parent hears of it: Select notifies, Caret does not.
        SetCaret(item);
        Queue({message == TLM_SETCARET ? Step::Caret : Step::Select, item->id, nullptr, 0});
        return TRUE;
    }
    case TLM_GETCARETVIEW:
        // The window's thread measures afresh; another thread gets the value of the last
        // measurement.
        if (OnWindowThread())
            return CaretView();
        {
            CLock lock(m_lock);
            return m_nCaretView;
        }
    case TLM_OPTION: {
        // The set flag travels in the same value as the option's number and has to come off before
        // comparing.
        const WPARAM option = wParam & ~TLO_SET;
        if (option == TLO_DIRECTCALL)
            return (LRESULT)(PFNTLDIRECT)DirectCall;
        if (option >= kOptionCount)
            return 0;
        LPARAM old;
        {
            CLock lock(m_lock);
            // The former value is returned whether or not a new one is set.
            old = m_options[option];
            if (wParam & TLO_SET)
                m_options[option] = lParam;
        }
        // Layout moves windows, so a change from another thread shows only with the next layout.
        if ((wParam & TLO_SET) && option == TLO_COLUMNFIT && OnWindowThread())
            Layout();
        return old;
    }
    case TLM_SORTCHILDRENCB:
        return SortChildren((HTREEITEM)wParam, (const TLSORTCB *)lParam);
    case TLM_FINDCHILD:
        return FindChild((HTREEITEM)wParam, (const TLFINDCHILD *)lParam);
    default:
        break;
    }
    // The rest touch the windows themselves.
    if (!OnWindowThread())
        return 0;
    switch (message) {
    case TVM_SETIMAGELIST:
        return SendMessageA(m_hTree, TVM_SETIMAGELIST, wParam, lParam);
    case TVM_SETEXTENDEDSTYLE: {
        const DWORD old = m_nExtendedStyle;
        // A mask of 0 means that all bits are replaced.
        const DWORD mask = wParam ? (DWORD)wParam : 0xFFFFFFFF;
        m_nExtendedStyle = (old & ~mask) | ((DWORD)lParam & mask);
        SendMessageA(m_hTree, TVM_SETEXTENDEDSTYLE, TVS_EX_DOUBLEBUFFER,
                     (m_nExtendedStyle & TLXS_DOUBLEBUFFER) ? TVS_EX_DOUBLEBUFFER : 0);
        DWORD style = (DWORD)GetWindowLongPtrA(m_hTree, GWL_STYLE);
        // The tree view does not combine full-row selection with lines, so the lines go when it is
        // switched on.
        style = (m_nExtendedStyle & TLXS_FULLROWSELECT) ? (style | TVS_FULLROWSELECT) & ~(DWORD)TVS_HASLINES
                                                        : style & ~(DWORD)TVS_FULLROWSELECT;
        SetWindowLongPtrA(m_hTree, GWL_STYLE, style);
        return old;
    }
    case TVM_HITTEST: {
        auto *hit = (TVHITTESTINFO *)lParam;
        if (!hit)
            return 0;
        // A copy takes the conversion to the tree view's coordinates, so the caller's point stays
        // as it was.
        TVHITTESTINFO local = *hit;
        MapWindowPoints(m_hWnd, m_hTree, &local.pt, 1);
        HTREEITEM native = (HTREEITEM)SendMessageA(m_hTree, TVM_HITTEST, 0, (LPARAM)&local);
        hit->flags = local.flags;
        hit->hItem = nullptr;
        if (native) {
            // The hit is the tree view's own item. Its parameter is the store's id, from which the
            // control's handle is made.
            TVITEMA tvi = {};
            tvi.mask = TVIF_PARAM;
            tvi.hItem = native;
            if (SendMessageA(m_hTree, TVM_GETITEMA, 0, (LPARAM)&tvi)) {
                CLock lock(m_lock);
                hit->hItem = Handle(Find((HTREEITEM)tvi.lParam));
            }
        }
        return (LRESULT)hit->hItem;
    }
    case TLM_INSERTCOLUMN: {
        auto *column = (const TLCOLUMN *)lParam;
        if (!column)
            return -1;
        HDITEMA header = {};
        header.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
        header.pszText = (LPSTR)column->title;
        header.cxy = column->width;
        header.fmt = column->format | HDF_STRING;
        const LRESULT index = SendMessageA(m_hHeader, HDM_INSERTITEMA, wParam, (LPARAM)&header);
        // A new column changes the width left for the last one.
        Layout();
        return index;
    }
    default:
        return 0;
    }
}

// Brings the tree view in line with the store, step by step, until it is or
// a step's time is up; then asks for the next step. Changes by the window's
// own thread made while the tree view is in line take effect at once.
void Control::Apply()
{
    // Calls to the tree view send notifications, whose handlers may change items and come back
    // here. Steps they queue are taken up by the loop already running, in their order.
    if (m_bApplying)
        return;
    m_bApplying = true;
    // Measured before the first step, for comparison at the end.
    const bool caretShown = CaretView() == TLCV_VISIBLE;
    bool inserted = false, moved = false;
    // Many items go in and out with drawing off: the tree view then takes a
    // few microseconds for each instead of laying all items out every time.
    // Switching drawing costs as much as a few steps, so a few go without.
    size_t pending;
    {
        CLock lock(m_lock);
        pending = m_steps.size();
    }
    const bool batch = pending > kBatchSteps;
    bool drawing = true;
    auto draw = [&](bool on) {
        // Switches only on a real change, so a run of structural steps is framed by one off and
        // one on.
        if (drawing != on) {
            SendMessageA(m_hTree, WM_SETREDRAW, on, 0);
            if (on)
                InvalidateRect(m_hTree, nullptr, FALSE);
            drawing = on;
        }
    };
    const double start = Seconds();
    for (;;) {
        Step step;
        {
            CLock lock(m_lock);
            if (m_steps.empty()) {
                // Cleared under the same lock that found the queue empty. A step queued a moment
                // later therefore posts a new message and is not left lying.
                m_bApplyPosted = false;
                KillTimer(m_hWnd, kApplyTimer);
                break;
            }
            // Checked between steps, so a single long step can overrun the limit. m_bApplyPosted
            // stays true, as the timer now carries on.
            if (Seconds() - start > kStepSeconds) {
                SetTimer(m_hWnd, kApplyTimer, USER_TIMER_MINIMUM, nullptr);
                break;
            }
            step = m_steps.front();
            // Removed before it is carried out, so the lock is free during the calls to the tree
            // view and other threads can queue more.
            m_steps.pop_front();
        }
        const bool structural = step.kind == Step::Insert || step.kind == Step::Delete || step.kind == Step::Redraw;
        inserted |= step.kind == Step::Insert;
        moved |= !structural;
        // Scrolling and selecting need the tree view's layout up to date.
        draw(!(structural && batch));
        ApplyStep(step);
    }
    // The loop may end with drawing off, and it has to be on again before the caret is measured
    // and the tree view is left.
    draw(true);
    // Items that arrive above the caret do not push it out of sight; asked
    // moves (expanding, selecting, scrolling to an item) have their way.
    if (caretShown && inserted && !moved && CaretView() < TLCV_VISIBLE) {
        HTREEITEM native = nullptr;
        {
            CLock lock(m_lock);
            native = m_pCaret ? m_pCaret->native : nullptr;
        }
        if (native) {
            // Scrolling to an item may open its ancestors; the raised count keeps that from being
            // reported as the user's doing.
            ++m_nQuietExpand;
            SendMessageA(m_hTree, TVM_ENSUREVISIBLE, 0, (LPARAM)native);
            --m_nQuietExpand;
        }
    }
    // Refreshes the value that other threads read.
    CaretView();
    m_bApplying = false;
}

// Carries out one step on the window's thread. False means that the step had no effect, for
// example because its item was deleted meanwhile.
bool Control::ApplyStep(const Step &step)
{
    HTREEITEM native = nullptr;
    // A null item would delete them all.
    if (step.kind == Step::Delete)
        return step.native && SendMessageA(m_hTree, TVM_DELETEITEM, 0, (LPARAM)step.native) != 0;
    if (step.kind == Step::Insert) {
        TVINSERTSTRUCTA insert = {};
        bool expandParent = false;
        char text[MAX_PATH];
        int image = 0, selectedImage = 0;
        {
            CLock lock(m_lock);
            const Item *item = Find((HTREEITEM)(ULONG_PTR)step.id);
            // Gone from the store, or already in the tree view: either way there is nothing to
            // insert.
            if (!item || item->native)
                return false;
            // A parent's step is queued before those of its children, so its native item is
            // normally there. If it is null, the child is left out.
            insert.hParent = item->parent == &m_root ? TVI_ROOT : item->parent->native;
            if (!insert.hParent)
                return false;
            expandParent = item->parent != &m_root && (item->parent->state & TVIS_EXPANDED);
            memcpy(text, item->text.c_str(), item->text.size() + 1);
            image = item->image;
            selectedImage = item->selectedImage;
            // Goes behind the nearest earlier sibling the tree view already has. If A, B, C is the
            // store's order and B's step comes last, C goes behind A, and B then also behind A,
            // which puts it in front of C.
            insert.hInsertAfter = TVI_FIRST;
            for (const Item *before = item->prev; before; before = before->prev) {
                if (before->native) {
                    insert.hInsertAfter = before->native;
                    break;
                }
            }
        }
        // Texts and images are copied, so that the tree view measures a text
        // once; the button comes from the store when drawn.
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
        insert.item.pszText = text;
        insert.item.iImage = image;
        insert.item.iSelectedImage = selectedImage;
        // Makes the tree view ask through TVN_GETDISPINFO, which OnNotify answers with childCount.
        insert.item.cChildren = I_CHILDRENCALLBACK;
        // The id links the tree view's item back to the store in notifications, hit tests and
        // sorting.
        insert.item.lParam = (LPARAM)step.id;
        native = (HTREEITEM)SendMessageA(m_hTree, TVM_INSERTITEMA, 0, (LPARAM)&insert);
        if (!native)
            return false;
        // The lock was free during the insertion, so another thread may have deleted the item. It
        // saw no native handle then and queued no Delete, so the new item has to be removed here.
        bool orphan = false;
        {
            CLock lock(m_lock);
            Item *item = Find((HTREEITEM)(ULONG_PTR)step.id);
            if (item)
                item->native = native;
            orphan = !item;
        }
        // Deleted from the store while the tree view made it.
        if (orphan) {
            SendMessageA(m_hTree, TVM_DELETEITEM, 0, (LPARAM)native);
            return false;
        }
        // The first child of an item expanded while it had none opens it.
        if (expandParent &&
            !(SendMessageA(m_hTree, TVM_GETITEMSTATE, (WPARAM)insert.hParent, TVIS_EXPANDED) & TVIS_EXPANDED)) {
            // The store asked for this expansion, so OnExpandNotify must not report it.
            ++m_nQuietExpand;
            SendMessageA(m_hTree, TVM_EXPAND, TVE_EXPAND, (LPARAM)insert.hParent);
            --m_nQuietExpand;
        }
        return true;
    }
    {
        CLock lock(m_lock);
        const Item *item = Find((HTREEITEM)(ULONG_PTR)step.id);
        native = item ? item->native : nullptr;
        // The root is not in the map and has id 0; only a Sort step is given that id.
        if (step.kind == Step::Sort && item == nullptr && step.id == m_root.id)
            native = TVI_ROOT;
    }
    if (!native)
        return false;
    switch (step.kind) {
    case Step::Redraw: {
        // Only what differs goes to the tree view: setting an item makes it
        // measure and lay out again.
        char text[MAX_PATH], shownText[MAX_PATH] = "";
        TVITEMA shown = {};
        shown.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        shown.hItem = native;
        shown.pszText = shownText;
        shown.cchTextMax = MAX_PATH;
        SendMessageA(m_hTree, TVM_GETITEMA, 0, (LPARAM)&shown);
        TVITEMA tvi = {};
        tvi.hItem = native;
        {
            CLock lock(m_lock);
            const Item *item = Find((HTREEITEM)(ULONG_PTR)step.id);
            if (!item)
                return false;
            memcpy(text, item->text.c_str(), item->text.size() + 1);
            tvi.iImage = item->image;
            tvi.iSelectedImage = item->selectedImage;
        }
        tvi.pszText = text;
        // Bits are set only for fields that differ, so a Redraw for the button alone sets no item
        // at all.
        if (strcmp(text, shownText) != 0)
            tvi.mask |= TVIF_TEXT;
        if (tvi.iImage != shown.iImage)
            tvi.mask |= TVIF_IMAGE;
        if (tvi.iSelectedImage != shown.iSelectedImage)
            tvi.mask |= TVIF_SELECTEDIMAGE;
        if (tvi.mask)
            SendMessageA(m_hTree, TVM_SETITEMA, 0, (LPARAM)&tvi);
        // The button follows the children count only when drawn again.
        RECT rect = ItemRectRequest(native);
        // Fails for an item inside a collapsed branch, which has nothing to draw.
        if (SendMessageA(m_hTree, TVM_GETITEMRECT, FALSE, (LPARAM)&rect))
            InvalidateRect(m_hTree, &rect, TRUE);
        return true;
    }
    case Step::Expand: {
        // Raised around the call because the notifications arrive before SendMessage returns.
        ++m_nQuietExpand;
        const bool done = SendMessageA(m_hTree, TVM_EXPAND, step.code, (LPARAM)native) != 0;
        --m_nQuietExpand;
        return done;
    }
    case Step::Select:
        // Runs without the quiet count, so the parent gets the selection notifications.
        return SendMessageA(m_hTree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)native) != 0;
    case Step::Caret: {
        // The same selection as above, but OnNotify keeps its notifications from the parent.
        ++m_nQuietSelect;
        const bool done = SendMessageA(m_hTree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)native) != 0;
        --m_nQuietSelect;
        return done;
    }
    case Step::EnsureVisible: {
        ++m_nQuietExpand;
        const bool done = SendMessageA(m_hTree, TVM_ENSUREVISIBLE, 0, (LPARAM)native) != 0;
        --m_nQuietExpand;
        return done;
    }
    case Step::Sort: {
        // The store's order, looked up by the tree view's item parameter.
        std::unordered_map<LPARAM, size_t> order;
        {
            CLock lock(m_lock);
            // Looked up again, since the lock was released after the first lookup.
            const Item *parent = native == TVI_ROOT ? &m_root : Find((HTREEITEM)(ULONG_PTR)step.id);
            if (!parent)
                return false;
            for (size_t i = 0; i < parent->children.size(); ++i)
                order[(LPARAM)parent->children[i]->id] = i;
        }
        // The address of a local map is good enough, as the sort is finished when SendMessage
        // returns.
        TVSORTCB sort = {native, ComparePositions, (LPARAM)&order};
        return SendMessageA(m_hTree, TVM_SORTCHILDRENCB, 0, (LPARAM)&sort) != 0;
    }
    default:
        return false;
    }
}

// Measured on the window's thread; other threads get the last measure.
int Control::CaretView()
{
    HTREEITEM native = nullptr;
    {
        CLock lock(m_lock);
        native = m_pCaret ? m_pCaret->native : nullptr;
    }
    int view = TLCV_NONE;
    RECT item = ItemRectRequest(native), client;
    if (native && SendMessageA(m_hTree, TVM_GETITEMRECT, FALSE, (LPARAM)&item) && GetClientRect(m_hTree, &client)) {
        // Only the vertical position counts. With a client area from 0 to 100, an item from 90 to
        // 108 is partly visible and one from 100 to 118 is not visible.
        if (item.top >= client.top && item.bottom <= client.bottom)
            view = TLCV_VISIBLE;
        else if (item.bottom > client.top && item.top < client.bottom)
            view = TLCV_PARTLY;
    }
    CLock lock(m_lock);
    m_nCaretView = view;
    return view;
}

void Control::Layout()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    WINDOWPOS position = {};
    HDLAYOUT layout = {&client, &position};
    // The header works out its own place and takes it off client, so what remains is the area for
    // the tree view.
    if (!SendMessageA(m_hHeader, HDM_LAYOUT, 0, (LPARAM)&layout))
        return;
    SetWindowPos(m_hHeader, nullptr, position.x, position.y, position.cx, position.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    MoveWindow(m_hTree, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
    const int columns = (int)SendMessageA(m_hHeader, HDM_GETITEMCOUNT, 0, 0);
    LPARAM fit;
    {
        CLock lock(m_lock);
        fit = m_options[TLO_COLUMNFIT];
    }
    if (fit != TLCF_LAST || columns < 1)
        return;
    // The last column gets what the others leave: in a width of 300 with columns of 120 and 80
    // before it, it becomes 100. It does not go below 0.
    int used = 0;
    HDITEMA header = {};
    header.mask = HDI_WIDTH;
    for (int i = 0; i < columns - 1; ++i)
        if (SendMessageA(m_hHeader, HDM_GETITEMA, i, (LPARAM)&header))
            used += header.cxy;
    header.cxy = std::max(0, (int)(client.right - client.left) - used);
    SendMessageA(m_hHeader, HDM_SETITEMA, columns - 1, (LPARAM)&header);
}

// Sends a tree view notification on as the control's own.
LRESULT Control::Reflect(NMTREEVIEWA nm, UINT code)
{
    // nm is a copy, so the tree view's own structure keeps its handles and parameters.
    TranslateItem(nm.itemOld);
    TranslateItem(nm.itemNew);
    // The parent is to see the control as the sender, with the control's window and id.
    nm.hdr = {m_hWnd, (UINT_PTR)GetDlgCtrlID(m_hWnd), code};
    // Sent to the control's own window first, so that a CTreeListCtrl can see it in WindowProc
    // before HandleWindowMessage passes it to the parent as WM_NOTIFY.
    return SendMessageA(m_hWnd, TLM_NOTIFY, 0, (LPARAM)&nm);
}

// Expansions the user asks for are reported as expanding, then expanded,
// also for an item whose children are still to come (the tree view would
// not expand it and say nothing more). Those the store asked for itself are
// not reported.
LRESULT Control::OnExpandNotify(const NMTREEVIEWA &nm)
{
    const bool expand = (nm.action & TVE_EXPAND) != 0;
    if (nm.hdr.code == TVN_ITEMEXPANDINGA) {
        if (m_nQuietExpand)
            return 0;
        // A nonzero answer from the parent goes back to the tree view, which then does not expand
        // or collapse the item.
        if (const LRESULT refused = Reflect(nm, TVN_ITEMEXPANDINGA))
            return refused;
        // Asked after the parent was told, as it may have inserted children in answer and these
        // may already be in the tree view.
        const bool waiting = expand && !SendMessageA(m_hTree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)nm.itemNew.hItem);
        if (!waiting)
            return 0;
        {
            CLock lock(m_lock);
            Item *item = Find((HTREEITEM)nm.itemNew.lParam);
            if (!item)
                return 0;
            item->state |= TVIS_EXPANDED;
            // When the first child arrives, ApplyStep opens the item in earnest. This mark keeps
            // the expansion from being reported a second time.
            item->expandReported = true;
        }
        Reflect(nm, TVN_ITEMEXPANDEDA);
        return 0;
    }
    bool reported = false;
    {
        // By the action: the item's state may still show the old one.
        CLock lock(m_lock);
        if (Item *item = Find((HTREEITEM)nm.itemNew.lParam)) {
            item->state = expand ? item->state | TVIS_EXPANDED : item->state & ~(UINT)TVIS_EXPANDED;
            // The mark holds for one expansion only; collapsing clears it without suppressing the
            // report.
            reported = expand && item->expandReported;
            item->expandReported = false;
        }
    }
    // The store was brought up to date above in any case; only the report is left out.
    if (m_nQuietExpand || reported)
        return 0;
    return Reflect(nm, TVN_ITEMEXPANDEDA);
}

// The tree view's item, as the store knows it.
void Control::TranslateItem(TVITEMA &tvi)
{
    const uint32_t id = (uint32_t)tvi.lParam;
    CLock lock(m_lock);
    // itemOld or itemNew can be empty, depending on the notification; a null handle then stays
    // null.
    const Item *item = tvi.hItem ? Find((HTREEITEM)(ULONG_PTR)id) : nullptr;
    tvi.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    tvi.hItem = Handle(item);
    tvi.lParam = item ? item->param : 0;
    // The store's bits, with those for expanded and selected added as the tree view reports them
    // for this moment.
    tvi.state = item ? item->state | (tvi.state & (TVIS_EXPANDED | TVIS_SELECTED)) : 0;
    tvi.stateMask = 0xFFFFFFFF;
    tvi.pszText = nullptr;
    tvi.cchTextMax = 0;
}

LRESULT Control::OnNotify(NMHDR *header)
{
    // Notifications from the header end here.
    if (!header || header->hwndFrom != m_hTree)
        return 0;
    const UINT_PTR id = (UINT_PTR)GetDlgCtrlID(m_hWnd);
    switch (header->code) {
    case TVN_GETDISPINFOA: {
        TVITEMA &tvi = ((NMTVDISPINFOA *)header)->item;
        if (tvi.mask & TVIF_CHILDREN) {
            CLock lock(m_lock);
            const Item *item = Find((HTREEITEM)tvi.lParam);
            tvi.cChildren = item ? item->childCount : 0;
        }
        return 0;
    }
    case TVN_SELCHANGINGA:
    case TVN_SELCHANGEDA:
    case TVN_BEGINDRAGA:
    case TVN_BEGINRDRAGA: {
        NMTREEVIEWA nm = *(NMTREEVIEWA *)header;
        if (header->code == TVN_SELCHANGEDA) {
            CLock lock(m_lock);
            // The store's caret follows each change of selection, including those made by the user
            // and the quiet ones. An item no longer in the store leaves no caret.
            SetCaret(Find((HTREEITEM)nm.itemNew.lParam));
        }
        // Tested after the caret was updated, so a quiet selection is silent but not lost.
        if (m_nQuietSelect && (header->code == TVN_SELCHANGINGA || header->code == TVN_SELCHANGEDA))
            return 0;
        return Reflect(nm, header->code);
    }
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDEDA:
        return OnExpandNotify(*(NMTREEVIEWA *)header);
    case TVN_KEYDOWN: {
        // Copied before the sender is changed, as the structure belongs to the tree view.
        NMTVKEYDOWN nm = *(NMTVKEYDOWN *)header;
        nm.hdr = {m_hWnd, id, header->code};
        return SendMessageA(m_hWnd, TLM_NOTIFY, 0, (LPARAM)&nm);
    }
    case NM_CLICK:
    case NM_DBLCLK:
    case NM_RCLICK:
    case NM_RETURN:
    case NM_SETFOCUS:
    case NM_KILLFOCUS: {
        NMHDR nm = {m_hWnd, id, header->code};
        return SendMessageA(m_hWnd, TLM_NOTIFY, 0, (LPARAM)&nm);
    }
    default:
        return 0;
    }
}

LRESULT Control::HandleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kApplyMessage:
        Apply();
        return 0;
    case WM_TIMER:
        // Other timers belong to someone else and go to the default procedure.
        if (wParam != kApplyTimer)
            break;
        Apply();
        return 0;
    case WM_NOTIFY:
        return OnNotify((NMHDR *)lParam);
    case TLM_NOTIFY:
        return lParam ? SendMessageA(GetParent(m_hWnd), WM_NOTIFY, (WPARAM)((NMHDR *)lParam)->idFrom, lParam) : 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_SETFOCUS:
        // The control itself does not keep the focus; the tree view inside does.
        SetFocus(m_hTree);
        return 0;
    case WM_SETFONT:
        SendMessageA(m_hHeader, WM_SETFONT, wParam, lParam);
        SendMessageA(m_hTree, WM_SETFONT, wParam, lParam);
        Layout();
        return 0;
    case WM_ENABLE:
        EnableWindow(m_hTree, (BOOL)wParam);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased: the header and the tree view cover the client area, and
        // erasing beneath them would only flicker.
        return 1;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSCHAR:
        // Second half of the way from TreeProc: calling the saved procedure directly avoids an
        // endless round between the two windows.
        return CallWindowProcA(m_pfnTreeProc, m_hTree, message, wParam, lParam);
    default:
        break;
    }
    if (message >= TV_FIRST && message <= TV_FIRST + 0xFF) {
        const LRESULT result = HandleItemMessage(message, wParam, lParam);
        // What the window's own thread changes shows at once while nothing
        // else waits; otherwise the step it queued follows the earlier ones.
        if (!m_bApplying) {
            bool alone = false;
            {
                CLock lock(m_lock);
                // Exactly one step means the one just queued. With more waiting it keeps its
                // place, so the order holds. The message already posted then finds an empty queue
                // and does no harm.
                alone = m_steps.size() == 1;
            }
            if (alone)
                Apply();
        }
        return result;
    }
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

}  // namespace

// Binds a Control and, if given, a CTreeListCtrl to the window. With an object its WindowProc gets
// the messages first, otherwise the Control does. Messages that arrive before WM_NCCREATE go to
// the default procedure.
LRESULT CALLBACK TreeListWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *create = (CREATESTRUCTA *)lParam;
        SetWindowLongPtrA(hWnd, kSlotControl * sizeof(LONG_PTR), (LONG_PTR) new Control(hWnd));
        // Null when the window is made by its class name alone, without a CTreeListCtrl; it then
        // works through messages only.
        auto *object = (CTreeListCtrl *)create->lpCreateParams;
        if (object) {
            // Set this early so that the object can already use its window during the rest of the
            // creation.
            object->m_hWnd = hWnd;
            SetWindowLongPtrA(hWnd, kSlotObject * sizeof(LONG_PTR), (LONG_PTR)object);
        }
    }
    Control *control = ControlOf(hWnd);
    if (!control)
        return DefWindowProcA(hWnd, message, wParam, lParam);
    auto *object = (CTreeListCtrl *)GetWindowLongPtrA(hWnd, kSlotObject * sizeof(LONG_PTR));
    LRESULT result = 0;
    try {
        if (message == WM_CREATE)
            result = control->CreateChildren(*(CREATESTRUCTA *)lParam) ? 0 : -1;
        else if (object)
            result = object->WindowProc(message, wParam, lParam);
        else
            result = control->HandleWindowMessage(message, wParam, lParam);
    } catch (...) {
        // Exceptions must not pass from a window procedure into the system that called it.
        result = 0;
    }
    if (message == WM_NCDESTROY) {
        // The last message of a window. The slots are emptied before the Control is deleted, so
        // ControlOf gives null from here on. The CTreeListCtrl is only detached, as it belongs to
        // whoever made it.
        SetWindowLongPtrA(hWnd, kSlotObject * sizeof(LONG_PTR), 0);
        SetWindowLongPtrA(hWnd, kSlotControl * sizeof(LONG_PTR), 0);
        if (object)
            object->m_hWnd = nullptr;
        delete control;
    }
    return result;
}

// Can be called repeatedly: a class already registered for this module counts as success.
bool RegisterTreeListClass()
{
    WNDCLASSA existing;
    if (GetClassInfoA(GetResourceInstance(), kClassName, &existing))
        return true;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = TreeListWindowProc;
    // Room for the two slots. Windows fills extra bytes with zeros, so ControlOf gives null until
    // they are set.
    windowClass.cbWndExtra = 2 * sizeof(LONG_PTR);
    windowClass.hInstance = GetResourceInstance();
    windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0;
}

CTreeListCtrl::~CTreeListCtrl()
{
    // Destroying the window sends WM_NCDESTROY while the object still exists, and that detaches
    // it. The handle is checked first, as the window may already have gone with its parent.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

// Makes the window once per object; a second call fails while a window exists. m_hWnd is not set
// here but during WM_NCCREATE, through the this pointer passed along.
bool CTreeListCtrl::Create(DWORD exStyle, DWORD style, const RECT &rect, HWND hParent, UINT id)
{
    if (m_hWnd || !RegisterTreeListClass())
        return false;
    HWND hWnd =
        CreateWindowExA(exStyle, kClassName, "", style | WS_CLIPCHILDREN, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, hParent, (HMENU)(UINT_PTR)id, GetResourceInstance(), this);
    return hWnd != nullptr;
}

LRESULT CTreeListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefaultProc(message, wParam, lParam);
}

// Hands a message on to the Control behind the window. Without one, the system's default handling
// answers.
LRESULT CTreeListCtrl::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    Control *control = ControlOf(m_hWnd);
    return control ? control->HandleWindowMessage(message, wParam, lParam)
                   : DefWindowProcA(m_hWnd, message, wParam, lParam);
}
