// The reader of the Windows Address Book.
#include "app/core/wab_win32.h"

#include <stddef.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

// ---- the book's interfaces -------------------------------------------------------------------
// Every interface is a pointer to its method table; the methods take the
// interface first and use the system's COM calling convention. Slots:
//   IUnknown        0 QueryInterface, 1 AddRef, 2 Release
//   IWABObject      6 FreeBuffer
//   IAddrBook       14 OpenEntry, 25 GetPAB (after IMAPIProp's 3 to 13)
//   IMAPIProp       5 GetProps
//   IMAPIContainer  14 GetContentsTable
//   IMAPITable      7 SetColumns, 10 SeekRow, 19 QueryRows

namespace {

// Opens the Windows Address Book through calls into method tables and turns the mail users in it
// into CONTACT records. The WAB constructor obtains the shared library module and opens the book;
// Load then walks the contents table, opens the mail users by entry id, reads their properties and
// adds a WABITEM for them. WABCONTACTS::Load runs this on a temporary WAB and copies the results,
// so its contacts outlive the book. Buffers from the library go back through the WAB object's
// FreeBuffer, so that object must be released after them.
#define WABMETHOD STDMETHODCALLTYPE

// A slot number means something only together with its interface: kBookOpenEntry and
// kGetContentsTable are both 14 but index different tables.
enum {
    kRelease = 2,
    kFreeBuffer = 6,
    kGetProps = 5,
    kBookOpenEntry = 14,
    kGetPab = 25,
    kGetContentsTable = 14,
    kSetColumns = 7,
    kSeekRow = 10,
    kQueryRows = 19,
};

// The object's first pointer leads to its method table. Neither object nor slot is checked, so
// object must not be NULL, and FN must match the method in that slot, or the call corrupts the
// stack.
template <class FN> FN Method(void *object, int slot) {
    void **table = *(void ***)object;
    return (FN)table[slot];
}

// The parameter block of WABOpen, in the platform's layout: its size is what
// the first member carries.
struct WABPARAM {
    ULONG cbSize;
    HWND hwnd;
    LPSTR szFileName;
    ULONG ulFlags;
    GUID guidPSExt;
};

struct WABROW {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    WABPROPVALUE *lpProps;
};
// A variable-length block: aRow is declared with one element, but cRows tells how many rows really
// follow.
struct WABROWSET {
    ULONG cRows;
    WABROW aRow[1];
};
struct WABTAGS3 {
    ULONG cValues;
    ULONG aulPropTag[3];
};

typedef HRESULT(WABMETHOD *WABOPENFN)(void **book, void **wabobject, WABPARAM *param, DWORD reserved);
typedef ULONG(WABMETHOD *RELEASEFN)(void *self);
typedef ULONG(WABMETHOD *FREEBUFFERFN)(void *self, void *buffer);
typedef HRESULT(WABMETHOD *GETPABFN)(void *self, ULONG *size, void **entryid);
typedef HRESULT(WABMETHOD *OPENENTRYFN)(void *self, ULONG size, void *entryid, const IID *iid, ULONG flags,
                                        ULONG *objtype, void **object);
typedef HRESULT(WABMETHOD *GETCONTENTSFN)(void *self, ULONG flags, void **table);
typedef HRESULT(WABMETHOD *SETCOLUMNSFN)(void *self, void *tags, ULONG flags);
typedef HRESULT(WABMETHOD *SEEKROWFN)(void *self, ULONG_PTR origin, LONG count, LONG *sought);
typedef HRESULT(WABMETHOD *QUERYROWSFN)(void *self, LONG count, ULONG flags, WABROWSET **rows);
typedef HRESULT(WABMETHOD *GETPROPSFN)(void *self, void *tags, ULONG flags, ULONG *count, WABPROPVALUE **props);

void Release(void *object) {
    if (object)
        Method<RELEASEFN>(object, kRelease)(object);
}

// The lock is built on first use, so Library also works when called during the start-up of other
// static objects.
MUTEXSEM &LibraryLock() {
    static MUTEXSEM lock;
    return lock;
}
HMODULE gWabLibrary = NULL;

// The library the machine names, else "WAB32.DLL".
STRING LibraryPath() {
    STRING path("WAB32.DLL");
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\WAB\\DLLPath", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return path;
    // The zeroed buffer is one byte larger than the size given to the query, so a registry string
    // stored without its terminator still ends properly.
    char value[257] = {0};
    DWORD size = sizeof(value) - 1, type = 0;
    if (RegQueryValueExA(key, "", NULL, &type, (BYTE *)value, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && value[0]) {
        value[sizeof(value) - 1] = 0;
        char expanded[257] = {0};
        DWORD n = ExpandEnvironmentStringsA(value, expanded, 256);
        // The returned count includes the terminator. 0 means the expansion failed and more than
        // 256 that it did not fit; both fall back to the unexpanded value.
        path = STRING(n > 0 && n <= 256 ? expanded : value);
    }
    RegCloseKey(key);
    return path;
}

} // namespace

// Loads under the lock, so two threads cannot both load the library. A failed load leaves
// gWabLibrary NULL, and the next call tries again.
HMODULE WAB::Library() {
    LibraryLock().Obtain();
    if (!gWabLibrary) {
        STRING path = LibraryPath();
        gWabLibrary = LoadLibraryA(path.Buffer);
        if (!gWabLibrary)
            LogitPrint("WAB::WAB cannot load %s (%lu)\n", path.Buffer, (unsigned long)GetLastError());
    }
    HMODULE library = gWabLibrary;
    LibraryLock().Release();
    return library;
}

// Reports failure only through Open: without the library, its WABOpen entry or both interfaces,
// the object stays closed and both pointers are NULL, which the destructor copes with.
WAB::WAB(const char *file)
    : Items(64, 64), Open(0), FileName(file ? file : ""), pAddrBook(NULL), pWabObject(NULL), PropCount(0),
      pProps(NULL), EntryIdSize(0), hEntryId(NULL) {
    LogitPrint("WAB::WAB(%s)\n", file ? file : "");
    HMODULE library = Library();
    LogitPrint("WAB::WAB hinstwab= %08x\n", (unsigned)(uintptr_t)library);
    WABOPENFN open = library ? (WABOPENFN)(void *)GetProcAddress(library, "WABOpen") : NULL;
    if (open) {
        WABPARAM param;
        memset(&param, 0, sizeof(param));
        param.cbSize = sizeof(param);
        param.szFileName = FileName.IsEmpty() ? NULL : FileName.Buffer;
        HRESULT hr = open(&pAddrBook, &pWabObject, &param, 0);
        if (hr == S_OK && pAddrBook && pWabObject) {
            Open = 1;
        } else {
            LogitPrint("WAB::WAB WABOpen failed: %08lx\n", (unsigned long)hr);
            if (hr == S_OK) {   // one interface without the other
                Release(pAddrBook);
                Release(pWabObject);
            }
            pAddrBook = pWabObject = NULL;
        }
    }
    LogitPrint("WAB::WAB done\n");
}

WAB::~WAB() {
    LogitPrint("WAB::~WAB\n");
    if (hEntryId)
        LocalFree(hEntryId);
    // Has to come before pWabObject is released, because FreeProps calls that object's FreeBuffer.
    FreeProps();
    Release(pAddrBook);
    Release(pWabObject);
    LogitPrint("WAB::~WAB done\n");
}

// Resets pointer and count together, so a second call does nothing and PropertyText finds no
// values.
void WAB::FreeProps() {
    if (pProps && pWabObject)
        Method<FREEBUFFERFN>(pWabObject, kFreeBuffer)(pWabObject, pProps);
    pProps = NULL;
    PropCount = 0;
}

// The Open check guards LoadWABContents, which uses both interfaces without testing them.
int WAB::Load() {
    LogitPrint("WAB::Load\n");
    int rc = Open ? LoadWABContents() : 0;
    LogitPrint("WAB::Load returns %d\n", rc);
    return rc;
}

STRING WAB::PropertyText(const char *name) const { return WabNamedText(pProps, PropCount, name); }

// Needs an open book. Each stage runs only if the one before returned S_OK, while the releases at
// the end accept NULL. Items is added to, not emptied, so a second call on the same object appends
// the contacts again.
int WAB::LoadWABContents() {
    LogitPrint("WAB::LoadWABContents\n");
    FREEBUFFERFN freebuffer = Method<FREEBUFFERFN>(pWabObject, kFreeBuffer);
    ULONG pabsize = 0;
    void *pabid = NULL;
    HRESULT hr = Method<GETPABFN>(pAddrBook, kGetPab)(pAddrBook, &pabsize, &pabid);
    LogitPrint("WAB::LoadWABContents.1\n");
    void *container = NULL, *table = NULL;
    if (hr == S_OK) {
        ULONG type = 0;
        hr = Method<OPENENTRYFN>(pAddrBook, kBookOpenEntry)(pAddrBook, pabsize, pabid, NULL, 0, &type, &container);
        LogitPrint("WAB::LoadWABContents.2\n");
        if (pabid)
            freebuffer(pWabObject, pabid);
    }
    if (hr == S_OK && container) {
        hr = Method<GETCONTENTSFN>(container, kGetContentsTable)(container, 0, &table);
        LogitPrint("WAB::LoadWABContents.3\n");
    }
    if (hr == S_OK && table) {
        // The order of the tags fixes the column indexes used below: 0 display name, 1 entry id, 2
        // object type.
        WABTAGS3 columns = {3, {WABTAG_DISPLAYNAME, WABTAG_ENTRYID, WABTAG_OBJECTTYPE}};
        hr = Method<SETCOLUMNSFN>(table, kSetColumns)(table, &columns, 0);
        if (hr == S_OK)
            hr = Method<SEEKROWFN>(table, kSeekRow)(table, 0, 0, NULL);
        LogitPrint("WAB::LoadWABContents.4\n");
    }
    while (hr == S_OK && table) {
        WABROWSET *rows = NULL;
        hr = Method<QUERYROWSFN>(table, kQueryRows)(table, 1, 0, &rows);
        LogitPrint("WAB::LoadWABContents.5\n");
        // The end of the table is S_OK with no rows, which leaves hr at S_OK and makes the result
        // 1. An error also ends the loop, but gives 0 and keeps the items added so far.
        if (hr != S_OK || !rows || rows->cRows == 0) {
            if (rows)
                freebuffer(pWabObject, rows);
            break;
        }
        for (ULONG r = 0; r < rows->cRows; r++) {
            const WABROW &row = rows->aRow[r];
            const WABPROPVALUE *cols = row.lpProps;
            // The tags are compared as well as the values, since a column without a value comes
            // back under another type. Skipping with continue still reaches the loop below that
            // frees the row.
            if (!cols || row.cValues < 3 || cols[2].ulPropTag != WABTAG_OBJECTTYPE ||
                cols[2].Value.l != WABOBJ_MAILUSER || cols[1].ulPropTag != WABTAG_ENTRYID)
                continue;
            LogitPrint("WAB::LoadWABContents.6\n");
            STRING name(cols[0].ulPropTag == WABTAG_DISPLAYNAME && cols[0].Value.lpszA ? cols[0].Value.lpszA : "");
            ULONG idsize = cols[1].Value.bin.cb;
            // The id buffer is kept between contacts and replaced only when the size changes.
            // LMEM_FIXED makes the handle the memory's address, so it can be copied into directly;
            // an empty id still gets one byte, so NULL always means a failed allocation.
            if (idsize != EntryIdSize || !hEntryId) {
                if (hEntryId)
                    LocalFree(hEntryId);
                hEntryId = LocalAlloc(LMEM_FIXED, idsize ? idsize : 1);
                EntryIdSize = hEntryId ? idsize : 0;
            }
            if (!hEntryId || (idsize && !cols[1].Value.bin.lpb)) {
                LogitPrint("WAB::LoadWABContents contact \"%s\" has no entry id: skipped\n", name.Buffer);
                continue;
            }
            memcpy(hEntryId, cols[1].Value.bin.lpb, idsize);
            // The previous contact's properties must go back first, as GetProps overwrites pProps.
            FreeProps();
            void *user = NULL;
            ULONG type = 0;
            // Uses its own result ohr: one unreadable contact is skipped, while hr still speaks
            // for the table and keeps the loop going.
            HRESULT ohr =
                Method<OPENENTRYFN>(pAddrBook, kBookOpenEntry)(pAddrBook, idsize, hEntryId, NULL, 0, &type, &user);
            if (ohr == S_OK && user)
                ohr = Method<GETPROPSFN>(user, kGetProps)(user, NULL, 0, &PropCount, &pProps);
            Release(user);
            if (ohr != S_OK && ohr != MAKE_HRESULT(0, 4, 0x380)) {   // warnings of missing values are data
                LogitPrint("WAB::LoadWABContents contact \"%s\" cannot be read (%08lx): skipped\n", name.Buffer,
                           (unsigned long)ohr);
                FreeProps();
                continue;
            }
            WABITEM item = WabItemOf(name, pProps, PropCount);
            Items.AddItem(item);
        }
        // The property array of a row is a separate allocation, so the rows are freed before the
        // row set that points to them.
        for (ULONG r = 0; r < rows->cRows; r++)
            if (rows->aRow[r].lpProps)
                freebuffer(pWabObject, rows->aRow[r].lpProps);
        freebuffer(pWabObject, rows);
    }
    LogitPrint("WAB::LoadWABContents.9\n");
    Release(table);
    Release(container);
    int ok = hr == S_OK ? 1 : 0;
    LogitPrint("WAB::LoadWABContents returns %d items, %d\n", Items.GetItemCount(), ok);
    return ok;
}

// ---- the contact source --------------------------------------------------------------------------

int WABCONTACTS::Load() {
    // Pointers handed out earlier by GetContact become invalid here, even if the book then fails
    // to open.
    Contacts.clear();
    WAB wab(NULL);
    if (!wab.IsOpen())
        return 0;
    // A read that broke off keeps the contacts read before.
    int ok = wab.Load();
    if (!ok && wab.Items.GetItemCount() > 0)
        LogitPrint("WABCONTACTS::Load the read broke off: keeping %d contacts\n", wab.Items.GetItemCount());
    for (int i = 0; i < wab.Items.GetItemCount(); i++) {
        const WABITEM *item = wab.Items.GetItem(i);
        CONTACT c;
        c.DisplayName = item->Name;
        c.HomePhone = item->HomePhone;
        c.Fax = item->HomeFax;
        c.CellPhone = item->CellPhone;
        c.BusinessPhone = item->BusinessPhone;
        c.BusinessFax = item->BusinessFax;
        Contacts.push_back(c);
    }
    // An empty book read to its end counts as success; 0 after opening means that the read failed
    // before any contact was kept.
    return ok || !Contacts.empty() ? 1 : 0;
}

CONTACTSOURCE *WindowsAddressBook() {
    static WABCONTACTS book;
    return &book;
}
