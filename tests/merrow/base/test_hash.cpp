// Key/value records (HASH) and record lists (HASHLIST): the text form, the
// record-list file and its format cases, and the mended faults.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

namespace {

// ---- helpers ----------------------------------------------------------------

std::string Fixture(const char *name) {
    std::string path = ONDEL_RECORD_FIXTURES;
#ifdef _WIN32
    // The source tree as Wine shows it.
    path = "Z:" + path;
#endif
    return path + "/" + name;
}

// Gives "<missing>" rather than an empty string for a file that can't be opened, so a test
// expecting "" passes only if an empty file was really written. Binary mode keeps CR, LF and 0x1A
// as they stand on disk.
std::string ReadBytes(const std::string &path) {
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        data.append(buf, n);
    fclose(f);
    return data;
}

// An ASSERT here leaves only this helper, not the test that called it. The test goes on and shows
// the failure again through its own checks.
void WriteBytes(const std::string &path, const std::string &data) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    fclose(f);
}

// The length is passed along with the bytes, so a zero byte inside the value is kept instead of
// ending it. AllBytes and the binary values need this.
STRING MakeString(const std::string &bytes) {
    STRING s;
    s.Make((int)bytes.size(), bytes.data());
    return s;
}

// A STRING without a buffer and an empty one both give "". Tests that must tell them apart look at
// Buffer itself.
std::string Bytes(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// The value of name without the report of a missing one; "<absent>" then.
std::string ValueOf(const HASH &h, const char *name) {
    int i = h.Find(name);
    if (i < 0)
        return "<absent>";
    const STRING *v = h.GetValueAt(i);
    return v ? Bytes(*v) : "<null>";
}

// Gives the names in stored order with repeats kept, so comparing the result checks the sorting
// and the duplicates along with the names.
std::vector<std::string> NamesOf(const HASH &h) {
    std::vector<std::string> names;
    for (int i = 0; i < h.Keys.GetItemCount(); i++)
        names.push_back(Bytes(*h.Keys.GetItem(i)));
    return names;
}

// SaveToString ends its lines with LF alone. Save writes the same lines with CR LF, which is why
// the expected texts of the file tests differ from those built on this helper.
std::string TextOf(const HASH &h) {
    STRING text;
    h.SaveToString(text);
    return Bytes(text);
}

std::string AllBytes() {
    std::string all;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; b++)
        all.push_back((char)b);
    return all;
}

// Every line ends with CR LF, no bare CR or LF and no 0x1A stand in the file.
void ExpectCleanCrLf(const std::string &file) {
    for (size_t i = 0; i < file.size(); i++) {
        unsigned char c = (unsigned char)file[i];
        ASSERT_NE(c, 0x1A) << "at " << i;
        if (c == '\r') {
            // The bounds test comes first, so a CR as the last byte fails the check without a read
            // past the end.
            ASSERT_TRUE(i + 1 < file.size() && file[i + 1] == '\n') << "bare CR at " << i;
        }
        // Together with the CR check this leaves the pair as the only legal form: a CR needs an LF
        // behind it, and an LF needs a CR before it.
        if (c == '\n') {
            ASSERT_TRUE(i > 0 && file[i - 1] == '\r') << "bare LF at " << i;
        }
    }
}

void ExpectAllQuiet(AssertRecorder &rec) {
    for (const auto &r : rec.Reports())
        EXPECT_EQ(r.Quiet, 1) << r.Condition << " " << r.Info;
}

// ---- HASH: names and values ----------------------------------------------------

TEST(Hash, NamesStayOrderedIgnoringCase) {
    HASH h;
    h["c"] = STRING("3");
    h["a"] = STRING("1");
    // Asking for a missing name inserts it with a value that has no buffer. The reference is the
    // stored value itself, so the assignment two lines down is what h["B"] reads back.
    STRING &b = h["b"];
    EXPECT_EQ(b.Buffer, nullptr);
    b = STRING("2");
    EXPECT_EQ(NamesOf(h), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Bytes(h["B"]), "2");
    EXPECT_EQ(h.Keys.GetItemCount(), 3);

    HASH order;
    // The underscore shows which way case is folded. '_' is 0x5F, between 'Z' (0x5A) and 'a'
    // (0x61), so it comes first only if letters are compared in lower case; folded to upper case
    // it would stand last.
    for (const char *n : {"Z", "_x", "a"})
        order[n] = STRING(n);
    EXPECT_EQ(NamesOf(order), (std::vector<std::string>{"_x", "a", "Z"}));
    EXPECT_EQ(order.Find("z"), 2);
    EXPECT_EQ(order.Find("b"), -1);
    EXPECT_TRUE(order.Exists("_X"));
}

