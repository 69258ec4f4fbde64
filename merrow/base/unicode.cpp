// Code-page tables, the UTF-8 coder, the wide string and the wide
// conversions of STRING. Platform-neutral: the system's own conversions are
// reached through UNICODESYSTEM (unicode_win32.cpp, unicode_posix.cpp).
#include "merrow/base/unicode.h"

#include <atomic>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

// ---- process-wide data ----------------------------------------------------------

namespace {

// The cells of all tables; table t, byte b is cell t * 256 + b.
CODEPAGECELL gCells[UNICODE_MAXTABLES * 256];

// One row per table. InitTables copies row t into Info[t] and fills cells t * 256 onward, so a
// row's position is its table number. Lookup has 0 for code page 1252 and 1 for 437 written into
// it, and FindCodePage returns 0 for 1252 and 850, so the first two rows must stay where they are.
struct TABLEHEADER {
    const char *Name;
    int CodePage;
    const char *IsoName;
    int Charset;
    int MacEncoding;
};

// Headers in table order; the cells come from gCodePageData.
const TABLEHEADER kHeaders[UNICODE_TABLECOUNT] = {
    {"Latin I", 1252, "8859-1", 0, 513},
    {"DOS/OEM", 437, "0", 255, 1024},
    {"Latin Central Europe", 1250, "8859-2", 238, 514},
    {"Latin Cyrillic", 1251, "8859-5", 204, 517},
    {"Latin Greek", 1253, "8859-7", 161, 519},
    {"DOS Greek", 737, "0", 255, 1029},
    {"DOS Russian", 866, "0", 255, 1051},
    {"DOS Central European (Slavic)", 852, "0", 255, 1042},
    {"MAC Roman", UNICODE_CPMACROMAN, "0", 0, 0},
};

// Box-drawing characters and their ASCII stand-ins, ended by a zero entry.
struct SPECIALCHAR {
    UNICHAR Unit;
    unsigned char Byte;
};
// Both loops over this array stop at the entry whose Unit is 0, so that entry must stay last. The
// stated size counts it: 21 characters and the end mark.
const SPECIALCHAR kSpecialChars[22] = {
    {0x2500, '-'}, {0x2502, '|'}, {0x2550, '='}, {0x2551, '"'},
    {0x250C, '+'}, {0x2514, '+'}, {0x2510, '+'}, {0x2518, '+'}, {0x253C, '+'},
    {0x252C, '+'}, {0x251C, '+'}, {0x2524, '+'}, {0x2534, '+'}, {0x2554, '+'},
    {0x255A, '+'}, {0x2557, '+'}, {0x255D, '+'}, {0x2566, '+'}, {0x2560, '+'},
    {0x2563, '+'}, {0x2569, '+'},
    {0, 0},
};

struct SPECIALRANGE {
    UNICHAR Low;
    UNICHAR High;
};

// The smallest and largest unit of the special table, found on first use
// (a function-local static: built once even when threads meet here together).
const SPECIALRANGE &SpecialRange() {
    static const SPECIALRANGE range = [] {
        // The range starts inverted, so the first character sets both ends. With this table it
        // ends as 0x2500 to 0x2569, both inclusive.
        SPECIALRANGE r = {0xFFFF, 0};
        for (const SPECIALCHAR *s = kSpecialChars; s->Unit; s++) {
            if (s->Unit < r.Low)
                r.Low = s->Unit;
            if (s->Unit > r.High)
                r.High = s->Unit;
        }
        return r;
    }();
    return range;
}

// The instance and the lock that builds and releases it. The lock is created
// on first use and never destroyed, so Release works at any point of the
// program's exit.
std::atomic<UNICODE *> gInstance(nullptr);
std::atomic<CRITSECT *> gInstanceLock(nullptr);
// Grows by one at the end of each construction. It is not reset by Release, so it reads 2 once the
// tables have been released and built again.
std::atomic<int> gBuildCount(0);

// Returns the one lock shared by Instance and Release. Threads that meet here may each create a
// lock, but a single one is published and the others are deleted before anybody has entered them.
CRITSECT *InstanceLock() {
    CRITSECT *lock = gInstanceLock.load(std::memory_order_acquire);
    if (lock)
        return lock;
    CRITSECT *fresh = new CRITSECT();
    CRITSECT *expected = nullptr;
    if (gInstanceLock.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return fresh;
    delete fresh;   // another thread was first
    // The failed exchange has written the published pointer into expected, so this is the winner's
    // lock and not nullptr.
    return expected;
}

const UNICHAR kNullUnits[] = u"<NULL>";

// The null policy for UTF-16 text (see CheckNullWide).
const UNICHAR *CheckNullUnits(const UNICHAR *p, const char *tag) {
    if (p)
        return p;
    // CheckNullWide only decides here whether a substitute is wanted. Its own text is not passed
    // on, because its elements may be wider than a UTF-16 unit; the same text in UTF-16 is
    // returned instead.
    return CheckNullWide(NULL, tag) ? kNullUnits : NULL;
}

int UnitLength(const UNICHAR *p) {
    int n = 0;
    while (p[n])
        n++;
    return n;
}

bool UnitInSet(UNICHAR u, const UNICHAR *set) {
    for (; *set; set++)
        if (*set == u)
            return true;
    return false;
}

// First unit at or after p that belongs to the set; NULL when none.
const UNICHAR *UnitBreak(const UNICHAR *p, const UNICHAR *set) {
    for (; *p; p++)
        if (UnitInSet(*p, set))
            return p;
    return NULL;
}

// The end is exclusive: a pointer to base + size counts as outside. Callers use this to find out
// that a source text lies in the buffer they are about to change, and then work from a copy.
inline bool PointsInto(const void *p, const char *base, int size) {
    if (!p || !base || size <= 0)
        return false;
    const char *c = (const char *)p;
    return c >= base && c < base + size;
}

// Bytes for n units; a count the core cannot hold becomes a size that its
// growth rule treats as a failed allocation.
int UnitBytes(long long n) {
    // The product is formed in 64 bits because an int would overflow from 1073741824 units on. The
    // largest count passed through is 1073741822, giving 2147483644 bytes; one unit more already
    // yields INT_MAX.
    long long bytes = n * 2;
    return bytes > INT_MAX - 2 ? INT_MAX : (int)bytes;
}

// Wide text of a caller as UTF-16 units: on Windows the caller's memory
// itself, elsewhere a zero-terminated copy with each element's low 16 bits.
class WIDEARG {
public:
    const UNICHAR *Units;   // NULL when the text is NULL
    int Len;                // units, resolved when len was negative

    WIDEARG(const wchar_t *text, int len) : Units(NULL), Len(0), Copy(NULL) {
        // For NULL, Units stays NULL and Len stays 0. The callers rely on that to tell a missing
        // text from an empty one.
        if (!text)
            return;
        if (len < 0)
            len = (int)wcslen(text);
        Len = len;
#ifdef _WIN32
        // The cast below reads the caller's elements as units, which works only when both types
        // have the same size. A build where they differ stops here.
        static_assert(sizeof(wchar_t) == sizeof(UNICHAR), "wchar_t is one UTF-16 unit on Windows");
        // Nothing is copied, so the caller's memory must outlive this object. There is also no
        // terminator added at Len: after an explicit length, use Len and do not search for a zero.
        Units = reinterpret_cast<const UNICHAR *>(text);
#else
        UNICHAR *target = Small;
        // Small has 128 units and one is needed for the terminator, so texts of up to 127 units
        // avoid the heap and a text of 128 is the first to be allocated.
        if (len >= (int)(sizeof(Small) / sizeof(Small[0]))) {
            Copy = (UNICHAR *)malloc(((size_t)len + 1) * sizeof(UNICHAR));
            if (!Copy) {
                ARVASSERT(Copy);
                // A constructor has no result to report the failure with, and leaving Units NULL
                // would make the text look like a missing one, so the program ends here.
                ARVEXAPP::CrashStop();
                abort();
            }
            target = Copy;
        }
        for (int i = 0; i < len; i++)
            target[i] = (UNICHAR)((unsigned long)text[i] & 0xFFFFu);
        target[len] = 0;
        Units = target;
#endif
    }
    // Copy is NULL unless the heap was used, and free accepts NULL, so the Windows path and the
    // short texts need no separate case.
    ~WIDEARG() { free(Copy); }

private:
    UNICHAR *Copy;
#ifndef _WIN32
    UNICHAR Small[128];
#endif
    // Copying is declared private and left without a body: a copy would free the same Copy twice,
    // or point its Units into the Small array of another object.
    WIDEARG(const WIDEARG &);
    WIDEARG &operator=(const WIDEARG &);
};

// Collects units and appends them to a WSTRING in runs.
class UNITSINK {
public:
    explicit UNITSINK(WSTRING &target) : Target(target), Used(0), Total(0) {}
    // Units still waiting are handed over here at the latest, so the target must outlive the sink.
    // A Flush made just before leaves Used at 0, and this one then appends nothing.
    ~UNITSINK() { Flush(); }
    void Put(unsigned int unit) {
        if (Used == (int)(sizeof(Units) / sizeof(Units[0])))
            Flush();
        Units[Used++] = (UNICHAR)unit;
        // Total is not reset by Flush. It counts the units put since the sink was made, which
        // Utf8ToWide returns as its result.
        Total++;
    }
    void Flush() {
        // AppendBytes counts bytes, hence twice the units. A full run is 256 units or 512 bytes,
        // so the target is asked to grow once per run and not once per unit.
        if (Used > 0)
            Target.AppendBytes(Units, Used * 2);
        Used = 0;
    }
    int Count() const { return Total; }

private:
    WSTRING &Target;
    UNICHAR Units[256];
    int Used;
    int Total;
};

} // namespace

// Windows-1252 to code page 437.
const unsigned char AnsiToOemTable[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 00
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,  // 10
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,  // 20
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,  // 30
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,  // 40
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,  // 50
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // 60
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,  // 70
    0x5F, 0x5F, 0x2C, 0x9F, 0x2C, 0x2E, 0x2B, 0xD8, 0x5E, 0x25, 0x53, 0x3C, 0x4F, 0x5F, 0x5A, 0x5F,  // 80
    0x5F, 0x60, 0x27, 0x22, 0x22, 0x07, 0x2D, 0x2D, 0x7E, 0x54, 0x73, 0x3E, 0x6F, 0x5F, 0x7A, 0x59,  // 90
    0xFF, 0xAD, 0x9B, 0x9C, 0x0F, 0x9D, 0xDD, 0x15, 0x22, 0x63, 0xA6, 0xAE, 0xAA, 0x2D, 0x72, 0x5F,  // A0
    0xF8, 0xF1, 0xFD, 0x33, 0x27, 0xE6, 0x14, 0xFA, 0x2C, 0x31, 0xA7, 0xAF, 0xAC, 0xAB, 0x5F, 0xA8,  // B0
    0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x90, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,  // C0
    0x44, 0xA5, 0x4F, 0x4F, 0x4F, 0x4F, 0x99, 0x78, 0x4F, 0x55, 0x55, 0x55, 0x9A, 0x59, 0x5F, 0xE1,  // D0
    0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,  // E0
    0x64, 0xA4, 0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6, 0x6F, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x5F, 0x98,  // F0
};

// ---- UNICODE: instance and construction -------------------------------------------

UNICODE *UNICODE::Instance() {
    // The usual path takes no lock. This acquire pairs with the release store below, so a thread
    // that sees the pointer also sees the finished tables and index.
    UNICODE *p = gInstance.load(std::memory_order_acquire);
    if (p)
        return p;
    // The first conversion: exactly one thread builds, the others wait for
    // it and then see the complete tables.
    CRITSECT *lock = InstanceLock();
    lock->Enter();
    // Looked at again under the lock, since another thread may have built the instance between the
    // first test and Enter. The lock already gives the ordering, so a relaxed load is enough.
    p = gInstance.load(std::memory_order_relaxed);
    if (!p) {
        p = new UNICODE();
        // Stored after the constructor has returned. Publishing earlier would let threads on the
        // path without the lock read half-filled cells.
        gInstance.store(p, std::memory_order_release);
    }
    lock->Leave();
    return p;
}

// Destroys the instance; the next call of Instance builds a new one and refills the cells.
// Pointers obtained from Instance before are dangling afterwards, so no conversion may be running
// or keep such a pointer. Calling it with no instance is harmless, as delete accepts nullptr.
void UNICODE::Release() {
    CRITSECT *lock = InstanceLock();
    lock->Enter();
    UNICODE *p = gInstance.exchange(nullptr, std::memory_order_acq_rel);
    delete p;
    lock->Leave();
}

int UNICODE::BuildCount() { return gBuildCount.load(std::memory_order_acquire); }

const CODEPAGECELL *UNICODE::Cells() { return gCells; }

UNICODE::UNICODE() : TableCount(0), IndexSize(0), Index(NULL) {
    LogitPrint("UNICODE::UNICODE\n");
    memset(Info, 0, sizeof(Info));
    // The cells live outside the object and survive its deletion, so a rebuild clears them first.
    // A CodePage of 0 marks a cell as unused from here on.
    memset(gCells, 0, sizeof(gCells));

    LogitPrint("UNICODE::UNICODE init tables\n");
    InitTables();
    LogitPrint("UNICODE::UNICODE init done\n");

    // The index maps a unit to a cell number and needs to reach only the largest value in use,
    // capped at UNICODE_INDEXLIMIT. FromUnicode sends units beyond it to ConvertChar.
    int largest = -1;
    for (int c = 0; c < UNICODE_MAXTABLES * 256; c++)
        if (gCells[c].CodePage != 0 && gCells[c].Unicode > largest)
            largest = gCells[c].Unicode;
    IndexSize = largest + 1 < UNICODE_INDEXLIMIT ? largest + 1 : UNICODE_INDEXLIMIT;

    // At least one element is allocated, so Index is not NULL even when no cell is in use.
    Index = new int[IndexSize > 0 ? IndexSize : 1];
    for (int u = 0; u < IndexSize; u++)
        Index[u] = -1;
    // The first cell holding a value wins: Windows-1252 first, then the
    // tables in order.
    for (int c = 0; c < UNICODE_MAXTABLES * 256; c++) {
        const CODEPAGECELL &cell = gCells[c];
        // For example U+0041 is in cell 65 of table 0 and again in cell 321 of table 1. Cells are
        // visited in ascending order and only an entry of -1 is filled, so Index[0x41] stays 65.
        if (cell.CodePage != 0 && cell.Unicode < IndexSize && Index[cell.Unicode] == -1)
            Index[cell.Unicode] = c;
    }
    // Values no table holds (U+0080-U+009F) point at the Windows-1252 cell
    // of the same byte.
    for (int u = 1; u <= 254 && u < IndexSize; u++)
        if (Index[u] == -1)
            Index[u] = u;

    gBuildCount.fetch_add(1, std::memory_order_acq_rel);
    LogitPrint("UNICODE::UNICODE done\n");
}

UNICODE::~UNICODE() {
    LogitPrint("UNICODE::~UNICODE\n");
    delete[] Index;
    Index = NULL;
    IndexSize = 0;
    LogitPrint("UNICODE::~UNICODE done\n");
}

void UNICODE::SetCell(int table, unsigned char byte, UNICHAR unicode, int codepage) {
    if (!(table >= 0 && table < UNICODE_MAXTABLES)) {
        // A table number out of range is reported and the cell is dropped, since the write would
        // land outside gCells. The limit is UNICODE_MAXTABLES and not TableCount, which InitTables
        // sets only after its cells are written.
        ARVASSERTINFO(table>=0 && table<UNICODE_MAXTABLES, "table= %d", table);
        return;
    }
    CODEPAGECELL &cell = gCells[table * 256 + byte];
    cell.Byte = byte;
    cell.CodePage = (unsigned short)codepage;
    cell.Unicode = (unsigned short)unicode;
}

void UNICODE::InitTables() {
    for (int t = 0; t < UNICODE_TABLECOUNT; t++) {
        const TABLEHEADER &h = kHeaders[t];
        CODEPAGEINFO &info = Info[t];
        CopyText(info.Name, sizeof(info.Name), h.Name);
        info.CodePage = h.CodePage;
        CopyText(info.IsoName, sizeof(info.IsoName), h.IsoName);
        info.Charset = h.Charset;
        info.MacEncoding = h.MacEncoding;

        // Each table starts with byte b standing for unit b. The data then replaces only entries
        // from 0x80 up that differ, so bytes below 0x80 mean the same in each table.
        for (int b = 0; b < 256; b++)
            SetCell(t, (unsigned char)b, (UNICHAR)b, h.CodePage);

        const CODEPAGEDATA *data = NULL;
        for (int d = 0; d < UNICODE_TABLECOUNT; d++)
            if (gCodePageData[d].CodePage == h.CodePage)
                data = &gCodePageData[d];
        if (!data) {
            ARVASSERTINFO(data, "codepage :%d", h.CodePage);
            // Without data the table keeps its header and the one-to-one cells from above, and the
            // remaining tables are still built.
            continue;
        }
        for (int b = 0x80; b < 0x100; b++)
            if (data->High[b - 0x80] != b)
                SetCell(t, (unsigned char)b, (UNICHAR)data->High[b - 0x80], h.CodePage);
    }
    TableCount = UNICODE_TABLECOUNT;
}

// ---- UNICODE: conversions ------------------------------------------------------------

int UNICODE::FindCodePage(int codepage) const {
    // Code page 850 has no table of its own and shares table 0. As a result GetCodePageInfo(850)
    // returns the entry of 1252.
    if (codepage == 1252 || codepage == 850)
        return 0;
    for (int t = 0; t < TableCount && t < UNICODE_TABLECOUNT; t++)
        if (Info[t].CodePage == codepage)
            return t;
    return -1;
}

const CODEPAGEINFO *UNICODE::GetCodePageInfo(int codepage) const {
    int t = FindCodePage(codepage);
    return t < 0 ? NULL : &Info[t];
}

// Does the work of ToUnicode without reporting anything. An unknown code page comes back as -1 in
// tableout, which lets SetText report it once for a whole text; in the other cases tableout is 0
// or the number of the table used.
UNICHAR UNICODE::Lookup(unsigned char byte, int codepage, int *tableout) const {
    *tableout = 0;
    if (codepage == UNICODE_CPFLAT)
        return byte;
    if (codepage == UNICODE_CPSYSTEM) {
        UNICHAR unit = 0;
        if (UNICODESYSTEM::ByteToUnit(*this, byte, UNICODESYSTEM::AnsiCodePage(), &unit))
            return unit;
        // When the system cannot convert the byte, the result is '@', the same substitute as for
        // an unknown code page. tableout stays 0, so callers do not report this case.
        return 0x0040;
    }
    int idx;
    if (codepage == 437) {
        idx = 1;
    } else if (codepage == 1252) {
        idx = 0;
    } else {
        if (codepage == 850 || codepage == 1000)
            codepage = 1252;
        // Bytes below 0x20 take table 0 before the code page is looked up. A line feed therefore
        // converts to U+000A, without a report, even under a code page that has no table.
        idx = byte < 0x20 ? 0 : FindCodePage(codepage);
    }
    *tableout = idx;
    if (idx < 0)
        return 0x0040;
    const CODEPAGECELL &cell = gCells[idx * 256 + byte];
    // An unused cell gives 0x007F, which keeps it apart from the '@' of an unknown code page.
    return cell.CodePage ? (UNICHAR)cell.Unicode : (UNICHAR)0x007F;
}

UNICHAR UNICODE::ToUnicode(unsigned char byte, int codepage) const {
    int idx = 0;
    UNICHAR unit = Lookup(byte, codepage, &idx);
    if (idx == -1)
        ARVASSERTINFO(idx!=-1, "codepage :%d", codepage);
    return unit;
}

// Tries the quick index first, then the table of the code page, then ConvertChar. For 'A' in 1252,
// Index[0x41] is cell 65, which belongs to 1252, and its byte is returned. For 'A' in 437 that
// cell has the wrong code page, so table 1 is searched and gives 0x41.
unsigned char UNICODE::FromUnicode(UNICHAR unit, int codepage) const {
    if (codepage == UNICODE_CPFLAT)
        return (unsigned char)(unit & 0xFF);
    if (codepage == UNICODE_CPSYSTEM)
        return ConvertChar(unit, codepage);
    if (unit < IndexSize && Index) {
        int c = Index[unit];
        if (c >= 0 && gCells[c].CodePage != 0 && (int)gCells[c].CodePage == codepage)
            return gCells[c].Byte;
        // The index remembers one cell per unit, so a unit present in several tables needs this
        // search for the later ones. Code page 850 comes this way too: its cells are those of
        // table 0 and carry the number 1252.
        int t = FindCodePage(codepage);
        if (t >= 0) {
            const CODEPAGECELL *cells = gCells + t * 256;
            // Bytes are tried in ascending order, so the lowest one wins if a table holds the unit
            // twice.
            for (int b = 0; b < 256; b++)
                if (cells[b].CodePage != 0 && cells[b].Unicode == unit)
                    return cells[b].Byte;
        }
    }
    // Reached by units beyond the index, by code pages without a table, and by units that the
    // table does not hold.
    return ConvertChar(unit, codepage);
}

// The range test turns away units outside the box-drawing block without a search. Being inside is
// not enough: 0x2503 lies in the range but has no entry and gives FALSE. Pass NULL for out to ask
// only whether the unit is listed.
BOOL UNICODE::LookupSpecialChar(UNICHAR unit, unsigned char *out) {
    const SPECIALRANGE &range = SpecialRange();
    if (unit < range.Low || unit > range.High)
        return FALSE;
    for (const SPECIALCHAR *s = kSpecialChars; s->Unit; s++) {
        if (s->Unit == unit) {
            if (out)
                *out = s->Byte;
            return TRUE;
        }
    }
    return FALSE;
}

// The fallback for units that the tables did not settle. FromUnicode searches the table of the
// code page before coming here, so a code page with its own box-drawing bytes keeps them, and '|'
// for U+2502 is used where there is none.
unsigned char UNICODE::ConvertChar(UNICHAR unit, int codepage) const {
    unsigned char byte = 0;
    if (LookupSpecialChar(unit, &byte))
        return byte;
    if (unit <= 0x0020)
        return (unsigned char)unit;
    int system;
    switch (codepage) {
    case 1252:
    case 850:
    case 1000:
    case UNICODE_CPSYSTEM:
        // The code pages of this group go through the system's ANSI code page and those of the
        // next through its OEM code page, so the outcome depends on the machine. Other numbers are
        // handed to the system as they are.
        system = UNICODESYSTEM::AnsiCodePage();
        break;
    case 437:
    case 852:
    case 866:
    case 737:
        system = UNICODESYSTEM::OemCodePage();
        break;
    default:
        system = codepage;
        break;
    }
    if (UNICODESYSTEM::UnitToByte(*this, unit, system, &byte))
        return byte;
    // The last resort always yields some byte, as callers have no error result to test: U+4E2D
    // becomes 0x2D.
    return (unsigned char)(unit & 0xFF);
}

// ---- UTF-8 ----------------------------------------------------------------------

STRING UNICODE::EncodeUtf8(UNICHAR unit) {
    // A unit has 16 bits and never needs more than three bytes. U+20AC takes the last branch and
    // gives E2 82 AC.
    unsigned char bytes[3];
    int n;
    if (unit < 0x80) {
        bytes[0] = (unsigned char)unit;
        n = 1;
    } else if (unit < 0x800) {
        bytes[0] = (unsigned char)(0xC0 | (unit >> 6));
        bytes[1] = (unsigned char)(0x80 | (unit & 0x3F));
        n = 2;
    } else {
        bytes[0] = (unsigned char)(0xE0 | (unit >> 12));
        bytes[1] = (unsigned char)(0x80 | ((unit >> 6) & 0x3F));
        bytes[2] = (unsigned char)(0x80 | (unit & 0x3F));
        n = 3;
    }
    STRING result;
    result.AppendBytes(bytes, n);
    return result;
}

// Appends to target and returns the number of units added by this call. A sequence may be split
// between calls when the same state is passed each time: C3 at the end of one piece and A9 at the
// start of the next give U+00E9. Without a state, an unfinished sequence at the end adds nothing.
int UNICODE::Utf8ToWide(const char *bytes, int len, WSTRING &target, UTFSTATE *state) {
    UTFSTATE fresh;
    memset(&fresh, 0, sizeof(fresh));
    UTFSTATE *pstateutf = state ? state : &fresh;
    // A state that cannot come from this decoder starts over.
    if (pstateutf->Expected < 0 || pstateutf->Expected > 2 ||
        (pstateutf->Expected > 0 && pstateutf->CharCount < 1))
        memset(pstateutf, 0, sizeof(*pstateutf));
    // With no sequence pending, the count and value are leftovers and must not leak into the next
    // one.
    if (pstateutf->Expected == 0) {
        pstateutf->CharCount = 0;
        pstateutf->Value = 0;
    }
    if (!bytes)
        return 0;
    if (len < 0)
        len = (int)strlen(bytes);

    // A source inside the target's buffer would move while the target grows.
    STRINGBASE copy;
    if (PointsInto(bytes, target.Buffer, target.BufLen)) {
        copy.Make(len, bytes);
        bytes = copy.Buffer;
    }

    target.Flags |= STRINGFLAG_WIDE;
    UNITSINK sink(target);
    for (int i = 0; i < len; i++) {
        unsigned char c = (unsigned char)bytes[i];
        if (pstateutf->Expected > 0 && !(pstateutf->CharCount<3)) {
            // No sequence holds a fourth byte: the pending one is dropped and
            // this byte starts afresh.
            ARVASSERT(pstateutf->CharCount<3);
            // The decoder itself holds at most two bytes while it still expects another, so only a
            // state filled by the caller gets here. Without the reset, CharCount would index past
            // the three bytes.
            memset(pstateutf, 0, sizeof(*pstateutf));
        }
        if (pstateutf->Expected == 0) {
            if (c >= 0xC0 && c <= 0xDF) {
                pstateutf->Bytes[0] = c;
                pstateutf->CharCount = 1;
                // The lead byte gives its low five bits here, or four for a three-byte sequence.
                // Expected is the number of continuation bytes still to come.
                pstateutf->Value = (unsigned short)(c & 0x1F);
                pstateutf->Expected = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                pstateutf->Bytes[0] = c;
                pstateutf->CharCount = 1;
                pstateutf->Value = (unsigned short)(c & 0x0F);
                pstateutf->Expected = 2;
            } else {
                // Besides ASCII this takes lone continuation bytes and F0 to FF, which start no
                // sequence here. F0 9F 98 80 therefore comes out as the four units 00F0, 009F,
                // 0098 and 0080.
                sink.Put(c);
            }
            continue;
        }
        // Stored before it is checked, so that the invalid case below can pass it on with the
        // others: E2 41 gives the units 00E2 and 0041.
        pstateutf->Bytes[pstateutf->CharCount++] = c;
        if (c >= 0x80 && c <= 0xBF) {
            // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82
            // and then to 0x20AC.
            pstateutf->Value = (unsigned short)((pstateutf->Value << 6) | (c & 0x3F));
            if (--pstateutf->Expected == 0) {
                sink.Put(pstateutf->Value);
                pstateutf->Value = 0;
                pstateutf->CharCount = 0;
            }
        } else {
            // Not a continuation: the sequence is invalid and every byte of
            // it, this one included, passes as the unit of the same value.
            for (int k = 0; k < pstateutf->CharCount; k++)
                sink.Put(pstateutf->Bytes[k]);
            memset(pstateutf, 0, sizeof(*pstateutf));
        }
    }
    sink.Flush();
    return sink.Count();
}

// ---- WSTRING ----------------------------------------------------------------------

WSTRING::WSTRING() : STRINGBASE(STRING_DEFAULTBLOCKSIZE) { Flags = STRINGFLAG_WIDE; }

WSTRING::WSTRING(const UNICHAR *text, int len) : WSTRING() {
    // The overloads for byte texts take a code page where this one takes a length. One of these
    // two code page constants in that place is taken as a mistaken call: it is reported and the
    // text is not used.
    if (len == UNICODE_CPSYSTEM || len == UNICODE_CPFLAT) {
        ARVASSERT(len!=UNICODE_CPSYSTEM && len!=UNICODE_CPFLAT);
        return;
    }
    if (!text)
        return;
    if (len < 0)
        len = UnitLength(text);
    // Make, AppendBytes and StrLen count bytes, while Length and the positions in this class count
    // units. "abc" is 3 units and 6 bytes.
    Make(UnitBytes(len), text);
}

WSTRING::WSTRING(const wchar_t *text, int len) : WSTRING() {
    if (len == UNICODE_CPSYSTEM || len == UNICODE_CPFLAT) {
        ARVASSERT(len!=UNICODE_CPSYSTEM && len!=UNICODE_CPFLAT);
        return;
    }
    WIDEARG arg(text, len);
    if (arg.Units)
        Make(UnitBytes(arg.Len), arg.Units);
}

// Here the single int is a code page, unlike in the UTF-16 and wchar_t constructors, where it is a
// length. The -1 makes SetText measure the text.
WSTRING::WSTRING(const char *text, int codepage) : WSTRING() { SetText(text, -1, codepage); }

WSTRING::WSTRING(const char *text, int len, int codepage) : WSTRING() { SetText(text, len, codepage); }

WSTRING::WSTRING(const STRING &s) : WSTRING() {
    // The stored length is passed on, so zero bytes inside the text are converted and do not end
    // it.
    if (s.Buffer)
        SetText(s.Buffer, s.StrLen, s.CodePage);
}

WSTRING::WSTRING(const WSTRING &other) : STRINGBASE(other) { Flags |= STRINGFLAG_WIDE; }

WSTRING::~WSTRING() { Free(); }

void WSTRING::Assign(const WSTRING &other) {
    if (&other == this)
        return;
    STRINGBASE::Assign(other);
    Flags |= STRINGFLAG_WIDE;
}

void WSTRING::Assign(const UNICHAR *text) {
    if (text && text == Units())
        return;
    Flags |= STRINGFLAG_WIDE;
    if (!text) {
        Free();
        return;
    }
    Make(UnitBytes(UnitLength(text)), text);
}

void WSTRING::Assign(const wchar_t *text) {
    WIDEARG arg(text, -1);
    Assign(arg.Units);
}

void WSTRING::Assign(const STRING &s) {
    if (!s.Buffer) {
        Free();
        Flags |= STRINGFLAG_WIDE;
        return;
    }
    SetText(s.Buffer, s.StrLen, s.CodePage);
}

// Replaces the content with one unit per byte, so the number of units is known before converting.
// NULL frees the buffer, while an empty text goes through Make with size 0.
void WSTRING::SetText(const char *text, int count, int codepage) {
    Flags |= STRINGFLAG_WIDE;
    if (!text) {
        Free();
        return;
    }
    if (count < 0)
        count = (int)strlen(text);
    // Bytes of our own buffer are copied before it is overwritten.
    STRINGBASE copy;
    if (PointsInto(text, Buffer, BufLen)) {
        copy.Make(count, text);
        text = copy.Buffer;
    }
    const UNICODE *tables = UNICODE::Instance();
    Make(UnitBytes(count));
    // Fetched after Make, which may give the string another buffer.
    UNICHAR *units = Units();
    // A code page without a table is reported once for the text, not once
    // for every byte; each byte still converts as ToUnicode converts it.
    BOOL reported = FALSE;
    for (int i = 0; i < count; i++) {
        int idx = 0;
        units[i] = tables->Lookup((unsigned char)text[i], codepage, &idx);
        if (idx == -1 && !reported) {
            ARVASSERTINFO(idx!=-1, "codepage :%d", codepage);
            reported = TRUE;
        }
    }
}

void WSTRING::AppendChar(UNICHAR unit) {
    Flags |= STRINGFLAG_WIDE;
    AppendBytes(&unit, 2);
}

void WSTRING::Append(const UNICHAR *text, int len) {
    if (!text)
        return;
    Flags |= STRINGFLAG_WIDE;
    if (len < 0)
        len = UnitLength(text);
    AppendBytes(text, UnitBytes(len));
}

void WSTRING::Append(const wchar_t *text, int len) {
    WIDEARG arg(text, len);
    if (arg.Units)
        Append(arg.Units, arg.Len);
}

void WSTRING::Replace(const UNICHAR *from, const UNICHAR *to) {
    // An empty search text must be refused: Pos finds it at the start position, start would not
    // advance, and the loop below would not end.
    if (!from || !to || !Buffer || !*from)
        return;
    int lenfrom = UnitLength(from);
    int lento = UnitLength(to);
    if (lenfrom == lento && memcmp(from, to, (size_t)lenfrom * 2) == 0)
        return;
    // The result is built aside: texts from inside this buffer stay valid,
    // and the inserted text is never searched again.
    WSTRING result;
    result.BlockSize = BlockSize;
    result.EnsureBuffer();
    const UNICHAR *units = Units();
    int length = Length();
    int start = 0;
    BOOL changed = FALSE;
    for (;;) {
        // Pos stops at the first zero unit, so matches behind an embedded zero are not replaced.
        // Those units are kept, because the remainder is copied up to Length().
        int hit = Pos(from, start);
        if (hit < 0)
            break;
        result.Append(units + start, hit - start);
        result.Append(to, lento);
        start = hit + lenfrom;
        changed = TRUE;
    }
    // Without a match the buffer is left as it was, and pointers into it stay valid.
    if (!changed)
        return;
    result.Append(units + start, length - start);
    // The block size is read before the assignment, which may change it, and is put back if it
    // came out smaller.
    int keepblock = BlockSize;
    STRINGBASE::Assign(result);
    if (BlockSize < keepblock)
        BlockSize = keepblock;
}

void WSTRING::Replace(const wchar_t *from, const wchar_t *to) {
    WIDEARG f(from, -1);
    WIDEARG t(to, -1);
    Replace(f.Units, t.Units);
}

void WSTRING::Truncate(int newlength) {
    if (newlength < 0) {
        ARVASSERT(newlength>=0);
        return;
    }
    // Only shortens; a length at or beyond the present one changes nothing.
    if (!Buffer || newlength >= Length())
        return;
    // Clearing what is cut off leaves zero units behind the new end, which zero-terminated reads
    // need. Going from 5 units to 3 clears bytes 6 to 9 and sets StrLen to 6.
    memset(Buffer + newlength * 2, 0, (size_t)(StrLen - newlength * 2));
    StrLen = newlength * 2;
}

namespace {
// Removes n units at unit position pos (both within the content) and
// clears the units that fall out at the end.
void RemoveUnits(WSTRING &s, int n, int pos) {
    int bytes = n * 2;
    int at = pos * 2;
    // What follows the removed part moves down over it. Removing 2 units at 1 from "abcde" moves
    // the 4 bytes of "de" from offset 6 to 2, clears the last 4 bytes and leaves "ade". The tail
    // is 0 when the cut reaches the end, as in CutRight.
    int tail = s.StrLen - at - bytes;
    if (tail > 0)
        memmove(s.Buffer + at, s.Buffer + at + bytes, (size_t)tail);
    memset(s.Buffer + s.StrLen - bytes, 0, (size_t)bytes);
    s.StrLen -= bytes;
}
} // namespace

void WSTRING::CutLeft(int howmany) {
    if (howmany < 0) {
        ARVASSERT(howmany>=0);
        return;
    }
    if (!Buffer || howmany == 0)
        return;
    // Asking for more than there is empties the string but keeps its buffer.
    if (howmany > Length())
        howmany = Length();
    RemoveUnits(*this, howmany, 0);
}

void WSTRING::CutRight(int howmany) {
    if (howmany < 0) {
        ARVASSERT(howmany>=0);
        return;
    }
    if (!Buffer || howmany == 0)
        return;
    if (howmany > Length())
        howmany = Length();
    RemoveUnits(*this, howmany, Length() - howmany);
}

void WSTRING::Trim(char how, const UNICHAR *set) {
    if (how >= 'a' && how <= 'z')
        how = (char)(how - ('a' - 'A'));
    if (!(how == 'L' || how == 'R' || how == 'B')) {
        ARVASSERT(how=='L' || how=='R' || how=='B');
        return;
    }
    if (!Buffer)
        return;
    static const UNICHAR kEmpty[] = {0};
    if (!set)
        set = kEmpty;
    if (how == 'L' || how == 'B') {
        const UNICHAR *units = Units();
        int length = Length();
        int lead = 0;
        // Counted first and removed in a single move. A zero unit ends the run on this side,
        // whatever the set holds.
        while (lead < length && units[lead] && UnitInSet(units[lead], set))
            lead++;
        if (lead > 0)
            RemoveUnits(*this, lead, 0);
    }
    if (how == 'R' || how == 'B') {
        UNICHAR *units = Units();
        while (Length() > 0) {
            UNICHAR last = units[Length() - 1];
            // Zero units at the end are removed even when the set does not name them, so trimming
            // on the right with a NULL or empty set still drops trailing zeros.
            if (last != 0 && !UnitInSet(last, set))
                break;
            units[Length() - 1] = 0;
            StrLen -= 2;
        }
    }
}

void WSTRING::Trim(char how, const wchar_t *set) {
    WIDEARG arg(set, -1);
    Trim(how, arg.Units);
}

// Returns the unit position of the first match at or after start, or -1. A negative start counts
// as 0. An empty text matches at start as long as start is inside the content.
int WSTRING::Pos(const UNICHAR *text, int start) const {
    const UNICHAR *buf = CheckNullUnits(Units(), "Pos Buffer");
    const UNICHAR *str = CheckNullUnits(text, "Pos str");
    // Buffer is tested as well because buf may be the substitute text for a missing buffer, and a
    // position in that would mean nothing. A missing text, when substituted, is searched for as
    // "<NULL>".
    if (!buf || !str || !Buffer)
        return -1;
    if (start < 0)
        start = 0;
    int length = Length();
    if (start >= length)
        return -1;
    const UNICHAR *units = Units();
    int len = UnitLength(str);
    // Like a search in zero-terminated text: the content ends at its first zero unit.
    int end = start;
    while (end < length && units[end])
        end++;
    for (int i = start; i + len <= end; i++) {
        int k = 0;
        while (k < len && units[i + k] == str[k])
            k++;
        if (k == len)
            return i;
    }
    return -1;
}

int WSTRING::Pos(const wchar_t *text, int start) const {
    WIDEARG arg(text, -1);
    return Pos(arg.Units, start);
}

BOOL WSTRING::Find(const UNICHAR *text, int *outpos, int start) const {
    // outpos is written only on success, so the caller's variable keeps its value when nothing is
    // found.
    int pos = Pos(text, start);
    if (pos < 0)
        return FALSE;
    if (outpos)
        *outpos = pos;
    return TRUE;
}

BOOL WSTRING::Find(const wchar_t *text, int *outpos, int start) const {
    WIDEARG arg(text, -1);
    return Find(arg.Units, outpos, start);
}

// A negative pos counts as 0 and a negative count means the rest. The count is compared with
// length - pos, which cannot overflow as pos + count could: Mid(3, 10) on 5 units gives the last
// 2.
WSTRING WSTRING::Mid(int pos, int count) const {
    int length = Length();
    if (pos < 0)
        pos = 0;
    if (pos >= length)
        count = 0;
    else if (count < 0 || count > length - pos)
        count = length - pos;
    WSTRING result;
    if (count > 0)
        result.Make(count * 2, Units() + pos);
    else
        result.EnsureBuffer();
    return result;
}

// Tokens are numbered from 0, and each delimiter ends one, so neighbouring delimiters enclose an
// empty token: in "a,,b" token 1 is empty and token 2 is "b". The text is read up to its first
// zero unit.
WSTRING WSTRING::Token(int n, const UNICHAR *delims, int flags) const {
    WSTRING result;
    static const UNICHAR kEmpty[] = {0};
    if (!delims)
        delims = kEmpty;
    const UNICHAR *start = NULL;
    if (Buffer && n >= 0) {
        start = Units();
        for (int i = 0; i < n && start; i++) {
            const UNICHAR *d = UnitBreak(start, delims);
            start = d ? d + 1 : NULL;
        }
    }
    // There is no token n. The result gets a buffer only with STRINGTOKEN_EMPTYTEXT; an existing
    // but empty token always gets one below.
    if (!start) {
        if (flags & STRINGTOKEN_EMPTYTEXT)
            result.EnsureBuffer();
        return result;
    }
    const UNICHAR *end = NULL;
    // Any of the low 16 flag bits makes the token run to the end of the text: token 1 of "a,b,c"
    // is then "b,c" and not "b".
    if (!(flags & 0xFFFF))
        end = UnitBreak(start, delims);
    if (!end)
        end = start + UnitLength(start);
    if (end > start)
        result.Make((int)(end - start) * 2, start);
    else
        result.EnsureBuffer();
    return result;
}

WSTRING WSTRING::Token(int n, const wchar_t *delims, int flags) const {
    WIDEARG arg(delims, -1);
    return Token(n, arg.Units, flags);
}

// Skips leading white space, takes one sign and reads digits until something else comes. Text
// without digits gives 0, and so does the "<NULL>" substitute for a missing buffer.
int WSTRING::ToInt() const {
    const UNICHAR *p = CheckNullUnits(Units(), "wtoi");
    if (!p)
        return 0;
    while (*p == ' ' || (*p >= 0x09 && *p <= 0x0D))
        p++;
    int negative = 0;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    // Kept unsigned so that too many digits wrap around, where a signed int would be undefined.
    // The sign is applied at the end as 0 - value.
    unsigned int value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + (unsigned int)(*p - '0');
        p++;
    }
    return (int)(negative ? 0u - value : value);
}

