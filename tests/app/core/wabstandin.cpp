// A stand-in for the Windows Address Book's library, written for the tests
// from the book's published interfaces: it exports WABOpen and serves the
// address book, the WAB object, the personal address book's container, its
// contents table and the contacts, with just the methods the reader calls.
//
// The book comes from the text file named by ONDEL_WABBOOK, one object a
// line: "<object type>|<display name>|<tag in hex>=<value>|...". A field
// "!open" makes the object's OpenEntry fail; a line "!query" makes the row
// query fail there. Its counters tell a test what the reader left behind:
// StandinOutstanding (buffers not freed), StandinObjects (interfaces not
// released), StandinParamSize (the size WABOpen's parameter block carried).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Imitates COM interfaces with plain functions: an OBJECT starts with a pointer to a table of
// function pointers, and a caller that goes through the interface's slots lands in the functions
// here. WABOpen fills the tables, reads the book into gBook and hands out the address book and the
// WAB object. From the address book the path runs through GetPab and OpenEntry to the container,
// on to its contents table, and with a row's entry id back through OpenEntry to a contact. That id
// carries the index into gBook, which the row query and the contacts share.
#define CALL __stdcall

struct PROP {
    ULONG Tag;
    ULONG Pad;
    union {
        LONG l;
        char *s;
        struct {
            ULONG cb;
            BYTE *lpb;
        } bin;
        BYTE raw[16];
    } v;
};
struct ROW {
    ULONG Pad;
    ULONG Count;
    PROP *Props;
};
// Room for one row is enough, because QueryRows refuses a count other than 1.
struct ROWSET {
    ULONG Rows;
    ROW Row[1];
};

struct ENTRY {
    ULONG Type;
    std::string Name;
    std::vector<std::pair<ULONG, std::string>> Props;
    bool FailOpen = false;
    bool FailQuery = false;
};

std::vector<ENTRY> gBook;
LONG gOutstanding = 0, gObjects = 0;
ULONG gParamSize = 0;
// The first four bytes of the container's id. A contact's id has its index in gBook there, so
// OpenEntry can tell the two kinds apart.
const ULONG kPabMarker = 0xFABFAB00u;

// The memory is zeroed, and QueryRows relies on it: an untouched row set already says "no rows". A
// size of 0 still asks for one byte.
void *Allocate(size_t n) {
    InterlockedIncrement(&gOutstanding);
    return calloc(1, n ? n : 1);
}

// Each call starts from an empty book, which stays empty when the variable is not set or the file
// does not open.
void LoadBook() {
    gBook.clear();
    char path[MAX_PATH] = {0};
    FILE *f = GetEnvironmentVariableA("ONDEL_WABBOOK", path, MAX_PATH) ? fopen(path, "rb") : NULL;
    if (!f)
        return;
    // A line longer than 1023 characters would come in pieces, with the rest taken as another
    // object.
    char line[1024];
    while (fgets(line, sizeof(line), f)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text.empty())
            continue;
        ENTRY e;
        // The failing row takes an index of its own, so the entries behind it are numbered as
        // their lines stand.
        if (text == "!query") {
            e.FailQuery = true;
            gBook.push_back(e);
            continue;
        }
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            // Cuts at each bar and keeps empty fields: "6||3001001E=x" gives "6", "" and
            // "3001001E=x".
            size_t bar = text.find('|', start);
            fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        e.Type = (ULONG)strtoul(fields[0].c_str(), NULL, 10);
        e.Name = fields.size() > 1 ? fields[1] : "";
        for (size_t i = 2; i < fields.size(); i++) {
            if (fields[i] == "!open") {
                e.FailOpen = true;
                continue;
            }
            // The first "=" divides tag and value, so a value may hold more of them. A field
            // without one is dropped.
            size_t eq = fields[i].find('=');
            if (eq != std::string::npos)
                e.Props.push_back({(ULONG)strtoul(fields[i].substr(0, eq).c_str(), NULL, 16), fields[i].substr(eq + 1)});
        }
        gBook.push_back(e);
    }
    fclose(f);
}

