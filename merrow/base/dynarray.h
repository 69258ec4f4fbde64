// Dynamic array: the container class template of the class library.
//
// DYNARRAY<T> keeps an ordered array of heap-held copies of its elements,
// reached through a table of pointers. Adding copies the given element into a
// new heap object (new T(element)); deleting destroys it (delete). Inserting,
// deleting and growing move pointers only, never the items, so a pointer from
// GetItem stays valid until that item is deleted.
//
// Each array has its own re-entrant MUTEXSEM: every member operation except
// GetItemCount holds it for its whole run. Callers that run several
// operations as one (walk, look up, delete) hold Lock/Unlock around them.
//
// Element types that need more than their copy constructor and destructor
// (the call services' _SMSQUEUE) bring them as their own copy constructor and
// destructor; see arrayitems.h.
//
// Platform-neutral: no system headers.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <new>

#include "merrow/base/arvex.h"
#include "merrow/base/arvextypes.h"
#include "merrow/base/osys.h"

#define DYNARRAY_NAMESIZE 32

// The process-wide slot of the array being sorted (dynarray.cpp).
class DYNARRAYSORT {
public:
    // The critical section around every sort; created on first use, never destroyed.
    static CRITSECT &Lock();
    static void *SortThis;   // the array being sorted; NULL when none
    static int SortFlags;    // its flags
};

template <class T>
class DYNARRAY {
public:
    char Name[DYNARRAY_NAMESIZE];   // type name for diagnostics; all zero by default
    MUTEXSEM *pLock;                // guards every member operation; re-entrant
    T **ppItems;                    // MaxItems slots; slots from ItemCount on are NULL
    int ItemCount;                  // number of items
    int MaxItems;                   // number of slots allocated
    int GrowStep;                   // slots added when the array is full

    // initial slots; growstep -1 grows by initial.
    explicit DYNARRAY(int initial = 0, int growstep = 64);
    // A new lock and no name; items, MaxItems and GrowStep as in source.
    DYNARRAY(const DYNARRAY &source);
    virtual ~DYNARRAY();

    // Ordering hook for sorting: negative, 0 or positive like a comparison.
    // Only element types that are sorted override it.
    virtual int Compare(const T *a, const T *b, int flags);

    // Replaces the content by copies of source's items and takes its
    // MaxItems and GrowStep; the old items are destroyed first. Copying an
    // array onto itself changes nothing.
    void Copy(const DYNARRAY &source);
    DYNARRAY &operator=(const DYNARRAY &source);

    // Inserts a copy of element at pos, 0 <= pos <= ItemCount; returns pos,
    // or -1 when nothing was inserted.
    int InsertItem(int pos, const T &element);
    // Appends a copy; returns its index, or -1 when nothing was added.
    int AddItem(const T &element);
    // Destroys item pos; the items behind move down one place.
    void DeleteItem(int pos);
    // Deletes all items, last first; the slot array stays.
    void Clear();
    // Destroys all items and releases the slot array. The array stays usable:
    // the next insertion allocates GrowStep slots.
    void Destroy();

    // The array's own item at i (not a copy); NULL for a bad index.
    T *GetItem(int i);
    const T *GetItem(int i) const;
    // Read without the lock.
    int GetItemCount() const { return ItemCount; }
    // Exchanges two items.
    void Swap(int pos1, int pos2);

    // Obtains the array's lock (milliseconds -1: no limit); 1 when obtained.
    int Lock(int milliseconds = -1) const;
    void Unlock() const;

    // Writes the diagnostic name (at most 31 characters).
    void SetName(const char *name);

    // Appends copies of all items of other (also of this array itself),
    // holding both locks; returns other's count.
    int AddAll(const DYNARRAY &other);
    // Replaces item pos by a copy of value (value may be that item itself);
    // a pos outside 0 to ItemCount - 1 is reported and changes nothing.
    void SetItem(int pos, const T &value);
    // Sorts the items with Compare and the flags, under the array's lock.
    // The array being sorted sits in one process-wide slot (DYNARRAYSORT)
    // guarded by a critical section, through which the compare step reaches
    // it: sorts of different arrays run one after the other, and a sort
    // started from inside a running one (a Compare that sorts) is reported
    // and does nothing.
    void Sort(int flags);

private:
    static int SortStep(const void *a, const void *b);

    T *ItemAt(int i) const;
    // Adds GrowStep slots; false (reported) when that gives no room.
    bool Grow();
    // Destroys the items and releases the slot array; the lock is held.
    void DestroyLocked();
};

// ---- implementation ---------------------------------------------------------

