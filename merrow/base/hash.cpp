// Key/value record: lookup, the text form, whole-file load and save.
#include "merrow/base/hash.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

const int kNameBlockSize = 8;   // names are many and small
const int kReadBlockSize = 16;  // values read from the text form: most are short

// Slots for the names of a record read from len bytes of text form (len -1:
// up to the zero byte): one per line, rounded up to 16 (room for the names a
// list's completion adds to a short record), at most 64 (the slots of an
// empty record). A long list of records read from a file then holds a slot
// table near the size of its names instead of 64 slots for every record.
int SlotsForText(const char *text, int len) {
    if (!text)
        return 16;
    if (len < 0)
        len = (int)strlen(text);
    int lines = 0;
    for (const char *p = text, *end = text + len; p < end && lines < 64; lines++) {
        const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
        if (!lf) {
            lines++;
            break;
        }
        p = lf + 1;
    }
    int slots = (lines + 15) / 16 * 16;
    return slots < 16 ? 16 : slots > 64 ? 64 : slots;
}

inline unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c; }

// 1 when the len bytes at p begin with prefix, ASCII case ignored.
bool BeginsNoCase(const char *p, int len, const char *prefix) {
    int n = (int)strlen(prefix);
    if (len < n)
        return false;
    for (int i = 0; i < n; i++)
        if (FoldLower((unsigned char)p[i]) != FoldLower((unsigned char)prefix[i]))
            return false;
    return true;
}

// 1 when the len bytes at p equal text, ASCII case ignored.
bool EqualsNoCase(const char *p, int len, const char *text) {
    return (int)strlen(text) == len && BeginsNoCase(p, len, text);
}

// A STRING holding len bytes (zero bytes included), CodePage 1252.
STRING FromBytes(const char *p, int len, int blocksize = STRING_DEFAULTBLOCKSIZE) {
    STRING s((const char *)NULL, blocksize, STRING_DEFAULTCODEPAGE);
    s.Make(len, p);
    return s;
}

// The value of the raw text after the "=" of a line: "={{Base64}}" is binary
// data, anything else the escape form. value is a STRING without content.
void DecodeValue(STRING &value, const char *raw, int len) {
    if (len >= 5 && raw[0] == '=' && raw[1] == '{' && raw[2] == '{' && raw[len - 2] == '}' && raw[len - 1] == '}') {
        value = FromBytes(raw + 3, len - 5).FromBase64();
        value.Flags |= STRINGFLAG_BINARY;
    } else if (memchr(raw, '\\', (size_t)len)) {
        value = FromBytes(raw, len).Unescape(0);
    } else {
        // Most values have no escape at all: their bytes are the value.
        value.Make(len, raw);
    }
}

// Appends the written form of a value: binary data as "={{Base64}}", any
// other value in the escape form.
void AppendValue(STRING &out, const STRING &value) {
    if (value.Flags & STRINGFLAG_BINARY) {
        out.Append("={{", 3);
        out.AppendString(value.ToBase64(0));
        out.Append("}}", 2);
        return;
    }
    if (!value.Buffer || value.StrLen <= 0)
        return;
    // Plain values are copied as they are (the escape form of such a value is the value itself).
    const unsigned char *p = (const unsigned char *)value.Buffer;
    int i = 0;
    for (; i < value.StrLen; i++) {
        unsigned char c = p[i];
        if (c < 0x20 || c > 0x7F || c == '\\' || c == '=' || c == '{' || c == '}')
            break;
    }
    if (i == value.StrLen)
        out.AppendBytes(value.Buffer, value.StrLen);
    else
        out.AppendString(value.Escape(HASH_ESCAPESET));
}

// Holds the lock of a record: its keys array's.
class RECORDLOCK {
public:
    explicit RECORDLOCK(const HASH &h) : Record(h) { Record.Keys.Lock(-1); }
    ~RECORDLOCK() { Record.Keys.Unlock(); }

private:
    const HASH &Record;
    RECORDLOCK(const RECORDLOCK &);
    RECORDLOCK &operator=(const RECORDLOCK &);
};