TEST(Hash, DeleteCopyAndAssign) {
    HASH h;
    h["one"] = STRING("1");
    h["two"] = STRING("2");
    h.Handle = 5;
    h.SetKey("k");
    // The copy is taken before the deletes, so finding "one" in it afterwards proves that it holds
    // its own names. Handle and Key are carried over too.
    HASH copy(h);
    EXPECT_EQ(h.Delete("ONE"), 1);
    EXPECT_EQ(h.Delete("one"), 0);
    EXPECT_EQ(NamesOf(h), (std::vector<std::string>{"two"}));
    EXPECT_EQ(NamesOf(copy), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(copy.Handle, 5);
    EXPECT_EQ(Bytes(copy.Key), "k");

    HASH assigned;
    assigned["x"] = STRING("y");
    // Assigning replaces the whole record, so "x" is gone. The change made to copy on the next
    // line must not show in assigned, which would happen if the two shared their values.
    assigned = copy;
    copy["one"] = STRING("changed");
    EXPECT_EQ(ValueOf(assigned, "one"), "1");
    EXPECT_EQ(ValueOf(assigned, "x"), "<absent>");
    EXPECT_EQ(TextOf(assigned), "#Handle=5\n#Key=k\none=1\ntwo=2\n");
    STRINGARRAY names = assigned.GetKeys();
    EXPECT_EQ(names.GetItemCount(), 2);
    // NULL drops the Key's buffer, after which no "#Key=" line is written. An empty text would
    // keep a buffer and still write the line.
    assigned.SetKey(NULL);
    EXPECT_EQ(assigned.Key.Buffer, nullptr);
}

TEST(Hash, LockedTableReportsMissingNameAndInsertsIt) {
    HASH h;
    h["known"] = STRING("1");
    // The result is the new setting, not the previous one: the call with 0 gives 0 here, and the
    // later call with 1 gives 1.
    EXPECT_EQ(h.AllowNewKeys(0), 0);
    AssertRecorder rec;
    EXPECT_EQ(Bytes(h["KNOWN"]), "1");
    EXPECT_EQ(rec.Count(), 0u);
    // A locked table does not refuse a new name. The insert is reported with the name as its Info,
    // and the value is stored all the same.
    h["fresh"] = STRING("2");
    ASSERT_EQ(rec.CountOf("!this->LockTable"), 1u);
    EXPECT_EQ(rec.Reports()[0].Info, "fresh");
    EXPECT_EQ(ValueOf(h, "fresh"), "2");
    EXPECT_EQ(h.AllowNewKeys(1), 1);
    // With new names allowed again the insert is silent, so the count stays at the one report made
    // for "fresh".
    h["third"];
    EXPECT_EQ(rec.Count(), 1u);
}

TEST(Hash, GetOfMissingNameReportsAndGivesNull) {
    HASH h;
    h["there"] = STRING("v");
    // Get finds names ignoring case, as operator[] does, but hands back a pointer and leaves the
    // record unchanged when the name is missing.
    ASSERT_NE(h.Get("THERE"), nullptr);
    EXPECT_EQ(Bytes(*h.Get("there")), "v");
    AssertRecorder rec;
    EXPECT_EQ(h.Get("missing"), nullptr);
    ASSERT_EQ(rec.CountOf("rcidx!=-1"), 1u);
    EXPECT_EQ(rec.Reports()[0].Info, "missing");
    EXPECT_EQ(h.Keys.GetItemCount(), 1) << "Get must not insert";
}

// ---- HASH: text form ----------------------------------------------------------------

TEST(Hash, ValuesAreWrittenEscapedAndReadBack) {
    // In these cases '=', '{' and '}' become hex escapes because they could be read as the binary
    // form. LF, CR, tab, zero, 0x1A and backslash have short escapes. Other bytes below 0x20 and
    // those from 0x80 up get \x and two lower-case digits, while 0x7F stays raw.
    struct CASE {
        std::string value;
        std::string written;
    } cases[] = {
        {"a=b{c}", "a\\x3db\\x7bc\\x7d"},
        {"x\ny\\", "x\\ny\\\\"},
        {std::string("\t\r\0\x1a", 4), "\\t\\r\\0\\z"},
        {"\xe4\x7f ~", "\\xe4\x7f ~"},
        {"\x01\x1f\x80\xff", "\\x01\\x1f\\x80\\xff"},
        {"plain text 123", "plain text 123"},
        {"", ""},
    };
    for (const auto &c : cases) {
        HASH h;
        h["N"] = MakeString(c.value);
        std::string text = TextOf(h);
        EXPECT_EQ(text, "N=" + c.written + "\n") << c.written;
        HASH back(MakeString(text));
        EXPECT_EQ(ValueOf(back, "N"), c.value) << c.written;
    }
    // A value without a buffer is written like the empty one.
    HASH none;
    none["N"];
    EXPECT_EQ(TextOf(none), "N=\n");
}

TEST(Hash, BinaryValuesAreWrittenAsBase64) {
    HASH h;
    STRING blob = MakeString(std::string("\x00\x01\x02\xff", 4));
    // The flag, not the content, selects the base64 form, so assigning to h["Blob"] has to carry
    // the flag over along with the bytes.
    blob.Flags |= STRINGFLAG_BINARY;
    h["Blob"] = blob;
    h["Text"] = STRING("={{not binary}}");
    std::string text = TextOf(h);
    // The four bytes 00 01 02 FF encode as AAEC for the first three and /w== for the last. The
    // text value that looks like the binary form is kept apart by its escaped '=' and braces, so
    // it reads back without the flag.
    EXPECT_EQ(text, "Blob=={{AAEC/w==}}\nText=\\x3d\\x7b\\x7bnot binary\\x7d\\x7d\n");
    HASH back(MakeString(text));
    const STRING *v = back.GetValueAt(back.Find("Blob"));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->Flags & STRINGFLAG_BINARY);
    EXPECT_EQ(Bytes(*v), std::string("\x00\x01\x02\xff", 4));
    const STRING *t = back.GetValueAt(back.Find("Text"));
    EXPECT_FALSE(t->Flags & STRINGFLAG_BINARY);
    EXPECT_EQ(Bytes(*t), "={{not binary}}");
    // An empty binary value.
    HASH e(STRING("E=={{}}\n"));
    // No bytes lie between the braces, yet the value is still binary: the form of the line sets
    // the flag, not the length of the data.
    EXPECT_TRUE(e.GetValueAt(0)->Flags & STRINGFLAG_BINARY);
    EXPECT_EQ(ValueOf(e, "E"), "");
}

TEST(Hash, HandleAndKeyLinesComeFirst) {
    // The "#Key" line stands behind a name here and is still taken as the Key. Reading accepts
    // these lines in either place; writing puts Handle first, then Key, then the names.
    HASH h(STRING("#Handle=12\nName=x\n#Key=k\n"));
    EXPECT_EQ(h.Handle, 12);
    EXPECT_EQ(Bytes(h.Key), "k");
    EXPECT_EQ(NamesOf(h), (std::vector<std::string>{"Name"}));
    EXPECT_EQ(TextOf(h), "#Handle=12\n#Key=k\nName=x\n");
    // Handle 0 and a Key without a buffer write no lines; an empty Key does.
    HASH plain(STRING("Name=x\n"));
    EXPECT_EQ(TextOf(plain), "Name=x\n");
    plain.SetKey("");
    EXPECT_EQ(TextOf(plain), "#Key=\nName=x\n");
    HASH back(MakeString(TextOf(plain)));
    // An empty Key comes back with a buffer of length 0 and a missing one with no buffer. That
    // difference must survive, since it decides whether the "#Key=" line is written.
    ASSERT_NE(back.Key.Buffer, nullptr);
    EXPECT_EQ(back.Key.StrLen, 0);
}