// Encodes each unit by itself, the halves of a surrogate pair included, and Utf8ToWide turns the
// bytes back into the same units. A string without a buffer returns before EnsureBuffer, an empty
// one after it.
STRING WSTRING::ToUtf8() const {
    STRING result;
    if (!Buffer)
        return result;
    result.EnsureBuffer();
    const UNICHAR *units = Units();
    int length = Length();
    unsigned char out[768];
    int used = 0;
    for (int i = 0; i < length; i++) {
        // A unit needs up to three bytes, so the block is handed over once fewer than three are
        // free. At 765 used bytes exactly three remain and one more unit still fits.
        if (used > (int)sizeof(out) - 3) {
            result.AppendBytes(out, used);
            used = 0;
        }
        UNICHAR u = units[i];
        if (u < 0x80) {
            out[used++] = (unsigned char)u;
        } else if (u < 0x800) {
            out[used++] = (unsigned char)(0xC0 | (u >> 6));
            out[used++] = (unsigned char)(0x80 | (u & 0x3F));
        } else {
            out[used++] = (unsigned char)(0xE0 | (u >> 12));
            out[used++] = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
            out[used++] = (unsigned char)(0x80 | (u & 0x3F));
        }
    }
    if (used > 0)
        result.AppendBytes(out, used);
    return result;
}