// Holds the locks of both arrays of a record, names first: for the
// operations that place items or move them without the arrays' own
// operations.
class ARRAYSLOCK {
public:
    explicit ARRAYSLOCK(const HASH &h) : Record(h) {
        Record.Keys.Lock(-1);
        Record.Values.Lock(-1);
    }
    ~ARRAYSLOCK() {
        Record.Values.Unlock();
        Record.Keys.Unlock();
    }

private:
    const HASH &Record;
    ARRAYSLOCK(const ARRAYSLOCK &);
    ARRAYSLOCK &operator=(const ARRAYSLOCK &);
};

} // namespace

// ---- construction -------------------------------------------------------------------

void HASH::InitNames() {
    memset(Keys.Name, 0, sizeof(Keys.Name));
    memset(Values.Name, 0, sizeof(Values.Name));
    strncpy(Keys.Name, "HASH-KEYS", sizeof(Keys.Name) - 1);
    strncpy(Values.Name, "HASH-VALUES", sizeof(Values.Name) - 1);
}

HASH::HASH() : Handle(0), Reserved(0), Keys(64), Values(64), LockTable(0) { InitNames(); }

HASH::HASH(const HASH &source) : Handle(0), Reserved(0), Keys(0), Values(0), LockTable(0) {
    InitNames();
    // No other thread knows this record yet: only the source is locked.
    RECORDLOCK theirs(source);
    Handle = source.Handle;
    Reserved = source.Reserved;
    Keys.Copy(source.Keys);
    Values.Copy(source.Values);
    LockTable = source.LockTable;
    Key = source.Key;
}

// A record under construction is reached by no other thread: it is read
// without taking its locks.
HASH::HASH(const char *text)
    : Handle(0), Reserved(0), Keys(SlotsForText(text, -1)), Values(SlotsForText(text, -1)), LockTable(0) {
    InitNames();
    ParseLines(text, -1);
}

HASH::HASH(const STRING &text)
    : Handle(0), Reserved(0), Keys(SlotsForText(text.Buffer, text.Buffer ? text.StrLen : 0)),
      Values(SlotsForText(text.Buffer, text.Buffer ? text.StrLen : 0)), LockTable(0) {
    InitNames();
    ParseLines(text.Buffer, text.Buffer ? text.StrLen : 0);
}

HASH::HASH(const char *text, int len)
    : Handle(0), Reserved(0), Keys(SlotsForText(text, len)), Values(SlotsForText(text, len)), LockTable(0) {
    InitNames();
    ParseLines(text, len);
}

HASH::~HASH() {
    Key.Free();
    Values.Destroy();
    Keys.Destroy();
}

void HASH::Assign(const HASH &source) {
    if (&source == this)
        return;
    // This record first, then the source (the order of DYNARRAY::Copy).
    RECORDLOCK mine(*this);
    RECORDLOCK theirs(source);
    Handle = source.Handle;
    Reserved = source.Reserved;
    Keys.Copy(source.Keys);
    Values.Copy(source.Values);
    LockTable = source.LockTable;
    Key = source.Key;
}

// ---- names and values ---------------------------------------------------------------

BOOL HASH::IsValidName(const char *name) {
    if (!name)
        return FALSE;
    if (name[0] == '#' || name[0] == '[' || (name[0] == '/' && name[1] == '/'))
        return FALSE;
    for (const char *p = name; *p; p++)
        if (*p == '=' || *p == '\r' || *p == '\n' || *p == 0x1A)
            return FALSE;
    return TRUE;
}

