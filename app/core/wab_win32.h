// WAB: the reader of the Windows Address Book. It opens the book through the
// system's library (the one the machine names under HKLM
// "Software\Microsoft\WAB\DLLPath", else "WAB32.DLL"; loaded once and kept),
// reads every contact's name, e-mail address and five numbers into WABITEM
// records, and WABCONTACTS hands them to the application core as its
// contact source (APP::LoadWabCallers makes the callers of them).
//
// The book's interfaces are reached through their published method tables;
// the few layouts the reader needs are written here (wabprops.h holds the
// property values).
//
// Windows only.
#pragma once

#include <windows.h>

#include <vector>

#include "app/core/appcore.h"
#include "app/core/wabprops.h"
#include "merrow/base/dynarray.h"

class WAB {
public:
    // file: the book's file; NULL or empty: the user's default book.
    explicit WAB(const char *file);
    ~WAB();

    int IsOpen() const { return Open; }
    // Reads the contents when the book is open: 1 on success, else 0.
    int Load();
    // Reads every contact of the book; 1 when the last call of the book
    // succeeded.
    int LoadWABContents();
    // The text of the named property of the contact opened last.
    STRING PropertyText(const char *name) const;

    DYNARRAY<WABITEM> Items;

    // The library's module (NULL until it was loaded); the one the reader
    // loads is never unloaded.
    static HMODULE Library();

private:
    WAB(const WAB &);
    WAB &operator=(const WAB &);
    void FreeProps();

    int Open;
    STRING FileName;
    void *pAddrBook;   // the address book's interface
    void *pWabObject;  // the WAB object's interface
    ULONG PropCount;
    WABPROPVALUE *pProps;
    ULONG EntryIdSize;
    HLOCAL hEntryId;
};

// The Windows Address Book as the core's contact source: each Load reads the
// book afresh through a WAB of its own.
class WABCONTACTS : public CONTACTSOURCE {
public:
    int Load() override;
    int GetContactCount() override { return (int)Contacts.size(); }
    const CONTACT *GetContact(int i) override {
        return (i >= 0 && i < (int)Contacts.size()) ? &Contacts[(size_t)i] : NULL;
    }

private:
    std::vector<CONTACT> Contacts;
};

// The contact source of the main program (one for the process).
CONTACTSOURCE *WindowsAddressBook();
