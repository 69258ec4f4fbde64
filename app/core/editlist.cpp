// The list editors' working copy and the address-book editor's rules.
#include "app/core/editlist.h"

#include <ctype.h>

#include <atomic>

#include "merrow/base/arvex.h"

// Keeps the private working copy behind a list editor and turns address-book entries into row
// texts, sort order and dialable numbers. The constructor copies the edited list into Working and
// gives every record a handle; Append and Remove then change Working and Handles together, and
// Commit writes the result back under the list's lock. The rest are free functions that read
// entries through ValueOf, so a missing key counts as empty text. Handles come from one atomic
// counter and are not reused when a row is removed.
int NewEditListHandle() {
    static std::atomic<int> next(EDITLIST_FIRSTHANDLE);
    return next++;
}

EDITLISTMODEL::EDITLISTMODEL(HASHLIST &edited, HASH &config, const char *prefix)
    : Edited(edited), Config(config), ColumnKey(prefix), OrderKey(prefix) {
    Working.SetName("EDITLIST");
    ColumnKey.EnsureBuffer();
    OrderKey.EnsureBuffer();
    ColumnKey.Append("LastSortColumn");
    OrderKey.Append("LastSortOrder");
    Config[ColumnKey].AssignIfNull(STRING("0"));
    Config[OrderKey].AssignIfNull(STRING("0"));
    // AssignIfNull covers a missing setting; one that is present but empty still has to become "0"
    // here.
    if (Config[ColumnKey].IsEmpty())
        Config[ColumnKey] = STRING("0");
    if (Config[OrderKey].IsEmpty())
        Config[OrderKey] = STRING("0");
    // The lock spans the count and the reads, so the indexes stay valid while the records are
    // copied.
    Edited.Lock();
    for (int i = 0; i < Edited.GetItemCount(); i++) {
        const HASH *record = Edited.GetItem(i);
        // Empty slots are skipped, so a record's position in Working can differ from its position
        // in the edited list.
        if (record)
            Append(*record);
    }
    Edited.Unlock();
}

int EDITLISTMODEL::IndexOf(int handle) const {
    for (size_t i = 0; i < Handles.size(); i++)
        if (Handles[i] == handle)
            return (int)i;
    return -1;
}

HASH *EDITLISTMODEL::RecordOf(int handle) {
    int i = IndexOf(handle);
    return i >= 0 ? Working.GetItem(i) : NULL;
}

int EDITLISTMODEL::Append(const HASH &record) {
    int handle = NewEditListHandle();
    Working.AddItem(record);
    // Handles runs parallel to Working: entry i is the handle of record i. Every change to one
    // must be made to the other at the same position.
    Handles.push_back(handle);
    return handle;
}

int EDITLISTMODEL::Remove(int handle) {
    int i = IndexOf(handle);
    if (i < 0)
        return 0;
    Working.DeleteItem(i);
    Handles.erase(Handles.begin() + i);
    return 1;
}

int EDITLISTMODEL::SortColumn() const { return Config.Get(ColumnKey.Buffer) ? Config.Get(ColumnKey.Buffer)->ToInt() : 0; }

int EDITLISTMODEL::SortOrder() const {
    // Anything but "1", a missing setting included, counts as ascending.
    const STRING *order = Config.Get(OrderKey.Buffer);
    return order && order->Equals("1") ? 1 : 0;
}

// With column 1 and order "0" stored, a click on 1 stores order "1"; a click on 3 after that
// stores column "3" and leaves the order at "1".
void EDITLISTMODEL::ColumnClicked(int column) {
    if (column == SortColumn())
        Config[OrderKey] = STRING(SortOrder() ? "0" : "1");
    else
        Config[ColumnKey] = STRING(column);
}

void EDITLISTMODEL::Commit() {
    Edited.Lock();
    // Deleting from the end keeps the positions still to be visited unchanged.
    for (int i = Edited.GetItemCount() - 1; i >= 0; i--)
        Edited.DeleteItem(i);
    for (int i = 0; i < Working.GetItemCount(); i++)
        Edited.AddItem(*Working.GetItem(i));
    Edited.Unlock();
}

// ---- the address-book editor's rules -----------------------------------------------------------

