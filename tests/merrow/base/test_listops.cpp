// Further array operations: appending another array, replacing an item,
// sorting through the process-wide slot (also from two threads, and a sort
// started inside a sort), and the string array joined and saved.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/dynarray.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"

namespace {

// Tests a growable pointer array and the string array built on it. Elements that count their live
// copies reveal leaked or shared items when arrays are appended or items replaced. An int array
// whose compare step inspects the process-wide sort slot checks that a sort finds its own array
// there, on two threads and when a sort starts another. The string helpers turn vectors into
// arrays and back with explicit lengths, so embedded NUL bytes survive the comparisons. Recorders
// collect assertion reports, so a test can demand either none or a particular one.
std::string B(const STRINGBASE &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string("<no buffer>"); }

std::vector<std::string> Items(const STRINGARRAY &a) {
    std::vector<std::string> v;
    for (int i = 0; i < a.GetItemCount(); i++)
        v.push_back(B(*a.GetItem(i)));
    return v;
}

// Passes the size along with the data, so an item such as "nul\0!" keeps all five bytes instead of
// ending at the NUL.
STRINGARRAY Array(const std::vector<std::string> &items) {
    STRINGARRAY a;
    for (const auto &s : items) {
        STRING item;
        item.Make((int)s.size(), s.data());
        a.AddItem(item);
    }
    return a;
}

// Binary mode keeps CR LF as written, which the save test compares byte for byte. A file that
// cannot be opened reads as an empty string.
std::string ReadAll(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// An element that counts its live copies.
std::atomic<int> gLiveItems{0};
// Both constructors add one and the destructor takes one off, so the counter equals the objects in
// existence. Plain assignment leaves it alone, as no object begins or ends there.
struct ITEM {
    int Value;
    explicit ITEM(int v = 0) : Value(v) { gLiveItems++; }
    ITEM(const ITEM &o) : Value(o.Value) { gLiveItems++; }
    ~ITEM() { gLiveItems--; }
};

// An array of ints whose compare step checks that the slot holds it, and
// that can start a sort of another array from inside its own.
class INTARRAY : public DYNARRAY<ITEM> {
public:
    INTARRAY() : DYNARRAY<ITEM>(0, 64) { SetName("INTARRAY"); }
    int Compare(const ITEM *a, const ITEM *b, int flags) override {
        // Counted rather than asserted, because this runs in the middle of a sort and possibly on
        // a second thread; the test reads the total after the sort.
        if (DYNARRAYSORT::SortThis != this)
            SlotMismatches++;
        if (pNested) {
            INTARRAY *nested = pNested;
            // Cleared before the nested call, so that one sort triggers just one nested attempt.
            // Left set, each further compare would try again and the single expected report would
            // become several.
            pNested = NULL;
            nested->Sort(0);
        }
        // Non-zero flags swap the operands and so sort descending. The difference cannot overflow
        // with the small non-negative values used here.
        return flags ? b->Value - a->Value : a->Value - b->Value;
    }
    std::vector<int> Values() const {
        std::vector<int> v;
        for (int i = 0; i < ItemCount; i++)
            v.push_back(ppItems[i]->Value);
        return v;
    }
    std::atomic<int> SlotMismatches{0};
    INTARRAY *pNested = NULL;
};

} // namespace

TEST(ListOps, AddAllAndSetItem) {
    AssertRecorder rec;
    // The counter is global, so it starts afresh here. The inner block ends the arrays' lifetime
    // before the final check for zero.
    gLiveItems = 0;
    {
        DYNARRAY<ITEM> a(0, 2), b;
        a.AddItem(ITEM(1));
        b.AddItem(ITEM(2));
        b.AddItem(ITEM(3));
        b.AddItem(ITEM(4));
        EXPECT_EQ(3, a.AddAll(b));
        ASSERT_EQ(4, a.GetItemCount());
        EXPECT_EQ(3, b.GetItemCount());
        EXPECT_NE(a.GetItem(1), b.GetItem(0)) << "copies, not the other array's items";
        // The array grows while it is its own source, so the count to append must be fixed at the
        // start: four items become eight, not an endless run.
        EXPECT_EQ(4, a.AddAll(a)) << "an array onto itself";
        ASSERT_EQ(8, a.GetItemCount());
        int want[] = {1, 2, 3, 4, 1, 2, 3, 4};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(want[i], a.GetItem(i)->Value);
        DYNARRAY<ITEM> empty;
        EXPECT_EQ(0, a.AddAll(empty));
        // Eight items in a and three in b; temporaries passed to AddItem are gone by now, and the
        // empty array added none.
        EXPECT_EQ(11, gLiveItems.load());

        a.SetItem(2, ITEM(30));
        EXPECT_EQ(30, a.GetItem(2)->Value);
        // The argument refers to the very item being replaced, so its value must be taken before
        // the old item is destroyed.
        a.SetItem(0, *a.GetItem(0));   // the value is the item itself
        EXPECT_EQ(1, a.GetItem(0)->Value);
        EXPECT_EQ(11, gLiveItems.load()) << "the replaced items are destroyed";
        EXPECT_EQ(0u, rec.Count());

        // Both positions lie just outside the valid range 0 to 7. Each is reported once and leaves
        // the array as it was.
        a.SetItem(8, ITEM(9));
        a.SetItem(-1, ITEM(9));
        ASSERT_EQ(2u, rec.CountOf("pos>=0 && pos<this->ItemCount"));
        EXPECT_EQ("pos= 8, count= 8", rec.Reports()[0].Info);
        EXPECT_EQ(8, a.GetItemCount());
    }
    EXPECT_EQ(0, gLiveItems.load());
}

TEST(ListOps, SortWithTheArraysCompare) {
    AssertRecorder none;
    STRINGARRAY numbers = Array({"10", "9", "100", "-3", "9"});
    // Compared as text, "10" and "100" would come before "9"; the numeric order also puts "-3"
    // first and keeps both nines.
    numbers.Sort(STRINGARRAY_COMPARE_NUMBER);
    EXPECT_EQ((std::vector<std::string>{"-3", "9", "9", "10", "100"}), Items(numbers));
    STRINGARRAY words = Array({"beta", "Alpha", "alpha2", "Gamma", "b"});
    words.Sort(STRINGARRAY_COMPARE_NOCASE);
    EXPECT_EQ((std::vector<std::string>{"Alpha", "alpha2", "b", "beta", "Gamma"}), Items(words));
    // Flags of 0 compare case-sensitively, so the capitals of "Alpha" and "Gamma" sort before all
    // lower-case words.
    words.Sort(0);
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Gamma", "alpha2", "b", "beta"}), Items(words));

    INTARRAY ints;
    for (int v : {5, 1, 4, 2, 3})
        ints.AddItem(ITEM(v));
    ints.Sort(1);
    EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1}), ints.Values());
    EXPECT_EQ(0, ints.SlotMismatches.load());
    EXPECT_EQ(nullptr, DYNARRAYSORT::SortThis) << "the slot is free after a sort";
    // One item or none leaves nothing to compare; such sorts must pass without an assertion.
    INTARRAY one;
    one.AddItem(ITEM(1));
    one.Sort(0);
    INTARRAY none0;
    none0.Sort(0);
    EXPECT_EQ(0u, none.Count());
}

