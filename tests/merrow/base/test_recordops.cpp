// Further record operations: renaming and merging names of a HASH, the
// record list's text in one string (written by ToString, read by FromString,
// both against the file's Load and Save), search by Key, the METAHASH, and
// the mended bound on section numbers.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

namespace {

// The string is cut by StrLen, so zero bytes inside a value take part in a comparison. A STRING
// without a buffer gives a marker text, which keeps it apart from an empty one.
std::string B(const STRINGBASE &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string("<no buffer>"); }

// Hands Make an explicit length, so a zero byte does not end the value: a two-byte "\0b" arrives
// with StrLen 2.
STRING Str(const std::string &bytes) {
    STRING s;
    s.Make((int)bytes.size(), bytes.data());
    return s;
}

// Tells a missing name from a name without a value: Find gives a negative index for the first,
// GetValueAt a null pointer for the second.
std::string ValueOf(const HASH &h, const char *name) {
    int i = h.Find(name);
    if (i < 0)
        return "<absent>";
    const STRING *v = h.GetValueAt(i);
    return v ? B(*v) : "<null>";
}

// One string holds the handle, the key and the values, so a single comparison covers the whole
// record. Binary values show up as base64 between double braces.
std::string Form(const HASH &h) {
    STRING t;
    h.SaveToString(t);
    return B(t);
}

// An empty record gives an empty string, so comparing two such vectors checks the number and the
// places of the records as well as their content.
std::vector<std::string> Forms(HASHLIST &list) {
    std::vector<std::string> v;
    for (int i = 0; i < list.GetItemCount(); i++)
        v.push_back(Form(*list.GetItem(i)));
    return v;
}

// The test files land in the working directory under fixed names.
std::string Path(const char *name) { return (std::filesystem::current_path() / name).string(); }

// A list with what the text form must carry: escapes, a binary value,
// handles and keys, an empty record in the middle and one at the end.
void FillSample(HASHLIST &list) {
    HASH a;
    a.Handle = 12;
    a.SetKey("first");
    a["Name"] = STRING("Office = {main}");
    a["Number"] = STRING("0301234");
    // Besides tab, line feed and backslash this holds 0x1A, which the Windows C runtime takes as
    // the end of a file read in text mode. Unescaped it could cut the record short.
    a["Note"] = Str("tab\there\nnext\\line\xe4\x1a");
    list.AddItem(a);
    list.AddItem(HASH());
    HASH c;
    c.SetKey("3");
    // The length 4 has to be given, because the first byte is zero and would otherwise end the
    // text at once.
    c["Bin"] = Str(std::string("\0\1\2\xff", 4));
    // With the flag set, the bytes 00 01 02 FF are expected in the text as AAEC/w==.
    c["Bin"].Flags |= STRINGFLAG_BINARY;
    c["Empty"] = STRING("");
    list.AddItem(c);
    // The last empty record is where the two readers differ: Load leaves it out and FromString
    // keeps it.
    list.AddItem(HASH());
}

} // namespace

// Renaming moves a value to another name, which needs no additional place, so the lock against new
// names must not stop it.
TEST(HashOps, RenameKeyEvenInALockedTable) {
    AssertRecorder rec;
    HASH h;
    h["Alpha"] = STRING("1");
    h["Beta"] = Str(std::string("\0b", 2));
    h["Beta"].Flags |= STRINGFLAG_BINARY;
    h["Gamma"] = STRING("3");
    // From here a new name would be reported; RenameKey has to work without raising that report.
    h.AllowNewKeys(0);
    EXPECT_TRUE(h.RenameKey("beta", "Zeta"));
    EXPECT_EQ("<absent>", ValueOf(h, "Beta"));
    EXPECT_EQ(std::string("\0b", 2), ValueOf(h, "Zeta"));
    EXPECT_TRUE(h.Get("Zeta")->Flags & STRINGFLAG_BINARY) << "the value moves with its flags";
    EXPECT_EQ("Alpha=1\nGamma=3\nZeta=={{AGI=}}\n", Form(h)) << "in name order";
    // The target already exists: its old value "3" is replaced by "1" and the source name goes, so
    // three names become two.
    EXPECT_TRUE(h.RenameKey("Alpha", "Gamma")) << "onto an existing name";
    EXPECT_EQ("1", ValueOf(h, "Gamma"));
    EXPECT_EQ(2, h.Keys.GetItemCount());
    EXPECT_TRUE(h.RenameKey("gamma", "GAMMA")) << "the same name in other letters";
    // The stored spelling changes too, and GAMMA sorts before Zeta, hence index 0.
    EXPECT_EQ("GAMMA", B(*h.Keys.GetItem(0)));
    EXPECT_FALSE(h.RenameKey("Missing", "Other"));
    EXPECT_EQ("<absent>", ValueOf(h, "Other"));
    EXPECT_EQ(0u, rec.Count()) << "a locked table takes the new name without a report";

    // A name that is not valid is refused before anything changes, so the old name still has its
    // value afterwards.
    EXPECT_FALSE(h.RenameKey("GAMMA", "#bad"));
    EXPECT_EQ(1u, rec.CountOf("IsValidName(newname)"));
    EXPECT_EQ("1", ValueOf(h, "GAMMA"));
}