TEST(Hash, SkippedLinesAndRepeatedNames) {
    AssertRecorder rec;
    // The note, the unknown "#Comment" and the blank line are skipped silently, and "#handle" and
    // "#KEY" match ignoring case. "Name" has no '=' and "[x" is no valid name, which makes the two
    // reports. Both b lines are kept in text order.
    HASH h(STRING("// note\r\n#Comment\r\n\r\n#handle=3\r\n#KEY=low\r\nb=1\r\nName\r\na=2\r\nb=3\r\n[x=1\r\n"));
    EXPECT_EQ(h.Handle, 3);
    EXPECT_EQ(Bytes(h.Key), "low");
    EXPECT_EQ(NamesOf(h), (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(ValueOf(h, "b"), "1") << "the first of equal names is found";
    EXPECT_EQ(Bytes(*h.GetValueAt(2)), "3");
    ASSERT_EQ(rec.CountOf("item.Find(\"=\")"), 1u);
    EXPECT_EQ(rec.CountOf("IsValidName(name)"), 1u) << "a name that would read as a section line";
    EXPECT_EQ(rec.Count(), 2u);
    ExpectAllQuiet(rec);
    // Trailing carriage returns are removed from each line.
    HASH cr(STRING("A=1\r\r\nB=2\r"));
    EXPECT_EQ(ValueOf(cr, "A"), "1");
    EXPECT_EQ(ValueOf(cr, "B"), "2");
}

TEST(Hash, MalformedEscapesAreReportedQuietly) {
    AssertRecorder rec;
    // Neither \T nor \x followed by g is a valid escape. Only the presence of A and B is checked,
    // not what their values become, and the line after them must read normally.
    HASH h(STRING("A=C:\\Temp\nB=\\xg1\nC=ok\n"));
    EXPECT_EQ(ValueOf(h, "C"), "ok");
    EXPECT_NE(ValueOf(h, "A"), "<absent>");
    EXPECT_NE(ValueOf(h, "B"), "<absent>");
    EXPECT_GE(rec.Count(), 2u);
    ExpectAllQuiet(rec);
}

// A record read from text holds slots for the names it read, not the 64 of
// an empty record: whatever the count of lines, the names read, the names
// added afterwards (before, between and after them) and values grown past
// their first buffer all stay in order and give the same text as a record
// built name by name.
TEST(Hash, RecordsReadFromTextOfAnySizeTakeMoreNames) {
    // 63, 64 and 65 lie on both sides of the 64 slots and 130 needs more than twice as many. With
    // 0 the text holds nothing but the Handle line.
    for (int count : {0, 1, 2, 15, 63, 64, 65, 130}) {
        for (bool lastlf : {true, false}) {
            std::string text = "#Handle=7\n";
            HASH built;
            built.Handle = 7;
            // Written in reverse order: reading sorts them.
            for (int i = count - 1; i >= 0; i--) {
                // Three digits with leading zeros make text order equal number order. The numbers
                // are even (count 3 gives N000, N002, N004), which leaves gaps for names added
                // later.
                char name[16], value[16];
                snprintf(name, sizeof(name), "N%03d", i * 2);
                snprintf(value, sizeof(value), "v%d", i);
                text += std::string(name) + "=" + value + "\n";
                built[name] = STRING(value);
            }
            if (!lastlf && !text.empty())
                text.pop_back();
            HASH read(text.data(), (int)text.size());
            ASSERT_EQ(read.Keys.GetItemCount(), count) << count;
            ASSERT_EQ(TextOf(read), TextOf(built)) << count;
            // "A" goes before the read names and "Z" behind them. "N001" falls between N000 and
            // N002, and "N0051" between N004 and N006, if the record is large enough to hold
            // those.
            for (const char *name : {"A", "N001", "N0051", "Z"}) {
                read[name] = STRING(name);
                built[name] = STRING(name);
            }
            std::string longer(300, 'x');
            // Without this guard a count of 0 would insert N000 into both records, and the last
            // check of the loop, which expects an empty value then, would fail.
            if (count > 0) {
                read["N000"].Append(longer.c_str());
                built["N000"].Append(longer.c_str());
            }
            EXPECT_EQ(TextOf(read), TextOf(built)) << count << (lastlf ? "" : " no last LF");
            HASH copy(read);
            HASH assigned;
            assigned = read;
            // Only copy and built get N999, so their equal texts show that a copied record can
            // still grow. The assigned record is looked at on its own below.
            copy["N999"] = STRING("after");
            built["N999"] = STRING("after");
            EXPECT_EQ(TextOf(copy), TextOf(built)) << count;
            EXPECT_EQ(Bytes(assigned["N000"]), count > 0 ? "v0" + longer : "") << count;
        }
    }
}

TEST(Hash, SortKeepsTheOrderOfEqualNames) {
    HASH h;
    h["m"] = STRING("first");
    // Names appended behind the order, as the text reader does.
    h.Keys.AddItem(STRING("A"));
    h.Values.AddItem(STRING("1"));
    h.Keys.AddItem(STRING("M"));
    h.Values.AddItem(STRING("second"));
    h.Keys.AddItem(STRING("b"));
    h.Values.AddItem(STRING("2"));
    // Keys and Values are parallel lists, so Sort must move them together. The start is m, A, M, b
    // with first, 1, second, 2. As m and M are equal ignoring case, they keep that order and end
    // at 2 and 3 with their own values.
    h.Sort();
    EXPECT_EQ(NamesOf(h), (std::vector<std::string>{"A", "b", "m", "M"}));
    EXPECT_EQ(Bytes(*h.GetValueAt(2)), "first");
    EXPECT_EQ(Bytes(*h.GetValueAt(3)), "second");
    EXPECT_EQ(Bytes(*h.GetValueAt(1)), "2");
}

// The order of a record read from text is that of adjacent swaps of a name
// that orders before its neighbour, repeated until none is left: the names
// sorted ignoring ASCII case, equal names in the order of the text.
TEST(Hash, SortedOrderIsThatOfAdjacentSwaps) {
    // The fixed seed gives the same names on each run, and plain remainders are used because the
    // library's distributions may differ between platforms. A round number in a failure can
    // therefore be reproduced.
    std::mt19937 rng(5);
    // Pairs of upper and lower case and very short names make many equal names. The remainder of 8
    // picks one of the eight characters and never the closing zero.
    const char letters[] = "aAbB_Zz~";
    for (int round = 0; round < 20; round++) {
        int n = 1 + (int)(rng() % 300);
        std::vector<std::string> names;
        std::string text;
        for (int i = 0; i < n; i++) {
            std::string name;
            for (int k = 0, len = 1 + (int)(rng() % 3); k < len; k++)
                name += letters[rng() % 8];
            names.push_back(name);
            // The value is the line's position in the text, so it tells equal names apart and
            // shows whether they kept their order.
            text += name + "=" + std::to_string(i) + "\n";
        }
        // The reference: the swaps themselves.
        std::vector<int> order(n);
        for (int i = 0; i < n; i++)
            order[i] = i;
        // Only the indices in order are moved. The strict "less than 0" leaves equal names alone,
        // which keeps them in text order and lets the loop end: each swap puts one wrong pair
        // right, until a pass finds none.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (int i = n - 1; i >= 1; i--)
                if (StringICompare(names[order[i]].c_str(), names[order[i - 1]].c_str(), 0) < 0) {
                    std::swap(order[i], order[i - 1]);
                    swapped = true;
                }
        }
        HASH h(text.c_str());
        ASSERT_EQ(h.Keys.GetItemCount(), n);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(Bytes(*h.Keys.GetItem(i)), names[order[i]]) << "round " << round << " at " << i;
            EXPECT_EQ(Bytes(*h.GetValueAt(i)), std::to_string(order[i])) << "round " << round << " at " << i;
        }
    }
}

