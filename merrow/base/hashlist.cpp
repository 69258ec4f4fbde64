// Record list: search, comparison and the record-list file.
#include "merrow/base/hashlist.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

inline unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c; }

// The value of name in the record; NULL when the record lacks it.
const STRING *ValueOf(const HASH *h, const char *name) {
    if (!h || !name)
        return NULL;
    int idx = h->Find(name);
    if (idx < 0 || idx >= h->Values.ItemCount)
        return NULL;
    return h->Values.ppItems[idx];
}

int NumberOf(const STRING *v) { return (v && v->Buffer) ? v->ToInt() : 0; }

// The sign-preserving difference of two ints.
int Difference(long long a, long long b) {
    long long d = a - b;
    if (d > INT_MAX)
        return INT_MAX;
    if (d < INT_MIN)
        return INT_MIN;
    return (int)d;
}

// Unsigned bytes, first difference; a missing value is the empty text.
int CompareBytes(const STRING *a, const STRING *b) {
    const unsigned char *pa = (const unsigned char *)((a && a->Buffer) ? a->Buffer : "");
    const unsigned char *pb = (const unsigned char *)((b && b->Buffer) ? b->Buffer : "");
    int la = (a && a->Buffer) ? a->StrLen : 0;
    int lb = (b && b->Buffer) ? b->StrLen : 0;
    int n = la < lb ? la : lb;
    for (int i = 0; i < n; i++)
        if (pa[i] != pb[i])
            return (int)pa[i] - (int)pb[i];
    if (la == lb)
        return 0;
    // The shorter value is a prefix of the longer one: it orders first.
    return la < lb ? -(pb[n] ? (int)pb[n] : 1) : (pa[n] ? (int)pa[n] : 1);
}

// 1 when the value begins with text (ASCII case ignored).
bool BeginsNoCase(const STRING *v, const char *text, int textlen) {
    if (textlen == 0)
        return true;
    if (!v->Buffer || v->StrLen < textlen)
        return false;
    const unsigned char *p = (const unsigned char *)v->Buffer;
    const unsigned char *t = (const unsigned char *)text;
    for (int i = 0; i < textlen; i++)
        if (FoldLower(p[i]) != FoldLower(t[i]))
            return false;
    return true;
}

// The number of section lines ("[" at the start of a line) in the text.
int CountSections(const char *buf, int len) {
    int n = 0;
    for (int pos = 0; pos < len;) {
        if (buf[pos] == '[')
            n++;
        const char *lf = (const char *)memchr(buf + pos, '\n', (size_t)(len - pos));
        if (!lf)
            break;
        pos = (int)(lf - buf) + 1;
    }
    return n;
}

// Gives the list room for more items at once, with the slot count that
// growing by GrowStep one item at a time would reach: a long list is not
// copied into a slot table larger by GrowStep for every GrowStep records.
// Nothing changes when the room cannot be had; the items then grow as usual.
void MakeRoom(HASHLIST &list, int more) {
    list.Lock(-1);
    long long needed = (long long)list.ItemCount + more;
    if (list.GrowStep > 0 && needed > list.MaxItems && needed <= 0x7FFFFFFF) {
        long long steps = (needed - list.MaxItems + list.GrowStep - 1) / list.GrowStep;
        long long slots = list.MaxItems + steps * list.GrowStep;
        HASH **table = slots <= 0x7FFFFFFF ? (HASH **)calloc((size_t)slots, sizeof(HASH *)) : NULL;
        if (table) {
            if (list.ppItems && list.ItemCount > 0)
                memcpy(table, list.ppItems, (size_t)list.ItemCount * sizeof(HASH *));
            free(list.ppItems);
            list.ppItems = table;
            list.MaxItems = (int)slots;
        }
    }
    list.Unlock();
}

// Reads the lines of a record-list file (LF line ends, the text mode's
// translation done) into the list: the records go to positions 0, 1, 2, ...
class FILEREADER {
public:
    FILEREADER(HASHLIST &list) : List(list), Count(0) {}