void WSTRING::FromUtf8(const char *text, int len) {
    Flags |= STRINGFLAG_WIDE;
    STRINGBASE copy;
    if (text && PointsInto(text, Buffer, BufLen)) {
        if (len < 0)
            len = (int)strlen(text);
        copy.Make(len, text);
        text = copy.Buffer;
    }
    // Utf8ToWide appends, so the old content has to go first, and a source inside this buffer must
    // have been copied before that. NULL leaves an empty string here, while Assign with NULL frees
    // the buffer.
    Make(0);
    if (!text)
        return;
    UTFSTATE state;
    memset(&state, 0, sizeof(state));
    UNICODE::Utf8ToWide(text, len, *this, &state);
}

// ---- STRING: wide conversions ----------------------------------------------------

STRING::STRING(const char16_t *units, int length, int codepage)
    : STRINGBASE(STRING_DEFAULTBLOCKSIZE), CodePage(codepage) {
    if (length == UNICODE_CPSYSTEM || length == UNICODE_CPFLAT) {
        ARVASSERT(length!=UNICODE_CPSYSTEM && length!=UNICODE_CPFLAT);
        return;
    }
    if (units)
        FromWide(units, length, codepage);
}

STRING::STRING(const wchar_t *units, int length, int codepage)
    : STRINGBASE(STRING_DEFAULTBLOCKSIZE), CodePage(codepage) {
    if (length == UNICODE_CPSYSTEM || length == UNICODE_CPFLAT) {
        ARVASSERT(length!=UNICODE_CPSYSTEM && length!=UNICODE_CPFLAT);
        return;
    }
    if (units)
        FromWide(units, length, codepage);
}