// ---- HASH: files ------------------------------------------------------------------------

TEST(HashFile, SettingsFileLoadsAndSavesInCanonicalForm) {
    HASH h;
    ASSERT_TRUE(h.Load(Fixture("settings.cfg").c_str()));
    EXPECT_EQ(h.Handle, 12);
    EXPECT_EQ(Bytes(h.Key), "k");
    EXPECT_EQ(NamesOf(h), (std::vector<std::string>{"Blob", "Name", "Path"}));
    EXPECT_EQ(ValueOf(h, "Path"), "C:\\Ondel\\data");
    EXPECT_TRUE(h.GetValueAt(0)->Flags & STRINGFLAG_BINARY);
    EXPECT_EQ(ValueOf(h, "Blob"), "abc");
    ASSERT_TRUE(h.Save("settings_saved.cfg"));
    // The canonical form has the Handle, the Key and the sorted names, with CR LF and doubled
    // backslashes. YWJj is the base64 form of "abc".
    EXPECT_EQ(ReadBytes("settings_saved.cfg"),
              "#Handle=12\r\n#Key=k\r\nBlob=={{YWJj}}\r\nName=x\r\nPath=C:\\\\Ondel\\\\data\r\n");
}

TEST(HashFile, LoadKeepsKeyWithoutKeyLineAndClearsLockTable) {
    WriteBytes("nokey.cfg", "A=1\r\n");
    HASH h;
    h.SetKey("mine");
    h["old"] = STRING("x");
    h.AllowNewKeys(0);
    ASSERT_TRUE(h.Load("nokey.cfg"));
    EXPECT_EQ(Bytes(h.Key), "mine");
    // Load replaces the names and lifts the lock set by AllowNewKeys(0). The Key is treated
    // differently: it changes only when the file has a "#Key" line, as the second file shows.
    EXPECT_EQ(h.LockTable, 0);
    EXPECT_EQ(NamesOf(h), (std::vector<std::string>{"A"}));
    WriteBytes("withkey.cfg", "#Key=theirs\nA=1\n");
    ASSERT_TRUE(h.Load("withkey.cfg"));
    EXPECT_EQ(Bytes(h.Key), "theirs");
}

TEST(HashFile, LoadOfMissingFileLeavesRecord) {
    HASH h;
    h["keep"] = STRING("1");
    h.Handle = 9;
    // A failed open must be noticed before anything is cleared, since the caller keeps its old
    // Handle and names.
    EXPECT_FALSE(h.Load("does-not-exist.cfg"));
    EXPECT_EQ(h.Handle, 9);
    EXPECT_EQ(ValueOf(h, "keep"), "1");
}

TEST(HashFile, EveryByteValueRoundTrips) {
    HASH h;
    h.Handle = -7;
    // The Key holds a literal backslash, x, 4, 1. If its backslash were not doubled on writing, it
    // would read back as the single letter A.
    h.SetKey("C:\\calls\\x41 \\\\server");
    h["Text"] = MakeString(AllBytes());
    STRING blob = MakeString(AllBytes());
    blob.Flags |= STRINGFLAG_BINARY;
    h["Blob"] = blob;
    // Names are written as they stand: backslashes in names stay raw.
    h["C:\\x41"] = STRING("name with an escape-like text");
    h["\\\\server\\share"] = STRING("\\");
    std::string reversed;
    // Running the bytes backwards gives each one other neighbours than in AllBytes, so an escape
    // that depended on the next byte would show. The counter must be signed for the loop to end
    // below 0.
    for (int b = 255; b >= 0; b--)
        reversed.push_back((char)b);
    h["Reversed"] = MakeString(reversed);

    ASSERT_TRUE(h.Save("allbytes.cfg"));
    std::string first = ReadBytes("allbytes.cfg");
    ExpectCleanCrLf(first);

    HASH back;
    ASSERT_TRUE(back.Load("allbytes.cfg"));
    EXPECT_EQ(back.Handle, -7);
    EXPECT_EQ(Bytes(back.Key), "C:\\calls\\x41 \\\\server");
    EXPECT_EQ(ValueOf(back, "Text"), AllBytes());
    EXPECT_EQ(ValueOf(back, "Blob"), AllBytes());
    EXPECT_TRUE(back.GetValueAt(back.Find("Blob"))->Flags & STRINGFLAG_BINARY);
    EXPECT_FALSE(back.GetValueAt(back.Find("Text"))->Flags & STRINGFLAG_BINARY);
    EXPECT_EQ(ValueOf(back, "Reversed"), reversed);
    EXPECT_EQ(ValueOf(back, "C:\\x41"), "name with an escape-like text");
    EXPECT_EQ(ValueOf(back, "\\\\server\\share"), "\\");
    EXPECT_EQ(NamesOf(back), NamesOf(h));

    // A second save of what was read gives the same bytes.
    ASSERT_TRUE(back.Save("allbytes2.cfg"));
    EXPECT_EQ(ReadBytes("allbytes2.cfg"), first);
}

// ---- mended faults ------------------------------------------------------------------------