TEST(HashOps, MergeCopiesEveryNameAndValue) {
    AssertRecorder rec;
    HASH a, b;
    a["One"] = STRING("1");
    a["Two"] = STRING("old");
    b["Two"] = STRING("2");
    b["Three"] = Str(std::string("\x01\x02", 2));
    b["Three"].Flags |= STRINGFLAG_BINARY;
    b.Handle = 9;
    b.SetKey("other");
    // One stays, Two is overwritten and Three is added. Three appears as base64 (01 02 is AQI=),
    // which shows that its binary flag was copied along.
    a.Merge(b);
    EXPECT_EQ("One=1\nThree=={{AQI=}}\nTwo=2\n", Form(a));
    EXPECT_EQ(0, a.Handle) << "only names and values";
    EXPECT_EQ("#Handle=9\n#Key=other\nThree=={{AQI=}}\nTwo=2\n", Form(b)) << "the other record stays";
    // Source and target are the same record here. The call must return and must not double the
    // three names.
    a.Merge(a);
    EXPECT_EQ(3, a.Keys.GetItemCount());
    EXPECT_EQ(0u, rec.Count());

    HASH locked;
    locked["Two"] = STRING("x");
    locked.AllowNewKeys(0);
    // The source has Two, which exists, and Three, which is new. That makes one report, while Two
    // still gets its new value.
    locked.Merge(b);
    EXPECT_EQ(1u, rec.CountOf("!this->LockTable")) << "a new name in a locked table";
    EXPECT_EQ("2", ValueOf(locked, "Two"));
}

// Merge holds the other record's lock: it waits while another thread holds it.
TEST(HashOps, MergeWaitsForTheOtherRecordsLock) {
    HASH a, b;
    b["Name"] = STRING("value");
    // The lock is taken before the worker starts, otherwise Merge could finish before the test
    // looks.
    b.Keys.Lock(-1);
    std::atomic<bool> done{false};
    std::thread t([&] {
        a.Merge(b);
        done = true;
    });
    // A slow start of the worker cannot make the next check fail; the pause merely gives a Merge
    // without the lock time to finish and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // The unlock has to come before the join, since the worker cannot end while Merge waits for
    // this lock.
    b.Keys.Unlock();
    t.join();
    EXPECT_EQ("value", ValueOf(a, "Name"));
}

TEST(HashListOps, ToStringIsTheFileText) {
    HASHLIST list;
    FillSample(list);
    STRING text = list.ToString();
    EXPECT_GE(text.BufLen, 16384) << "starts with a 16 KB block";
    EXPECT_TRUE(text.Flags & STRINGFLAG_DYNABLOCK);
    STRING appended("");
    list.AppendText(appended);
    EXPECT_EQ(B(appended), B(text));
    // Position 0 means that the text begins with this section, with handle and key ahead of the
    // values.
    EXPECT_EQ(0u, B(text).find("[#0]\n#Handle=12\n#Key=first\n"));
    // A blank line closes a section, and an empty record still writes its section line, so the
    // indexes of later records do not move.
    EXPECT_NE(std::string::npos, B(text).find("\n\n[#1]\n\n[#2]\n#Key=3\nBin=={{AAEC/w==}}\nEmpty=\n\n[#3]\n\n"));

    // Grows past the first block.
    HASHLIST big;
    HASH r;
    // A record takes at least 1007 bytes ("Value=", 1000 letters, a line feed), so 200 of them
    // pass 200000 and outgrow 16384 many times over.
    r["Value"] = STRING(std::string(1000, 'v').c_str());
    for (int i = 0; i < 200; i++)
        big.AddItem(r);
    STRING bigtext = big.ToString();
    EXPECT_GT(bigtext.StrLen, 200000);
    EXPECT_EQ(0, bigtext.Buffer[bigtext.StrLen]);
}

