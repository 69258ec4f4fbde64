// The key table, the key-record translation and the singleton of KEYBOARD,
// with a scripted keyboard (key states, layout code page, IME conversion) in
// place of the system's.
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/unicode.h"
#include "merrow/base/winkeys.h"

namespace {

// ---- the scripted keyboard --------------------------------------------------------

class SCRIPTEDKEYBOARD : public KEYBOARDSYSTEM {
public:
    // Key states handed back by IsKeyDown; with nothing set, no modifier is held and the layout is
    // code page 1252.
    bool Shift = false, Ctrl = false, Alt = false, CapsLock = false;
    int CodePage = 1252;
    int CodePageCalls = 0;
    // An empty vector scripts a conversion that fails: MultiByteToUnits then returns 0.
    std::vector<UNICHAR> ImeUnits;   // what the conversion gives
    std::string ImeBytes;            // what it was given
    int ImeCodePage = 0;
    int ImeRoom = 0;

    // The bools come back as 1 or 0. A kind outside the four fails the running test but still
    // answers "not down", so the translation under test runs on to its end.
    int IsKeyDown(int kind) override {
        switch (kind) {
        case KEYKIND_SHIFT: return Shift;
        case KEYKIND_CTRL: return Ctrl;
        case KEYKIND_ALT: return Alt;
        case KEYKIND_CAPSLOCK: return CapsLock;
        default: ADD_FAILURE() << "unexpected key kind " << kind; return 0;
        }
    }
    // Counts its calls, so a test can tell not just which code page came out but whether the
    // layout was asked at all: key messages must leave the count at 0, one-byte characters must
    // bring it to 1.
    int GetLayoutCodePage() override {
        CodePageCalls++;
        return CodePage;
    }
    // Keeps the arguments for the IME test, then hands out the scripted units. Units beyond room
    // are dropped, and the return value is the number written, not the number scripted.
    int MultiByteToUnits(int codepage, const char *bytes, int count, UNICHAR *units,
                         int room) override {
        ImeCodePage = codepage;
        ImeBytes.assign(bytes, (size_t)count);
        ImeRoom = room;
        int n = 0;
        for (UNICHAR u : ImeUnits)
            if (n < room)
                units[n++] = u;
        return n;
    }
};

// Bits for Keys(), chosen for these tests and separate from the KEYMOD_ and KEYFLAG_ values of the
// record. Shift, Ctrl and Alt take the three lowest bits so that a loop from 0 to 7 runs through
// their combinations; CAPS lies outside that range.
enum { SHIFT = 1, CTRL = 2, ALT = 4, CAPS = 8 };

// Returns a new keyboard by value, so its call count and recorded IME arguments start clean
// wherever a test makes one per case.
SCRIPTEDKEYBOARD Keys(int modifiers, int codepage = 1252) {
    SCRIPTEDKEYBOARD k;
    k.Shift = (modifiers & SHIFT) != 0;
    k.Ctrl = (modifiers & CTRL) != 0;
    k.Alt = (modifiers & ALT) != 0;
    k.CapsLock = (modifiers & CAPS) != 0;
    k.CodePage = codepage;
    return k;
}

// A key message's lParam: repeat count, scan code, extended key, released.
long long LParam(int scan, bool extended = false, bool released = false, int repeat = 1) {
    // The repeat count fills the low 16 bits and the scan code bits 16 to 23. LParam(0x1C) gives
    // 0x001C0001: Enter, pressed once.
    unsigned int lp = (unsigned int)repeat & 0xFFFF;
    lp |= (unsigned int)(scan & 0xFF) << 16;
    // Bit 24 is what separates keys that share a scan code, such as left Ctrl (0x1D) and right
    // Ctrl (0x1D with this bit).
    if (extended)
        lp |= 0x01000000u;
    // A release sets two bits: 31 for the key going up and 30 for its having been down before. A
    // held key that repeats has bit 30 alone, which the repeat test adds by hand.
    if (released)
        lp |= 0xC0000000u;
    // The step through int copies bit 31 into the upper half: a release of scan 0x1C becomes
    // 0xFFFFFFFFC01C0001. Casting the unsigned value directly would leave the upper half zero.
    return (long long)(int)lp;   // as the system hands it: sign-extended
}

// The tests send their messages through here, so the rules checked below hold for every record
// they get, events and non-events alike. The one exception is the call without a record, which
// goes to TranslateKeyboardMsg directly.
KEYINFO Translate(KEYBOARDSYSTEM &system, unsigned int message, unsigned long long wparam,
                  long long lparam, int *result = nullptr) {
    KEYINFO info;
    // With the record filled with junk, a field the translation forgets shows up as 0xA5 bytes
    // instead of passing as a zero that happens to be right.
    memset(&info, 0xA5, sizeof(info));   // every field must be set
    int rc = KEYBOARD::Instance()->TranslateKeyboardMsg(system, message, wparam, lparam, &info);
    if (result)
        *result = rc;
    // Three ways of saying "this is an event" must agree: the return value, Valid (exactly 1 or 0)
    // and a Message that isn't 0.
    EXPECT_EQ(rc, info.Valid);
    EXPECT_EQ(info.Valid, info.Message != 0 ? 1 : 0);
    // Modifiers repeats bits 4 to 7 of Flags. Whatever clears Ctrl and Alt in the flags, as the
    // AltGr handling does, must clear them here too.
    EXPECT_EQ(info.Modifiers, (info.Flags >> 4) & 0x0F);
    return info;
}

// The extended keys: extended scan code and the key's own scan code.
struct PAIR {
    // Name is for failure messages. ExtScan is the code a message carries together with the
    // extended bit; Scan is the code the record must show instead.
    const char *Name;
    int ExtScan, Scan;
};
// The order matters: ExtendedScanPicture writes the scan codes in this order, and
// BuildFromPictures compares the built table with this list entry by entry.
const PAIR kExtendedKeys[] = {
    {"Insert", 0x52, 0x68},      {"Delete", 0x53, 0x69},     {"Home", 0x47, 0x60},
    {"End", 0x4F, 0x65},         {"Page Up", 0x49, 0x62},    {"Page Down", 0x51, 0x67},
    {"keypad /", 0x35, 0x5C},    {"keypad Enter", 0x1C, 0x5A}, {"Print Screen", 0x37, 0x7C},
    {"Left", 0x4B, 0x63},        {"Up", 0x48, 0x61},         {"Right", 0x4D, 0x64},
    {"Down", 0x50, 0x66},        {"right Alt", 0x38, 0x5E},  {"right Ctrl", 0x1D, 0x5B},
};

// The special keys (their key messages are key events).
const std::set<int> kSpecial = {
    0x10, 0x11, 0x12, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
    0x1B, 0x08, 0x09, 0x0D, 0x2E, 0x2D, 0x21, 0x22, 0x23, 0x24, 0x26, 0x28, 0x25, 0x27,
    0x91, 0x90, 0x13, 0x03, 0x2C, 0x0C, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
};

// Binary mode keeps line ends as they were written, which is why the log patterns allow for an
// optional carriage return. A file that can't be opened reads as empty text, and the searches then
// fail.
std::string ReadAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ---- key table -----------------------------------------------------------------------

TEST(KeyTable, KnownKeysHaveTheirCodes) {
    KEYBOARD *kb = KEYBOARD::Instance();
    // The table is static, but it is read only after Instance() has been called, so the test also
    // works when it runs alone.
    const KEYTABLE &table = KEYBOARD::KeyTable();
    ASSERT_EQ(KEYBOARD_MAXKEYS, table.Count);
    struct {
        const char *Name;
        // A and right Ctrl are expected with virtual key 0. In the Mac column 0 is an ordinary
        // code, the one of the A key.
        int Scan, Vk, Mac;
    } known[] = {
        {"Escape", 0x01, 0x1B, 53},   {"F1", 0x3B, 0x70, 122},      {"F12", 0x58, 0x7B, 111},
        {"Print Screen", 0x7C, 0x2C, 105}, {"Pause", 0x59, 0x13, 113}, {"F16", 0xA0, 0x7F, 106},
        {"Backspace", 0x0E, 0x08, 51}, {"Insert", 0x68, 0x2D, 114}, {"Delete", 0x69, 0x2E, 117},
        {"A", 0x1E, 0x00, 0},         {"keypad Enter", 0x5A, 0x0D, 76}, {"Up", 0x61, 0x26, 126},
        {"right Ctrl", 0x5B, 0x00, 59},
    };
    for (const auto &k : known) {
        SCOPED_TRACE(k.Name);
        int i = kb->FindScanCode(k.Scan);
        // FindScanCode gives an index, or -1 when the code is unknown. The test has to stop here
        // on -1, since the next lines index the table with it.
        ASSERT_GE(i, 0);
        EXPECT_EQ(k.Scan, table.Keys[i].Scan);
        EXPECT_EQ(k.Vk, table.Keys[i].Vk);
        EXPECT_EQ(k.Mac, table.Keys[i].Mac);
    }
    // The table starts with Escape: its pictures are read in order.
    EXPECT_EQ(0x01, table.Keys[0].Scan);
    EXPECT_EQ(-1, kb->FindScanCode(0xFF));
}

TEST(KeyTable, ScanCodesAreDistinct) {
    // The result is dropped; the call makes sure a keyboard has been created before the table is
    // read.
    KEYBOARD::Instance();
    const KEYTABLE &table = KEYBOARD::KeyTable();
    std::set<int> seen;
    for (int i = 0; i < table.Count; i++) {
        // 0 is what a message without a scan code carries, and such a record has no KEYFLAG_SCAN.
        // An entry with scan 0 would give that message a key.
        EXPECT_NE(0, table.Keys[i].Scan) << "entry " << i;
        // insert().second is false for a value already in the set. A code listed twice would leave
        // FindScanCode with two entries to choose from.
        EXPECT_TRUE(seen.insert(table.Keys[i].Scan).second)
            << "scan " << std::hex << table.Keys[i].Scan << " twice";
    }
}

TEST(KeyTable, ExactlyTheFifteenExtendedKeysAreMarked) {
    KEYBOARD *kb = KEYBOARD::Instance();
    const KEYTABLE &table = KEYBOARD::KeyTable();
    int marked = 0;
    for (int i = 0; i < table.Count; i++)
        if (table.Keys[i].ExtScan != 0)
            marked++;
    // The count and the loop below work together: fifteen entries are marked, and each of the
    // fifteen pairs is found, so no other key can carry the mark.
    EXPECT_EQ(KEYBOARD_EXTENDEDKEYS, marked);
    for (const PAIR &p : kExtendedKeys) {
        SCOPED_TRACE(p.Name);
        int i = kb->FindExtendedScanCode(p.ExtScan);
        ASSERT_GE(i, 0);
        EXPECT_EQ(p.Scan, table.Keys[i].Scan);
        // Both lookups must reach the same entry, which shows that the extended code was put on
        // the right key and not merely somewhere in the table.
        EXPECT_EQ(i, kb->FindScanCode(p.Scan));
    }
    // Keys without the flag carry 0: 0 finds none of them.
    EXPECT_EQ(-1, kb->FindExtendedScanCode(0));
    EXPECT_EQ(-1, kb->FindExtendedScanCode(0x5B));   // the Windows key is not among them
}

TEST(KeyTable, CleanTableText) {
    struct {
        const char *In, *Out;
    } cases[] = {
        {"", ""},
        {"   \t\r\n ", ""},
        {"01", "01"},
        {"  01 02  ", "01 02"},
        {"01\t02\r\n03\n\n04", "01 02 03 04"},
        {"\t01   \t  02\t", "01 02"},
        {"a  b\r\rc", "a b c"},
    };
    for (const auto &c : cases) {
        // Runs of blanks, tabs and line ends shrink to one space and vanish at both ends. Even
        // text that cleans to nothing must give a buffer, not a null pointer.
        STRING out = KEYBOARD::CleanTableText(c.In);
        ASSERT_NE(nullptr, out.Buffer) << c.In;
        EXPECT_STREQ(c.Out, out.Buffer) << '"' << c.In << '"';
    }
}

// Pictures of just the extended keys.
std::string ExtendedScanPicture(int replace = -1, int with = 0) {
    // The default for replace, -1, matches no scan code, so the plain call gives all fifteen.
    // ExtendedScanPicture(0x68, 0x10) swaps out Insert's code: still fifteen fields, but one
    // extended key is gone.
    std::string s;
    char field[8];
    for (const PAIR &p : kExtendedKeys) {
        snprintf(field, sizeof(field), "%02X\t", p.Scan == replace ? with : p.Scan);
        s += field;
    }
    return s;
}
// Fields are parted by spaces, with a line end after every tenth, so fifteen fields cover two
// lines. The mixed separators and the one left at the end must not change the number of fields.
std::string Repeat(const char *field, int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(field) + (i % 10 == 9 ? "\r\n" : " ");
    return s;
}

TEST(KeyTable, BuildFromPictures) {
    // A table of the test's own, so the one shared by the keyboard is left as it is.
    KEYTABLE table;
    std::string scans = ExtendedScanPicture();
    // Lower-case hex on purpose: it must read as 0x0D just like the upper-case scan codes.
    std::string vks = Repeat("0d", 15);
    std::string macs = Repeat("010", 15);
    table.Build(scans.c_str(), vks.c_str(), macs.c_str());
    ASSERT_EQ(15, table.Count);
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(kExtendedKeys[i].Scan, table.Keys[i].Scan);
        EXPECT_EQ(kExtendedKeys[i].ExtScan, table.Keys[i].ExtScan);
        EXPECT_EQ(0x0D, table.Keys[i].Vk);
        EXPECT_EQ(10, table.Keys[i].Mac);   // decimal, not octal
    }
}