    int Read(const char *buf, int len) {
        // Every record begins with a section line (text before the first
        // one joins the first record).
        MakeRoom(List, CountSections(buf, len));
        bool seen = false;       // a section line was read
        bool collected = false;  // a record line follows the last section line
        bool havepre = false;    // text from before the first section line waits
        int bodystart = 0;       // where the text of the current section begins
        STRING pre;
        int pos = 0;
        while (pos < len) {
            const char *line = buf + pos;
            const char *lf = (const char *)memchr(line, '\n', (size_t)(len - pos));
            int linelen = lf ? (int)(lf - line) : len - pos;
            int next = pos + linelen + 1;
            if (next > len)
                next = len;
            if (linelen == 0) {
                // Empty lines never end a record.
                pos = next;
                continue;
            }
            if (line[0] != '[') {
                collected = true;
                pos = next;
                continue;
            }
            // A section line: "[#n]". A malformed one is reported and still
            // starts a section. The checks stay within the line, so a lone
            // "[" reads nothing before it.
            if (!(linelen >= 2 && line[1] == '#'))
                AssertFailedInfo(0, "buf[1]=='#'", __FILE__, __LINE__, 1, "%.*s", linelen, line);
            if (line[linelen - 1] != ']')
                AssertFailedInfo(0, "buf[buf.Length()-2]==']'", __FILE__, __LINE__, 1, "%.*s", linelen, line);
            if (seen) {
                AddRecord(buf + bodystart, pos - bodystart, havepre ? &pre : NULL);
                havepre = false;
            } else if (collected) {
                // Text before the first section line stays and becomes part of the first record.
                AssertFailedInfo(0, "Section.Length()==0", __FILE__, __LINE__, 1, "%.*s", pos, buf);
                pre.Make(pos, buf);
                havepre = true;
            }
            seen = true;
            collected = false;
            bodystart = next;
            pos = next;
        }
        if (collected || havepre) {
            if (!seen)
                LogitPrint("HASHLIST::Load no section line: the text is one record\n");
            AddRecord(buf + bodystart, len - bodystart, havepre ? &pre : NULL);
        }
        return Count;
    }

private:
    HASHLIST &List;
    int Count;

    // The next record: read into a record of its own, then handed to the list.
    void AddRecord(const char *text, int len, const STRING *pre) {
        HASH *record;
        if (pre) {
            STRING joined(*pre);
            joined.AppendBytes(text, len);
            record = new HASH(joined.Buffer, joined.StrLen);
        } else {
            record = new HASH(text, len);
        }
        List.Lock(-1);
        int pos;
        if (Count == List.ItemCount) {
            pos = DynArrayAppendOwned<HASH>(List, record);
        } else {
            // Records the list held before the load stay behind the new ones.
            pos = List.InsertItem(Count, *record);
            delete record;
        }
        if (pos >= 0)
            Count++;
        List.Unlock();
    }
};

} // namespace

HASHLIST::HASHLIST() : DYNARRAY<HASH>(64, 64), SortKeys(NULL), SortKeyCount(0) { SetName("HASHLIST"); }

HASHLIST::HASHLIST(const HASHLIST &source)
    : DYNARRAY<HASH>(source), SortKeys(source.SortKeys), SortKeyCount(source.SortKeyCount) {
    SetName("HASHLIST");
}

HASHLIST::~HASHLIST() { Destroy(); }

int HASHLIST::Compare(const HASH *a, const HASH *b, int flags) {
    for (int k = 0; k < SortKeyCount && SortKeys; k++) {
        const char *name = SortKeys[k];
        if (!name)
            continue;
        // A record without the name sorts as if its value were empty.
        const STRING *va = ValueOf(a, name);
        const STRING *vb = ValueOf(b, name);
        int d = (flags & HASHLIST_COMPARE_NUMBER) ? Difference(NumberOf(va), NumberOf(vb)) : CompareBytes(va, vb);
        if (d != 0)
            return d;
    }
    return 0;
}

int HASHLIST::Find(const char *name, const char *text, int exact) const {
    name = CheckNullText(name, "HASHLIST::Find name");
    text = CheckNullText(text, "HASHLIST::Find text");
    if (!name || !text)
        return -1;
    int textlen = (int)strlen(text);
    // Without the lock: callers that share the list hold Lock.
    int n = ItemCount;
    for (int i = 0; i < n; i++) {
        const STRING *v = ValueOf(ppItems[i], name);
        if (!v)
            continue;
        if (exact ? (v->Buffer && StringICompare(v->Buffer, text, 1) == 0) : BeginsNoCase(v, text, textlen))
            return i;
    }
    return -1;
}

int HASHLIST::FindInt(const char *name, int number, int exact) const {
    char text[16];
    snprintf(text, sizeof(text), "%d", number);
    return Find(name, text, exact);
}

int HASHLIST::FindHandle(int handle) const {
    int n = ItemCount;
    for (int i = 0; i < n; i++)
        if (ppItems[i] && ppItems[i]->Handle == handle)
            return i;
    return -1;
}

int HASHLIST::AppendText(STRING &out) {
    out.EnsureBuffer();
    Lock(-1);
    int n = ItemCount;
    for (int i = 0; i < n; i++) {
        out.AppendPrintf("[#%d]\n", i);
        ppItems[i]->AppendText(out);
        out.Append("\n", 1);
    }
    Unlock();
    return n;
}