struct OBJECT {
    // Must stay the first member: callers take the object's address for a pointer to its function
    // table.
    void **Table;
    LONG Refs;
    size_t Index;   // the table's next row; the contact's entry
};

OBJECT *NewObject(void **table, size_t index = 0) {
    // The object starts with one reference, which belongs to whoever receives the pointer.
    OBJECT *o = new OBJECT{table, 1, index};
    InterlockedIncrement(&gObjects);
    return o;
}

HRESULT CALL NotImpl(void *) { return E_NOTIMPL; }
ULONG CALL AddRef(OBJECT *o) { return (ULONG)InterlockedIncrement(&o->Refs); }
ULONG CALL Release(OBJECT *o) {
    // The count is kept in a local because the object may be gone by the time it is returned.
    LONG left = InterlockedDecrement(&o->Refs);
    if (left == 0) {
        InterlockedDecrement(&gObjects);
        delete o;
    }
    return (ULONG)left;
}

// ---- the WAB object ---------------------------------------------------------------------
ULONG CALL FreeBuffer(OBJECT *, void *buffer) {
    if (buffer) {
        InterlockedDecrement(&gOutstanding);
        free(buffer);
    }
    return 0;
}
void *gWabObjectTable[16];

// ---- a contact: IMAPIProp::GetProps --------------------------------------------------------
HRESULT CALL GetProps(OBJECT *o, void *tags, ULONG, ULONG *count, PROP **props) {
    if (tags)
        return E_INVALIDARG;
    const ENTRY &e = gBook[o->Index];
    // One block holds the property array and, behind it, the texts with their terminators, so a
    // single FreeBuffer gives back everything.
    size_t size = sizeof(PROP) * (e.Props.size() + 1);
    for (auto &p : e.Props)
        size += p.second.size() + 1;
    PROP *out = (PROP *)Allocate(size);
    char *text = (char *)(out + e.Props.size() + 1);
    for (size_t i = 0; i < e.Props.size(); i++) {
        out[i].Tag = e.Props[i].first;
        memcpy(text, e.Props[i].second.c_str(), e.Props[i].second.size() + 1);
        out[i].v.s = text;
        text += e.Props[i].second.size() + 1;
    }
    *count = (ULONG)e.Props.size();
    *props = out;
    return S_OK;
}
void *gMailUserTable[16];

// ---- the contents table --------------------------------------------------------------------
HRESULT CALL SetColumns(OBJECT *, ULONG *tags, ULONG) {
    // The columns must come in this order, count first, since QueryRows fills name, entry id and
    // type by position.
    return tags && tags[0] == 3 && tags[1] == 0x3001001E && tags[2] == 0x0FFF0102 && tags[3] == 0x0FFE0003
               ? S_OK
               : E_INVALIDARG;
}
HRESULT CALL SeekRow(OBJECT *o, ULONG_PTR origin, LONG count, LONG *sought) {
    if (origin != 0 || count != 0)
        return E_INVALIDARG;
    o->Index = 0;
    if (sought)
        *sought = 0;
    return S_OK;
}
HRESULT CALL QueryRows(OBJECT *o, LONG count, ULONG, ROWSET **rows) {
    if (count != 1)
        return E_INVALIDARG;
    // The end of the table is a success with zero rows, and the caller has to free that empty set
    // too.
    ROWSET *set = (ROWSET *)Allocate(sizeof(ROWSET));
    *rows = set;
    if (o->Index >= gBook.size())
        return S_OK;   // no row: the end
    if (gBook[o->Index].FailQuery) {
        // A failed query leaves no buffer behind, and the index does not move, so the next query
        // fails at the same row.
        FreeBuffer(NULL, set);
        *rows = NULL;
        return E_FAIL;
    }
    const ENTRY &e = gBook[o->Index];
    // The three properties, the name and the eight bytes of the id share this block; the row set
    // is a separate one, so a row costs two frees.
    PROP *props = (PROP *)Allocate(sizeof(PROP) * 3 + e.Name.size() + 1 + 8);
    char *name = (char *)(props + 3);
    memcpy(name, e.Name.c_str(), e.Name.size() + 1);
    BYTE *id = (BYTE *)(name + e.Name.size() + 1);
    ULONG index = (ULONG)o->Index;
    memcpy(id, &index, 4);
    memcpy(id + 4, "ENTR", 4);
    props[0].Tag = 0x3001001E;
    props[0].v.s = name;
    props[1].Tag = 0x0FFF0102;
    props[1].v.bin.cb = 8;
    props[1].v.bin.lpb = id;
    props[2].Tag = 0x0FFE0003;
    props[2].v.l = (LONG)e.Type;
    set->Rows = 1;
    set->Row[0].Count = 3;
    set->Row[0].Props = props;
    o->Index++;
    return S_OK;
}
void *gTableTable[24];