TEST(KeyTable, InconsistentPicturesAreReported) {
    struct {
        const char *Name;
        std::string Scans, Vks, Macs;
        // The table ends with the shortest of the three pictures and at KEYBOARD_MAXKEYS at the
        // latest.
        int Count;
        // Expected assertion texts with how often each is reported. An extended key whose scan
        // code isn't in the table gives two reports, one from each lookup. With 13 Mac codes the
        // last two keys, right Alt and right Ctrl, fall off: two of each, plus one for the unequal
        // lengths. Empty pictures are equally long, so only the fifteen lost keys are reported. In
        // the last case the extended keys come first and survive the cut, which leaves the limit
        // as the one report.
        std::vector<std::pair<const char *, size_t>> Reports;
    } cases[] = {
        {"an extended key missing", ExtendedScanPicture(0x68, 0x10), Repeat("00", 15), Repeat("000", 15), 15,
         {{"keyidx!=-1", 1}, {"idx!=-1", 1}}},
        {"virtual keys short", ExtendedScanPicture(), Repeat("00", 14), Repeat("000", 15), 14,
         {{"s.NumItems()==w.NumItems()", 1}, {"keyidx!=-1", 1}, {"idx!=-1", 1}}},
        {"mac codes short", ExtendedScanPicture(), Repeat("00", 15), Repeat("000", 13), 13,
         {{"s.NumItems()==d.NumItems()", 1}, {"keyidx!=-1", 2}, {"idx!=-1", 2}}},
        {"empty pictures", "", "", "", 0,
         {{"keyidx!=-1", 15}, {"idx!=-1", 15}}},
        {"too many fields", ExtendedScanPicture() + Repeat("10", 100), Repeat("00", 115), Repeat("000", 115),
         KEYBOARD_MAXKEYS, {{"w.NumItems()<=KEYBOARD_MAXKEYS", 1}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Made before Build and anew for each case, so it catches that build's reports and no
        // others.
        AssertRecorder rec;
        KEYTABLE table;
        table.Build(c.Scans.c_str(), c.Vks.c_str(), c.Macs.c_str());
        EXPECT_EQ(c.Count, table.Count);
        size_t expected = 0;
        for (const auto &r : c.Reports) {
            EXPECT_EQ(r.second, rec.CountOf(r.first)) << r.first;
            expected += r.second;
        }
        // Comparing the total as well rules out reports that the case doesn't list.
        EXPECT_EQ(expected, rec.Count());
    }
}

// ---- singleton ------------------------------------------------------------------------

TEST(Keyboard, InstanceIsSharedAndMadeAgainAfterRelease) {
    KEYBOARD *first = KEYBOARD::Instance();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, KEYBOARD::Instance());
    // Releases the instance the threads below are to create, so that they compete for its making
    // and don't just fetch one already there.
    KEYBOARD::Release();
    KEYBOARD::Release();   // nothing left to release
    EXPECT_EQ(KEYBOARD_MAXKEYS, KEYBOARD::KeyTable().Count) << "the table stays";

    // Sized in advance: each thread writes an element of its own, so the vector needs no lock and
    // isn't moved while they run.
    std::vector<KEYBOARD *> seen(8, nullptr);
    // Holds the threads back until all eight exist. Without it the first could have made the
    // instance before the last was started, and the calls would hardly overlap.
    std::atomic<int> go(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // t is captured by value because the loop goes on changing it. The rest is captured by
            // reference, which is fine as the threads are joined before those variables go away.
            seen[t] = KEYBOARD::Instance();
        });
    go = 1;
    for (auto &th : threads)
        th.join();
    for (KEYBOARD *p : seen)
        EXPECT_EQ(seen[0], p);
    // Eight null pointers would also be equal to one another, so the comparison above doesn't
    // settle this.
    ASSERT_NE(nullptr, seen[0]);
    EXPECT_EQ(seen[0], KEYBOARD::Instance());
    EXPECT_EQ(KEYBOARD_MAXKEYS, KEYBOARD::KeyTable().Count);
    // The instance made again must also work: an Enter key press has to come out as an event.
    SCRIPTEDKEYBOARD k = Keys(0);
    EXPECT_TRUE(Translate(k, KEYMSG_KEYDOWN, 0x0D, LParam(0x1C)).Valid);
}

