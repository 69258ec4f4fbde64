// Dynamic arrays and string arrays: growth, positions, owned copies, copying
// between arrays, locking across threads, splitting, search, comparison and
// line-wise loading of text files written by the test into its folder.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arrayitems.h"
#include "merrow/base/arvex.h"
#include "merrow/base/dynarray.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/unicode.h"
#include "logcapture.h"

namespace {

// ---- an element type that counts its live objects ----------------------------------

std::atomic<int> gLive{0};
// Destructors run on whatever thread drops the object, and the concurrent tests drop temporaries
// on several threads at once, so the push into gDestroyed needs this lock. The tests read and
// clear the vector without it, at points where no second thread is running.
std::mutex gDestroyedLock;
std::vector<int> gDestroyed;   // values in the order of destruction

// Both constructors add one to gLive and the destructor takes one off, so gLive is the number of
// COUNTED objects alive, temporaries included. A leaked item leaves the count above zero and a
// double destruction drives it below.
struct COUNTED {
    int Value;
    explicit COUNTED(int v = 0) : Value(v) { gLive++; }
    COUNTED(const COUNTED &o) : Value(o.Value) { gLive++; }
    // Assignment makes no object, so gLive must stay as it is; only the value moves over.
    COUNTED &operator=(const COUNTED &o) {
        Value = o.Value;
        return *this;
    }
    ~COUNTED() {
        gLive--;
        std::lock_guard<std::mutex> hold(gDestroyedLock);
        gDestroyed.push_back(Value);
    }
};

typedef DYNARRAY<COUNTED> COUNTEDARRAY;

// gLive and gDestroyed are globals shared by all tests of this fixture, so each test starts by
// resetting them. TearDown runs after the test body has returned and its local arrays are gone,
// which is why zero live objects is the right expectation there.
class DynArray : public ::testing::Test {
protected:
    void SetUp() override {
        gLive = 0;
        gDestroyed.clear();
    }
    void TearDown() override { EXPECT_EQ(0, gLive.load()) << "every item is destroyed"; }
};

// Reads the slots directly instead of through GetItem, so a wrong ItemCount shows as a bad access
// and not as a report. No lock is taken here: call it only while no other thread changes the
// array.
std::vector<int> Values(const COUNTEDARRAY &a) {
    std::vector<int> out;
    for (int i = 0; i < a.ItemCount; i++)
        out.push_back(a.ppItems[i]->Value);
    return out;
}

// Each value goes in through a temporary that dies at the end of its statement, so filling also
// writes entries to gDestroyed. Tests that check destruction order clear that vector after calling
// this.
void Fill(COUNTEDARRAY &a, std::vector<int> values) {
    for (int v : values)
        a.AddItem(COUNTED(v));
}

// Slots from ItemCount to MaxItems are NULL.
bool TailIsNull(const COUNTEDARRAY &a) {
    // With ItemCount equal to MaxItems the loop does not run and the answer is true. That also
    // covers an array without slots, where ppItems is NULL and must not be read.
    for (int i = a.ItemCount; i < a.MaxItems; i++)
        if (a.ppItems[i] != NULL)
            return false;
    return true;
}

// A missing item and a STRING without a buffer give two different marker texts, so neither can be
// mistaken for an empty string. The length comes from StrLen, so zero bytes inside the text
// survive into the comparison.
std::string Str(const STRING *s) {
    if (!s)
        return "<no item>";
    return s->Buffer ? std::string(s->Buffer, (size_t)s->StrLen) : std::string("<no buffer>");
}

std::vector<std::string> Items(const STRINGARRAY &a) {
    std::vector<std::string> out;
    for (int i = 0; i < a.ItemCount; i++)
        out.push_back(Str(a.ppItems[i]));
    return out;
}

// The text that %p yields depends on the platform, so expected addresses are formatted the same
// way and not spelled out by hand.
std::string PointerText(const void *p) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%p", p);
    return buf;
}

// Binary mode keeps line feeds and CR LF pairs exactly as given, which the line-splitting tests
// depend on. A failing ASSERT in here leaves only this helper; the calling test goes on.
void WriteBytes(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != NULL) << path;
    size_t written = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_EQ(bytes.size(), written);
}

} // namespace

// ---- growth --------------------------------------------------------------------------

TEST_F(DynArray, GrowsByStepAndKeepsItemsInPlace) {
    // maxafter follows from adding step whenever the slots are full: {0, 4, 5} goes 0, 4, 8 and
    // {3, 2, 4} goes 3, 5. With growstep -1 the step is the initial size, so {8, -1, 9} ends at
    // 16.
    struct {
        int initial, growstep, adds;
        int step, maxafter;
    } cases[] = {
        {0, 4, 1, 4, 4},      // the first item makes the slot array
        {0, 4, 5, 4, 8},
        {8, -1, 8, 8, 8},     // -1: grows by initial
        {8, -1, 9, 8, 16},
        {3, 2, 4, 2, 5},
        {1, 1, 10, 1, 10},
        {-3, 2, 1, 2, 2},     // negative initial counts as none
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << "," << c.growstep << " adds " << c.adds);
        COUNTEDARRAY a(c.initial, c.growstep);
        EXPECT_EQ(c.step, a.GrowStep);
        EXPECT_EQ(c.initial > 0 ? c.initial : 0, a.MaxItems);
        // Remembers the address of each item right after it was added, to compare once later
        // additions have made the table grow.
        std::vector<COUNTED *> where;
        for (int i = 0; i < c.adds; i++) {
            EXPECT_EQ(i, a.AddItem(COUNTED(i)));
            where.push_back(a.GetItem(i));
        }
        EXPECT_EQ(c.adds, a.GetItemCount());
        EXPECT_EQ(c.maxafter, a.MaxItems);
        EXPECT_TRUE(TailIsNull(a));
        // Growth moves pointers, never the items.
        for (int i = 0; i < c.adds; i++) {
            EXPECT_EQ(where[(size_t)i], a.GetItem(i));
            EXPECT_EQ(i, a.GetItem(i)->Value);
        }
        // The temporaries handed to AddItem are gone by now, so exactly one live object per added
        // item remains.
        EXPECT_EQ(c.adds, gLive.load());
    }
}