// The Key goes through the value's escape: it survives any number of saves
// and cannot inject lines or sections.
TEST(HashMend, KeyIsWrittenEscapedAndStaysTheSame) {
    // Left raw, these keys would do harm on reading: a line break starts a new line, "[#5]" a new
    // section, "={{" a binary value, and 0x1A can end the file. '[' and '#' need no escape,
    // because with the line breaks escaped they can't stand at the start of a line.
    struct CASE {
        std::string key;
        std::string line;   // the "#Key=" line as written
    } cases[] = {
        {"plain-key 1", "#Key=plain-key 1"},
        {"C:\\data\\x41", "#Key=C:\\\\data\\\\x41"},
        {"two\r\nlines", "#Key=two\\r\\nlines"},
        {"x\n[#5]\nInjected=1", "#Key=x\\n[#5]\\nInjected\\x3d1"},
        {"={{AAAA}}", "#Key=\\x3d\\x7b\\x7bAAAA\\x7d\\x7d"},
        {"end\x1a" "after", "#Key=end\\zafter"},
    };
    for (const auto &c : cases) {
        HASH h;
        h.Key = MakeString(c.key);
        h["Name"] = STRING("v");
        std::string text = TextOf(h);
        EXPECT_EQ(text, c.line + "\nName=v\n");
        // One round could hide a wrong escape. If a backslash were doubled on writing but not
        // undone on reading, the key would grow with each save, and three rounds make that plain.
        for (int round = 0; round < 3; round++) {
            ASSERT_TRUE(h.Save("key.cfg"));
            ASSERT_TRUE(h.Load("key.cfg"));
        }
        EXPECT_EQ(Bytes(h.Key), c.key);
        EXPECT_EQ(NamesOf(h), (std::vector<std::string>{"Name"}));

        HASHLIST list;
        list.AddItem(h);
        HASH second;
        second["Name"] = STRING("second");
        list.AddItem(second);
        ASSERT_EQ(list.Save("key.inf"), 2);
        HASHLIST back;
        // Two records must come back. A key that broke its line would add a section, and the count
        // or the names of the first record would differ.
        ASSERT_EQ(back.Load("key.inf"), 2) << c.line;
        EXPECT_EQ(Bytes(back.GetItem(0)->Key), c.key);
        EXPECT_EQ(NamesOf(*back.GetItem(0)), (std::vector<std::string>{"Name"}));
        EXPECT_EQ(ValueOf(*back.GetItem(1), "Name"), "second");
    }
}

// Names that would read back differently are refused; the record stays as it was.
TEST(HashMend, NamesThatCannotSurviveAreRefused) {
    // '=' would end the name early and CR or LF the line. A leading '#' or "//" reads as a special
    // or comment line, a leading '[' as a section, and 0x1A may end the file. The last literal is
    // split because 'b' would count as a further hex digit.
    const char *refused[] = {"a=b", "a\rb", "a\nb", "#x", "#Handle", "#Key", "//x", "[#0]", "[", "a\x1a" "b"};
    for (const char *name : refused) {
        HASH h;
        h["keep"] = STRING("1");
        std::string before = TextOf(h);
        AssertRecorder rec;
        // A refused name still yields a reference that can be written to. What is stored there
        // stays outside the record, so callers of operator[] need no check of their own.
        STRING &v = h[name];
        v = STRING("lost");
        EXPECT_EQ(rec.CountOf("IsValidName(name)"), 1u) << name;
        EXPECT_EQ(rec.Count(), 1u);
        EXPECT_EQ(TextOf(h), before) << name;
        EXPECT_EQ(h.Keys.GetItemCount(), 1);
        EXPECT_FALSE(HASH::IsValidName(name));
    }
    // '#', '[' and "//" matter only at the start of a name, and one slash is not a comment. The
    // empty name is allowed too: its line is "=v".
    const char *accepted[] = {"", "/x", "x/", "x#", "a[b", "a]", "C:\\x", "x//y", "a b"};
    for (const char *name : accepted) {
        HASH h;
        h[name] = STRING("v");
        EXPECT_TRUE(HASH::IsValidName(name)) << name;
        HASH back(MakeString(TextOf(h)));
        EXPECT_EQ(NamesOf(back), (std::vector<std::string>{name})) << name;
        EXPECT_EQ(ValueOf(back, name), "v");
    }
}

// A record without a sort key's name sorts as if its value were empty.
TEST(HashListMend, CompareTreatsMissingNameAsEmpty) {
    const char *keys[] = {"Number", "Name"};
    HASHLIST list;
    // The list keeps the pointer and not a copy of the names, so the array must live as long as
    // the list, and SortKeyCount must match its length.
    list.SortKeys = keys;
    list.SortKeyCount = 2;
    HASH none, a, b, c;
    a["Name"] = STRING("a");
    b["Number"] = STRING("10");
    b["Name"] = STRING("b");
    c["Number"] = STRING("9");
    c["Name"] = STRING("B");
    EXPECT_EQ(list.Compare(&none, &none, 0), 0);
    // Number is missing in both and so compares equal. The second key then decides, with "" before
    // "a".
    EXPECT_LT(list.Compare(&none, &a, 0), 0);
    EXPECT_GT(list.Compare(&a, &none, 0), 0);
    EXPECT_LT(list.Compare(&a, &b, 0), 0) << "no number orders before '10'";
    // Bytes: '10' before '9'; numbers: 9 before 10. Case counts in bytes.
    EXPECT_LT(list.Compare(&b, &c, 0), 0);
    // In number mode the result is the difference itself, 10 - 9 = 1, and not just a sign.
    EXPECT_GT(list.Compare(&b, &c, HASHLIST_COMPARE_NUMBER), 0);
    EXPECT_EQ(list.Compare(&b, &c, HASHLIST_COMPARE_NUMBER), 1);
    HASH d;
    d["Number"] = STRING("9");
    d["Name"] = STRING("b");
    // The numbers are equal, so Name decides, by byte: 'B' is 0x42 and 'b' is 0x62. Values thus
    // sort by case, unlike the names within a record.
    EXPECT_LT(list.Compare(&c, &d, 0), 0) << "'B' before 'b'";
    EXPECT_EQ(list.Compare(&d, &d, 0), 0);
    // Numbers: a missing one counts as 0.
    EXPECT_EQ(list.Compare(&a, &c, HASHLIST_COMPARE_NUMBER), -9);
}