TEST(Keyboard, LogLines) {
    std::string path = (std::filesystem::current_path() / "keyboard.log").string();
    // Removes a log left by an earlier run, whose lines could otherwise satisfy the patterns.
    remove(path.c_str());
    // The order counts: an instance left by another test has to go before the log is opened, so
    // that Instance() below runs the constructor while its lines are being logged.
    KEYBOARD::Release();
    LogitReset();
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + path).c_str()));
    KEYBOARD::Instance();
    SCRIPTEDKEYBOARD k = Keys(0, 1251);
    // Right Ctrl as the system sends it. The log line shows the raw scan code 1d with ext 1, not
    // the 0x5B that the record gets.
    Translate(k, KEYMSG_KEYDOWN, 0x11, LParam(0x1D, true));
    Translate(k, KEYMSG_CHAR, 0xE4, LParam(0x26));
    k.ImeUnits = {0x3042};
    Translate(k, KEYMSG_IME_CHAR, 0x82A0, LParam(0));
    // Released while the log is still open, or the destructor's lines would be missing; the log is
    // then closed before its text is read.
    KEYBOARD::Release();
    LogitOption("/LOGITCLOSE");
    LogitReset();
    std::string text = ReadAll(path);
    auto has = [&](const char *pattern) { return std::regex_search(text, std::regex(pattern)); };
    // The line end belongs to the pattern: without it the "done" line would match too, and a
    // missing first line would go unnoticed.
    EXPECT_TRUE(has(R"(KEYBOARD::KEYBOARD\r?\n)")) << text;
    EXPECT_TRUE(has(R"(KEYBOARD::KEYBOARD done\r?\n)")) << text;
    EXPECT_TRUE(has(R"(KEYBOARD::~KEYBOARD\r?\n)")) << text;
    EXPECT_TRUE(has(R"(KEYBOARD::~KEYBOARD done\r?\n)")) << text;
    EXPECT_TRUE(has(R"(KEYBOARD::HandleKeyboardMsg WM_KEY msg= 0100, mp1= \S+, mp2= \S+, scan= 1d, ext= 1\r?\n)"))
        << text;
    EXPECT_TRUE(has(R"(KEYBOARD::HandleKeyboardMsg WM_KEY msg= 0102, mp1= \S+, mp2= \S+, scan= 26, ext= 0\r?\n)"))
        << text;
    // This can't be satisfied by the IME line with the same code page, because there WM_IME_CHAR
    // stands between the function name and "cp=".
    EXPECT_TRUE(has(R"(KEYBOARD::HandleKeyboardMsg cp= 1251\r?\n)")) << text;
    EXPECT_TRUE(has(R"(KEYBOARD::HandleKeyboardMsg WM_IME_CHAR\r?\n)")) << text;
    EXPECT_TRUE(has(R"(KEYBOARD::HandleKeyboardMsg WM_IME_CHAR cp= 1251\r?\n)")) << text;
    EXPECT_TRUE(has(R"(KEYBOARD::HandleKeyboardMsg WM_IME_CHAR MultiByteToWideChar howmany= 1, wsz\[0\]= 3042\r?\n)"))
        << text;
}