TEST_F(DynArray, StepThatGivesNoRoomIsReportedAndChangesNothing) {
    // fits is the number of items that go in before the table is full and cannot grow. It equals
    // initial in each case, since no usable step is available.
    struct {
        int initial, growstep, fits;
    } cases[] = {
        {0, -1, 0},   // GrowStep 0 from initial 0
        {2, 0, 2},
        {2, -5, 2},   // a negative step never shrinks the table
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << "," << c.growstep);
        AssertRecorder rec;
        COUNTEDARRAY a(c.initial, c.growstep);
        for (int i = 0; i < c.fits; i++)
            EXPECT_EQ(i, a.AddItem(COUNTED(i)));
        EXPECT_EQ(0u, rec.Count());
        // Taken while the table is full, so the later comparison shows that the failed calls did
        // not replace the slot array.
        COUNTED **slots = a.ppItems;
        EXPECT_EQ(-1, a.AddItem(COUNTED(99)));
        // Position 0 is valid in all cases, even for an empty array, so this call can fail only
        // for lack of room.
        EXPECT_EQ(-1, a.InsertItem(0, COUNTED(98)));
        // One report from AddItem and one from InsertItem; the total checked next shows that no
        // other condition fired.
        EXPECT_EQ(2u, rec.CountOf("this->ItemCount<this->MaxItems"));
        EXPECT_EQ(2u, rec.Count());
        EXPECT_EQ(c.fits, a.ItemCount);
        EXPECT_EQ(c.initial, a.MaxItems);
        EXPECT_EQ(slots, a.ppItems);
        EXPECT_EQ(c.fits, gLive.load()) << "no copy is left behind";
    }
}

TEST_F(DynArray, ConstructorMakesClearedSlotsAndUnnamedLock) {
    COUNTEDARRAY a(5, 3);
    EXPECT_NE(nullptr, a.pLock);
    ASSERT_NE(nullptr, a.ppItems);
    EXPECT_EQ(0, a.ItemCount);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(nullptr, a.ppItems[i]);
    // Walks the whole Name buffer and not just its first byte, so leftover bytes behind a
    // terminator would be noticed too.
    for (char c : a.Name)
        EXPECT_EQ(0, c);
}

// ---- positions -----------------------------------------------------------------------

TEST_F(DynArray, InsertItemPositions) {
    // A rejected position is reported as "pos/ItemCount", for example "4/3" for position 4 with
    // three items. ItemCount itself is still valid for an insert, unlike for a delete.
    struct {
        int pos;
        std::vector<int> after;
        const char *info;   // NULL: no report
    } cases[] = {
        {0, {9, 1, 2, 3}, NULL},
        {1, {1, 9, 2, 3}, NULL},
        {2, {1, 2, 9, 3}, NULL},
        {3, {1, 2, 3, 9}, NULL},     // at ItemCount: appends
        {4, {1, 2, 3}, "4/3"},       // ItemCount + 1
        {-1, {1, 2, 3}, "-1/3"},
        {INT_MAX, {1, 2, 3}, "2147483647/3"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.pos);
        AssertRecorder rec;
        COUNTEDARRAY a(0, 2);
        // With a step of 2 the three items sit in four slots, so a fourth fits without growth and
        // a rejection can come only from the position.
        Fill(a, {1, 2, 3});
        int rc = a.InsertItem(c.pos, COUNTED(9));
        EXPECT_EQ(c.after, Values(a));
        EXPECT_TRUE(TailIsNull(a));
        if (c.info) {
            EXPECT_EQ(-1, rc);
            ASSERT_EQ(1u, rec.Count());
            EXPECT_EQ("pos>=0 && pos<=this->ItemCount", rec.Reports()[0].Condition);
            EXPECT_EQ(c.info, rec.Reports()[0].Info);
            // The rejected temporary is already gone and no copy of it may stay behind, which
            // leaves the three original items.
            EXPECT_EQ(3, gLive.load());
        } else {
            EXPECT_EQ(c.pos, rc);
            EXPECT_EQ(0u, rec.Count());
            EXPECT_EQ(4, gLive.load());
        }
    }
}

TEST_F(DynArray, DeleteItemPositions) {
    struct {
        int pos;
        std::vector<int> after;
        bool reported;
    } cases[] = {
        {0, {2, 3, 4}, false},
        {1, {1, 3, 4}, false},   // the middle item: the others keep their order
        {3, {1, 2, 3}, false},
        {4, {1, 2, 3, 4}, true},
        {-1, {1, 2, 3, 4}, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.pos);
        AssertRecorder rec;
        COUNTEDARRAY a(0, 8);
        Fill(a, {1, 2, 3, 4});
        // Drops the entries left by the temporaries of Fill, so that only what DeleteItem destroys
        // is recorded.
        gDestroyed.clear();
        COUNTED *last = a.ppItems[3];
        a.DeleteItem(c.pos);
        EXPECT_EQ(c.after, Values(a));
        EXPECT_EQ(8, a.MaxItems) << "deleting never shrinks the slot array";
        EXPECT_TRUE(TailIsNull(a)) << "the slot that fell free is NULL";
        if (c.reported) {
            EXPECT_EQ(1u, rec.CountOf("pos>=0 && pos<this->ItemCount"));
            EXPECT_TRUE(gDestroyed.empty());
            // After a refused delete the last slot must still hold the very same object, not an
            // equal one.
            EXPECT_EQ(last, a.ppItems[3]);
        } else {
            EXPECT_EQ(0u, rec.Count());
            // The values are 1 to 4 at positions 0 to 3, so the item at pos carries pos + 1;
            // deleting position 1 must destroy value 2. Any extra entry would mean that the others
            // were copied instead of having their pointers moved.
            EXPECT_EQ(std::vector<int>{c.pos + 1}, gDestroyed) << "exactly the item at pos is destroyed";
        }
    }
}

TEST_F(DynArray, DeleteItemLogsTheItemAddress) {
    COUNTEDARRAY a(0, 4);
    Fill(a, {1, 2});
    // The address has to be taken before the delete, because afterwards there is no item left to
    // ask for it.
    std::string address = PointerText(a.GetItem(1));
    LOGCAPTURE log("deleteitem.log");
    a.DeleteItem(1);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("DYNARRAY::DeleteItem is called for pitem= " + address + "\r\n")) << text;
}