// Sorts of different arrays on two threads: each compare step reaches its
// own array through the one slot.
TEST(ListOps, SortsOnTwoThreadsShareTheSlotInTurn) {
    AssertRecorder none;
    INTARRAY a, b;
    for (int i = 0; i < 3000; i++) {
        // 3001 is prime and does not divide 7919, so the 3000 values are distinct and well
        // shuffled. The products stay within an int.
        a.AddItem(ITEM((i * 7919) % 3001));
        b.AddItem(ITEM((i * 104729) % 2999));
    }
    std::atomic<bool> go{false};
    auto run = [&go](INTARRAY *list) {
        // Both threads spin until the flag is set, so that neither finishes its sorts before the
        // other has begun.
        while (!go.load())
            std::this_thread::yield();
        // k runs from 0 to 19, so the last call is Sort(1), the descending order that is checked
        // below.
        for (int k = 0; k < 20; k++)
            list->Sort(k % 2);
    };
    std::thread t1(run, &a), t2(run, &b);
    go = true;
    t1.join();
    t2.join();
    EXPECT_EQ(0, a.SlotMismatches.load());
    EXPECT_EQ(0, b.SlotMismatches.load());
    std::vector<int> va = a.Values();
    for (size_t i = 1; i < va.size(); i++)
        ASSERT_GE(va[i - 1], va[i]) << "the last sort was descending";
    EXPECT_EQ(0u, none.Count());
}

