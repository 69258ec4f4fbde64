// The main program's language modules (ondelenglish.dll, ondelgerman.dll),
// loaded as the program loads them, checked against one table of what the
// program reads from them: the command ids of the menus and the accelerator
// table, every dialog template with the control ids the program binds, the
// strings with the fields and placeholders the program picks, the icons, and
// the shipped files the strings name. The table is written from what the
// program needs, not from the resource sources. Ondel.exe's own resources
// (icon 1, the manifest) are linked into this test program and checked here
// too.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// -- Loading ----------------------------------------------------------------

std::string ExeFolder() {
    // The folder comes back without its closing backslash, so callers add one before a file name.
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

// The folder of Ondel.exe, where the modules and the shipped data are built.
std::string AppFolder() { return ExeFolder() + "\\" ONDEL_APP_RELDIR; }

// The test parameter: the file to load, and whether it is the German one, which decides the test's
// name and the few expectations that differ by language.
struct Module {
    const char *file;
    bool german;
};
const Module kModules[] = {{"ondelenglish.dll", false}, {"ondelgerman.dll", true}};

class LangModule : public ::testing::TestWithParam<Module> {
  protected:
    // Each test loads the module anew. If loading fails, the assertion keeps the test body from
    // running, and h stays null, which TearDown checks before it frees.
    void SetUp() override {
        std::string path = AppFolder() + "\\" + GetParam().file;
        h = LoadLibraryA(path.c_str());
        ASSERT_NE(h, nullptr) << path << " error " << GetLastError();
    }
    void TearDown() override {
        if (h)
            FreeLibrary(h);
    }
    HMODULE h = nullptr;
};

// Google Test takes only letters, digits and underscores in a parameter's name, so the file name
// with its dot would not do.
std::string ModuleName(const ::testing::TestParamInfo<Module> &info) { return info.param.german ? "german" : "english"; }

// The string as the program reads it: UTF-16 from the module, turned into
// code page 1252. `lossless` tells whether every character has a 1252 form.
std::string Narrow(const std::wstring &w, bool *lossless = nullptr) {
    // A source length of 0 is an error for WideCharToMultiByte, so the empty string is answered
    // here and counts as lossless.
    if (w.empty()) {
        if (lossless)
            *lossless = true;
        return std::string();
    }
    BOOL usedDefault = FALSE;
    // The first call only measures, the second converts. Without WC_NO_BEST_FIT_CHARS a character
    // missing from 1252 could turn into a look-alike without usedDefault being set, and the loss
    // would go unnoticed.
    int n = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, w.data(), (int)w.size(), NULL, 0, NULL, &usedDefault);
    std::string s(n, '\0');
    WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, w.data(), (int)w.size(), &s[0], n, NULL, &usedDefault);
    if (lossless)
        *lossless = !usedDefault;
    return s;
}

std::wstring WideString(HMODULE h, UINT id) {
    const wchar_t *p = nullptr;
    // With a buffer size of 0 LoadStringW stores a pointer to the text inside the resource and
    // returns its length. That text need not end in a zero, so the length must be used. A string
    // that does not exist gives 0 and ends up as an empty one.
    int n = LoadStringW(h, id, reinterpret_cast<LPWSTR>(&p), 0);
    return n > 0 ? std::wstring(p, n) : std::wstring();
}