TEST_F(DynArray, GetItemOutsideTheItemsReportsAndGivesNull) {
    // Four slots hold two items, so positions 2 and 3 lie inside the slot array but behind the
    // items, while 4 and 100 lie outside both. All must be refused alike, since ItemCount is the
    // limit and not MaxItems.
    COUNTEDARRAY a(4, -1);
    Fill(a, {10, 20});
    strcpy(a.Name, "COUNTED");
    struct {
        int i;
    } cases[] = {{-1}, {2}, {3}, {4}, {100}, {INT_MIN}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.i);
        AssertRecorder rec;
        EXPECT_EQ(nullptr, a.GetItem(c.i));
        // The lookup is repeated through a const reference; it has to report as well, which makes
        // two reports per position.
        const COUNTEDARRAY &ca = a;
        EXPECT_EQ(nullptr, ca.GetItem(c.i));
        ASSERT_EQ(2u, rec.Count());
        EXPECT_EQ("FALSE", rec.Reports()[0].Condition);
        char info[200];
        snprintf(info, sizeof(info), "i= %d, max= 4, count= 2, type= COUNTED, this= %p", c.i, (void *)&a);
        EXPECT_EQ(info, rec.Reports()[0].Info);
    }
    EXPECT_EQ(20, a.GetItem(1)->Value);
    EXPECT_EQ(a.ppItems[0], a.GetItem(0)) << "the array's own item, not a copy";
}

// The two positions are checked separately, so {-1, 5} gives one report for each. One bad position
// is enough to leave the order untouched.
TEST_F(DynArray, SwapExchangesOrReportsEachBadPosition) {
    struct {
        int pos1, pos2;
        std::vector<int> after;
        size_t bad1, bad2;
    } cases[] = {
        {0, 2, {3, 2, 1}, 0, 0},
        {1, 1, {1, 2, 3}, 0, 0},
        {2, 1, {1, 3, 2}, 0, 0},
        {3, 0, {1, 2, 3}, 1, 0},
        {0, -1, {1, 2, 3}, 0, 1},
        {-1, 5, {1, 2, 3}, 1, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos1 << "," << c.pos2);
        AssertRecorder rec;
        COUNTEDARRAY a(0, 4);
        Fill(a, {1, 2, 3});
        a.Swap(c.pos1, c.pos2);
        EXPECT_EQ(c.after, Values(a));
        EXPECT_EQ(c.bad1, rec.CountOf("pos1>=0 && pos1<this->ItemCount"));
        EXPECT_EQ(c.bad2, rec.CountOf("pos2>=0 && pos2<this->ItemCount"));
        EXPECT_EQ(3, gLive.load());
    }
}

TEST_F(DynArray, ClearDeletesLastFirstAndKeepsTheSlots) {
    COUNTEDARRAY a(0, 4);
    // Five items with a step of 4 take the table to 8 slots; Clear must leave that size alone.
    Fill(a, {1, 2, 3, 4, 5});
    gDestroyed.clear();
    a.Clear();
    EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1}), gDestroyed);
    EXPECT_EQ(0, a.GetItemCount());
    EXPECT_EQ(8, a.MaxItems);
    EXPECT_NE(nullptr, a.ppItems);
    EXPECT_TRUE(TailIsNull(a));
    // The next item starts again at position 0 and goes into a slot that was kept.
    EXPECT_EQ(0, a.AddItem(COUNTED(6)));
}

TEST_F(DynArray, DestroyThenAddRecreatesTheSlotsFromGrowStep) {
    COUNTEDARRAY a(10, 3);
    Fill(a, {1, 2, 3});
    // Destroy gives up items and slots but must keep the lock object and GrowStep, because the
    // array is used again further down.
    MUTEXSEM *lock = a.pLock;
    a.Destroy();
    EXPECT_EQ(0, gLive.load());
    EXPECT_EQ(nullptr, a.ppItems);
    EXPECT_EQ(0, a.MaxItems);
    EXPECT_EQ(0, a.ItemCount);
    EXPECT_EQ(3, a.GrowStep);
    EXPECT_EQ(lock, a.pLock);
    a.Destroy();   // twice is harmless
    EXPECT_EQ(0, a.AddItem(COUNTED(7)));
    // The new table has GrowStep slots, 3, and not the 10 the array was constructed with.
    EXPECT_EQ(3, a.MaxItems);
    EXPECT_EQ(std::vector<int>{7}, Values(a));
}

TEST_F(DynArray, DefaultCompareReportsAndGivesZero) {
    AssertRecorder rec;
    COUNTEDARRAY a(0, 4);
    // The two values differ, so the zero returned by Compare is the fallback result and not a
    // finding of equality.
    COUNTED x(1), y(2);
    EXPECT_EQ(0, a.Compare(&x, &y, 0));
    EXPECT_EQ(1u, rec.CountOf("FALSE"));
}

// ---- owned copies and copying arrays ---------------------------------------------------

TEST_F(DynArray, ItemsAreOwnedCopies) {
    STRINGARRAY a;
    STRING s("first", 1251);
    a.AddItem(s);
    // Changes the source after the add; an item that shared its buffer would now read "changed".
    s.Printf("changed");
    EXPECT_EQ("first", Str(a.GetItem(0)));
    EXPECT_EQ(1251, a.GetItem(0)->CodePage);
    EXPECT_NE(s.Buffer, a.GetItem(0)->Buffer);
    // An item added from the array itself, also across growth.
    STRINGARRAY b(1);
    b.AddItem(STRING("x"));
    // The source of this add is an item of the array itself, and the single slot is already taken,
    // so the table has to grow while that item is being copied.
    b.AddItem(*b.GetItem(0));
    EXPECT_EQ((std::vector<std::string>{"x", "x"}), Items(b));
    EXPECT_NE(b.GetItem(0), b.GetItem(1));
    // A STRING without a buffer stays without one.
    a.AddItem(STRING());
    EXPECT_EQ(nullptr, a.GetItem(1)->Buffer);
}