template <class T>
DYNARRAY<T>::DYNARRAY(int initial, int growstep)
    : pLock(NULL), ppItems(NULL), ItemCount(0), MaxItems(0), GrowStep(0) {
    memset(Name, 0, sizeof(Name));
    if (initial < 0)
        initial = 0;
    GrowStep = growstep == -1 ? initial : growstep;
    pLock = new (std::nothrow) MUTEXSEM(0, NULL);
    ARVASSERT(pLock);
    Lock();
    if (initial > 0) {
        ppItems = (T **)calloc((size_t)initial, sizeof(T *));
        ARVASSERT(this->ppItems);
        if (ppItems)
            MaxItems = initial;
    }
    Unlock();
}

template <class T>
DYNARRAY<T>::DYNARRAY(const DYNARRAY &source)
    : pLock(NULL), ppItems(NULL), ItemCount(0), MaxItems(0), GrowStep(0) {
    memset(Name, 0, sizeof(Name));
    pLock = new (std::nothrow) MUTEXSEM(0, NULL);
    ARVASSERT(pLock);
    Copy(source);
}

template <class T>
DYNARRAY<T>::~DYNARRAY() {
    Destroy();
    delete pLock;
    pLock = NULL;
}

template <class T>
int DYNARRAY<T>::Compare(const T *, const T *, int) {
    ARVASSERT(FALSE);
    return 0;
}

template <class T>
int DYNARRAY<T>::Lock(int milliseconds) const {
    return pLock ? pLock->Obtain(milliseconds) : 0;
}

template <class T>
void DYNARRAY<T>::Unlock() const {
    if (pLock)
        pLock->Release();
}

template <class T>
void DYNARRAY<T>::SetName(const char *name) {
    memset(Name, 0, sizeof(Name));
    if (name)
        strncpy(Name, name, sizeof(Name) - 1);
}

template <class T>
void DYNARRAY<T>::DestroyLocked() {
    if (ppItems) {
        for (int i = 0; i < ItemCount; i++) {
            delete ppItems[i];
            ppItems[i] = NULL;
        }
        free(ppItems);
    }
    ppItems = NULL;
    MaxItems = 0;
    ItemCount = 0;
}

template <class T>
void DYNARRAY<T>::Destroy() {
    Lock();
    DestroyLocked();
    Unlock();
}

template <class T>
void DYNARRAY<T>::Copy(const DYNARRAY &source) {
    // An array copied onto itself keeps its items.
    if (&source == this)
        return;
    // Destination first, then the source.
    Lock();
    source.Lock();
    DestroyLocked();
    GrowStep = source.GrowStep;
    int max = source.MaxItems;
    int count = source.ItemCount;
    if (max > 0) {
        ppItems = (T **)calloc((size_t)max, sizeof(T *));
        ARVASSERT(this->ppItems);
    }
    if (ppItems) {
        MaxItems = max;
        for (int i = 0; i < count; i++)
            ppItems[i] = new T(*source.ppItems[i]);
        ItemCount = count;
    }
    source.Unlock();
    Unlock();
}

template <class T>
DYNARRAY<T> &DYNARRAY<T>::operator=(const DYNARRAY &source) {
    // Copy destroys the old items first, under the lock, so that no other
    // thread sees the array half emptied; onto itself it changes nothing.
    Copy(source);
    return *this;
}

template <class T>
int DYNARRAY<T>::InsertItem(int pos, const T &element) {
    int result = -1;
    Lock();
    if (!(pos >= 0 && pos <= ItemCount)) {
        ARVASSERTINFO(pos>=0 && pos<=this->ItemCount, "%d/%d", pos, ItemCount);
    } else if (ItemCount < MaxItems || Grow()) {
        for (int i = ItemCount; i > pos; i--)
            ppItems[i] = ppItems[i - 1];
        ppItems[pos] = new T(element);
        ItemCount++;
        result = pos;
    }
    Unlock();
    return result;
}

template <class T>
bool DYNARRAY<T>::Grow() {
    // A step that gives no room (0, negative, or past the int range) is
    // reported and leaves the array as it was.
    long long grown = (long long)MaxItems + GrowStep;
    if (grown <= ItemCount || grown > 0x7FFFFFFF) {
        ARVASSERT(this->ItemCount<this->MaxItems);
        return false;
    }
    T **old = ppItems;
    ppItems = (T **)calloc((size_t)grown, sizeof(T *));
    ARVASSERT(this->ppItems);
    if (!ppItems) {
        ppItems = old;
        return false;
    }
    // The new slots take the old pointers; the items stay where they are.
    if (old && ItemCount > 0)
        memcpy(ppItems, old, (size_t)ItemCount * sizeof(T *));
    free(old);
    MaxItems = (int)grown;
    return true;
}

