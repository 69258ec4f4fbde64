// The address book: CALLERS, the list of known callers ("callers.inf"), and
// the completion every caller entry gets, whichever list it comes from (the
// address book, the secondary caller file, the Windows Address Book).
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"

class APP;
class WINDOW;

class CALLERS : public HASHLIST {
public:
    CALLERS();
    ~CALLERS() override;

    // Gives the entry every key of a caller entry (Number, Name, Comment,
    // Blink, Sound, RunProg, NoPopup, AutoReject, Vip, CustomIcon,
    // FonDoAnnouncement, FonAnnouncement, FonDoImmediateHookup,
    // FonNoRecordingAllowed), each with the empty value when missing; deletes
    // the keys of older files ("Group", "NameShort", "PhoneButton"); gives a
    // handle of 0 a new unique id; locks the entry against new keys. Returns
    // the lock state the entry had before.
    static int CompleteEntry(HASH &entry);

    // Runs the address-book editor on the list (Windows: addressbook_win32.cpp);
    // with a record, the editor starts by offering it as a new entry.
    // 1 when the editor ended with OK.
    static int Edit(CALLERS &list, WINDOW *parent, const char *outsideline, APP *app, const HASH *record = NULL);

private:
    CALLERS(const CALLERS &);
    CALLERS &operator=(const CALLERS &);
};