// A save that fails reports failure and keeps the old file; nothing is left behind.
TEST(HashMend, FailedSaveKeepsTheOldFile) {
    FILENAME folder("failsave");
    if (!folder.IsDirectory()) {
        ASSERT_TRUE(folder.MakeDirectory());
    }
    const std::string old = "#Key=old\r\nName=old\r\n";
    FILENAME target(folder, "locked.inf");
    // An earlier run that stopped midway may have left the file read-only, and WriteBytes could
    // not open it then. The result is not checked because the file need not exist yet.
    target.SetAttributes(FILENAME_ATTR_NORMAL);
    WriteBytes("failsave/locked.inf", old);
    ASSERT_TRUE(target.SetAttributes(FILENAME_ATTR_READONLY));
    FILENAME subfolder(folder, "afolder");
    if (!subfolder.IsDirectory()) {
        ASSERT_TRUE(subfolder.MakeDirectory());
    }

    HASH h;
    h["Name"] = STRING("new");
    HASHLIST list;
    list.AddItem(h);
    struct CASE {
        const char *what;
        FILENAME path;
    } cases[] = {
        {"read-only target", target},
        {"missing folder", FILENAME("failsave\\nofolder\\x.inf")},
        {"target is a folder", subfolder},
    };
    // The two kinds of save report failure in their own way: a record gives false, a list 0.
    for (const auto &c : cases) {
        EXPECT_FALSE(h.Save(c.path)) << c.what;
        EXPECT_EQ(list.Save(c.path), 0) << c.what;
    }
    std::string locked = ReadBytes("failsave/locked.inf");
    EXPECT_EQ(locked, old);
    // Only the old file and the folder remain.
    int entries = 0;
    // A working file left over from one of the six failed saves would show up here as an extra
    // entry.
    for (const auto &e : std::filesystem::directory_iterator("failsave")) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "locked.inf" || name == "afolder") << name;
        entries++;
    }
    EXPECT_EQ(entries, 2);
    target.SetAttributes(FILENAME_ATTR_NORMAL);

    // A writable target is replaced as a whole.
    EXPECT_EQ(list.Save(target), 1);
    // A list writes a section line before the record and a blank line after it. The record saved
    // alone below has neither, and nothing of the longer text may remain behind it.
    EXPECT_EQ(ReadBytes("failsave/locked.inf"), "[#0]\r\nName=new\r\n\r\n");
    EXPECT_TRUE(h.Save(target));
    EXPECT_EQ(ReadBytes("failsave/locked.inf"), "Name=new\r\n");
}

// A lone "[" is a malformed section line: reported quietly, never read before the line.
TEST(HashListMend, LoneBracketIsAQuietSectionLine) {
    {
        AssertRecorder rec;
        HASHLIST list;
        EXPECT_EQ(list.Load(Fixture("bracket.inf").c_str()), 0);
        // A lone "[" fails both checks of a section line, the '#' behind the bracket and the
        // closing "]", so it makes two reports. The second fixture gives each report twice, four
        // in all, and still loads both records.
        EXPECT_EQ(rec.CountOf("buf[1]=='#'"), 1u);
        EXPECT_EQ(rec.CountOf("buf[buf.Length()-2]==']'"), 1u);
        EXPECT_EQ(rec.Count(), 2u);
        ExpectAllQuiet(rec);
    }
    AssertRecorder rec;
    HASHLIST list;
    ASSERT_EQ(list.Load(Fixture("lonebracket.inf").c_str()), 2);
    EXPECT_EQ(ValueOf(*list.GetItem(0), "A"), "1");
    EXPECT_EQ(ValueOf(*list.GetItem(1), "B"), "2");
    EXPECT_EQ(rec.CountOf("buf[1]=='#'"), 2u);
    EXPECT_EQ(rec.CountOf("buf[buf.Length()-2]==']'"), 2u);
    EXPECT_EQ(rec.Count(), 4u);
    ExpectAllQuiet(rec);
    // A section line whose "]" is its last byte before a missing line feed.
    WriteBytes("lastsection.inf", "[#0]\nA=1\n[#1]");
    HASHLIST tail;
    // The trailing "[#1]" has no lines and gives no record, so the result is 1. The report count
    // stays at 4, which shows the line passed both section checks.
    EXPECT_EQ(tail.Load("lastsection.inf"), 1);
    EXPECT_EQ(rec.Count(), 4u);
}

// Input from files never asks: every report of a malformed file is quiet.
TEST(HashListMend, MalformedFileLinesAreReportedQuietly) {
    AssertRecorder rec;
    HASHLIST list;
    ASSERT_EQ(list.Load(Fixture("comments.inf").c_str()), 2);
    const HASH *first = list.GetItem(0);
    EXPECT_EQ(first->Handle, 7);
    EXPECT_EQ(Bytes(first->Key), "k7");
    EXPECT_EQ(NamesOf(*first), (std::vector<std::string>{"Name"}));
    EXPECT_EQ(ValueOf(*first, "Name"), "Seven");
    const HASH *second = list.GetItem(1);
    // Handle and Key start afresh with each section. The 7 and "k7" of the first record must not
    // carry over to one without such lines.
    EXPECT_EQ(second->Handle, 0);
    EXPECT_EQ(second->Key.Buffer, nullptr);
    EXPECT_EQ(NamesOf(*second), (std::vector<std::string>{"Name"}));
    EXPECT_EQ(rec.CountOf("Section.Length()==0"), 1u) << "the comment before the first section";
    EXPECT_EQ(rec.CountOf("item.Find(\"=\")"), 1u);
    EXPECT_EQ(rec.Count(), 2u);
    ExpectAllQuiet(rec);
}

// ---- HASHLIST ---------------------------------------------------------------------------------

TEST(HashList, EmptyListSavesAnEmptyFile) {
    HASHLIST list;
    // 0 means a failed save, so an empty list gives 1 although no record is written. For a list
    // with records the result is their count.
    EXPECT_EQ(list.Save("empty.inf"), 1);
    EXPECT_EQ(ReadBytes("empty.inf"), "");
    EXPECT_EQ(list.Load("empty.inf"), 0);
    EXPECT_EQ(list.GetItemCount(), 0);
}

void ExpectFixtureRecords(HASHLIST &list) {
    ASSERT_EQ(list.GetItemCount(), 3);
    const HASH &r0 = *list.GetItem(0);
    EXPECT_EQ(r0.Handle, 3);
    EXPECT_EQ(Bytes(r0.Key), "office-1");
    EXPECT_EQ(NamesOf(r0), (std::vector<std::string>{"Name", "Note", "Number"}));
    EXPECT_EQ(ValueOf(r0, "Note"), "line1\nline2 \\ back=");
    EXPECT_EQ(ValueOf(r0, "Number"), "555");
    const HASH &r1 = *list.GetItem(1);
    EXPECT_EQ(r1.Handle, 0);
    EXPECT_EQ(r1.Key.Buffer, nullptr);
    // The umlaut is the single byte 0xFC, not UTF-8, and has to pass through loading unchanged.
    EXPECT_EQ(ValueOf(r1, "Umlaut"), "M\xfcller");
    const HASH &r2 = *list.GetItem(2);
    EXPECT_EQ(Bytes(r2.Key), "C:\\calls\\x");
    EXPECT_EQ(ValueOf(r2, "Blob"), std::string("\x00\x01\x02\xff", 4));
    EXPECT_TRUE(r2.GetValueAt(0)->Flags & STRINGFLAG_BINARY);
}