TEST(Keyboard, NoRecordIsReported) {
    AssertRecorder rec;
    SCRIPTEDKEYBOARD k = Keys(0);
    // Calls the keyboard directly because Translate always supplies a record. Without one the
    // result is 0 and the assertion is reported once.
    EXPECT_EQ(0, KEYBOARD::Instance()->TranslateKeyboardMsg(k, KEYMSG_KEYDOWN, 0x0D, LParam(0x1C), nullptr));
    EXPECT_EQ(1u, rec.CountOf("info!=NULL"));
    KEYBOARD::MapControlChar(nullptr);   // nothing to map
}

// ---- translation ----------------------------------------------------------------------

TEST(KeyTranslation, ExtendedKeysGetScanCodesOfTheirOwn) {
    SCRIPTEDKEYBOARD k = Keys(0);
    struct CASE {
        int Scan;
        bool Extended;
        int Expected;
    };
    // The fifteen pairs must be translated; the cases added after them must keep the scan code
    // they came with.
    std::vector<CASE> cases;
    for (const PAIR &p : kExtendedKeys)
        cases.push_back({p.ExtScan, true, p.Scan});
    cases.push_back({0x1D, false, 0x1D});   // left Ctrl
    cases.push_back({0x1C, false, 0x1C});   // main Enter
    cases.push_back({0x5B, true, 0x5B});    // left Windows key: not among the fifteen
    cases.push_back({0x00, true, 0x00});    // injected key without a scan code
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "scan " << c.Scan << " ext " << c.Extended);
        for (unsigned int msg : {KEYMSG_KEYDOWN, KEYMSG_KEYUP, KEYMSG_CHAR}) {
            long long lp = LParam(c.Scan, c.Extended, msg == KEYMSG_KEYUP);
            // 0x41 serves as the A key in the key messages and as the letter in the character
            // message. The key messages give no event here, yet scan code, flags and lParam must
            // be filled in all the same.
            KEYINFO info = Translate(k, msg, 0x41, lp);
            EXPECT_EQ(c.Expected, info.Scan);
            // KEYFLAG_SCAN says whether Scan means anything, so it stays off when the code is 0.
            EXPECT_EQ(c.Expected != 0, (info.Flags & KEYFLAG_SCAN) != 0);
            EXPECT_EQ((unsigned int)lp, info.lParam) << "the record keeps the message's lParam";
            EXPECT_EQ(msg == KEYMSG_KEYUP, (info.Flags & KEYFLAG_RELEASED) != 0);
        }
    }
}