namespace {

const char *Text0(const STRING *s) { return s && s->Buffer ? s->Buffer : ""; }

STRING ValueOf(const HASH &entry, const char *key) {
    int i = entry.Find(key);
    const STRING *value = i >= 0 ? entry.GetValueAt(i) : NULL;
    return STRING(Text0(value));
}

int IsSet(const HASH &entry, const char *key) { return ValueOf(entry, key).ToInt() != 0; }

} // namespace

std::vector<STRING> SplitFields(const STRING &text, char separator) {
    std::vector<STRING> fields;
    const char *p = text.Buffer ? text.Buffer : "";
    const char *start = p;
    for (;; p++) {
        // The closing zero ends a field just as a separator does, so "a||b" gives "a", "" and "b",
        // and an empty text gives one empty field.
        if (*p == separator || *p == 0) {
            fields.push_back(STRING(STRINGBASE(start, (int)(p - start))));
            if (*p == 0)
                break;
            start = p + 1;
        }
    }
    return fields;
}

STRING CallerFlagText(const HASH &entry, const STRING &flagtexts, int clientmode) {
    std::vector<STRING> names = SplitFields(flagtexts);
    // The order must match the fields of flagtexts, since position i picks both the flag and its
    // name. Sound holds a text rather than a number, so it counts as set when it is not empty.
    int set[6] = {IsSet(entry, "Vip"),        IsSet(entry, "Blink"),
                  IsSet(entry, "NoPopup"),    ValueOf(entry, "Sound").NotEmpty(),
                  IsSet(entry, "AutoReject"), !clientmode && IsSet(entry, "FonDoAnnouncement")};
    STRING text("");
    for (int i = 0; i < 6; i++) {
        if (!set[i])
            continue;
        if (i < (int)names.size())
            text.AppendString(names[(size_t)i]);
        text.Append("/");
    }
    if (text.StrLen > 0 && text.Buffer[text.StrLen - 1] == '/')
        text.CutRight(1);
    return text;
}

STRING CallerRowText(const HASH &entry, const STRING &flagtexts, int clientmode) {
    STRING row = ValueOf(entry, "Name");
    row.Append("\t");
    row.AppendString(ValueOf(entry, "Number"));
    row.Append("\t");
    row.AppendString(CallerFlagText(entry, flagtexts, clientmode));
    row.Append("\t");
    row.AppendString(ValueOf(entry, "Comment"));
    return row;
}

int CompareCallerEntries(const HASH &a, const HASH &b, int column, int *valid) {
    const char *key;
    switch (column) {
    // Column 2 shows the flags, which have no order of their own, so it sorts by name.
    case 0:
    case 2:
        key = "Name";
        break;
    case 1:
        key = "Number";
        break;
    case 3:
        key = "Comment";
        break;
    default:
        if (valid)
            *valid = 0;
        return 0;
    }
    if (valid)
        *valid = 1;
    STRING x = ValueOf(a, key), y = ValueOf(b, key);
    return StringICompare(x.Buffer ? x.Buffer : "", y.Buffer ? y.Buffer : "", 1);
}

STRING CleanCallerNumber(const STRING &number) {
    if (number.Buffer && number.Buffer[0] == '<')
        return number;
    STRING clean("");
    for (int i = 0; number.Buffer && i < number.StrLen; i++) {
        char c = number.Buffer[i];
        // The position is that in the raw text, so a "+" after a leading blank is dropped. "+49
        // (30) 12-3" becomes "+4930123".
        if (isdigit((unsigned char)c) || (c == '+' && i == 0)) {
            char one[2] = {c, 0};
            clean.Append(one);
        }
    }
    return clean;
}

STRING CallerDialNumber(const STRING &outsideline, const STRING &number) {
    STRING dial(outsideline.Buffer ? outsideline.Buffer : "");
    STRING n(number.Buffer ? number.Buffer : "");
    // The outside line is left as it is; only the number is rewritten. "0" and "+4930" give
    // "0004930".
    n.Replace("+", "00", TRUE);
    dial.AppendString(n);
    return dial;
}

const int kCallerIconIds[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
                              113, 114, 115, 116, 200, 201, 202, 203, 204, 205, 206, 207, 208,
                              209, 210, 211, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309};
const int kCallerIconCount = (int)(sizeof(kCallerIconIds) / sizeof(kCallerIconIds[0]));