STRING::STRING(const WSTRING &wide, int codepage)
    : STRINGBASE(STRING_DEFAULTBLOCKSIZE), CodePage(codepage) {
    if (wide.Buffer)
        FromWide(wide.Units(), wide.Length(), codepage);
}

void STRING::FromWide(const char16_t *units, int count, int codepage) {
    CodePage = codepage;
    if (!units) {
        Free();
        return;
    }
    if (count < 0)
        count = UnitLength(units);
    // Units from inside our own buffer are copied before it changes.
    WSTRING copy;
    if (PointsInto(units, Buffer, BufLen)) {
        copy.Assign(WSTRING(units, count));
        units = copy.Units();
    }
    const UNICODE *tables = UNICODE::Instance();
    // One byte per unit, so count is the size in bytes as well, with no doubling as in WSTRING.
    Make(count);
    for (int i = 0; i < count; i++)
        Buffer[i] = (char)tables->FromUnicode(units[i], codepage);
}

void STRING::FromWide(const wchar_t *units, int count, int codepage) {
    WIDEARG arg(units, count);
    // For NULL the helper passes on NULL units, and the overload above then frees the buffer.
    FromWide(arg.Units, arg.Len, codepage);
}

// ---- further conversions ---------------------------------------------------------

WSTRING UNICODE::ToWide(const char *bytes, int length, int codepage) const {
    WSTRING result;
    if (!bytes)
        return result;
    if (length < 0)
        length = (int)strlen(bytes);
    result.Make(UnitBytes(length));
    UNICHAR *units = result.Units();
    // Goes through ToUnicode, so an unknown code page is reported for each byte at 0x20 or above,
    // unlike SetText, which reports it once.
    for (int i = 0; i < length; i++)
        units[i] = ToUnicode((unsigned char)bytes[i], codepage);
    return result;
}