template <class T>
int DYNARRAY<T>::AddItem(const T &element) {
    Lock();
    int result = InsertItem(ItemCount, element);
    Unlock();
    return result;
}

template <class T>
void DYNARRAY<T>::DeleteItem(int pos) {
    Lock();
    if (!(pos >= 0 && pos < ItemCount)) {
        ARVASSERT(pos>=0 && pos<this->ItemCount);
    } else {
        T *item = ppItems[pos];
        LogitLevel(1, "DYNARRAY::DeleteItem is called for pitem= %p\n", (void *)item);
        delete item;
        for (int i = pos; i < ItemCount - 1; i++)
            ppItems[i] = ppItems[i + 1];
        ppItems[ItemCount - 1] = NULL;
        ItemCount--;
    }
    Unlock();
}

template <class T>
void DYNARRAY<T>::Clear() {
    Lock();
    while (ItemCount > 0)
        DeleteItem(ItemCount - 1);
    Unlock();
}

template <class T>
T *DYNARRAY<T>::ItemAt(int i) const {
    T *item = NULL;
    Lock();
    if (i < 0 || i >= MaxItems || i >= ItemCount)
        ARVASSERTINFO(FALSE, "i= %d, max= %d, count= %d, type= %s, this= %p", i, MaxItems, ItemCount, Name,
                      (const void *)this);
    else
        item = ppItems[i];
    Unlock();
    return item;
}

template <class T>
T *DYNARRAY<T>::GetItem(int i) {
    return ItemAt(i);
}

template <class T>
const T *DYNARRAY<T>::GetItem(int i) const {
    return ItemAt(i);
}

template <class T>
void DYNARRAY<T>::Swap(int pos1, int pos2) {
    Lock();
    bool ok1 = pos1 >= 0 && pos1 < ItemCount;
    bool ok2 = pos2 >= 0 && pos2 < ItemCount;
    if (!ok1)
        ARVASSERT(pos1>=0 && pos1<this->ItemCount);
    if (!ok2)
        ARVASSERT(pos2>=0 && pos2<this->ItemCount);
    if (ok1 && ok2) {
        T *item = ppItems[pos1];
        ppItems[pos1] = ppItems[pos2];
        ppItems[pos2] = item;
    }
    Unlock();
}

template <class T>
int DYNARRAY<T>::AddAll(const DYNARRAY &other) {
    // This array first, then the other (the order of Copy).
    Lock();
    other.Lock();
    int n = other.ItemCount;
    for (int i = 0; i < n; i++)
        if (InsertItem(ItemCount, *other.ppItems[i]) < 0)
            break;
    other.Unlock();
    Unlock();
    return n;
}

template <class T>
void DYNARRAY<T>::SetItem(int pos, const T &value) {
    Lock();
    if (!(pos >= 0 && pos < ItemCount)) {
        ARVASSERTINFO(pos>=0 && pos<this->ItemCount, "pos= %d, count= %d", pos, ItemCount);
    } else {
        // The copy first: value may be the item that is replaced.
        T *fresh = new T(value);
        delete ppItems[pos];
        ppItems[pos] = fresh;
    }
    Unlock();
}

template <class T>
int DYNARRAY<T>::SortStep(const void *a, const void *b) {
    DYNARRAY<T> *list = static_cast<DYNARRAY<T> *>(DYNARRAYSORT::SortThis);
    return list->Compare(*static_cast<T *const *>(a), *static_cast<T *const *>(b), DYNARRAYSORT::SortFlags);
}

template <class T>
void DYNARRAY<T>::Sort(int flags) {
    // The array's lock before the slot's: a thread that holds the array and
    // then sorts waits for the slot without holding it up.
    Lock();
    CRITSECT &slot = DYNARRAYSORT::Lock();
    slot.Enter();
    if (DYNARRAYSORT::SortThis != NULL) {
        // The condition as the template reads it for every element type.
        AssertFailedInfo(0, "DYNARRAY<TYPE>::SortThis==NULL", __FILE__, __LINE__, 0, "type= %s, this= %p, running= %p",
                         Name, (const void *)this, DYNARRAYSORT::SortThis);
    } else {
        DYNARRAYSORT::SortThis = this;
        DYNARRAYSORT::SortFlags = flags;
        if (ItemCount > 1)
            qsort(ppItems, (size_t)ItemCount, sizeof(T *), &DYNARRAY<T>::SortStep);
        DYNARRAYSORT::SortThis = NULL;
    }
    slot.Leave();
    Unlock();
}
