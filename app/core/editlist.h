// The list editors' working copy and the address-book editor's rules, the
// part of EDITLIST and EDITCALLERS that needs no window.
//
// EDITLISTMODEL holds the private working copy of an edited HASHLIST with
// one row handle per record (row handles come from one counter of the
// process, starting at 16384), the two sort settings of the editor in the
// configuration ("<prefix>LastSortColumn", "<prefix>LastSortOrder", created
// "0" and written at once) and the write-back of OK. Nothing reaches the
// edited list before Commit.
//
// Platform-neutral: no system headers.
#pragma once

#include <vector>

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/strings.h"

// The first row handle of the process.
#define EDITLIST_FIRSTHANDLE 0x4000

// A new row handle: one counter for every list editor of the process.
int NewEditListHandle();

class EDITLISTMODEL {
public:
    // Copies every record of the edited list (not owned) with a new row
    // handle; creates the sort settings in config (not owned) when missing.
    EDITLISTMODEL(HASHLIST &edited, HASH &config, const char *prefix);

    int GetCount() const { return Working.GetItemCount(); }
    // The record at position i of the working copy and its row handle.
    HASH *GetRecord(int i) { return Working.GetItem(i); }
    int GetHandle(int i) const { return (i >= 0 && i < (int)Handles.size()) ? Handles[(size_t)i] : -1; }
    // Position of the row handle in the working copy; -1 when not there.
    int IndexOf(int handle) const;
    // The record of the row handle; NULL when not there.
    HASH *RecordOf(int handle);
    // Appends a copy of the record with a new row handle; returns the handle.
    int Append(const HASH &record);
    // Removes the record of the row handle; 1 when it was there.
    int Remove(int handle);

    // The stored sort column and order (0 ascending, 1 descending).
    int SortColumn() const;
    int SortOrder() const;
    // A click on a column header: the same column flips the order, another
    // column becomes the sort column with the order kept.
    void ColumnClicked(int column);

    // OK: the edited list becomes the working copy, in working order. The
    // list is rewritten while its lock is held, so a search on another
    // thread sees the old or the new list, never a part of it.
    void Commit();

    HASHLIST Working;

private:
    HASHLIST &Edited;
    HASH &Config;
    STRING ColumnKey, OrderKey;
    std::vector<int> Handles;
};

// ---- the address-book editor's rules -----------------------------------------------------------

// The "|"-separated fields of a text, empty fields kept.
std::vector<STRING> SplitFields(const STRING &text, char separator = '|');

// The flag column of a caller row: the fields of flagtexts ("|"-separated:
// Vip, Blink, NoPopup, Sound, AutoReject, FonDoAnnouncement) of the flags set,
// joined by "/"; the announcement only outside client mode.
STRING CallerFlagText(const HASH &entry, const STRING &flagtexts, int clientmode);
// The row text: Name, Number, flags, Comment, separated by tabs.
STRING CallerRowText(const HASH &entry, const STRING &flagtexts, int clientmode);
// Order of two caller entries by a column: 0 and 2 "Name", 1 "Number", 3
// "Comment", case ignored. *valid 0 for another column.
int CompareCallerEntries(const HASH &a, const HASH &b, int column, int *valid);
// A number as the entry dialog stores it: unless it begins with "<", only
// its digits and a "+" in the first position are kept.
STRING CleanCallerNumber(const STRING &number);
// The number the editor dials: the outside line and the number with every
// "+" written "00".
STRING CallerDialNumber(const STRING &outsideline, const STRING &number);

// The icons a caller entry can have, in the icon list of the entry dialog.
extern const int kCallerIconIds[];
extern const int kCallerIconCount;   // 39
// The list editors' image list is the call list's (gAppImageIcons, ImageIndexOfIcon).