int HASH::Lookup(const char *name, int *stop) const {
    int n = Keys.ItemCount;
    int i = 0;
    for (; i < n; i++) {
        int c = StringICompare(Keys.ppItems[i]->Buffer, name, 0);
        if (c == 0)
            return i;
        if (c > 0)
            break;
    }
    if (stop)
        *stop = i;
    return -1;
}

int HASH::Find(const char *name) const {
    // Without the lock: callers that share the record hold Keys.Lock.
    return Lookup(CheckNullText(name, "HASH::Find"), NULL);
}

STRING &HASH::operator[](const char *name) {
    name = CheckNullText(name, "HASH::operator[]");
    if (!IsValidName(name)) {
        ARVASSERTINFO(IsValidName(name), "%s", name ? name : "<NULL>");
        Refused.InitBlockSize(STRING_DEFAULTBLOCKSIZE);
        return Refused;
    }
    RECORDLOCK lock(*this);
    int stop = 0;
    int rcidx = Lookup(name, &stop);
    if (rcidx < 0) {
        if (LockTable)
            ARVASSERTINFO(!this->LockTable, "%s", name);
        // The name and its empty value go into their slots as they are made.
        Values.Lock(-1);
        rcidx = DynArrayInsertOwned(Keys, stop, new STRING(name, kNameBlockSize, STRING_DEFAULTCODEPAGE));
        if (rcidx >= 0 && DynArrayInsertOwned(Values, rcidx, new STRING()) < 0) {
            Keys.DeleteItem(rcidx);
            rcidx = -1;
        }
        Values.Unlock();
    }
    // The record's lock keeps Values still: its slot is read directly.
    STRING *value = (rcidx >= 0 && rcidx < Values.ItemCount) ? Values.ppItems[rcidx] : NULL;
    if (!value) {
        Refused.InitBlockSize(STRING_DEFAULTBLOCKSIZE);
        return Refused;
    }
    return *value;
}

STRING *HASH::Get(const char *name) {
    name = CheckNullText(name, "HASH::Get");
    RECORDLOCK lock(*this);
    int rcidx = Lookup(name, NULL);
    if (rcidx == -1) {
        ARVASSERTINFO(rcidx!=-1, "%s", name ? name : "<NULL>");
        return NULL;
    }
    return rcidx < Values.ItemCount ? Values.ppItems[rcidx] : NULL;
}

const STRING *HASH::Get(const char *name) const { return const_cast<HASH *>(this)->Get(name); }

STRING *HASH::GetValueAt(int i) { return Values.GetItem(i); }

const STRING *HASH::GetValueAt(int i) const { return Values.GetItem(i); }

int HASH::Delete(const char *name) {
    name = CheckNullText(name, "HASH::Delete");
    RECORDLOCK lock(*this);
    int idx = Lookup(name, NULL);
    if (idx < 0)
        return 0;
    Keys.DeleteItem(idx);
    Values.DeleteItem(idx);
    return 1;
}

STRINGARRAY HASH::GetKeys() const {
    Keys.Lock(-1);
    STRINGARRAY names(Keys);
    Keys.Unlock();
    return names;
}

int HASH::AllowNewKeys(int allow) {
    int previous = LockTable;
    LockTable = allow ? 0 : 1;
    return previous;
}

void HASH::SetKey(const char *text) {
    if (text)
        Key = STRING(text, STRING_DEFAULTCODEPAGE);
    else
        Key.InitBlockSize(STRING_DEFAULTBLOCKSIZE);
}

void HASH::Sort() {
    ARRAYSLOCK lock(*this);
    SortLocked();
}