TEST_F(DynArray, CopyConstructorMakesAnIndependentUnnamedArray) {
    COUNTEDARRAY a(6, 5);
    Fill(a, {1, 2, 3});
    strcpy(a.Name, "SOURCE");
    {
        COUNTEDARRAY b(a);
        // Three items in each array. The enclosing block ends the life of the copy, and the count
        // of three after it shows that destroying the copy left the source's items alone.
        EXPECT_EQ(6, gLive.load());
        EXPECT_EQ(Values(a), Values(b));
        // The copy takes over the capacity of 6 and the step of 5, not just the three slots in
        // use.
        EXPECT_EQ(6, b.MaxItems);
        EXPECT_EQ(5, b.GrowStep);
        EXPECT_NE(a.pLock, b.pLock);
        EXPECT_EQ(0, b.Name[0]);
        EXPECT_TRUE(TailIsNull(b));
        for (int i = 0; i < 3; i++)
            EXPECT_NE(a.GetItem(i), b.GetItem(i));
        b.GetItem(0)->Value = 100;
        EXPECT_EQ(1, a.GetItem(0)->Value);
    }
    EXPECT_EQ(3, gLive.load());

    STRINGARRAY s;
    s.AddItem(STRING("one"));
    STRINGARRAY t(s);
    EXPECT_STREQ("STRINGARRAY", s.Name);
    EXPECT_EQ(0, t.Name[0]) << "the copy carries no name";
    EXPECT_EQ((std::vector<std::string>{"one"}), Items(t));
    EXPECT_EQ(64, t.GrowStep);
}

TEST_F(DynArray, SelfAssignmentKeepsTheItems) {
    COUNTEDARRAY a(2, 2);
    Fill(a, {1, 2, 3});
    COUNTED *first = a.GetItem(0);
    // The reference names the array itself, so the assignment has the same object on both sides.
    // Freeing the old items first would destroy the data about to be copied.
    COUNTEDARRAY &same = a;
    a = same;
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Values(a));
    // The same address means that the items were left alone and not replaced by fresh copies.
    EXPECT_EQ(first, a.GetItem(0));
    a.Copy(a);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Values(a));
    EXPECT_EQ(3, gLive.load());

    STRINGARRAY s;
    s.AddItem(STRING("kept"));
    STRINGARRAY &ss = s;
    s = ss;
    EXPECT_EQ((std::vector<std::string>{"kept"}), Items(s));
    EXPECT_STREQ("STRINGARRAY", s.Name);
}

TEST_F(DynArray, CopyingIntoAFilledArrayFreesTheOldItems) {
    struct {
        std::vector<int> target, source;
        bool assign;   // operator= or Copy
    } cases[] = {
        {{1, 2, 3}, {7, 8, 9, 10, 11}, true},
        {{1, 2, 3, 4, 5, 6}, {7}, true},
        {{1, 2, 3}, {}, true},
        {{1, 2, 3}, {7, 8}, false},
        {{}, {7, 8}, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.assign ? "operator=" : "Copy") << " source size " << c.source.size());
        {
            // The steps differ, 2 against 4, so the checks can tell whose settings the target ends
            // up with. Copying takes capacity and step from the source: five source items bring
            // MaxItems 8 with them.
            COUNTEDARRAY target(0, 2), source(0, 4);
            Fill(target, c.target);
            Fill(source, c.source);
            strcpy(target.Name, "TARGET");
            gDestroyed.clear();
            if (c.assign)
                target = source;
            else
                target.Copy(source);
            EXPECT_EQ(c.source, Values(target));
            EXPECT_EQ(source.MaxItems, target.MaxItems);
            EXPECT_EQ(4, target.GrowStep);
            EXPECT_TRUE(TailIsNull(target));
            EXPECT_STREQ("TARGET", target.Name) << "the name stays";
            // Sorted on a copy because the order in which the old items are freed does not matter
            // here; each has to show up exactly once.
            std::vector<int> destroyed = gDestroyed;
            std::sort(destroyed.begin(), destroyed.end());
            EXPECT_EQ(c.target, destroyed) << "the old items are freed";
            // One set of items in the source and one in the target. For an empty source that is
            // zero, so all old target items must be gone.
            EXPECT_EQ((int)(2 * c.source.size()), gLive.load());
            // Still usable after the copy.
            target.AddItem(COUNTED(50));
            EXPECT_EQ(50, target.GetItem(target.ItemCount - 1)->Value);
        }
        EXPECT_EQ(0, gLive.load());
    }
}

TEST_F(DynArray, CopyFromADestroyedArray) {
    COUNTEDARRAY target(0, 2), source(4, 4);
    Fill(target, {1, 2});
    // Leaves the source with no slots but with its step of 4. The target takes over both, so its
    // next add makes 4 slots and not the 2 of its own earlier step.
    source.Destroy();
    target = source;
    EXPECT_EQ(0, target.ItemCount);
    EXPECT_EQ(0, target.MaxItems);
    EXPECT_EQ(nullptr, target.ppItems);
    EXPECT_EQ(0, target.AddItem(COUNTED(3)));
    EXPECT_EQ(4, target.MaxItems);
}

// ---- threads ------------------------------------------------------------------------------

TEST_F(DynArray, HeldLockKeepsOtherThreadsOut) {
    COUNTEDARRAY a(0, 4);
    // This first hold lasts until the last Unlock of the main thread below; the two thread checks
    // in between depend on it.
    ASSERT_EQ(1, a.Lock());
    // Re-entrant for the holder: operations inside the held lock work.
    EXPECT_EQ(0, a.AddItem(COUNTED(1)));
    // Even with a time-out of 0 the owning thread gets the lock again at once. Each successful
    // Lock needs its own Unlock, so the one that follows drops only this second hold.
    EXPECT_EQ(1, a.Lock(0));
    a.Unlock();

    // The start values cannot be taken for results: Lock gives 0 or 1 here, and AddItem gives an
    // index or -1, hence the -2 for added.
    std::atomic<int> otherLock{-1};
    std::atomic<int> added{-2};
    std::thread t([&] {
        // The time-out is what lets the join below return, since the main thread keeps the lock
        // while it waits for this thread.
        otherLock = a.Lock(100);
        if (otherLock == 1)
            a.Unlock();
    });
    t.join();
    EXPECT_EQ(0, otherLock.load()) << "the other thread's obtain with a time-out fails";

    // An operation of another thread waits until the lock is released.
    std::atomic<bool> done{false};
    std::thread u([&] {
        added = a.AddItem(COUNTED(2));
        done = true;
    });
    // Gives the second thread time to reach AddItem and wait there, so that done and the item
    // count are looked at while it is blocked.
    OSYS::Sleep(100);
    EXPECT_FALSE(done.load());
    EXPECT_EQ(1, a.GetItemCount());
    // Releases the last hold of the main thread. It must come before the join, because the waiting
    // thread cannot finish its AddItem otherwise.
    a.Unlock();
    u.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(1, added.load());

    // A third thread now gets the lock, which shows that the AddItem of the other thread gave it
    // back as well.
    std::thread v([&] {
        otherLock = a.Lock(100);
        if (otherLock == 1)
            a.Unlock();
    });
    v.join();
    EXPECT_EQ(1, otherLock.load());
}