TEST(KeyTranslation, SpecialKeys) {
    for (int released = 0; released < 2; released++) {
        unsigned int msg = released ? KEYMSG_KEYUP : KEYMSG_KEYDOWN;
        // Tries all 256 virtual keys with one unchanging scan code, so the outcome can depend only
        // on the virtual key. No modifier is held; Ctrl would turn digits and punctuation keys
        // into events.
        for (int vk = 0; vk < 0x100; vk++) {
            SCOPED_TRACE(testing::Message() << "vk " << std::hex << vk << " released " << released);
            // A new keyboard each time, so the zero count of code page calls below is checked per
            // message.
            SCRIPTEDKEYBOARD k = Keys(0);
            int rc = -1;
            KEYINFO info = Translate(k, msg, (unsigned)vk, LParam(0x3B, false, released != 0), &rc);
            bool special = kSpecial.count(vk) != 0;
            EXPECT_EQ(special ? 1 : 0, rc);
            EXPECT_EQ(special ? (int)msg : 0, info.Message);
            EXPECT_EQ(special ? vk : 0, info.Key);
            // Code 0 is on the list but names no key: marked, yet no event.
            EXPECT_EQ(special || vk == 0, (info.Flags & KEYFLAG_SPECIAL) != 0);
            // Kept even when the message is no event, while Message and Key are 0.
            EXPECT_EQ((unsigned)vk, info.wParam);
            EXPECT_EQ(0, k.CodePageCalls) << "key messages don't ask for the layout";
            // Backspace, Tab and Enter are left out because they carry a character besides the
            // key; the next test covers them.
            if (special && vk != 0x08 && vk != 0x09 && vk != 0x0D) {
                EXPECT_EQ(0u, info.Flags & (KEYFLAG_CHAR | KEYFLAG_UNICODE | KEYFLAG_CHARMASK));
                EXPECT_EQ(0, info.Char);
            }
        }
    }
    // The same keys as system keys (Alt held).
    SCRIPTEDKEYBOARD alt = Keys(ALT);
    // Alt+F4. The added bit 29 is the one the system sets while Alt is held.
    KEYINFO f4 = Translate(alt, KEYMSG_SYSKEYDOWN, 0x73, LParam(0x3E) | 0x20000000);
    EXPECT_TRUE(f4.Valid);
    EXPECT_EQ(0x73, f4.Key);
    EXPECT_EQ(KEYFLAG_ALT, f4.Flags & (KEYFLAG_ALT | KEYFLAG_CTRL | KEYFLAG_UPPER));
    EXPECT_EQ(KEYMOD_ALT, f4.Modifiers);
}

TEST(KeyTranslation, BackspaceTabAndEnterAsCharacters) {
    struct {
        int Vk, Scan;
        bool Ctrl;
        // Ctrl changes the character: Enter goes from 13 to 10, Backspace from 8 to 127, and Tab
        // loses its own. The key itself stays an event either way.
        int Char;   // 0: no character
    } cases[] = {
        {0x0D, 0x1C, false, 13}, {0x0D, 0x1C, true, 10},
        {0x08, 0x0E, false, 8},  {0x08, 0x0E, true, 127},
        {0x09, 0x0F, false, 9},  {0x09, 0x0F, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "vk " << c.Vk << " ctrl " << c.Ctrl);
        SCRIPTEDKEYBOARD k = Keys(c.Ctrl ? CTRL : 0);
        KEYINFO info = Translate(k, KEYMSG_KEYDOWN, (unsigned)c.Vk, LParam(c.Scan));
        EXPECT_TRUE(info.Valid);
        EXPECT_EQ(c.Vk, info.Key);
        EXPECT_TRUE(info.Flags & KEYFLAG_SPECIAL);
        EXPECT_EQ(c.Char != 0, (info.Flags & KEYFLAG_CHAR) != 0);
        EXPECT_EQ(c.Char != 0, (info.Flags & KEYFLAG_UNICODE) != 0);
        EXPECT_EQ(c.Char, info.Char);
        // These control characters read the same in all three fields; for Ctrl+Tab all three are
        // 0.
        EXPECT_EQ(c.Char, info.Char8());
        EXPECT_EQ(c.Char, info.OemChar);
        EXPECT_EQ(c.Ctrl, (info.Flags & KEYFLAG_CTRL) != 0);
    }
    // The character messages that follow these keys give no event: the keys
    // came as special keys already.
    struct {
        int Char, Scan;
        // 0x0A and 0x7F are what Ctrl+Enter and Ctrl+Backspace send, and the extended 0x1C is the
        // keypad's Enter. If one of these messages counted as an event, a single key press would
        // arrive twice.
        bool Extended;
    } follow[] = {{0x0D, 0x1C, false}, {0x0A, 0x1C, false}, {0x0D, 0x1C, true}, {0x08, 0x0E, false},
                  {0x7F, 0x0E, false}, {0x09, 0x0F, false}, {0x1B, 0x01, false}};
    for (const auto &f : follow) {
        SCOPED_TRACE(testing::Message() << "char " << f.Char << " scan " << f.Scan);
        SCRIPTEDKEYBOARD k = Keys(0);
        KEYINFO info = Translate(k, KEYMSG_CHAR, (unsigned)f.Char, LParam(f.Scan, f.Extended));
        EXPECT_FALSE(info.Valid);
        EXPECT_EQ(0, info.Message);
    }
    // Other keys are left alone.
    KEYINFO other;
    // Zeroed, not filled with junk as in Translate, because the checks below are that nothing has
    // been written.
    memset(&other, 0, sizeof(other));
    other.Key = 0x41;
    KEYBOARD::MapControlChar(&other);
    EXPECT_EQ(0u, other.Flags);
    EXPECT_EQ(0, other.Char);
}