void HASH::SortLocked() {
    int n = Keys.ItemCount;
    if (n < 2 || Values.ItemCount != n)
        return;
    STRING **names = Keys.ppItems;
    STRING **values = Values.ppItems;
    // Most records are in order already (every saved one is): nothing to do.
    int i = 1;
    while (i < n && StringICompare(names[i]->Buffer, names[i - 1]->Buffer, 0) >= 0)
        i++;
    if (i == n)
        return;
    // A stable merge sort of the positions: equal names keep their order from
    // the text, the order that adjacent swaps of only smaller names give.
    // Both arrays are locked: the pointers are placed directly.
    std::vector<int> order((size_t)n);
    for (int k = 0; k < n; k++)
        order[(size_t)k] = k;
    std::stable_sort(order.begin(), order.end(), [names](int a, int b) {
        return StringICompare(names[a]->Buffer, names[b]->Buffer, 0) < 0;
    });
    std::vector<STRING *> sortednames((size_t)n), sortedvalues((size_t)n);
    for (int k = 0; k < n; k++) {
        sortednames[(size_t)k] = names[order[(size_t)k]];
        sortedvalues[(size_t)k] = values[order[(size_t)k]];
    }
    for (int k = 0; k < n; k++) {
        names[k] = sortednames[(size_t)k];
        values[k] = sortedvalues[(size_t)k];
    }
}

// ---- text form ------------------------------------------------------------------------

void HASH::AppendText(STRING &out) const {
    RECORDLOCK lock(*this);
    out.EnsureBuffer();
    if (Handle != 0)
        out.AppendPrintf("#Handle=%d\n", Handle);
    // The key goes through the value's escape: a "\" stays itself after a
    // save and load, and CR or LF cannot start a line of their own.
    if (Key.Buffer) {
        out.Append("#Key=", 5);
        AppendValue(out, Key);
        out.Append("\n", 1);
    }
    int n = Keys.ItemCount;
    for (int i = 0; i < n; i++) {
        const STRING *name = Keys.ppItems[i];
        const STRING *value = i < Values.ItemCount ? Values.ppItems[i] : NULL;
        // Only names put in through the arrays themselves can be refused here.
        if (!IsValidName(name->Buffer)) {
            ARVASSERTINFO(IsValidName(name->Buffer), "%s", name->Buffer ? name->Buffer : "<NULL>");
            continue;
        }
        out.AppendBytes(name->Buffer, name->StrLen);
        out.Append("=", 1);
        if (value)
            AppendValue(out, *value);
        out.Append("\n", 1);
    }
}

STRING &HASH::SaveToString(STRING &result) const {
    STRING text("");
    AppendText(text);
    result = text;
    return result;
}

void HASH::ParseText(const char *text, int len) {
    ARRAYSLOCK lock(*this);
    ParseLines(text, len);
}

void HASH::ParseLines(const char *text, int len) {
    if (!text)
        return;
    if (len < 0)
        len = (int)strlen(text);
    int pos = 0;
    while (pos < len) {
        const char *line = text + pos;
        const char *lf = (const char *)memchr(line, '\n', (size_t)(len - pos));
        int linelen = lf ? (int)(lf - line) : len - pos;
        pos += linelen + 1;
        while (linelen > 0 && line[linelen - 1] == '\r')
            linelen--;
        if (linelen == 0)
            continue;
        if (linelen >= 2 && line[0] == '/' && line[1] == '/')
            continue;
        if (line[0] == '#' && !BeginsNoCase(line, linelen, "#Handle=") && !BeginsNoCase(line, linelen, "#Key="))
            continue;
        const char *eq = (const char *)memchr(line, '=', (size_t)linelen);
        if (!eq) {
            // Text from a file: reported without a question, the line is skipped.
            AssertFailedInfo(0, "item.Find(\"=\")", __FILE__, __LINE__, 1, "%.*s", linelen, line);
            continue;
        }
        int namelen = (int)(eq - line);
        const char *raw = eq + 1;
        int rawlen = linelen - namelen - 1;
        if (EqualsNoCase(line, namelen, "#Handle")) {
            STRING value;
            DecodeValue(value, raw, rawlen);
            Handle = value.ToInt();
            continue;
        }
        if (EqualsNoCase(line, namelen, "#Key")) {
            STRING value;
            DecodeValue(value, raw, rawlen);
            Key = value;
            continue;
        }
        STRING *name = new STRING((const char *)NULL, kNameBlockSize, STRING_DEFAULTCODEPAGE);
        name->Make(namelen, line);
        // A zero byte would cut the name short: such a line is refused too.
        if ((int)strlen(name->Buffer) != namelen || !IsValidName(name->Buffer)) {
            delete name;
            AssertFailedInfo(0, "IsValidName(name)", __FILE__, __LINE__, 1, "%.*s", linelen, line);
            continue;
        }
        STRING *value = new STRING((const char *)NULL, kReadBlockSize, STRING_DEFAULTCODEPAGE);
        DecodeValue(*value, raw, rawlen);
        // Behind the names read so far; sorted at the end.
        if (DynArrayAppendOwned(Keys, name) < 0)
            delete value;
        else if (DynArrayAppendOwned(Values, value) < 0)
            Keys.DeleteItem(Keys.ItemCount - 1);
    }
    SortLocked();
}