// The text of ToString read by Load from a file, and a file from Save read
// by FromString: the same records both ways.
TEST(HashListOps, TextAndFileAgree) {
    AssertRecorder none;
    HASHLIST list;
    FillSample(list);
    std::vector<std::string> forms = Forms(list);

    STRING text = list.ToString();
    ASSERT_TRUE(BINARY::Save(text, FILENAME(Path("totext.inf").c_str()), "w"));
    HASHLIST loaded;
    EXPECT_EQ(3, loaded.Load(FILENAME(Path("totext.inf").c_str()))) << "Load gives no empty last record";
    // The expected list loses its last entry to match what Load returns; the empty record in the
    // middle must still be there.
    forms.pop_back();
    EXPECT_EQ(forms, Forms(loaded));

    ASSERT_EQ(4, list.Save(FILENAME(Path("fromfile.inf").c_str())));
    STRING file;
    ASSERT_TRUE(BINARY::Load(file, FILENAME(Path("fromfile.inf").c_str()), "r"));
    HASHLIST parsed;
    // Four records come back from the same kind of file from which Load gives three.
    EXPECT_EQ(4, parsed.FromString(file));
    EXPECT_EQ(Forms(list), Forms(parsed)) << "FromString keeps the empty last record";

    // The same from AppendText, and the text again from the records read.
    STRING appended("");
    list.AppendText(appended);
    HASHLIST again(appended);
    EXPECT_EQ(Forms(list), Forms(again));
    EXPECT_STREQ("HASHLIST", again.Name);
    // Text to records and back to text gives the same bytes, so escaping and base64 lose nothing.
    EXPECT_EQ(B(appended), B(again.ToString()));
    EXPECT_EQ(0u, none.Count());
}

TEST(HashListOps, FromStringCases) {
    // Records holds the expected Form of the records in list order, and Reports the number of
    // reports about lines ahead of the first section line. Blank lines there raise none, but a
    // comment line or a value does.
    struct {
        const char *What;
        std::string Text;
        std::vector<std::string> Records;
        size_t Reports;
    } cases[] = {
        {"sections 0 and 1, in text order", "[#0]\nA=1\n\n[#1]\nB=2\n\n", {"A=1\n", "B=2\n"}, 0},
        {"CR LF line ends", "[#0]\r\nA=1\r\n\r\n[#1]\r\nB=2\r\n", {"A=1\n", "B=2\n"}, 0},
        {"the last section without a line feed", "[#0]\nA=1\n[#1]\nB=2", {"A=1\n", "B=2\n"}, 0},
        {"text before [#0] stays in the first record", "X=0\n[#0]\nA=1\n[#1]\nB=2\n", {"A=1\nX=0\n", "B=2\n"}, 1},
        {"no section line: one record", "A=1\nB=2\n", {"A=1\nB=2\n"}, 0},
        {"the empty text", "", {}, 0},
        {"an empty section in the middle", "[#0]\n[#1]\nB=2\n", {"", "B=2\n"}, 0},
        {"a number skipped leaves an empty place", "[#0]\nA=1\n[#2]\nB=2\n", {"", "A=1\n", "B=2\n"}, 0},
        {"handle and key", "[#0]\n#Handle=5\n#Key=k\nA=1\n", {"#Handle=5\n#Key=k\nA=1\n"}, 0},
        {"comment lines, one before [#0]", "// list\n[#0]\n// note\nA=1\n", {"A=1\n"}, 1},
        {"empty lines before [#0]", "\n\r\n[#0]\nA=1\n", {"A=1\n"}, 0},
        {"only empty lines", "\n\n", {}, 0},
    };
    for (const auto &c : cases) {
        AssertRecorder rec;
        HASHLIST list;
        // The list starts with a record so that the test notices if FromString adds to the old
        // content instead of replacing it.
        list.AddItem(HASH("Old=1\n"));
        int n = list.FromString(Str(c.Text));
        EXPECT_EQ((int)c.Records.size(), n) << c.What;
        EXPECT_EQ(c.Records, Forms(list)) << c.What;
        EXPECT_EQ(c.Reports, rec.CountOf("Section.Length()==0")) << c.What;
        for (const auto &r : rec.Reports())
            EXPECT_EQ(1, r.Quiet) << c.What << ": text from outside is reported quietly";
    }
}