int HASHLIST::Save(const FILENAME &path) {
    LogitPrint("HASHLIST::Save %s\n", path.Text());
    STRING text("");
    int count = AppendText(text);
    // Text mode: CR LF line ends in the file.
    int rc = BINARY::Save(text, path, "w") ? (count > 0 ? count : 1) : 0;
    LogitPrint("HASHLIST::Save returns rc %d\n", rc);
    return rc;
}

int HASHLIST::ReadText(const char *text, int len) {
    if (!text || len <= 0)
        return 0;
    FILEREADER reader(*this);
    return reader.Read(text, len);
}

int HASHLIST::Load(const FILENAME &path) {
    unsigned long long size = path.GetSize();
    LogitPrint("HASHLIST::Load %s (%ld bytes)\n", path.Text(), size == FILENAME_NOSIZE ? -1L : (long)size);
    STRING data;
    int count = 0;
    // Text mode: CR LF arrives as LF, a byte 0x1A ends the file.
    BOOL ok = BINARY::Load(data, path, "r");
    unsigned long code = OSYS::GetLastError();
    if (ok && data.Buffer) {
        FILEREADER reader(*this);
        count = reader.Read(data.Buffer, data.StrLen);
    }
    char errortext[512];
    OSYS::GetErrorText(code, errortext, sizeof(errortext));
    LogitPrint("HASHLIST::Load returns %d, %s\n", count, errortext);
    return count;
}

// ---- the text in one string -------------------------------------------------------------

HASHLIST::HASHLIST(const STRING &text) : DYNARRAY<HASH>(64, 64), SortKeys(NULL), SortKeyCount(0) {
    SetName("HASHLIST");
    FromString(text);
}

STRING HASHLIST::ToString() {
    STRING text((const char *)"", 16384, STRING_DEFAULTCODEPAGE);
    text.Flags |= STRINGFLAG_DYNABLOCK;
    AppendText(text);
    return text;
}

namespace {

// The number of a section line: the decimal digits after "[#" (a sign
// allowed), saturated to the int range; 0 when there are none.
long long SectionNumber(const char *line, int len) {
    int i = 2;
    bool negative = false;
    if (i < len && (line[i] == '-' || line[i] == '+')) {
        negative = line[i] == '-';
        i++;
    }
    long long n = 0;
    while (i < len && line[i] >= '0' && line[i] <= '9') {
        if (n < INT_MAX)
            n = n * 10 + (line[i] - '0');
        i++;
    }
    if (n > INT_MAX)
        n = INT_MAX;
    return negative ? -n : n;
}

inline bool IsSectionLine(const char *line, int len) { return len >= 2 && line[0] == '[' && line[1] == '#'; }

// The length of a line without the CRs at its end.
int WithoutCr(const char *line, int len) {
    while (len > 0 && line[len - 1] == '\r')
        len--;
    return len;
}

// The records of a text, by index, before they go into the list.
class SECTIONS {
public:
    explicit SECTIONS(int limit) : Limit(limit) {}
    ~SECTIONS() {
        for (size_t i = 0; i < Slots.size(); i++)
            delete Slots[i];
    }
    void Store(int index, const STRING &text) {
        if (index < 0 || index > Limit)
            return;
        if ((size_t)index >= Slots.size())
            Slots.resize((size_t)index + 1, NULL);
        delete Slots[(size_t)index];
        Slots[(size_t)index] = new HASH(text.Buffer ? text.Buffer : "", text.Buffer ? text.StrLen : 0);
    }
    // Hands the records to the list (the caller holds its lock); places
    // without one get an empty record.
    void MoveInto(HASHLIST &list) {
        for (size_t i = 0; i < Slots.size(); i++) {
            HASH *record = Slots[i] ? Slots[i] : new HASH();
            Slots[i] = NULL;
            DynArrayAppendOwned<HASH>(list, record);
        }
        Slots.clear();
    }

private:
    int Limit;
    std::vector<HASH *> Slots;
};

} // namespace