TEST(KeyTranslation, CtrlWithDigitOrPunctuationKey) {
    struct {
        const char *Name;
        unsigned int Message;
        int Vk, Scan, Modifiers;
        // Event without Special means the key arrives as a character. Ctrl+1 gives '1' with Key 0,
        // while Ctrl+Shift+1 gives Key '1' and no character. Ctrl+A is no event here because it
        // arrives as control code 0x01 in a character message. F5 (0x74) and F12 (0x7B) share
        // their numbers with 't' and '{', so the special keys must win over the reading as a
        // character.
        bool Event, Special;
        int Char8;
    } cases[] = {
        {"Ctrl+1 down", KEYMSG_KEYDOWN, '1', 0x02, CTRL, true, false, '1'},
        {"Ctrl+1 up", KEYMSG_KEYUP, '1', 0x02, CTRL, true, false, '1'},
        {"Ctrl+0", KEYMSG_KEYDOWN, '0', 0x0B, CTRL, true, false, '0'},
        {"Ctrl+A", KEYMSG_KEYDOWN, 'A', 0x1E, CTRL, false, false, 0},
        {"Ctrl+Shift+1", KEYMSG_KEYDOWN, '1', 0x02, CTRL | SHIFT, true, true, 0},
        {"Ctrl+1 with Caps Lock", KEYMSG_KEYDOWN, '1', 0x02, CTRL | CAPS, true, true, 0},
        {"Shift+1", KEYMSG_KEYDOWN, '1', 0x02, SHIFT, false, false, 0},
        {"1", KEYMSG_KEYDOWN, '1', 0x02, 0, false, false, 0},
        {"Ctrl+punctuation key", KEYMSG_KEYDOWN, 0xBE, 0x34, CTRL, true, false, 0xBE},
        {"Ctrl+F5", KEYMSG_KEYDOWN, 0x74, 0x3F, CTRL, true, true, 0},
        {"Ctrl+F12 stays a special key", KEYMSG_KEYDOWN, 0x7B, 0x58, CTRL, true, true, 0},
        {"Ctrl+Scroll Lock stays a special key", KEYMSG_KEYDOWN, 0x91, 0x46, CTRL, true, true, 0},
        {"Ctrl+Home", KEYMSG_KEYDOWN, 0x24, 0x47, CTRL, true, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        SCRIPTEDKEYBOARD k = Keys(c.Modifiers);
        KEYINFO info = Translate(k, c.Message, (unsigned)c.Vk, LParam(c.Scan, false, c.Message == KEYMSG_KEYUP));
        EXPECT_EQ(c.Event, info.Valid != 0);
        EXPECT_EQ(c.Event ? (int)c.Message : 0, info.Message) << "the record keeps its message";
        EXPECT_EQ(c.Special, (info.Flags & KEYFLAG_SPECIAL) != 0);
        EXPECT_EQ(c.Special ? c.Vk : 0, info.Key);
        EXPECT_EQ(c.Char8, info.Char8());
        EXPECT_EQ(c.Char8 != 0, (info.Flags & KEYFLAG_CHAR) != 0);
        if (c.Char8) {
            // The OEM character is looked up from the ANSI one, here 0xBE for the punctuation key;
            // with no character there is nothing to look up.
            EXPECT_EQ(AnsiToOemTable[c.Char8], info.OemChar);
        }
    }
}

TEST(KeyTranslation, CharacterMessages) {
    struct {
        const char *Name;
        unsigned int Message;
        unsigned long long Char;
        int Scan, Modifiers, LayoutCodePage;
        bool Event;
        int Char8, CodePage;
        // A value is expected where the code page gives the byte another number in UTF-16: 0x80 in
        // 1252 is 0x20AC and 0xE4 in 1251 is 0x0434. The 0xE4 of 1252 has the same number in both,
        // so the record carries just the byte.
        int Unicode;   // -1: no UTF-16 value
        int OemChar;
        // 1 for characters that fit a byte, whose meaning depends on the layout. From 0x100 on the
        // value is taken as UTF-16 and the layout isn't asked. 0x10041 doesn't fit 16 bits and
        // must be refused, not cut down to 'A'.
        int CodePageCalls;
    } cases[] = {
        {"a", KEYMSG_CHAR, 'a', 0x1E, 0, 1252, true, 'a', 1252, -1, 'a', 1},
        {"A with Shift", KEYMSG_CHAR, 'A', 0x1E, SHIFT, 1252, true, 'A', 1252, -1, 'A', 1},
        {"umlaut in 1252", KEYMSG_CHAR, 0xE4, 0x28, 0, 1252, true, 0xE4, 1252, -1, 0x84, 1},
        {"euro sign in 1252", KEYMSG_CHAR, 0x80, 0x12, 0, 1252, true, 0x80, 1252, 0x20AC, AnsiToOemTable[0x80], 1},
        {"Cyrillic de in 1251", KEYMSG_CHAR, 0xE4, 0x26, 0, 1251, true, 0xE4, 1251, 0x0434, 0x84, 1},
        {"Greek alpha in 1253", KEYMSG_CHAR, 0xE1, 0x1E, 0, 1253, true, 0xE1, 1253, 0x03B1, AnsiToOemTable[0xE1], 1},
        {"layout without a table", KEYMSG_CHAR, 0xE4, 0x28, 0, 932, true, 0xE4, 0, -1, 0x84, 1},
        {"layout unknown", KEYMSG_CHAR, 0xE4, 0x28, 0, -1, true, 0xE4, 0, -1, 0x84, 1},
        {"layout without ANSI code page", KEYMSG_CHAR, 0xE4, 0x28, 0, 0, true, 0xE4, 0, -1, 0x84, 1},
        {"UTF-16 character", KEYMSG_CHAR, 0x20AC, 0x12, 0, 1252, true, 0, 0, 0x20AC, 0, 0},
        {"UTF-16 character 0x100", KEYMSG_CHAR, 0x100, 0x12, 0, 1252, true, 0, 0, 0x100, 0, 0},
        {"beyond UTF-16", KEYMSG_CHAR, 0x10041, 0x1E, 0, 1252, false, 0, 0, -1, 0, 0},
        {"Ctrl+A control code", KEYMSG_CHAR, 0x01, 0x1E, CTRL, 1252, true, 0x01, 1252, -1, 0x01, 1},
        {"Alt+x system character", KEYMSG_SYSCHAR, 'x', 0x2D, ALT, 1252, true, 'x', 1252, -1, 'x', 1},
        {"Escape", KEYMSG_CHAR, 0x1B, 0x01, 0, 1252, false, 0, 0, -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        SCRIPTEDKEYBOARD k = Keys(c.Modifiers, c.LayoutCodePage);
        KEYINFO info = Translate(k, c.Message, c.Char, LParam(c.Scan));
        EXPECT_EQ(c.Event, info.Valid != 0);
        EXPECT_EQ(c.Event ? (int)c.Message : 0, info.Message);
        // For a message that gives no event the character fields aren't checked.
        if (!c.Event)
            continue;
        EXPECT_TRUE(info.Flags & KEYFLAG_CHAR);
        EXPECT_FALSE(info.Flags & KEYFLAG_SPECIAL);
        EXPECT_EQ(0, info.Key);
        EXPECT_EQ(c.Char8, info.Char8());
        EXPECT_EQ(c.CodePage, info.CodePage);
        EXPECT_EQ(c.Unicode != -1, (info.Flags & KEYFLAG_UNICODE) != 0);
        // Without KEYFLAG_UNICODE Char is 0, so a reader has to test the flag and fall back on
        // Char8() with CodePage.
        EXPECT_EQ(c.Unicode != -1 ? c.Unicode : 0, info.Char);
        EXPECT_EQ(c.OemChar, info.OemChar);
        EXPECT_EQ(c.CodePageCalls, k.CodePageCalls);
    }
    // Caps Lock counts as Shift.
    SCRIPTEDKEYBOARD caps = Keys(CAPS);
    KEYINFO upper = Translate(caps, KEYMSG_CHAR, 'A', LParam(0x1E));
    EXPECT_TRUE(upper.Flags & KEYFLAG_UPPER);
    EXPECT_EQ(KEYMOD_SHIFT, upper.Modifiers);
}

TEST(KeyTranslation, ImeCharacters) {
    struct {
        const char *Name;
        unsigned int Char;
        // What the conversion returns. Exactly one unit makes an event; none or two make the
        // message fall away, as a record has room for a single character.
        std::vector<UNICHAR> Units;
        bool Event;
    } cases[] = {
        {"one unit", 0x82A0, {0x3042}, true},
        {"two units", 0x82A0, {0x3042, 0x3044}, false},
        {"single byte with a zero lead byte", 0x00B1, {0x0000, 0xFF71}, false},
        {"not convertible", 0x82A0, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        SCRIPTEDKEYBOARD k = Keys(0, 932);
        k.ImeUnits = c.Units;
        KEYINFO info = Translate(k, KEYMSG_IME_CHAR, c.Char, LParam(0));
        EXPECT_EQ(1, k.CodePageCalls);
        EXPECT_EQ(932, k.ImeCodePage);
        ASSERT_EQ(2u, k.ImeBytes.size());
        // 0x82A0 must reach the conversion as the bytes 82 A0. Both sides are cast to char so that
        // values above 0x7F compare equal whether or not char is signed.
        EXPECT_EQ((char)(c.Char >> 8), k.ImeBytes[0]) << "the lead byte first";
        EXPECT_EQ((char)(c.Char & 0xFF), k.ImeBytes[1]);
        EXPECT_EQ(32, k.ImeRoom);
        EXPECT_EQ(c.Event, info.Valid != 0);
        if (c.Event) {
            EXPECT_EQ(KEYMSG_IME_CHAR, info.Message);
            EXPECT_EQ(KEYFLAG_UNICODE | KEYFLAG_CHAR, info.Flags & (KEYFLAG_UNICODE | KEYFLAG_CHAR | KEYFLAG_SPECIAL));
            EXPECT_EQ(c.Units[0], info.Char);
            // An IME character exists as UTF-16 only: the byte, its OEM form and the code page
            // stay 0, even though the layout's 932 was used for the conversion.
            EXPECT_EQ(0, info.Char8());
            EXPECT_EQ(0, info.OemChar);
            EXPECT_EQ(0, info.CodePage);
        } else {
            EXPECT_EQ(0, info.Message);
        }
    }
    // Ctrl held while the IME hands over a character: still converted from
    // the code page, never taken as a UTF-16 value.
    SCRIPTEDKEYBOARD k = Keys(CTRL, 932);
    k.ImeUnits = {0x3042};
    KEYINFO info = Translate(k, KEYMSG_IME_CHAR, 0x82A0, LParam(0));
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(0x3042, info.Char);
}

TEST(KeyTranslation, AltGr) {
    struct {
        const char *Name;
        unsigned int Message;
        int Char, Scan;
        bool Event;
        int Char8;
        // CtrlAlt says whether both modifiers remain in the record. The system reports AltGr as
        // Ctrl+Alt, so for a typed '@' they are taken out and it arrives as a plain character.
        // Letters, digit keys and F5 keep them. Ctrl+Enter loses them but still gives 0x0A. The
        // punctuation key, an event under Ctrl alone, is none here.
        bool CtrlAlt, Special;
    } cases[] = {
        // AltGr+Q on a German layout: the key, then the at sign.
        {"Q down", KEYMSG_KEYDOWN, 'Q', 0x10, true, 'Q', true, false},
        {"at sign", KEYMSG_CHAR, '@', 0x10, true, '@', false, false},
        {"Q up", KEYMSG_KEYUP, 'Q', 0x10, true, 'Q', true, false},
        {"digit 2 down", KEYMSG_KEYDOWN, '2', 0x03, true, '2', true, false},
        {"superscript two", KEYMSG_CHAR, 0xB2, 0x03, true, 0xB2, false, false},
        {"euro sign", KEYMSG_CHAR, 0x80, 0x12, true, 0x80, false, false},
        {"letter as character", KEYMSG_CHAR, 'e', 0x12, true, 'e', true, false},
        {"punctuation key down", KEYMSG_KEYDOWN, 0xBB, 0x1B, false, 0, true, false},
        {"F5", KEYMSG_KEYDOWN, 0x74, 0x3F, true, 0, true, true},
        {"Ctrl+Enter", KEYMSG_KEYDOWN, 0x0D, 0x1C, true, 0x0A, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        SCRIPTEDKEYBOARD k = Keys(CTRL | ALT);
        KEYINFO info = Translate(k, c.Message, (unsigned)c.Char, LParam(c.Scan, false, c.Message == KEYMSG_KEYUP));
        EXPECT_EQ(c.Event, info.Valid != 0);
        EXPECT_EQ(c.Event ? (int)c.Message : 0, info.Message);
        EXPECT_EQ(c.Char8, info.Char8());
        EXPECT_EQ(c.Char8 != 0, (info.Flags & KEYFLAG_CHAR) != 0);
        EXPECT_EQ(c.Special, (info.Flags & KEYFLAG_SPECIAL) != 0);
        unsigned int both = KEYFLAG_CTRL | KEYFLAG_ALT;
        EXPECT_EQ(c.CtrlAlt ? both : 0u, info.Flags & both);
        EXPECT_EQ(c.CtrlAlt ? KEYMOD_CTRL | KEYMOD_ALT : 0, info.Modifiers);
        // Character messages are left out because their OEM character comes from the table and may
        // differ from the ANSI one, as it can for 0xB2.
        if (c.Char8 && c.Message != KEYMSG_CHAR) {
            EXPECT_EQ(c.Char8, info.OemChar);
        }
    }
}

TEST(KeyTranslation, RepeatReleaseAndModifiers) {
    SCRIPTEDKEYBOARD k = Keys(0);
    // Down arrow held, with bit 30 added for a key that was already down. Repeat takes the low 8
    // bits of the count, so 0x1234 becomes 0x34; bit 30 alone must not count as a release.
    KEYINFO held = Translate(k, KEYMSG_KEYDOWN, 0x28, LParam(0x50, true, false, 0x1234) | 0x40000000);
    EXPECT_EQ(0x34, held.Repeat);
    EXPECT_EQ(0x66, held.Scan);
    EXPECT_FALSE(held.Flags & KEYFLAG_RELEASED);
    KEYINFO up = Translate(k, KEYMSG_KEYUP, 0x28, LParam(0x50, true, true, 1));
    EXPECT_EQ(1, up.Repeat);
    EXPECT_TRUE(up.Flags & KEYFLAG_RELEASED);
    // lParam keeps what the other fields cut or translate: the full count 0x1234 and the raw scan
    // code 0x50, together 0x41501234.
    EXPECT_EQ(0x1234u | 0x00500000u | 0x01000000u | 0x40000000u, held.lParam);

    for (int m = 0; m < 8; m++) {
        SCOPED_TRACE(m);
        // m is used directly as the modifier bits, so 5 means Shift and Alt. F1 is the key because
        // it is an event with any of the combinations.
        SCRIPTEDKEYBOARD mk = Keys(m);   // Shift, Ctrl, Alt
        KEYINFO info = Translate(mk, KEYMSG_KEYDOWN, 0x70, LParam(0x3B));
        EXPECT_TRUE(info.Valid);
        EXPECT_EQ((m & SHIFT) != 0, (info.Flags & KEYFLAG_UPPER) != 0);
        EXPECT_EQ((m & CTRL) != 0, (info.Flags & KEYFLAG_CTRL) != 0);
        EXPECT_EQ((m & ALT) != 0, (info.Flags & KEYFLAG_ALT) != 0);
        EXPECT_EQ(((m & SHIFT) ? KEYMOD_SHIFT : 0) | ((m & CTRL) ? KEYMOD_CTRL : 0) | ((m & ALT) ? KEYMOD_ALT : 0),
                  info.Modifiers);
    }
}

TEST(KeyTranslation, WideParametersAreCutToTheRecord) {
    // 64-bit message parameters: the record keeps their low 32 bits.
    SCRIPTEDKEYBOARD k = Keys(0);
    // Bit 31 is set although the message is a key press: KEYFLAG_RELEASED follows lParam, not the
    // kind of message.
    KEYINFO info = Translate(k, KEYMSG_KEYDOWN, 0x0D, (long long)0xFFFFFFFF801C0001ull);
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(0x801C0001u, info.lParam);
    EXPECT_EQ(0x1C, info.Scan);
    EXPECT_TRUE(info.Flags & KEYFLAG_RELEASED);
    // The low 32 bits are 0x0D. The key has to be recognized from the whole value before it is cut
    // for the record, or this would pass as Enter.
    KEYINFO forged = Translate(k, KEYMSG_KEYDOWN, 0x10000000Dull, LParam(0x1C));
    EXPECT_FALSE(forged.Valid) << "not the Enter key";
}

} // namespace