TEST_F(DynArray, ConcurrentAppendsAllLand) {
    const int kThreads = 4, kEach = 300;
    // The small step makes the 1200 additions grow the table 172 times, so growth often falls
    // between the additions of competing threads.
    COUNTEDARRAY a(0, 7);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&a, t] {
            for (int i = 0; i < kEach; i++)
                a.AddItem(COUNTED(t * kEach + i));
        });
    for (auto &t : threads)
        t.join();
    ASSERT_EQ(kThreads * kEach, a.GetItemCount());
    std::vector<int> values = Values(a);
    // 1200 different values with the smallest 0 and the largest 1199 can only be each number
    // exactly once, so nothing was lost or stored twice.
    std::set<int> distinct(values.begin(), values.end());
    EXPECT_EQ((size_t)(kThreads * kEach), distinct.size());
    EXPECT_EQ(0, *distinct.begin());
    EXPECT_EQ(kThreads * kEach - 1, *distinct.rbegin());
    // Each thread's own items keep their order.
    std::vector<int> last(kThreads, -1);
    for (int v : values) {
        // v / kEach gives the thread that added the value: 650 / 300 is thread 2. The values of
        // one thread must rise, though those of different threads may be mixed in between.
        EXPECT_GT(v, last[(size_t)(v / kEach)]);
        last[(size_t)(v / kEach)] = v;
    }
    EXPECT_TRUE(TailIsNull(a));
}

TEST_F(DynArray, LockedWalkSeesNoConcurrentDeletes) {
    COUNTEDARRAY a(0, 16);
    for (int i = 0; i < 200; i++)
        a.AddItem(COUNTED(i));
    std::atomic<bool> stop{false};
    std::thread deleter([&] {
        while (!stop && a.GetItemCount() > 0) {
            // The count is tested and the item deleted under one hold of the lock, so position 0
            // is sure to exist when DeleteItem runs.
            a.Lock();
            if (a.ItemCount > 0)
                a.DeleteItem(0);
            a.Unlock();
        }
    });
    int walks = 0, bad = 0;
    while (a.GetItemCount() > 0 && walks < 100) {
        // The lock is held for the whole walk, so n stays right and no item pointer goes stale
        // before its value is read. GetItem inside is fine because the lock is re-entrant.
        a.Lock();
        int n = a.ItemCount;
        int previous = -1;
        for (int i = 0; i < n; i++) {
            COUNTED *item = a.GetItem(i);
            // The items went in with the values 0 to 199 and deletes take only the front one, so
            // each walk must see strictly rising values. A NULL, a repeat or a step back counts as
            // bad.
            if (!item || item->Value <= previous)
                bad++;
            else
                previous = item->Value;
        }
        a.Unlock();
        walks++;
    }
    // The walk can stop after 100 rounds with items left. Setting the flag before the join makes
    // the deleter leave its loop in that case too.
    stop = true;
    deleter.join();
    EXPECT_EQ(0, bad);
}

// ---- element records -------------------------------------------------------------------------

TEST_F(DynArray, AddressBookItemsAreDeepCopies) {
    WABITEM w;
    w.DisplayName = STRING("M\xFCller", 1252);
    w.FaxNumber = STRING("+49 30 1234", 850);
    w.EmailAddress = STRING("a@b.example");
    DYNARRAY<WABITEM> a(0, 4);
    a.AddItem(w);
    w.DisplayName.Printf("other");
    WABITEM *item = a.GetItem(0);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ("M\xFCller", Str(&item->DisplayName));
    EXPECT_EQ("+49 30 1234", Str(&item->FaxNumber));
    EXPECT_EQ(850, item->FaxNumber.CodePage) << "code page kept";
    EXPECT_EQ(nullptr, item->Company.Buffer);
    EXPECT_NE(w.EmailAddress.Buffer, item->EmailAddress.Buffer);

    DYNARRAY<WABITEM> b(a);
    EXPECT_NE(a.GetItem(0)->DisplayName.Buffer, b.GetItem(0)->DisplayName.Buffer);
    // Deleting the source item frees its strings; the text read from b afterwards shows that b
    // does not lean on them.
    a.DeleteItem(0);
    EXPECT_EQ("M\xFCller", Str(&b.GetItem(0)->DisplayName));

    // Self-assignment of a record through a reference: its strings must not be freed before they
    // are copied.
    WABITEM &same = *b.GetItem(0);
    same = *b.GetItem(0);
    EXPECT_EQ("M\xFCller", Str(&b.GetItem(0)->DisplayName));
}