// CR LF and LF files (with blank lines between and inside sections) load
// alike, and saving gives the canonical file byte for byte.
TEST(HashList, CrLfAndLfFilesLoadAlikeAndSaveByteExact) {
    // The fixture doubles as the expected output, so it must itself be in the form Save writes.
    // Its line ends are checked first, as a copy with changed line ends would fail for reasons
    // unrelated to the code.
    const std::string canonical = ReadBytes(Fixture("crlf.inf"));
    ExpectCleanCrLf(canonical);
    for (const char *name : {"crlf.inf", "lf.inf"}) {
        HASHLIST list;
        ASSERT_EQ(list.Load(Fixture(name).c_str()), 3) << name;
        ExpectFixtureRecords(list);
        ASSERT_EQ(list.Save("resaved.inf"), 3);
        EXPECT_EQ(ReadBytes("resaved.inf"), canonical) << name;
    }
}

TEST(HashList, EndOfFileByteEndsTheFile) {
    HASHLIST list;
    ASSERT_EQ(list.Load(Fixture("eof1a.inf").c_str()), 2);
    // Inside a value 0x1A is plain data and is kept. Saving turns it into \z, so the new file
    // holds no raw 0x1A that a later load could take for the end.
    EXPECT_EQ(ValueOf(*list.GetItem(0), "A"), "before\x1a" "after");
    EXPECT_EQ(ValueOf(*list.GetItem(1), "B"), "2");
    EXPECT_EQ(ValueOf(*list.GetItem(1), "C"), "<absent>");
    ASSERT_EQ(list.Save("eof1a_saved.inf"), 2);
    EXPECT_EQ(ReadBytes("eof1a_saved.inf"), "[#0]\r\nA=before\\zafter\r\n\r\n[#1]\r\nB=2\r\n\r\n");
}

TEST(HashList, SectionNumbersDoNotDecideTheOrder) {
    HASHLIST list;
    ASSERT_EQ(list.Load(Fixture("sections.inf").c_str()), 2);
    EXPECT_EQ(ValueOf(*list.GetItem(0), "Name"), "first");
    EXPECT_EQ(ValueOf(*list.GetItem(1), "Name"), "second");
    ASSERT_EQ(list.Save("sections_saved.inf"), 2);
    // Saving numbers the sections from 0 by position in the list, whatever numbers the loaded file
    // had.
    EXPECT_EQ(ReadBytes("sections_saved.inf"), "[#0]\r\nName=first\r\n\r\n[#1]\r\nName=second\r\n\r\n");
}

TEST(HashList, LastLineWithoutLineFeedIsRead) {
    HASHLIST list;
    ASSERT_EQ(list.Load(Fixture("nolf.inf").c_str()), 2);
    EXPECT_EQ(ValueOf(*list.GetItem(1), "B"), "2");
    WriteBytes("nolf.cfg", "A=1\r\nB=2");
    HASH h;
    ASSERT_TRUE(h.Load("nolf.cfg"));
    EXPECT_EQ(ValueOf(h, "B"), "2");
}

// A section without lines in the middle is an empty record; at the end it gives none.
TEST(HashList, EmptySectionsInTheMiddleAndAtTheEnd) {
    HASHLIST list;
    ASSERT_EQ(list.Load(Fixture("emptysections.inf").c_str()), 3);
    EXPECT_EQ(ValueOf(*list.GetItem(0), "A"), "1");
    EXPECT_EQ(list.GetItem(1)->Keys.GetItemCount(), 0);
    EXPECT_EQ(list.GetItem(1)->Handle, 0);
    EXPECT_EQ(ValueOf(*list.GetItem(2), "B"), "2");
    ASSERT_EQ(list.Save("empty_saved.inf"), 3);
    // The empty record is written as its section line and a blank line. It keeps its place on the
    // next load because another section follows it.
    EXPECT_EQ(ReadBytes("empty_saved.inf"), "[#0]\r\nA=1\r\n\r\n[#1]\r\n\r\n[#2]\r\nB=2\r\n\r\n");
}

TEST(HashList, TextBeforeTheFirstSectionGoesIntoTheFirstRecord) {
    AssertRecorder rec;
    HASHLIST list;
    ASSERT_EQ(list.Load(Fixture("presection.inf").c_str()), 2);
    EXPECT_EQ(NamesOf(*list.GetItem(0)), (std::vector<std::string>{"Name", "Orphan"}));
    EXPECT_EQ(NamesOf(*list.GetItem(1)), (std::vector<std::string>{"Name"}));
    ASSERT_EQ(rec.CountOf("Section.Length()==0"), 1u);
    EXPECT_EQ(rec.Reports()[0].Quiet, 1);
    EXPECT_EQ(rec.Count(), 1u);
}

// A file without a section line (a settings file) is one record, placed first.
TEST(HashList, FileWithoutSectionLineIsOneRecord) {
    HASHLIST list;
    HASH old;
    old["Old"] = STRING("1");
    list.AddItem(old);
    ASSERT_EQ(list.Load(Fixture("nosection.cfg").c_str()), 1);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItem(0)->Handle, 4);
    EXPECT_EQ(NamesOf(*list.GetItem(0)), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ValueOf(*list.GetItem(1), "Old"), "1");
}