TEST(ListOps, SortStartedInsideASortIsReported) {
    AssertRecorder rec;
    INTARRAY outer, inner;
    for (int v : {3, 1, 2})
        outer.AddItem(ITEM(v));
    for (int v : {9, 8})
        inner.AddItem(ITEM(v));
    // The first compare of outer starts a sort of inner while the slot is still taken by outer.
    outer.pNested = &inner;
    outer.Sort(0);
    ASSERT_EQ(1u, rec.CountOf("DYNARRAY<TYPE>::SortThis==NULL"));
    // The report carries the name given by SetName in the constructor.
    EXPECT_NE(std::string::npos, rec.Reports()[0].Info.find("INTARRAY"));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), outer.Values()) << "the running sort completes";
    EXPECT_EQ((std::vector<int>{9, 8}), inner.Values()) << "the nested one does nothing";
    EXPECT_EQ(0, outer.SlotMismatches.load());
    // Re-entering the same array is the same fault.
    rec.Clear();
    outer.pNested = &outer;
    // The nested call asks for Sort(0). Had it run, it would have worked on the items while the
    // descending sort was moving them.
    outer.Sort(1);
    EXPECT_EQ(1u, rec.CountOf("DYNARRAY<TYPE>::SortThis==NULL"));
    EXPECT_EQ((std::vector<int>{3, 2, 1}), outer.Values());
    EXPECT_EQ(nullptr, DYNARRAYSORT::SortThis);
}

TEST(ListOps, StringArrayJoin) {
    // Items are joined with line feeds and then all trailing line feeds go: "a\n" and "" give
    // "a\n\n", which ends as "a". Leading empty items stay, and an empty array still yields a
    // buffer.
    struct {
        std::vector<std::string> Items;
        std::string Joined;
    } cases[] = {
        {{"a", "b", "c"}, "a\nb\nc"},
        {{"a", "b", ""}, "a\nb"},
        {{"a\n", ""}, "a"},
        {{"", "x"}, "\nx"},
        {{}, ""},
        {{std::string("z\0y", 3)}, std::string("z\0y", 3)},
    };
    for (const auto &c : cases) {
        STRING joined = Array(c.Items).Join();
        ASSERT_NE(nullptr, joined.Buffer);
        EXPECT_EQ(c.Joined, B(joined));
    }
}

TEST(ListOps, StringArraySave) {
    AssertRecorder none;
    std::string path = (std::filesystem::current_path() / "lines.txt").string();
    {
        LOGCAPTURE log("save.log");
        STRINGARRAY a = Array({"one", "two=2", "", "last"});
        // The result is the number of items written, the empty one included; each line ends in CR
        // LF, the last one too.
        EXPECT_EQ(4, a.Save(FILENAME(path.c_str())));
        EXPECT_EQ("one\r\ntwo=2\r\n\r\nlast\r\n", ReadAll(path));
        std::string text = log.Text();
        EXPECT_NE(std::string::npos, text.find("STRINGARRAY::Save " + std::string(FILENAME(path.c_str()).Text())));
        EXPECT_NE(std::string::npos, text.find("STRINGARRAY::Save returns 4"));
    }
    // Escaped, the lines read back as the items.
    STRINGARRAY special = Array({"tab\there", "line\nfeed", "back\\slash", std::string("nul\0!", 5), "\xe4"});
    // With the second argument 1, control characters, backslashes, NUL and the byte 0xE4 become
    // escape sequences, so no item can break a line.
    EXPECT_EQ(5, special.Save(FILENAME(path.c_str()), 1));
    EXPECT_EQ("tab\\there\r\nline\\nfeed\r\nback\\\\slash\r\nnul\\0!\r\n\\xe4\r\n", ReadAll(path));
    STRINGARRAY back;
    EXPECT_EQ(5, back.Load(FILENAME(path.c_str()), 1));
    EXPECT_EQ(Items(special), Items(back));

    STRINGARRAY empty;
    // An empty array returns 1 although no line is written, which keeps success apart from the 0
    // of a failed save. The earlier contents of the file are gone.
    EXPECT_EQ(1, empty.Save(FILENAME(path.c_str())));
    EXPECT_EQ("", ReadAll(path));
    EXPECT_EQ(0u, none.Count());

    LOGCAPTURE log("savefail.log");
    std::string bad = (std::filesystem::current_path() / "no_such_folder" / "x.txt").string();
    EXPECT_EQ(0, special.Save(FILENAME(bad.c_str())));
    EXPECT_NE(std::string::npos, log.Text().find("STRINGARRAY::Save returns 0"));
}