// A section line names the index of a record: a number beyond the section
// lines of the text is dropped with its section, so no text can make a
// list longer than its section lines plus one.
TEST(HashListOps, FromStringDropsSectionNumbersBeyondTheText) {
    // A dropped section is written to the log and raises no assertion report, which the last line
    // of the test checks.
    AssertRecorder none;
    struct {
        const char *What;
        std::string Text;
        std::vector<std::string> Records;
    } cases[] = {
        {"a huge number alone", "[#2000000000]\nA=1\n", {}},
        {"a huge number between", "[#0]\nA=1\n[#2000000000]\nB=2\n[#1]\nC=3\n", {"A=1\n", "C=3\n"}},
        {"a huge number last", "[#0]\nA=1\n[#1]\nB=2\n[#99999999999999]\nC=3\n", {"A=1\n", "B=2\n"}},
        {"a negative number", "[#0]\nA=1\n[#-1]\nB=2\n", {"A=1\n"}},
        {"one above the count", "[#0]\nA=1\n[#3]\nB=2\n", {"A=1\n"}},
    };
    for (const auto &c : cases) {
        // The capture must exist before FromString runs, or the line about the dropped section
        // would be missed.
        LOGCAPTURE log("fromstring.log");
        HASHLIST list;
        list.FromString(Str(c.Text));
        // The values of a dropped section go with it. In the second case B=2 vanishes, and the
        // later [#1] still fills index 1.
        EXPECT_EQ(c.Records, Forms(list)) << c.What;
        EXPECT_NE(std::string::npos, log.Text().find("section dropped")) << c.What;
    }
    // The count itself is allowed: the bound is count + 1 records.
    HASHLIST edge;
    // Two section lines allow index 2, which makes three records. With [#3] the same text loses
    // its second section.
    edge.FromString(Str("[#0]\nA=1\n[#2]\nB=2\n"));
    EXPECT_EQ(3, edge.GetItemCount());
    EXPECT_EQ(0u, none.Count());
}

TEST(HashListOps, FindByKeyNumberAndKeyNames) {
    HASHLIST list;
    // The NULL makes a record without a Key at index 1, which searches have to pass over.
    const char *keys[] = {"Office", NULL, "42", "0042x", "home"};
    for (const char *k : keys) {
        HASH h;
        h.SetKey(k);
        list.AddItem(h);
    }
    // Letter case is ignored but the whole key must match, so "Offic" finds nothing.
    EXPECT_EQ(0, list.FindByKey("office"));
    EXPECT_EQ(4, list.FindByKey("HOME"));
    EXPECT_EQ(-1, list.FindByKey("Offic"));
    // Both "42" and "0042x" read as 42; the lower index wins.
    EXPECT_EQ(2, list.FindByNumber(42));
    EXPECT_EQ(-1, list.FindByNumber(0)) << "keys without a number and records without a Key are passed over";
    EXPECT_EQ(2, list.FindByNumber(42)) << "the first of 42 and 0042x";
    EXPECT_EQ(-1, list.FindByNumber(7));
    // The names keep the indexes of the list: a record without a Key gives an entry without a
    // buffer instead of being left out.
    STRINGARRAY names = list.KeyNames();
    ASSERT_EQ(5, names.GetItemCount());
    EXPECT_EQ("Office", B(*names.GetItem(0)));
    EXPECT_EQ(nullptr, names.GetItem(1)->Buffer);
    EXPECT_EQ("0042x", B(*names.GetItem(3)));
    HASHLIST empty;
    EXPECT_EQ(0, empty.KeyNames().GetItemCount());
}

TEST(HashListOps, MetaHash) {
    AssertRecorder rec;
    METAHASH meta;
    EXPECT_STREQ("METAHASH", meta.Name);
    EXPECT_EQ(1, meta.NewKeysAllowed);
    // While NewKeysAllowed is 1, asking for a missing key adds a record with that Key and returns
    // it.
    HASH *settings = meta.Get("Settings");
    ASSERT_NE(nullptr, settings);
    EXPECT_EQ("Settings", B(settings->Key));
    (*settings)["Port"] = STRING("5031");
    // The same pointer and a count of 1 show that the second request found the record and did not
    // add another.
    EXPECT_EQ(settings, meta.Get("SETTINGS")) << "found by Key, case ignored";
    EXPECT_EQ(1, meta.GetItemCount());
    EXPECT_EQ("5031", ValueOf(*meta.Get("settings"), "Port"));
    METAHASH copy(meta);
    EXPECT_STREQ("METAHASH", copy.Name);
    EXPECT_EQ("5031", ValueOf(*copy.Get("Settings"), "Port"));
    EXPECT_EQ(0u, rec.Count());

    // With additions switched off a missing key gives NULL and two reports, and the list keeps its
    // size. Existing keys are still found.
    meta.NewKeysAllowed = 0;
    EXPECT_EQ(nullptr, meta.Get("Missing"));
    EXPECT_EQ(1u, rec.CountOf("this->NewKeysAllowed"));
    EXPECT_EQ(1u, rec.CountOf("idx!=-1"));
    EXPECT_EQ(1, meta.GetItemCount());
    EXPECT_NE(nullptr, meta.Get("Settings"));
}