int HASHLIST::FromString(const char *text, int len) {
    if (!text)
        text = "";
    if (len < 0)
        len = (int)strlen(text);

    // The number of section lines bounds the numbers they may carry.
    int headers = 0;
    for (int pos = 0; pos < len;) {
        const char *line = text + pos;
        const char *lf = (const char *)memchr(line, '\n', (size_t)(len - pos));
        int linelen = lf ? (int)(lf - line) : len - pos;
        if (IsSectionLine(line, linelen))
            headers++;
        pos += linelen + 1;
    }

    SECTIONS sections(headers);
    STRING section("");
    section.Flags |= STRINGFLAG_DYNABLOCK;
    int last = -1;           // number of the last section line taken
    bool dropping = false;   // the lines belong to a dropped section
    bool lines = false;      // the section holds a line that is not empty
    for (int pos = 0; pos < len;) {
        const char *line = text + pos;
        const char *lf = (const char *)memchr(line, '\n', (size_t)(len - pos));
        int linelen = lf ? (int)(lf - line) : len - pos;
        pos += linelen + 1;
        if (!IsSectionLine(line, linelen)) {
            if (!dropping) {
                section.AppendBytes(line, linelen);
                section.Append("\n", 1);
                if (WithoutCr(line, linelen) > 0)
                    lines = true;
            }
            continue;
        }
        int shown = WithoutCr(line, linelen);
        if (line[shown - 1] != ']')
            AssertFailedInfo(0, "buf[buf.Length()-2]==']'", __FILE__, __LINE__, 1, "%.*s", shown, line);
        long long n = SectionNumber(line, shown);
        if (n < 0 || n > headers) {
            LogitPrint("HASHLIST::FromString %.*s is beyond the %d section lines of the text: section dropped\n",
                       shown > 40 ? 40 : shown, line, headers);
            dropping = true;
            continue;
        }
        dropping = false;
        if (n == 0) {
            // Text before the first record: reported, and it stays part of it.
            if (lines)
                AssertFailedInfo(0, "Section.Length()==0", __FILE__, __LINE__, 1, "%.*s",
                                 section.StrLen > 200 ? 200 : section.StrLen, section.Buffer);
        } else {
            sections.Store((int)n - 1, section);
            section.Truncate(0);
            lines = false;
        }
        last = (int)n;
    }
    // After a section line even an empty line is a record (an empty one, as
    // ToString writes it); a text without one needs a line of text.
    if (last >= 0 ? section.StrLen > 0 : lines)
        sections.Store(last >= 0 ? last : 0, section);

    Lock(-1);
    Clear();
    sections.MoveInto(*this);
    int count = ItemCount;
    Unlock();
    return count;
}

int HASHLIST::FindByKey(const char *key) const {
    key = CheckNullText(key, "HASHLIST::FindByKey");
    if (!key)
        return -1;
    int found = -1;
    Lock(-1);
    for (int i = 0; i < ItemCount && found < 0; i++)
        if (ppItems[i]->Key.Buffer && StringICompare(ppItems[i]->Key.Buffer, key, 1) == 0)
            found = i;
    Unlock();
    return found;
}

namespace {
// 1 when the text begins with a decimal number (blanks and a sign allowed
// before it), as ToInt reads it.
bool BeginsWithNumber(const char *p) {
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == '+' || *p == '-')
        p++;
    return *p >= '0' && *p <= '9';
}
} // namespace

int HASHLIST::FindByNumber(int n) const {
    int found = -1;
    Lock(-1);
    for (int i = 0; i < ItemCount && found < 0; i++) {
        const STRING &key = ppItems[i]->Key;
        if (key.Buffer && BeginsWithNumber(key.Buffer) && key.ToInt() == n)
            found = i;
    }
    Unlock();
    return found;
}

STRINGARRAY HASHLIST::KeyNames() const {
    STRINGARRAY names(ItemCount > 0 ? ItemCount : 1);
    Lock(-1);
    for (int i = 0; i < ItemCount; i++)
        names.AddItem(ppItems[i]->Key);
    Unlock();
    return names;
}

// ---- METAHASH -------------------------------------------------------------------------------

METAHASH::METAHASH() : HASHLIST(), NewKeysAllowed(1) { SetName("METAHASH"); }

METAHASH::METAHASH(const METAHASH &source) : HASHLIST(source), NewKeysAllowed(source.NewKeysAllowed) {
    SetName("METAHASH");
}

HASH *METAHASH::Get(const char *key) {
    key = CheckNullText(key, "METAHASH::Get");
    if (!key)
        return NULL;
    Lock(-1);
    int idx = FindByKey(key);
    if (idx == -1) {
        if (NewKeysAllowed) {
            HASH record;
            record.SetKey(key);
            AddItem(record);
        } else {
            ARVASSERTINFO(this->NewKeysAllowed, "%s", key);
        }
        idx = FindByKey(key);
    }
    HASH *record = NULL;
    if (idx == -1)
        ARVASSERTINFO(idx!=-1, "%s", key);
    else
        record = ppItems[idx];
    Unlock();
    return record;
}