// ---- files ----------------------------------------------------------------------------

BOOL HASH::Save(const FILENAME &path) const {
    LogitPrint("HASH::Save %s\n", path.Text());
    STRING text("");
    AppendText(text);
    // Text mode: every line ends with CR LF in the file.
    BOOL ok = BINARY::Save(text, path, "w");
    LogitPrint("HASH::Save returns ok= %d\n", ok);
    return ok;
}

BOOL HASH::Load(const FILENAME &path) {
    LogitPrint("HASH::Load %s\n", path.Text());
    STRING data;
    // Text mode: CR LF arrives as LF, a byte 0x1A ends the text.
    BOOL ok = BINARY::Load(data, path, "r");
    unsigned long code = OSYS::GetLastError();
    if (ok) {
        HASH loaded(data.Buffer, data.Buffer ? data.StrLen : 0);
        if (!loaded.Key.Buffer)
            loaded.Key = Key;
        Assign(loaded);
    }
    char errortext[512];
    OSYS::GetErrorText(code, errortext, sizeof(errortext));
    LogitPrint("HASH::Load returns ok= %d, %s\n", ok, errortext);
    return ok;
}

// ---- renaming and merging -------------------------------------------------------------

BOOL HASH::RenameKey(const char *oldname, const char *newname) {
    oldname = CheckNullText(oldname, "HASH::RenameKey old");
    newname = CheckNullText(newname, "HASH::RenameKey new");
    if (!oldname || !newname)
        return FALSE;
    if (!IsValidName(newname)) {
        ARVASSERTINFO(IsValidName(newname), "%s", newname);
        return FALSE;
    }
    RECORDLOCK lock(*this);
    int idx = Lookup(oldname, NULL);
    if (idx < 0 || idx >= Values.ItemCount)
        return FALSE;
    // The value moves: its flags (binary) go with it.
    STRING value(*Values.ppItems[idx]);
    Keys.DeleteItem(idx);
    Values.DeleteItem(idx);
    int stop = 0;
    int at = Lookup(newname, &stop);
    if (at < 0) {
        STRING name(newname, kNameBlockSize, STRING_DEFAULTCODEPAGE);
        at = Keys.InsertItem(stop, name);
        if (at >= 0 && Values.InsertItem(at, value) < 0) {
            Keys.DeleteItem(at);
            at = -1;
        }
    } else {
        *Values.ppItems[at] = value;
    }
    return TRUE;
}

void HASH::Merge(const HASH &other) {
    if (&other == this)
        return;
    // This record first, then the other (the order of Assign).
    RECORDLOCK mine(*this);
    RECORDLOCK theirs(other);
    int n = other.Keys.ItemCount;
    for (int i = 0; i < n && i < other.Values.ItemCount; i++) {
        const STRING *name = other.Keys.ppItems[i];
        (*this)[name->Buffer] = *other.Values.ppItems[i];
    }
}