std::vector<std::string> Fields(const std::string &s) {
    std::vector<std::string> out;
    size_t start = 0;
    // Empty fields are kept, because the position of a field is its meaning: "a||b" gives three
    // fields, and an empty text gives one empty field.
    for (;;) {
        size_t bar = s.find('|', start);
        out.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

// -- Commands, menus and accelerators --------------------------------------

// Every command of the main window's command handler.
const std::set<int> kCommands = {1103, 1104, 1105, 1106, 1107, 1108, 1111, 1112, 1113, 1114, 1115, 1116, 1117,
                                 1118, 1119, 1120, 1121, 1122, 1123, 1124, 1125, 1126, 1127, 1128, 1129, 1130,
                                 1131, 1132, 1133, 1150, 1171, 1190, 1191, 1192, 1193, 1194, 1195, 1199, 1200,
                                 1201, 1202, 1298, 1299};
// The nineteen toolbar buttons, in their order; their texts come from the
// menu bar.
const int kToolbar[] = {1117, 1118, 1119, 1126, 1132, 1111, 1120, 1106, 1105, 1104,
                        1107, 1124, 1133, 1150, 1131, 1195, 1199, 1200, 1299};

struct MenuItem {
    int id;        // -1 for a sub-menu or a separator
    bool popup;
    bool separator;
    std::wstring text;
    int depth;
};

// Walks the menu depth first and puts a sub-menu's own item before its children. It has to return
// void, since ASSERT_TRUE leaves the function with a plain return; the result therefore goes out
// through the pointer.
void CollectMenu(HMENU m, int depth, std::vector<MenuItem> *out) {
    int count = GetMenuItemCount(m);
    for (int i = 0; i < count; i++) {
        wchar_t text[256] = {0};
        // Built anew for every item, because GetMenuItemInfoW overwrites cch with the length of
        // the text it found, and the next item would otherwise get that as its buffer size.
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof(mi);
        mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
        mi.dwTypeData = text;
        mi.cch = 255;
        ASSERT_TRUE(GetMenuItemInfoW(m, i, TRUE, &mi));
        // A sub-menu may carry an id of its own in wID; -1 keeps it from being counted as a
        // command.
        MenuItem item{mi.hSubMenu ? -1 : (int)mi.wID, mi.hSubMenu != NULL, (mi.fType & MFT_SEPARATOR) != 0, text, depth};
        if (item.separator)
            item.id = -1;
        out->push_back(item);
        if (mi.hSubMenu)
            CollectMenu(mi.hSubMenu, depth + 1, out);
    }
}

std::vector<MenuItem> Menu(HMODULE h, int id) {
    std::vector<MenuItem> items;
    HMENU m = LoadMenuW(h, MAKEINTRESOURCEW(id));
    EXPECT_NE(m, nullptr) << "menu " << id;
    // A missing menu is reported but not fatal: the caller gets an empty list, and its checks for
    // single commands then fail as well.
    if (m) {
        CollectMenu(m, 0, &items);
        DestroyMenu(m);
    }
    return items;
}

std::map<int, int> CommandCounts(const std::vector<MenuItem> &items) {
    std::map<int, int> counts;
    // Sub-menus and separators are left out by their -1, so what remains is how often each command
    // occurs at whatever depth.
    for (const MenuItem &i : items)
        if (i.id != -1)
            counts[i.id]++;
    return counts;
}

TEST_P(LangModule, MenuBarHoldsEveryCommandOnceAndTheToolbarTexts) {
    std::vector<MenuItem> items = Menu(h, 2000);
    std::map<int, int> counts = CommandCounts(items);
    for (int c : kCommands) {
        // Only the requirement is waived. As 1298 is in kCommands, the check for unknown commands
        // below would let it pass in this menu too.
        if (c == 1298) // the second settings command lives in the tray menu
            continue;
        EXPECT_EQ(counts[c], 1) << "command " << c << " in menu 2000";
    }
    // Reading counts[c] above has added a zero entry for each command that was missing. Those are
    // known ids, so they do not disturb this loop.
    for (const auto &kv : counts)
        EXPECT_TRUE(kCommands.count(kv.first)) << "menu 2000 holds the unknown command " << kv.first;
    for (const MenuItem &i : items)
        if (!i.separator) {
            EXPECT_FALSE(i.text.empty()) << "item " << i.id << " of menu 2000 has no text";
        }
    // The menu bar has its commands in sub-menus, never at the top level.
    for (const MenuItem &i : items)
        if (i.depth == 0) {
            EXPECT_TRUE(i.popup) << "top level item " << i.id;
        }
    // A toolbar command that the menu lacks would leave its button without a text.
    for (int c : kToolbar)
        EXPECT_EQ(counts[c], 1) << "toolbar command " << c;
}

// Checks two directions: what the menu holds must be a known command that occurs once, and what
// the program needs must be there. Known commands beyond the needed list are allowed.
TEST_P(LangModule, ContextMenusHoldTheirItemsAtTheTopLevel) {
    struct Case {
        int menu;
        std::vector<int> needed;
    } cases[] = {
        // Tray: the popup switch is checked there, exit is removed in service
        // mode; showing the window and the settings are reached from it.
        {2001, {1150, 1117, 1118, 1119, 1298, 1299}},
        // Call list: the commands on the selected call.
        {2002, {1116, 1113, 1131, 1112, 1115, 1120, 1121, 1122, 1125, 1127, 1128, 1114, 1111}},
    };
    for (const Case &c : cases) {
        std::vector<MenuItem> items = Menu(h, c.menu);
        // An empty list would pass the loop over the items without a single check, so it ends the
        // test here.
        ASSERT_FALSE(items.empty()) << "menu " << c.menu;
        std::map<int, int> counts = CommandCounts(items);
        for (const MenuItem &i : items) {
            EXPECT_FALSE(i.popup) << "menu " << c.menu << " has a sub-menu";
            EXPECT_EQ(i.depth, 0);
            if (i.id != -1) {
                EXPECT_TRUE(kCommands.count(i.id)) << "menu " << c.menu << " holds the unknown command " << i.id;
                EXPECT_EQ(counts[i.id], 1) << "menu " << c.menu << " command " << i.id;
                EXPECT_FALSE(i.text.empty());
            }
        }
        for (int id : c.needed)
            EXPECT_EQ(counts[id], 1) << "menu " << c.menu << " lacks " << id;
    }
}

TEST_P(LangModule, AcceleratorsReachOnlyCommands) {
    HACCEL a = LoadAcceleratorsW(h, MAKEINTRESOURCEW(2000));
    ASSERT_NE(a, nullptr);
    // With no buffer the call returns the number of entries, which sizes the table for the second
    // call.
    int n = CopyAcceleratorTableW(a, NULL, 0);
    ASSERT_GT(n, 0);
    std::vector<ACCEL> table(n);
    CopyAcceleratorTableW(a, table.data(), n);
    DestroyAcceleratorTable(a);
    bool deleteKey = false;
    std::set<std::pair<int, int>> keys;
    for (const ACCEL &e : table) {
        EXPECT_TRUE(kCommands.count(e.cmd)) << "accelerator to " << e.cmd;
        // FNOINVERT only affects how the menu is highlighted, not which key is meant. It is masked
        // out so that the same key with and without it counts as a duplicate; insert reports that
        // by a false second.
        EXPECT_TRUE(keys.insert({e.fVirt & ~FNOINVERT, e.key}).second) << "key " << e.key << " twice";
        // Only Del without Shift, Ctrl or Alt counts, and only as a virtual key: in a character
        // entry the same number would mean another key. The flag stays false when the table has no
        // such entry, so a missing Del fails below too.
        if ((e.fVirt & FVIRTKEY) && e.key == VK_DELETE && !(e.fVirt & (FSHIFT | FCONTROL | FALT)))
            deleteKey = e.cmd == 1111;
    }
    EXPECT_TRUE(deleteKey) << "Del deletes the selected calls";
}

// -- The fax viewer's menu and accelerators ---------------------------------

// Every command of the viewer (menu 3000, its toolbar and keys).
const std::set<int> kViewerCommands = {1101, 1102, 1103, 1104, 1105, 1106, 1107,
                                       1108, 1109, 1110, 1111, 1112, 1299};
// The viewer's eleven toolbar buttons; their texts and tooltips come from menu 3000.
const int kViewerToolbar[] = {1112, 1109, 1111, 1105, 1106, 1101, 1102, 1103, 1104, 1107, 1108};

// The viewer has its own numbering that overlaps the main window's: 1111, for one, is in both
// sets. Its menu must therefore be held against kViewerCommands, as kCommands would accept and
// refuse the wrong ids.
TEST_P(LangModule, ViewerMenuHoldsEveryViewerCommandOnce) {
    std::vector<MenuItem> items = Menu(h, 3000);
    std::map<int, int> counts = CommandCounts(items);
    for (int c : kViewerCommands)
        EXPECT_EQ(counts[c], 1) << "command " << c << " in menu 3000";
    for (const auto &kv : counts)
        EXPECT_TRUE(kViewerCommands.count(kv.first)) << "menu 3000 holds the unknown command " << kv.first;
    for (const MenuItem &i : items) {
        if (!i.separator) {
            EXPECT_FALSE(i.text.empty()) << "item " << i.id << " of menu 3000 has no text";
        }
        if (i.depth == 0) {
            EXPECT_TRUE(i.popup) << "top level item " << i.id << " of menu 3000";
        }
    }
    for (int c : kViewerToolbar)
        EXPECT_EQ(counts[c], 1) << "viewer toolbar command " << c;
}

TEST_P(LangModule, ViewerAcceleratorsReachOnlyViewerCommands) {
    HACCEL a = LoadAcceleratorsW(h, MAKEINTRESOURCEW(3000));
    ASSERT_NE(a, nullptr);
    // Same two calls as for the main table: count first, then copy.
    int n = CopyAcceleratorTableW(a, NULL, 0);
    ASSERT_GT(n, 0);
    std::vector<ACCEL> table(n);
    CopyAcceleratorTableW(a, table.data(), n);
    DestroyAcceleratorTable(a);
    std::set<std::pair<int, int>> keys;
    for (const ACCEL &e : table) {
        EXPECT_TRUE(kViewerCommands.count(e.cmd)) << "accelerator to " << e.cmd;
        EXPECT_TRUE(keys.insert({e.fVirt & ~FNOINVERT, e.key}).second) << "key " << e.key << " twice";
        // Paging keys are the viewer's own: they act only while paging is possible.
        if (e.fVirt & FVIRTKEY) {
            // This is asked of virtual keys only, because in a character entry the value of
            // VK_PRIOR or VK_NEXT would stand for a character.
            EXPECT_TRUE(e.key != VK_PRIOR && e.key != VK_NEXT) << "paging key to " << e.cmd;
        }
    }
}

// -- Dialog templates -------------------------------------------------------

struct Control {
    // Extended templates store 32-bit ids, so an id of -1 shows up as 0xFFFFFFFF.
    uint32_t id;
    uint32_t style;
    std::wstring cls; // class name, or "#n" for a predefined class ordinal
    std::wstring text;
};

// What ReadTemplate gets out of a dialog resource. For a template that is not extended, style,
// caption and controls stay at their empty defaults, so extended must be checked before the rest
// is believed.
struct Template {
    bool extended = false;
    uint32_t style = 0;
    std::wstring caption;
    std::vector<Control> controls;

    // Returns the first control with the id, or null. The pointer leads into controls and dies
    // when the template is read again or goes away.
    const Control *Find(uint32_t id) const {
        for (const Control &c : controls)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    int Count(uint32_t id) const {
        return (int)std::count_if(controls.begin(), controls.end(), [id](const Control &c) { return c.id == id; });
    }
};

// A cursor over the raw template. Reading past the end clears ok, returns 0 and does not move; ok
// is not set again, so a parser may read on and look at it once at the end.
struct Reader {
    const uint8_t *p;
    const uint8_t *end;
    bool ok = true;
    uint16_t Word() {
        if (p + 2 > end) {
            ok = false;
            return 0;
        }
        uint16_t v;
        memcpy(&v, p, 2);
        p += 2;
        return v;
    }
    uint32_t Dword() {
        // The low word comes first in memory. It is read in a statement of its own, because the
        // operands of | have no fixed order of evaluation and both reads move the cursor.
        uint32_t lo = Word();
        return lo | (uint32_t(Word()) << 16);
    }
    std::wstring Sz() {
        std::wstring s;
        // Ends at the terminating zero or at the end of the data, where Word returns 0 as well.
        for (uint16_t c; ok && (c = Word()) != 0;)
            s.push_back(wchar_t(c));
        return s;
    }
    std::wstring SzOrOrd() {
        // The first word decides the form: 0 is an empty entry, 0xFFFF announces an ordinal in the
        // next word (0xFFFF, 130 becomes "#130"), and anything else is already the first character
        // of a text and is put back in front of the rest.
        uint16_t first = Word();
        if (first == 0)
            return L"";
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(Word());
        std::wstring s(1, wchar_t(first));
        return s + Sz();
    }
    void Align(const uint8_t *base, size_t to) {
        // Measured from the start of the template, not from the address in memory: at offset 50 an
        // alignment of 4 moves on to 52. The end is not checked here; the next Word does that.
        while ((p - base) % to)
            p++;
    }
};

// False means the resource is missing or ends too early. An old-style template gives true with
// extended false, so callers tell the two cases apart.
bool ReadTemplate(HMODULE h, int id, Template *t) {
    *t = Template();
    // The RT_ names follow the UNICODE setting of the build, while this call needs the wide form
    // in either case, hence the number.
    HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!r)
        return false;
    // The memory belongs to the module and is not freed; the texts are copied out of it, so a
    // Template stays usable without the resource.
    const uint8_t *base = static_cast<const uint8_t *>(LockResource(LoadResource(h, r)));
    Reader in{base, base + SizeofResource(h, r)};
    uint16_t version = in.Word();
    uint16_t signature = in.Word();
    // An extended template begins with version 1 and the signature 0xFFFF. An old one has its
    // style in that place, and its fields are laid out differently, so it is not parsed further.
    t->extended = version == 1 && signature == 0xFFFF;
    if (!t->extended)
        return true;
    in.Dword(); // help id
    in.Dword(); // extended style
    t->style = in.Dword();
    uint16_t count = in.Word();
    // Position and size of the dialog, four words.
    for (int i = 0; i < 4; i++)
        in.Word();
    in.SzOrOrd(); // menu
    in.SzOrOrd(); // class
    t->caption = in.Sz();
    // Size, weight, the italic and charset bytes and the typeface are present only when the style
    // asks for a font. Skipping them wrongly would shift every control that follows.
    if (t->style & (DS_SETFONT | DS_SHELLFONT)) {
        in.Word();
        in.Word();
        in.Word(); // italic, charset
        in.Sz();
    }
    for (int i = 0; i < count && in.ok; i++) {
        // Each control starts on a four-byte boundary, while the texts before it may end on any
        // even offset.
        in.Align(base, 4);
        Control c;
        in.Dword(); // help id
        in.Dword(); // extended style
        c.style = in.Dword();
        // Position and size of the control, four words.
        for (int k = 0; k < 4; k++)
            in.Word();
        c.id = in.Dword();
        c.cls = in.SzOrOrd();
        c.text = in.SzOrOrd();
        // Length in bytes of the creation data that follows, which is of no interest here. Should
        // it lead past the end, the next read clears ok.
        uint16_t extra = in.Word();
        in.p += extra;
        t->controls.push_back(c);
    }
    return in.ok;
}

// A template names a control's class either by ordinal or by text, depending on how the resource
// was written; both count. Window class names ignore case, so the comparison does too.
bool IsClass(const Control &c, const wchar_t *ordinal, const wchar_t *name) {
    return c.cls == ordinal || _wcsicmp(c.cls.c_str(), name) == 0;
}
bool IsStatic(const Control &c) { return IsClass(c, L"#130", L"Static"); }
bool IsEdit(const Control &c) { return IsClass(c, L"#129", L"Edit"); }
bool IsButton(const Control &c) { return IsClass(c, L"#128", L"Button"); }
// Accepts a list box as well as a combo box. Where the difference matters, the class has to be
// tested directly.
bool IsList(const Control &c) { return IsClass(c, L"#131", L"ListBox") || IsClass(c, L"#133", L"ComboBox"); }

// A box is a window of its own with a caption, a page is a child placed inside another dialog. The
// style checks differ by this.
enum Kind { kBox, kPage };

// What one dialog needs. The test requires the controls in ids, placeholders, tabs and notes to
// exist. Those in spins and lists are only checked for their class when found, so an id entered
// there must be in ids as well, or its absence goes unnoticed.
struct DialogCase {
    int id;
    Kind kind;
    std::vector<int> ids;          // every control the program binds
    std::vector<int> placeholders; // rectangles the program replaces
    std::vector<int> tabs;         // tab controls
    std::vector<int> spins;        // number fields: the program adds id + 55000
    std::vector<int> lists;        // list or combo boxes
    std::vector<int> notes;        // statics that start hidden
    std::vector<int> absent;       // ids the program creates itself
};

// Both ends belong to the range: Range(301, 306) gives six ids.
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; i++)
        v.push_back(i);
    return v;
}
// The first list is taken by value and extended, so the caller's own list stays as it was.
std::vector<int> Join(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each row follows the member order of DialogCase, and an empty list must keep its place or the
// ones behind it change their meaning. Ids count per template: 201 in one dialog has nothing to do
// with 201 in another. Ids 1 and 2 are IDOK and IDCANCEL.
const std::vector<DialogCase> &Dialogs() {
    static const std::vector<DialogCase> cases = {
        // Settings dialog and its thirteen pages.
        {2006, kBox, {1, 2}, {}, {901}, {}, {}, {}, {}},
        {2007, kPage, {311, 306, 307, 305, 310, 309, 304, 303, 308}, {}, {}, {}, {}, {}, {}},
        {2016, kPage, {201, 303, 103, 302, 301, 305, 304, 501, 202, 308, 101}, {}, {}, {201}, {501}, {}, {}},
        {2008, kPage, Range(301, 306), {}, {}, {}, {}, {}, {}},
        {2009, kPage, Join({203, 410, 411, 412, 301, 101, 102, 103, 501, 201, 202}, Range(401, 405)), {}, {}, {201, 202}, {501}, {}, {}},
        {2014, kPage, Join({301, 302, 201, 202, 203, 101, 102}, Range(303, 308)), {}, {}, {}, {}, {}, {}},
        {2018, kPage, Join({301, 501, 303, 502, 503, 302}, Range(651, 654)), {901}, {}, {}, {501, 502, 503}, {656}, {902}},
        {2010, kPage, Join({301, 501, 201, 202, 203, 204, 502, 659}, Range(651, 656)), {}, {}, {}, {501, 502}, {657, 658}, {}},
        {2015, kPage, Join({501, 201, 202, 203, 301, 502}, Range(651, 656)), {}, {}, {}, {501, 502}, {657}, {}},
        {2011, kPage, {201, 202, 203, 204, 206, 207, 305, 205}, {}, {}, {201}, {}, {}, {}},
        {2012, kPage, {201, 101, 301, 302, 305, 205, 105, 303, 304}, {}, {}, {}, {}, {}, {}},
        {2017, kPage, {304, 204, 104, 305, 205, 105}, {}, {}, {}, {}, {}, {}},
        {2019, kPage, {401, 402, 201, 301, 404, 405, 302, 303, 304, 202, 652}, {}, {}, {201}, {}, {}, {}},
        {2013, kPage, {400, 401, 402, 301, 201, 202}, {}, {}, {}, {}, {}, {}},
        // Own-number editor, its entry dialog, pages and sub-editors.
        {2021, kBox, {101, 102, 103, 1, 2}, {999}, {}, {}, {}, {}, {901}},
        {2022, kBox, {1, 2}, {}, {901}, {}, {}, {}, {}},
        {2023, kPage, {201, 302, 202, 203, 101, 102, 105, 301, 103, 104, 303}, {902}, {}, {}, {}, {}, {999}},
        {2024, kPage, {302, 204, 205, 105, 304}, {}, {}, {}, {}, {}, {}},
        {2025, kPage, {301, 202, 201, 101, 102, 103, 303, 302, 305, 205, 203, 105, 106, 108, 206, 109, 104, 107, 501, 308}, {}, {}, {202, 203}, {501}, {}, {}},
        {2027, kPage, {304, 201, 307, 301, 305, 306, 302, 303, 651}, {}, {}, {}, {}, {653}, {}},
        {2028, kPage, {301, 201, 302, 303, 304, 651, 652}, {}, {}, {201}, {}, {653}, {}},
        {2029, kBox, {304, 204, 104, 105, 1, 2}, {}, {}, {}, {}, {}, {}},
        {2030, kBox, {307, 207, 309, 202, 400, 401, 501, 101, 102, 209, 1, 2}, {}, {}, {207}, {501}, {}, {}},
        {2031, kBox, Join({209, 401, 201, 402, 202, 101, 102, 403, 1, 2}, Range(405, 410)), {}, {}, {}, {}, {}, {}},
        // Address-book editor and its entry dialog.
        {2033, kBox, {101, 102, 103, 104, 105, 106, 1, 2}, {999}, {}, {}, {}, {}, {901}},
        {2034, kBox, {1, 2}, {}, {901}, {}, {}, {}, {}},
        {2035, kPage, {201, 202, 205, 304, 301}, {999}, {}, {}, {}, {}, {902}},
        {2036, kPage, {203, 204, 302, 301, 303, 101, 102, 103, 104}, {}, {}, {}, {}, {}, {}},
        {2037, kPage, {301, 302, 303, 201, 101, 102, 103}, {}, {}, {}, {}, {}, {}},
        // Small dialogs.
        {2040, kBox, {201, 1, 2}, {}, {}, {}, {}, {}, {}},
        {2041, kBox, {201, 202, 203, 204, 501, 101, 102, 1, 2}, {502}, {}, {}, {201, 501}, {}, {}},
        {2042, kBox, {201, 202, 203, 204, 205, 501, 101, 102, 1, 2}, {}, {}, {}, {501, 205}, {}, {}},
        {2043, kBox, {203, 204, 205, 501, 101, 1, 2}, {}, {}, {}, {501}, {}, {}},
        {2044, kBox, {1, 2}, {999}, {}, {}, {}, {}, {901}},
        {2046, kBox, Join(Range(401, 408), {410, 411, 1, 2}), {}, {}, {}, {}, {}, {}},
        {2047, kBox, Join(Range(301, 303), Join(Range(201, 206), {1, 2})), {}, {}, {}, {}, {}, {}},
        {2048, kBox, {101, 651, 2}, {}, {}, {}, {}, {}, {}},
        {2049, kBox, {650, 652, 1}, {}, {}, {}, {}, {}, {}},
        // First-run wizard: the frame and its steps.
        {10702, kBox, {148, 149, 2, 666, 667, 914, 915, 916}, {}, {}, {}, {}, {}, {}},
        {2071, kPage, Join(Range(201, 206), {301, 302, 303, 666, 667}), {}, {}, {}, {}, {}, {}},
        {2072, kPage, {301, 501, 666, 667}, {}, {}, {}, {501}, {}, {}},
        {2073, kPage, {201, 202, 203, 666, 667}, {}, {}, {201}, {}, {}, {}},
        {2074, kPage, {401, 402, 651, 666, 667}, {}, {}, {}, {}, {}, {}},
        {2075, kPage, {301, 404, 405, 302, 666, 667}, {}, {}, {}, {}, {}, {}},
        {2079, kPage, {666, 667}, {}, {}, {}, {}, {}, {}},
    };
    return cases;
}

TEST_P(LangModule, EveryTemplateHoldsTheControlsItsDialogBinds) {
    for (const DialogCase &d : Dialogs()) {
        // Names the template in every failure below, as most messages carry just a control id.
        SCOPED_TRACE("template " + std::to_string(d.id));
        Template t;
        ASSERT_TRUE(ReadTemplate(h, d.id, &t)) << "missing or broken";
        ASSERT_TRUE(t.extended) << "not an extended template";
        if (d.kind == kPage) {
            EXPECT_TRUE(t.style & WS_CHILD) << "a page is a child dialog";
            // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so a page with just one
            // of them, a thin border for example, fails here too.
            EXPECT_FALSE(t.style & (WS_POPUP | WS_CAPTION));
        } else {
            EXPECT_TRUE(t.style & WS_POPUP);
            EXPECT_FALSE(t.caption.empty());
        }
        // No id twice: the program addresses every control by its id.
        std::map<uint32_t, int> seen;
        // The value -1, in its 32-bit or 16-bit form, marks controls nobody addresses, such as
        // plain labels; it may occur many times.
        for (const Control &c : t.controls)
            if (c.id != 0xFFFFFFFFu && c.id != 0xFFFFu) {
                EXPECT_EQ(++seen[c.id], 1) << "id " << c.id << " twice";
            }
        for (int id : Join(Join(d.ids, d.placeholders), Join(d.tabs, d.notes)))
            EXPECT_EQ(t.Count(id), 1) << "control " << id;
        for (int id : d.placeholders) {
            const Control *c = t.Find(id);
            if (c) {
                EXPECT_TRUE(IsStatic(*c)) << "placeholder " << id;
                // The low bits of the style hold the static's type as a number, not as flags. The
                // three filled rectangles and the three frames have consecutive values, so one
                // range covers them.
                DWORD type = c->style & SS_TYPEMASK;
                EXPECT_TRUE(type >= SS_BLACKRECT && type <= SS_WHITEFRAME) << "placeholder " << id << " is no rectangle";
            }
        }
        for (int id : d.tabs) {
            const Control *c = t.Find(id);
            if (c) {
                // Compared by name alone: the tab control has no predefined class ordinal.
                EXPECT_EQ(_wcsicmp(c->cls.c_str(), WC_TABCONTROLW), 0) << "tab control " << id;
            }
        }
        for (int id : d.spins) {
            const Control *c = t.Find(id);
            if (c) {
                EXPECT_TRUE(IsEdit(*c)) << "number field " << id;
            }
            // The program gives the up-down control the field's id plus 55000, so for field 201
            // the id 55201 must be free.
            EXPECT_EQ(t.Count(id + 55000), 0) << "the up-down id of " << id << " is taken";
        }
        for (int id : d.lists) {
            const Control *c = t.Find(id);
            if (c) {
                EXPECT_TRUE(IsList(*c)) << "list " << id;
            }
        }
        for (int id : d.notes) {
            const Control *c = t.Find(id);
            if (c) {
                EXPECT_TRUE(IsStatic(*c)) << "note " << id;
                // A note without WS_VISIBLE stays hidden until the program shows it.
                EXPECT_FALSE(c->style & WS_VISIBLE) << "note " << id << " starts visible";
            }
        }
        // A control of the template with one of these ids would clash with the one created at run
        // time.
        for (int id : d.absent)
            EXPECT_EQ(t.Count(id), 0) << "the program creates " << id << " itself";
    }
}

// Existence is covered by the table of dialogs; this test adds the class of single controls, each
// through one of the Is functions, and then a few styles and texts.
TEST_P(LangModule, ControlsOfTheirKind) {
    struct Case {
        int dialog, id;
        bool (*kind)(const Control &);
        const char *what;
    } cases[] = {
        // Check boxes and radio buttons are buttons, fields are edits.
        {2007, 311, IsButton, "check box"}, {2009, 410, IsButton, "radio"},
        {2019, 404, IsButton, "radio"},     {2013, 400, IsButton, "radio"},
        {2031, 410, IsButton, "radio"},     {2046, 411, IsButton, "radio"},
        {2040, 201, IsEdit, "status field"}, {2030, 209, IsEdit, "event text"},
        {2042, 203, IsEdit, "attempts"},    {2042, 204, IsEdit, "pause"},
        {2043, 205, IsEdit, "poll number"},
        {2047, 206, IsEdit, "time field"},  {2049, 650, IsStatic, "version text"},
        {2049, 652, IsStatic, "copyright text"}, {10702, 666, IsStatic, "title"},
        {10702, 915, IsStatic, "header panel"}, {10702, 914, IsStatic, "page frame"},
        {2074, 651, IsStatic, "note"},      {2048, 101, IsButton, "record button"},
        {2048, 651, IsStatic, "time display"},
    };
    for (const Case &c : cases) {
        Template t;
        // Reading resets the template first, so nothing of the previous case is left. A pointer
        // from an earlier Find must not be used after it.
        ASSERT_TRUE(ReadTemplate(h, c.dialog, &t));
        const Control *ctl = t.Find(c.id);
        ASSERT_NE(ctl, nullptr) << c.dialog << "/" << c.id;
        EXPECT_TRUE(c.kind(*ctl)) << c.dialog << "/" << c.id << " is no " << c.what;
    }
    Template t;
    ASSERT_TRUE(ReadTemplate(h, 2019, &t));
    ASSERT_NE(t.Find(202), nullptr);
    EXPECT_TRUE(t.Find(202)->style & ES_PASSWORD) << "the router password is masked";
    // The plain list of the fax service: a list box, not a drop-down.
    ASSERT_TRUE(ReadTemplate(h, 2010, &t));
    ASSERT_NE(t.Find(502), nullptr);
    // IsList would also accept a combo box, so the class is asked for itself.
    EXPECT_TRUE(IsClass(*t.Find(502), L"#131", L"ListBox"));
    // The about box replaces "$(YEAR)" in the text of 652.
    ASSERT_TRUE(ReadTemplate(h, 2049, &t));
    EXPECT_NE(t.Find(652)->text.find(L"$(YEAR)"), std::wstring::npos);
    // The wizard frame hides its page frame; every step carries a title.
    ASSERT_TRUE(ReadTemplate(h, 10702, &t));
    EXPECT_FALSE(t.Find(914)->style & WS_VISIBLE);
    for (int step : {2071, 2072, 2073, 2074, 2075, 2079}) {
        ASSERT_TRUE(ReadTemplate(h, step, &t));
        EXPECT_FALSE(t.Find(666)->text.empty()) << "title of step " << step;
    }
}

// -- Strings ----------------------------------------------------------------

struct StringCase {
    int id;
    // The program picks fields by position, so fewer than this would leave it without a text. More
    // are allowed.
    size_t fields; // least number of "|"-separated fields
    // The field's index counts from 0: {3, "$MIN"} asks for the placeholder in the fourth field.
    std::vector<std::pair<size_t, const char *>> placeholders; // field, text
};

// The ids the program loads, with what it expects in each. The German test walks the same table,
// so a string added here is checked for its code page as well.
const std::vector<StringCase> &Strings() {
    static const std::vector<StringCase> cases = {
        {2901, 1, {}},  {2902, 4, {}}, {2904, 1, {{0, "$from"}, {0, "$to"}}},
        {2905, 13, {}}, {2906, 6, {{1, "$SEC"}}}, {2907, 4, {}}, {2908, 3, {}}, {2909, 2, {}},
        {2910, 1, {}},  {2911, 1, {}}, {2912, 1, {}}, {2913, 1, {}}, {2914, 1, {}}, {2915, 1, {}},
        {2916, 1, {}},  {2917, 1, {}}, {2919, 1, {}}, {2922, 1, {}}, {2923, 1, {}},
        {2925, 6, {}},  {2926, 3, {}}, {2927, 1, {}}, {2928, 9, {{3, "$HOWMANY"}, {8, "$HOWMANY"}}},
        {2929, 6, {}},  {2930, 6, {}},
        {2931, 8, {{3, "$MIN"}, {3, "$SEC"}, {5, "$UNITS"}, {6, "$NUMBER"}}},
        {2932, 3, {}},  {2933, 1, {}}, {2934, 1, {}}, {2935, 1, {}}, {2936, 11, {}}, {2937, 1, {}},
        {2938, 3, {}},
        {2939, 12, {{0, "$CURRENT"}, {0, "$TOTAL"}, {2, "$SECONDS"}, {7, "$PERCENT"}, {9, "$UNITS"}, {11, "$BYTES"}}},
        {2940, 9, {{0, "$NAME"}, {0, "$CURRENT"}, {0, "$TOTAL"}, {2, "$SECONDS"}, {7, "$CHAR"}, {8, "$MSGS"}}},
        {2941, 2, {}},  {2942, 1, {}}, {2943, 1, {}}, {2944, 1, {}}, {2945, 1, {}},
        {2946, 1, {{0, "$NUMBER"}}}, {2947, 9, {}}, {2948, 4, {}}, {2949, 1, {}}, {2950, 1, {}},
        {2951, 4, {{2, "$HOWMANY"}}}, {2952, 1, {}}, {2953, 1, {}}, {2954, 1, {}}, {2955, 1, {}},
        {2956, 1, {{0, "$CURRENT"}, {0, "$TOTAL"}}}, {2957, 1, {{0, "$PERCENT"}}}, {2958, 1, {}},
        {2959, 1, {{0, "$NAME"}, {0, "$FILE"}}}, {2960, 1, {}}, {2963, 1, {}}, {2964, 1, {}},
        {2965, 1, {}},  {2966, 1, {}}, {2969, 1, {}}, {2970, 1, {}}, {2971, 1, {}}, {2972, 2, {}},
        {2973, 1, {}},  {2974, 1, {}}, {2975, 1, {}}, {2976, 3, {}}, {2977, 1, {}}, {2978, 1, {}},
        {2979, 1, {}},  {2980, 2, {}}, {2981, 2, {}}, {2982, 2, {}}, {2983, 4, {}}, {2984, 1, {}},
        {2985, 1, {}},  {2986, 1, {}}, {2987, 1, {}}, {2988, 5, {}}, {2989, 1, {}}, {2990, 1, {}},
        {2991, 1, {}},  {2993, 1, {}}, {2994, 1, {}}, {2995, 1, {}},
        {2997, 1, {{0, "$FILE"}, {0, "$COPY"}}},
        {2998, 3, {{0, "$CALLER"}, {1, "$CALLER"}, {2, "$CALLER"}, {2, "$SECONDS"}}},
        {10001, 1, {}}, {10002, 1, {}}, {10003, 1, {}}, {10004, 1, {}},
    };
    return cases;
}

TEST_P(LangModule, StringsHoldTheirFieldsAndPlaceholders) {
    for (const StringCase &s : Strings()) {
        SCOPED_TRACE("string " + std::to_string(s.id));
        bool lossless = false;
        std::string text = Narrow(WideString(h, s.id), &lossless);
        // LoadStringW does not tell an empty string from a missing one, so both fail here.
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(lossless) << "not representable in code page 1252";
        std::vector<std::string> fields = Fields(text);
        EXPECT_GE(fields.size(), s.fields) << text;
        // Looks at the required fields only; further ones may be empty. A string of one field
        // needs no check, as the whole text was already found not to be empty.
        for (size_t i = 0; i < std::min(fields.size(), s.fields); i++)
            if (s.fields > 1) {
                EXPECT_FALSE(fields[i].empty()) << "field " << i << " of " << text;
            }
        for (const auto &p : s.placeholders) {
            // Guards the index in the next line when the string has too few fields.
            ASSERT_LT(p.first, fields.size());
            EXPECT_NE(fields[p.first].find(p.second), std::string::npos) << "field " << p.first << " lacks " << p.second;
        }
    }
}

TEST_P(LangModule, FixedTextsAndNames) {
    // The registry key and the fax spool folder: the same in every language.
    EXPECT_EQ(Narrow(WideString(h, 10002)), "Ondel");
    // Read as a number, 49 only in the German module.
    EXPECT_EQ(atoi(Narrow(WideString(h, 2950)).c_str()) == 49, GetParam().german);
    // The four data folders are folder names.
    for (int id : {2942, 2943, 2944, 2945}) {
        // These characters are not allowed in a Windows file name; the backslash would also turn
        // the name into a path of several folders.
        std::string name = Narrow(WideString(h, id));
        EXPECT_EQ(name.find_first_of("\\/:*?\"<>|"), std::string::npos) << id << ": " << name;
    }
    // The file filters: a description and a pattern.
    for (int id : {2980, 2981, 2982}) {
        std::vector<std::string> f = Fields(Narrow(WideString(h, id)));
        // Exactly two fields here, not at least two: one bar between the description and the
        // pattern.
        ASSERT_EQ(f.size(), 2u) << id;
        EXPECT_EQ(f[1].substr(0, 2), "*.") << id;
    }
    // Status texts of calls: the ringing state differs from every end state.
    std::vector<std::string> states = Fields(Narrow(WideString(h, 2906)));
    // Only field 0 is compared with the others; two end states may share a text.
    for (size_t i = 1; i < states.size(); i++)
        EXPECT_NE(states[0], states[i]);
    // The announcement names are WAV file names.
    for (const std::string &f : Fields(Narrow(WideString(h, 2948)))) {
        // Keeps the subtraction below from wrapping around on a short text, and demands something
        // in front of ".wav".
        ASSERT_GT(f.size(), 4u);
        EXPECT_EQ(_stricmp(f.substr(f.size() - 4).c_str(), ".wav"), 0) << f;
    }
}

// -- Icons ------------------------------------------------------------------

std::vector<int> Icons() {
    // The call list's 60 images, in their order.
    std::vector<int> ids = {2058};
    // The order is that of the image list, not of the numbers: 2058 comes before 2050 to 2057, and
    // 2060 and 2059 enclose the four ranges.
    for (int v : Range(2050, 2057))
        ids.push_back(v);
    ids.push_back(2060);
    for (auto r : {Range(100, 116), Range(200, 211), Range(300, 309), Range(400, 409)})
        ids.insert(ids.end(), r.begin(), r.end());
    ids.push_back(2059);
    // 1 + 8 + 1 + 17 + 12 + 10 + 10 + 1 = 60. This guards the table in this function, not the
    // module.
    EXPECT_EQ(ids.size(), 60u);
    // Tray (normal, new call, new message, soft phone), toolbar, status bar.
    for (int v : {2040, 2041, 2042, 2043, 2061, 2062, 2063, 2064, 2065, 2066, 2067, 2068, 2069, 2070, 2071, 2080,
                  10904, 10906, 10907, 2090, 2091})
        ids.push_back(v);
    // The fax viewer's toolbar.
    for (int v : {2072, 2081, 2082, 2083, 2084, 2085, 2086, 2087, 2088})
        ids.push_back(v);
    return ids;
}

TEST_P(LangModule, EveryIconLoadsAt16Pixels) {
    for (int id : Icons()) {
        HICON icon = (HICON)LoadImageW(h, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0);
        EXPECT_NE(icon, nullptr) << "icon " << id;
        // Goes on with the next icon, so one run names all the missing ones.
        if (!icon)
            continue;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm = {};
        // A black-and-white icon has no colour bitmap; its mask has the same width and is measured
        // in its place.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
        EXPECT_EQ(bm.bmWidth, 16) << "icon " << id;
        // GetIconInfo creates both bitmaps for the caller, who must delete them; destroying the
        // icon does not.
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

// -- German texts -----------------------------------------------------------

TEST(GermanModule, UmlautsSurviveInCodePage1252) {
    // This test is not tied to the module parameter, so it loads the German module itself and
    // frees it at the end.
    HMODULE h = LoadLibraryA((AppFolder() + "\\ondelgerman.dll").c_str());
    ASSERT_NE(h, nullptr);
    // A string, a dialog caption and a menu item with umlauts.
    std::string withheld = Narrow(WideString(h, 2911));
    // The literal is split because a hex escape takes in every hex digit that follows: "\xfcckt"
    // would swallow the c.
    EXPECT_NE(withheld.find("unterdr\xfc" "ckt"), std::string::npos) << withheld;
    Template about;
    ASSERT_TRUE(ReadTemplate(h, 2049, &about));
    // The caption is compared in UTF-16, where the capital U umlaut is 0xDC, the same value as in
    // code page 1252.
    EXPECT_EQ(about.caption.substr(0, 1), std::wstring(1, wchar_t(0xDC))) << "\xdc" "ber";
    HMENU m = LoadMenuW(h, MAKEINTRESOURCEW(2002));
    ASSERT_NE(m, nullptr);
    wchar_t text[64] = {0};
    GetMenuStringW(m, 1111, text, 64, MF_BYCOMMAND);
    DestroyMenu(m);
    // The ampersand marks the menu's access key. Here the escape needs no split, since s is no hex
    // digit.
    EXPECT_EQ(Narrow(text), "&L\xf6schen");
    // No text of the module was read in the wrong code page: UTF-8 read as
    // 1252 shows as "Ã" followed by another character.
    for (const StringCase &s : Strings()) {
        std::wstring w = WideString(h, s.id);
        // In UTF-8 the umlauts and the sharp s all begin with the byte C3. A small u umlaut, C3
        // BC, read as 1252 becomes two characters, the first of them 0xC3.
        EXPECT_EQ(w.find(wchar_t(0xC3)), std::wstring::npos) << "string " << s.id;
    }
    FreeLibrary(h);
}

// -- Shipped data the strings name -----------------------------------------

std::string ReadFile(const std::string &path) {
    // Binary mode keeps line ends and offsets as they are in the file. A file that cannot be
    // opened gives an empty string, so callers check the size before they index into it.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

uint32_t Le32(const std::string &s, size_t at) {
    // Lowest byte first: 40 1F 00 00 gives 0x1F40, which is 8000. The top byte is widened to
    // unsigned before the shift, as in a signed int it could reach the sign bit. The caller must
    // make sure that four bytes are there.
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST_P(LangModule, ShippedFilesNamedByTheStringsExist) {
    const std::string app = AppFolder() + "\\";
    // Tips of the day: sections, each with a title and a text.
    std::string tips = ReadFile(app + Narrow(WideString(h, 2977)));
    ASSERT_FALSE(tips.empty()) << "tips file " << Narrow(WideString(h, 2977));
    size_t sections = 0;
    // Goes on one character behind each hit, so the search ends once no marker is left.
    for (size_t at = tips.find("[TIP]"); at != std::string::npos; at = tips.find("[TIP]", at + 1))
        sections++;
    EXPECT_GE(sections, 5u);
    // The byte C3 would point to umlauts stored as UTF-8.
    EXPECT_EQ(tips.find("\xc3"), std::string::npos) << "the tips are in code page 1252";

    // Demo announcements: fields 1 to 3 of 2948 in the "Demo" folder, WAV
    // files the answering machine plays (8 kHz, mono, 16-bit PCM).
    std::vector<std::string> demo = Fields(Narrow(WideString(h, 2948)));
    ASSERT_GE(demo.size(), 4u);
    // Field 0 is left out: it is not looked for in the folder.
    for (size_t i = 1; i <= 3; i++) {
        std::string wav = ReadFile(app + "Demo\\" + demo[i]);
        // The checks below read at fixed offsets inside the 44 bytes of a plain WAV header, so a
        // shorter file must stop the test here.
        ASSERT_GT(wav.size(), 44u) << demo[i];
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        // The format chunk has to follow "WAVE" directly. Only then are the format tag at 20, the
        // channels at 22, the sample rate at 24 and the bits per sample at 34.
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(uint8_t(wav[20]) | uint8_t(wav[21]) << 8, 1) << "PCM";
        EXPECT_EQ(uint8_t(wav[22]), 1) << "mono";
        EXPECT_EQ(Le32(wav, 24), 8000u);
        EXPECT_EQ(uint8_t(wav[34]), 16);
    }

    // The HTML help file of 10003 and its topic list beside it.
    std::string chm = Narrow(WideString(h, 10003));
    std::string help = ReadFile(app + chm);
    ASSERT_GT(help.size(), 4u) << chm;
    // Compiled HTML help files begin with this signature.
    EXPECT_EQ(help.substr(0, 4), "ITSF");
    std::string ids = ReadFile(app + chm + "ids");
    std::set<std::string> topics;
    std::istringstream lines(ids);
    // Takes what stands behind "=", or the whole line without one, up to the first space or
    // carriage return: "name=2801 \r" gives "2801". An empty line would give an empty topic and
    // fail the search, so the list must not hold one.
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        std::string topic = eq == std::string::npos ? line : line.substr(eq + 1);
        topic = topic.substr(0, topic.find_first_of(" \r"));
        topics.insert(topic);
        // The names of the pages stand uncompressed in the help file's directory, so a plain
        // search through its bytes finds them.
        EXPECT_NE(help.find("/html/topic-" + topic + ".html"), std::string::npos) << "topic " << topic << " in " << chm;
    }
    for (const char *t : {"2000", "2801", "2802", "2803", "2804"})
        EXPECT_TRUE(topics.count(t)) << "topic " << t;

    // The area-code file of the language.
    std::string areas = ReadFile(app + (GetParam().german ? "areacodesgerman.dat" : "areacodesenglish.dat"));
    // The line feed in front ties the entry to the start of a line, and the three blanks must
    // match exactly. An entry on the very first line would not be found.
    EXPECT_NE(areas.find("\n49   30"), std::string::npos);
}

// Runs each LangModule test once per module, with names ending in "english" or "german".
INSTANTIATE_TEST_SUITE_P(Modules, LangModule, ::testing::ValuesIn(kModules), ModuleName);

// -- Ondel.exe's own resources (linked into this program) -------------------

TEST(ProgramResources, ManifestAsksForCommonControls6AndIconOneLoads) {
    // The null module is the running program itself, into which the resources are linked.
    HRSRC r = FindResourceW(NULL, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(r, nullptr);
    // The resource has no terminating zero, so its size sets the length of the string.
    std::string manifest(static_cast<const char *>(LockResource(LoadResource(NULL, r))), SizeofResource(NULL, r));
    size_t cc = manifest.find("Microsoft.Windows.Common-Controls");
    ASSERT_NE(cc, std::string::npos);
    // Searched from the assembly's name onwards, because a version attribute earlier in the
    // manifest could belong to something else.
    EXPECT_NE(manifest.find("version=\"6.0.0.0\"", cc), std::string::npos);
    // The small and the large size, each loaded on its own.
    for (int size : {16, 32}) {
        HICON icon = (HICON)LoadImageW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
        EXPECT_NE(icon, nullptr) << size;
        if (icon)
            DestroyIcon(icon);
    }
}

} // namespace