// ---- the container -------------------------------------------------------------------------
HRESULT CALL GetContentsTable(OBJECT *, ULONG, OBJECT **table) {
    *table = NewObject(gTableTable);
    return S_OK;
}
void *gContainerTable[20];

// ---- the address book ----------------------------------------------------------------------
HRESULT CALL GetPab(OBJECT *, ULONG *size, void **id) {
    ULONG *block = (ULONG *)Allocate(8);
    block[0] = kPabMarker;
    block[1] = 0;
    *size = 8;
    *id = block;
    return S_OK;
}
HRESULT CALL OpenEntry(OBJECT *, ULONG size, void *id, const void *, ULONG, ULONG *type, OBJECT **out) {
    if (size != 8 || !id)
        return E_INVALIDARG;
    ULONG first;
    // Copied instead of read through a pointer, because a row's id lies right behind a name of
    // arbitrary length and may be unaligned.
    memcpy(&first, id, 4);
    if (first == kPabMarker) {
        *type = 4;
        *out = NewObject(gContainerTable);
        return S_OK;
    }
    if (first >= gBook.size() || memcmp((BYTE *)id + 4, "ENTR", 4) != 0)
        return E_INVALIDARG;
    if (gBook[first].FailOpen)
        return E_FAIL;
    *type = gBook[first].Type;
    *out = NewObject(gMailUserTable, first);
    return S_OK;
}
void *gBookTable[32];

template <size_t N> void Fill(void *(&table)[N]) {
    // Sets every slot, so it must run before a table gets its own methods. Slot 0, QueryInterface,
    // stays unimplemented.
    for (auto &slot : table)
        slot = (void *)&NotImpl;
    table[1] = (void *)&AddRef;
    table[2] = (void *)&Release;
}

} // namespace

extern "C" __declspec(dllexport) HRESULT CALL WABOpen(OBJECT **book, OBJECT **wabobject, void *param, DWORD) {
    Fill(gWabObjectTable);
    gWabObjectTable[6] = (void *)&FreeBuffer;
    Fill(gMailUserTable);
    gMailUserTable[5] = (void *)&GetProps;
    Fill(gTableTable);
    gTableTable[7] = (void *)&SetColumns;
    gTableTable[10] = (void *)&SeekRow;
    gTableTable[19] = (void *)&QueryRows;
    Fill(gContainerTable);
    gContainerTable[14] = (void *)&GetContentsTable;
    Fill(gBookTable);
    gBookTable[14] = (void *)&OpenEntry;
    gBookTable[25] = (void *)&GetPab;
    // Noted before the check, so the size can be read even after a refusal. The least size
    // accepted below is 32 bytes with 4-byte pointers and 40 with 8-byte ones.
    gParamSize = param ? *(ULONG *)param : 0;
    // The parameter block must carry the whole structure of this platform.
    if (gParamSize < sizeof(ULONG) + sizeof(void *) * 2 + sizeof(ULONG) + 16)
        return E_INVALIDARG;
    // Replaces the entries that contacts from an earlier open refer to by index.
    LoadBook();
    *book = NewObject(gBookTable);
    *wabobject = NewObject(gWabObjectTable);
    return S_OK;
}

extern "C" __declspec(dllexport) LONG StandinOutstanding() { return gOutstanding; }
extern "C" __declspec(dllexport) LONG StandinObjects() { return gObjects; }
extern "C" __declspec(dllexport) ULONG StandinParamSize() { return gParamSize; }