unsigned char UNICODE::CharForUnicode(UNICHAR value, int *codepage) const {
    unsigned char byte = 0;
    // The answer is always a byte of 1252, box-drawing substitutes included: U+2500 gives '-' with
    // code page 1252.
    if (codepage)
        *codepage = 1252;
    if (LookupSpecialChar(value, &byte))
        return byte;
    return FromUnicode(value, 1252);
}

STRING WSTRING::ToString(int codepage) const {
    STRING result;
    result.CodePage = codepage;
    if (!Buffer)
        return result;
    int n = Length();
    result.Make(n);
    const UNICHAR *units = Units();
    const UNICODE *tables = NULL;
    for (int i = 0; i < n; i++) {
        UNICHAR u = units[i];
        // Units below 128 are copied directly, and the tables are fetched at the first one above.
        // A plain ASCII text therefore does not cause the instance to be built.
        if (u < 128) {
            result.Buffer[i] = (char)u;
            continue;
        }
        if (!tables)
            tables = UNICODE::Instance();
        result.Buffer[i] = (char)tables->FromUnicode(u, codepage);
    }
    return result;
}

void WSTRING::Insert(const UNICHAR *text, int pos) {
    const UNICHAR *wtext = text;
    const UNICHAR *wbuf = Buffer ? Units() : NULL;
    // Inserting the string's own buffer into itself is reported and refused. A text that starts
    // further inside the buffer is accepted and copied below.
    if (wtext && wtext == wbuf) {
        ARVASSERT(wtext!=wbuf);
        return;
    }
    if (!text)
        return;
    int length = Length();
    // A pos equal to the length is allowed and appends.
    if (pos < 0 || pos > length) {
        ARVASSERTINFO(pos>=0 && pos<=length, "pos= %d, len= %d", pos, length);
        return;
    }
    Flags |= STRINGFLAG_WIDE;
    // A text from inside our buffer is copied before the buffer changes.
    WSTRING copy;
    if (PointsInto(text, Buffer, BufLen)) {
        copy.Assign(text);
        text = copy.Units();
    }
    int n = UnitLength(text);
    if (n == 0) {
        EnsureBuffer();
        return;
    }
    int oldbytes = Buffer ? StrLen : 0;
    // Make is given only the new size here, and the lines below rely on the old bytes still being
    // at the front. The address is taken afterwards because the buffer may have moved.
    Make(oldbytes + UnitBytes(n));
    char *at = Buffer + UnitBytes(pos);
    // Opens the gap by moving the tail, with memmove as the two areas may overlap. Inserting "XY"
    // at 1 into "abcd" moves 6 bytes from offset 2 to 6 and then writes 4 bytes at 2.
    memmove(at + UnitBytes(n), at, (size_t)(oldbytes - UnitBytes(pos)));
    memcpy(at, text, (size_t)UnitBytes(n));
}

void WSTRING::Insert(const wchar_t *text, int pos) {
    // Compared before the conversion: outside Windows WIDEARG makes a copy, and the overload above
    // could no longer see that the text was this buffer.
    if (text && Buffer && (const void *)text == (const void *)Buffer) {
        const void *wtext = text, *wbuf = Buffer;
        ARVASSERT(wtext!=wbuf);
        return;
    }
    WIDEARG arg(text, -1);
    if (arg.Units)
        Insert(arg.Units, pos);
}