TEST_F(DynArray, SmsQueueItemsCopyFixedFieldsAndStrings) {
    _SMSQUEUE q;
    EXPECT_EQ(0, q.Destination[0]);
    EXPECT_EQ(0, q.MoreParts);
    strcpy(q.Destination, "004917012345");
    strcpy(q.Text, "part one");
    q.JobId = 77;
    q.idx = 1;
    q.MoreParts = 1;
    for (int i = 0; i < SMSQUEUE_PACKETS; i++)
        q.Packets[i].Printf("field %d", i);
    q.Packets[5].CodePage = 1250;
    // Takes the buffer away from one packet, so that the copies can be checked for keeping "no
    // buffer" apart from an empty text.
    q.Packets[15].Free();

    DYNARRAY<_SMSQUEUE> a(0, 2);
    a.AddItem(q);
    // The same record goes in three times with a step of 2, so the third add makes the table grow.
    // The checks below use that third item.
    a.AddItem(q);
    a.AddItem(q);
    q.Packets[0].Printf("changed");
    q.Text[0] = 'X';
    _SMSQUEUE *item = a.GetItem(2);
    ASSERT_NE(nullptr, item);
    EXPECT_STREQ("004917012345", item->Destination);
    EXPECT_STREQ("part one", item->Text);
    EXPECT_EQ(77, item->JobId);
    EXPECT_EQ(1, item->MoreParts);
    EXPECT_EQ("field 0", Str(&item->Packets[0]));
    EXPECT_EQ("field 14", Str(&item->Packets[14]));
    EXPECT_EQ(nullptr, item->Packets[15].Buffer);
    EXPECT_EQ(1250, item->Packets[5].CodePage);
    EXPECT_NE(a.GetItem(1)->Packets[3].Buffer, item->Packets[3].Buffer);

    // The copy operation on constructed records, itself included.
    _SMSQUEUE target;
    // Gives the target a string of its own first, so Copy has to replace existing content and not
    // just fill an empty record.
    target.Packets[2].Printf("old");
    _SMSQUEUE::Copy(&target, item);
    EXPECT_EQ("field 2", Str(&target.Packets[2]));
    // Compares the fixed-size base part byte for byte; the packet strings are checked separately,
    // since their buffers must differ.
    EXPECT_EQ(0, memcmp(static_cast<SMSQUEUEFIXED *>(&target), static_cast<SMSQUEUEFIXED *>(item),
                        sizeof(SMSQUEUEFIXED)));
    _SMSQUEUE::Copy(&target, &target);
    EXPECT_EQ("field 2", Str(&target.Packets[2]));

    DYNARRAY<_SMSQUEUE> b(0, 8);
    // The item already in b must disappear in the assignment, so three items are expected and not
    // four.
    b.AddItem(target);
    b = a;
    EXPECT_EQ(3, b.ItemCount);
    EXPECT_EQ("field 1", Str(&b.GetItem(0)->Packets[1]));
}

// ---- STRINGARRAY: splitting ----------------------------------------------------------------

TEST(StringArray, SplitsAtEveryByteOfTheTokenSet) {
    // Each separator byte ends an item, so n separators give n + 1 items: ";;;" gives four empty
    // ones. An empty text still gives one empty item, but a STRING without a buffer gives none.
    // With an empty or NULL token set the text stays in one piece.
    struct {
        const char *source;   // NULL: a STRING without a buffer
        const char *token;
        std::vector<std::string> items;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {NULL, ",", {}},
        {"a;b;", ";", {"a", "b", ""}},
        {";", ";", {"", ""}},
        {";;;", ";", {"", "", "", ""}},
        {"abc", ",", {"abc"}},
        {"a b\tc d", " \t", {"a", "b", "c", "d"}},
        {"a,b", "", {"a,b"}},
        {"a,b", NULL, {"a,b"}},
        {"\xE4=1|\xF6=2", "|=", {"\xE4", "1", "\xF6", "2"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.source ? c.source : "<no buffer>");
        STRING source = c.source ? STRING(c.source, 1251) : STRING();
        STRINGARRAY a(source, c.token);
        EXPECT_EQ(c.items, Items(a));
        EXPECT_STREQ("STRINGARRAY", a.Name);
        EXPECT_EQ(64, a.GrowStep);
        // The source is made with code page 1251, yet the pieces carry 1252: the split does not
        // pass the source's code page on.
        for (int i = 0; i < a.ItemCount; i++)
            EXPECT_EQ(1252, a.GetItem(i)->CodePage);
    }
}

TEST(StringArray, SplitStopsAtTheZeroByteAndGrows) {
    STRING source("a,b");
    source.AppendBytes("\0,c", 3);   // bytes behind the zero byte are not scanned
    STRINGARRAY a(source, ",");
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Items(a));

    // 150 numbers with a comma behind each give 151 items, the last one empty. In steps of 64 the
    // table goes 64, 128, 192.
    std::string many;
    for (int i = 0; i < 150; i++)
        many += std::to_string(i) + ",";
    STRINGARRAY b(STRING(many.c_str()), ",", 0);
    ASSERT_EQ(151, b.ItemCount);
    EXPECT_EQ(192, b.MaxItems);
    EXPECT_EQ("149", Str(b.GetItem(149)));
    EXPECT_EQ("", Str(b.GetItem(150)));
}