// Lines longer than the reading buffers (32 KB, 64 KB) are read whole, with
// CR LF, with LF and as a last line without a line feed.
TEST(HashList, LongLinesAreReadWhole) {
    // In the file a line is 8 bytes longer than its value: 5 for "Long=" and 3 because '=' becomes
    // \x3d. Even 32766 therefore gives 32774 bytes, past 32 KB, and the last two lengths pass 64
    // KB as well.
    for (int length : {32766, 32767, 32768, 32785, 40000, 65536, 100001}) {
        std::string value;
        for (int i = 0; i < length; i++)
            value.push_back((char)('a' + i % 26));
        // The '=' in the middle makes the long value pass through the escape code too, so it is
        // not just copied.
        value[length / 2] = '=';
        std::string escaped = value.substr(0, length / 2) + "\\x3d" + value.substr(length / 2 + 1);
        struct FORM {
            const char *eol;
            bool lastlf;
        } forms[] = {{"\r\n", true}, {"\n", true}, {"\n", false}};
        for (const auto &form : forms) {
            std::string file = std::string("[#0]") + form.eol + "Long=" + escaped + form.eol + form.eol + "[#1]" +
                               form.eol + "Long=" + escaped + (form.lastlf ? form.eol : "");
            WriteBytes("long.inf", file);
            HASHLIST list;
            ASSERT_EQ(list.Load("long.inf"), 2) << length;
            // Compared inside EXPECT_TRUE so that a failure does not print two values of up to
            // 100001 bytes.
            EXPECT_TRUE(ValueOf(*list.GetItem(0), "Long") == value) << length << form.eol;
            EXPECT_TRUE(ValueOf(*list.GetItem(1), "Long") == value) << length << form.lastlf;
        }
        HASHLIST list;
        // The file on disk is still the one from the last form, with LF and no final line feed.
        // Saving must turn it into the canonical CR LF form.
        ASSERT_EQ(list.Load("long.inf"), 2);
        ASSERT_EQ(list.Save("long_saved.inf"), 2);
        std::string saved = ReadBytes("long_saved.inf");
        EXPECT_TRUE(saved == "[#0]\r\nLong=" + escaped + "\r\n\r\n[#1]\r\nLong=" + escaped + "\r\n\r\n") << length;
    }
}

TEST(HashList, LoadPutsRecordsAheadOfTheListsRecords) {
    HASHLIST list;
    HASH old;
    old["Name"] = STRING("old");
    list.AddItem(old);
    ASSERT_EQ(list.Load(Fixture("sections.inf").c_str()), 2);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(ValueOf(*list.GetItem(0), "Name"), "first");
    EXPECT_EQ(ValueOf(*list.GetItem(1), "Name"), "second");
    EXPECT_EQ(ValueOf(*list.GetItem(2), "Name"), "old");
    // A missing file gives 0, as an empty file does, and leaves the records already in the list
    // alone.
    EXPECT_EQ(list.Load("does-not-exist.inf"), 0);
    EXPECT_EQ(list.GetItemCount(), 3);
}

TEST(HashList, RecordsRoundTripWithHandlesAndKeys) {
    HASHLIST list;
    for (int i = 0; i < 3; i++) {
        HASH h;
        h.Handle = i * 10;
        // The three records cover the Key's states: a text, none, and an empty one. Record 0 also
        // has Handle 0, which writes no "#Handle" line.
        if (i != 1)
            h.SetKey(i == 0 ? "first" : "");
        h["Number"] = STRING(100 + i);
        h["Name"] = STRING("record");
        list.AddItem(h);
    }
    ASSERT_EQ(list.Save("three.inf"), 3);
    EXPECT_EQ(ReadBytes("three.inf"),
              "[#0]\r\n#Key=first\r\nName=record\r\nNumber=100\r\n\r\n"
              "[#1]\r\n#Handle=10\r\nName=record\r\nNumber=101\r\n\r\n"
              "[#2]\r\n#Handle=20\r\n#Key=\r\nName=record\r\nNumber=102\r\n\r\n");
    HASHLIST back;
    ASSERT_EQ(back.Load("three.inf"), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(back.GetItem(i)->Handle, i * 10);
        EXPECT_EQ(TextOf(*back.GetItem(i)), TextOf(*list.GetItem(i)));
    }
    EXPECT_EQ(back.GetItem(1)->Key.Buffer, nullptr);
}

TEST(HashList, FindByValueAndByHandle) {
    HASHLIST list;
    // "55" is the start of "555" and "5550" and also a whole value, so the two modes of Find give
    // different records: 1 with the last argument 0, and 2 with 1.
    const char *numbers[] = {"123", "555", "55", "5550"};
    for (int i = 0; i < 4; i++) {
        HASH h;
        h.Handle = 100 + i;
        h["Number"] = STRING(numbers[i]);
        h["Name"] = STRING(i == 3 ? "Office" : "home");
        list.AddItem(h);
    }
    HASH nameless;
    nameless["Name"] = STRING("x");
    nameless["Number"];   // no buffer
    list.AddItem(nameless);
    EXPECT_EQ(list.Find("Number", "55", 0), 1);
    EXPECT_EQ(list.Find("Number", "55", 1), 2);
    EXPECT_EQ(list.Find("number", "5550", 1), 3);
    EXPECT_EQ(list.Find("Name", "OFFICE", 1), 3);
    EXPECT_EQ(list.Find("Name", "off", 0), 3);
    EXPECT_EQ(list.Find("Number", "", 0), 0) << "the empty text matches every record holding the name";
    EXPECT_EQ(list.Find("Missing", "", 0), -1);
    EXPECT_EQ(list.Find("Number", "999", 0), -1);
    EXPECT_EQ(list.FindInt("Number", 123, 1), 0);
    // The number is searched as text: 55 with 0 as the last argument finds "555" first, just as
    // Find does with "55".
    EXPECT_EQ(list.FindInt("Number", 55, 0), 1);
    EXPECT_EQ(list.FindHandle(102), 2);
    EXPECT_EQ(list.FindHandle(7), -1);
    // A value without a buffer matches only the empty text.
    HASHLIST single;
    single.AddItem(nameless);
    EXPECT_EQ(single.Find("Number", "", 0), 0);
    EXPECT_EQ(single.Find("Number", "", 1), -1);
    EXPECT_EQ(single.Find("Number", "1", 0), -1);
}

TEST(HashList, CopySharesTheSortKeys) {
    const char *keys[] = {"Name"};
    HASHLIST list;
    list.SortKeys = keys;
    list.SortKeyCount = 1;
    HASH h;
    h["Name"] = STRING("a");
    list.AddItem(h);
    HASHLIST copy(list);
    // Only the pointer is copied, so the array of names must outlive both lists. The records are
    // copied in full, and the change to the copy below does not reach the original.
    EXPECT_EQ(copy.SortKeys, keys);
    EXPECT_EQ(copy.SortKeyCount, 1);
    ASSERT_EQ(copy.GetItemCount(), 1);
    (*copy.GetItem(0))["Name"] = STRING("b");
    EXPECT_EQ(ValueOf(*list.GetItem(0), "Name"), "a");
    EXPECT_STREQ(copy.Name, "HASHLIST");
}

} // namespace