TEST(StringArray, SplitLogsSourceAndToken) {
    // The log capture has to exist before the arrays, because it is their constructors that write
    // the lines looked for.
    LOGCAPTURE log("split.log");
    STRINGARRAY a(STRING("x;y"), ";");
    STRINGARRAY b(STRING(), ";");
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("STRINGARRAY::STRINGARRAY source= x;y, token= ;\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("STRINGARRAY::STRINGARRAY source= <NULL>, token= ;\r\n")) << text;
}

// ---- STRINGARRAY: search and comparison ------------------------------------------------------

TEST(StringArray, FindModes) {
    STRINGARRAY a;
    // The position in this list is the index Find returns. Item 0 has no buffer and item 6 holds
    // the literal text "<NULL>", so the cases can tell the two apart.
    const char *items[] = {NULL, "Alpha", "beta", "", "007", "gamma RAY", "<NULL>", "-12 apples"};
    for (const char *s : items)
        a.AddItem(s ? STRING(s) : STRING());
    // Mode 0 compares the whole text, mode 1 the start of the item, mode 2 any place in it, all
    // three ignoring case; mode 3 compares leading numbers. The first hit wins, so the empty text
    // in mode 1 gives 1, the first item that has a buffer.
    struct {
        const char *text;
        int mode;
        int index;
    } cases[] = {
        {"ALPHA", 0, 1},
        {"alph", 0, -1},
        {"", 0, 3},            // the empty item, not the one without a buffer
        {"<null>", 0, 6},      // an item without a buffer matches nothing
        {"AL", 1, 1},
        {"alphabet", 1, -1},
        {"", 1, 1},
        {"<NU", 1, 6},
        {"Gamma", 1, 5},
        {"ray", 2, 5},
        {"PH", 2, 1},
        {"NULL", 2, 6},
        {"zeta", 2, -1},
        {"7", 3, 4},           // '007' for '7'
        {"0", 3, 0},           // no buffer reads as "<NULL>": number 0
        {"-12", 3, 7},
        {"8", 3, -1},
        {"ALPHA", 4, -1},      // unknown mode
        {"ALPHA", -1, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' mode " << c.mode);
        EXPECT_EQ(c.index, a.Find(c.text, c.mode));
    }
    EXPECT_EQ(1, a.Find("alpha")) << "mode 0 by default";
    STRINGARRAY empty;
    EXPECT_EQ(-1, empty.Find("x", 0));
}

TEST(StringArray, CompareFlags) {
    // Bit 0 compares leading numbers, bit 4 compares text without regard to case, and no flag
    // compares bytes. For -2000000000 against 2000000000 a plain subtraction gives -4000000000,
    // which wrapped to 32 bits would be the positive 294967296 and so the wrong sign.
    struct {
        const char *a, *b;
        int flags;
        int sign;
    } cases[] = {
        {"10", "9", 0x01, 1},
        {"007", "7", 0x01, 0},
        {"-5x", "3", 0x01, -1},
        {"-2000000000", "2000000000", 0x01, -1},   // the difference does not fit an int
        {"2000000000", "-2000000000", 0x01, 1},
        {"abc", "ABD", 0x10, -1},
        {"B", "a", 0x10, 1},
        {"Hello", "hELLO", 0x10, 0},
        {"B", "a", 0x00, -1},                       // bytes: 'B' before 'a'
        {"\xE4", "z", 0x00, 1},                     // unsigned bytes
        {"abc", "abcd", 0x00, -1},
        {"same", "same", 0x00, 0},
        {"10", "9", 0x11, 1},                       // bit 0 wins over bit 4
        {"10", "9", 0x00, -1},
        {NULL, "<NULL>", 0x00, 0},                  // a missing text reads as "<NULL>"
        {NULL, "<null>", 0x10, 0},
    };
    STRINGARRAY arr;
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.a ? c.a : "<no buffer>") << " vs " << c.b << " flags " << c.flags);
        STRING a = c.a ? STRING(c.a) : STRING(), b(c.b);
        int r = arr.Compare(&a, &b, c.flags);
        // Only the sign is compared, since the size of the result is not fixed for text.
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << r;
    }
    STRING x("13"), y("10");
    EXPECT_EQ(3, arr.Compare(&x, &y, 1)) << "numbers that fit give their difference";
}

// ---- STRINGARRAY: loading text files ---------------------------------------------------------

TEST(StringArray, LoadReadsLinesOfTextFiles) {
    // The byte 0x1A stands in a literal of its own where a letter follows, because the compiler
    // would read a following 'c' or 'a' as another hex digit of the escape.
    struct {
        const char *name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"plain.txt", "one\ntwo\nthree\n", {"one", "two", "three"}},
        {"nolf.txt", "one\ntwo", {"one", "two"}},             // last line without a line feed
        {"three.txt", "\n\n\n", {"", "", ""}},
        {"crlf.txt", "a\r\nb\r\n\r\nc", {"a", "b", "", "c"}},
        {"eof.txt", std::string("a\nb\x1A" "c\nd\n"), {"a", "b"}},   // 0x1A ends the input
        {"eofstart.txt", std::string("\x1A" "a\n"), {}},
        {"empty.txt", "", {}},
        {"lonecr.txt", "a\rb\n", {"a\rb"}},
        {"spaces.txt", "  x  \n\t\n", {"  x  ", "\t"}},
        {"high.txt", "M\xFCller\n\xE4\xF6\xFC", {"M\xFCller", "\xE4\xF6\xFC"}},
        {"escapes.txt", "a\\x3Db\n\\q\n", {"a\\x3Db", "\\q"}},   // kept as read without unescape
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(c.name, c.bytes);
        STRINGARRAY a;
        AssertRecorder rec;
        // The result is the number of lines read, and 0 as second argument leaves backslashes
        // alone. An empty file gives 0 lines and not one empty line.
        EXPECT_EQ((int)c.lines.size(), a.Load(FILENAME(c.name), 0));
        EXPECT_EQ(c.lines, Items(a));
        EXPECT_EQ(0u, rec.Count());
    }
}

TEST(StringArray, LoadReadsLongLinesWhole) {
    // 16377: the CR of the CR LF ends the first 16 KB block of reading.
    for (int len : {16377, 32765, 32766, 32767, 32768, 40000, 100000}) {
        SCOPED_TRACE(len);
        std::string longline;
        for (int i = 0; i < len; i++)
            longline += (char)('a' + i % 26);
        // "first" and its line feed take 6 bytes, so for 16377 the CR is byte 6 + 16377 + 1 =
        // 16384 and its LF opens the next block. The CR must still be recognised as part of the
        // line end and dropped.
        WriteBytes("long.txt", "first\n" + longline + "\r\nlast");
        STRINGARRAY a;
        EXPECT_EQ(3, a.Load(FILENAME("long.txt")));
        ASSERT_EQ(3, a.ItemCount);
        EXPECT_EQ("first", Str(a.GetItem(0)));
        EXPECT_EQ(longline, Str(a.GetItem(1)));
        EXPECT_EQ(len, a.GetItem(1)->StrLen);
        EXPECT_EQ("last", Str(a.GetItem(2)));
    }
}

TEST(StringArray, LoadInsertsAheadOfTheItemsHeldBefore) {
    WriteBytes("ahead.txt", "n1\nn2\n");
    STRINGARRAY a;
    a.AddItem(STRING("old1"));
    a.AddItem(STRING("old2"));
    EXPECT_EQ(2, a.Load(FILENAME("ahead.txt")));
    EXPECT_EQ((std::vector<std::string>{"n1", "n2", "old1", "old2"}), Items(a));
    // The second load goes ahead of the first one's lines as well, while the lines keep their file
    // order. The result counts only the lines just read, 2, and not the six items then held.
    EXPECT_EQ(2, a.Load(FILENAME("ahead.txt")));
    EXPECT_EQ((std::vector<std::string>{"n1", "n2", "n1", "n2", "old1", "old2"}), Items(a));
}

TEST(StringArray, LoadOfAMissingFileReadsNothing) {
    STRINGARRAY a;
    a.AddItem(STRING("kept"));
    EXPECT_EQ(0, a.Load(FILENAME("no-such-file.txt")));
    // A path that exists but cannot be read as a file is treated like a missing one: no lines, and
    // the held items stay.
    EXPECT_EQ(0, a.Load(FILENAME(".")));   // a folder
    EXPECT_EQ((std::vector<std::string>{"kept"}), Items(a));
}

TEST(StringArray, LoadUnescapesKnownEscapes) {
    // With the compiler's own escapes removed, the file holds a\x3Db\tc, then \\server\z, \0end
    // and plain. \x takes exactly two hex digits, so \x3Db is '=' followed by 'b', although b is a
    // hex digit too.
    WriteBytes("escaped.txt", "a\\x3Db\\tc\n\\\\server\\z\n\\0end\nplain\n");
    STRINGARRAY a;
    AssertRecorder rec;
    EXPECT_EQ(4, a.Load(FILENAME("escaped.txt"), 1));
    // The \z becomes the byte 0x1A inside the item, whereas a raw 0x1A in the file would end the
    // input. The explicit length of 4 keeps the leading zero byte of the third text.
    std::vector<std::string> expected = {"a=b\tc", "\\server\x1A", std::string("\0end", 4), "plain"};
    EXPECT_EQ(expected, Items(a));
    EXPECT_EQ(0u, rec.Count());
}

TEST(StringArray, LoadKeepsLinesWithUnknownEscapesAsReadWithoutReport) {
    // File content never reaches the assertion: such lines are logged and
    // stored as they stand; the other lines are decoded.
    WriteBytes("badescapes.txt", "\\q\nok\\n\n\\xZZ\n\\x4\nend\\\n\\x41\n");
    STRINGARRAY a;
    AssertRecorder rec;
    LOGCAPTURE log("badescapes.log");
    EXPECT_EQ(6, a.Load(FILENAME("badescapes.txt"), 1));
    std::vector<std::string> expected = {"\\q", "ok\n", "\\xZZ", "\\x4", "end\\", "A"};
    EXPECT_EQ(expected, Items(a));
    EXPECT_EQ(0u, rec.Count());
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("STRINGARRAY::Load line 1 has an unknown escape")) << text;
    EXPECT_NE(std::string::npos, text.find("STRINGARRAY::Load line 5 has an unknown escape")) << text;
    EXPECT_EQ(std::string::npos, text.find("STRINGARRAY::Load line 2 has")) << text;
}

TEST(StringArray, LoadLogsPathSizeAndResult) {
    // Three lines of one letter and a line feed make the 6 bytes expected in the log; the missing
    // file is logged with a size of -1 and a result of 0.
    WriteBytes("logged.txt", "x\ny\nz\n");
    LOGCAPTURE log("load.log");
    STRINGARRAY a;
    a.Load(FILENAME("logged.txt"));
    a.Load(FILENAME("missing.txt"));
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("STRINGARRAY::Load logged.txt (6 bytes)\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("STRINGARRAY::Load returns 3, ")) << text;
    EXPECT_NE(std::string::npos, text.find("STRINGARRAY::Load missing.txt (-1 bytes)\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("STRINGARRAY::Load returns 0, ")) << text;
}

// ---- WSTRINGARRAY ------------------------------------------------------------------------------

TEST(WStringArray, NameGrowthAndOwnedCopies) {
    WSTRINGARRAY a(2);
    EXPECT_STREQ("WSTRINGARRAY", a.Name);
    EXPECT_EQ(64, a.GrowStep);
    EXPECT_EQ(2, a.MaxItems);
    WSTRING w(u"Stra\u00DFe");
    for (int i = 0; i < 3; i++)
        a.AddItem(w);
    // The two initial slots are full at the third add, which then brings one step of 64 more.
    EXPECT_EQ(66, a.MaxItems);
    // Changes the source after the adds, so a shared buffer would show the extra character in the
    // stored items.
    w.AppendChar(u'!');
    ASSERT_NE(nullptr, a.GetItem(2));
    EXPECT_EQ(std::u16string(u"Stra\u00DFe"), std::u16string(a.GetItem(2)->Units()));
    EXPECT_NE(w.Buffer, a.GetItem(2)->Buffer);
    WSTRINGARRAY b(a);
    EXPECT_EQ(0, b.Name[0]);
    EXPECT_EQ(3, b.ItemCount);
    EXPECT_NE(a.GetItem(0)->Buffer, b.GetItem(0)->Buffer);
}

TEST(WStringArray, CompareFlags) {
    // The flags work as in the byte version. Leading blanks are skipped before a number, so " -4"
    // is below "-3". Without folding for letters outside A-Z, 0x00E4 stays above 0x00C4 even when
    // case is ignored.
    struct {
        const char16_t *a, *b;
        int flags;
        int sign;
    } cases[] = {
        {u"10", u"9", 0x01, 1},
        {u"007", u"7", 0x01, 0},
        {u" -4", u"-3", 0x01, -1},
        {u"abc", u"ABD", 0x10, -1},
        {u"Hello", u"hELLO", 0x10, 0},
        {u"\u00E4", u"\u00C4", 0x10, 1},        // only A-Z are folded
        {u"B", u"a", 0x00, -1},
        {u"\u20AC", u"z", 0x00, 1},             // units unsigned
        {u"ab", u"abc", 0x00, -1},
        {u"same", u"same", 0x00, 0},
        {nullptr, u"<NULL>", 0x00, 0},
    };
    WSTRINGARRAY arr;
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " case b length "
                                        << std::u16string(c.b).size());
        WSTRING a = c.a ? WSTRING((const UNICHAR *)c.a) : WSTRING();
        WSTRING b((const UNICHAR *)c.b);
        int r = arr.Compare(&a, &b, c.flags);
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << r;
    }
}
