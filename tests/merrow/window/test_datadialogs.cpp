// The data side of data dialogs without windows: the item table, the save
// flag, push items and the text forms the control kinds read and write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "merrow/window/datadialogs.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "tests/support/assertrecorder.h"

namespace {

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<none>"; }

// An item whose "control" is a text: ToControl copies the variable into it,
// FromControl writes it back; every call is logged.
struct FAKEITEM : DATADIALOGITEM {
    // Not owned. The destructor below still writes to it, so a test must declare its log before
    // the dialog that holds the items.
    std::vector<std::string> *Log;
    std::string Control;
    // Optional counter for tests that only need to know how many items were destroyed.
    int *Deleted;
    FAKEITEM(int id, STRING *var, std::vector<std::string> *log, int *deleted = NULL)
        : DATADIALOGITEM(id, var), Log(log), Deleted(deleted) {}
    // Logs the deletion as well, which makes the order in which a dialog destroys its items part
    // of the expected log.
    ~FAKEITEM() override {
        if (Deleted)
            ++*Deleted;
        if (Log)
            Log->push_back("delete " + std::to_string(Id));
    }
    void ToControl(HWND__ *) override {
        Control = Text(*pVariable);
        Log->push_back("to " + std::to_string(Id));
    }
    // Writes without looking at any save flag, so holding the write back after a cancel has to be
    // the dialog's work.
    void FromControl() override {
        *pVariable = Control.c_str();
        Log->push_back("from " + std::to_string(Id));
    }
};

// The handle is an arbitrary number that is only compared and stands for no window; the fake rule
// functions and AppendBang look for the same value.
struct FAKEDIALOG : DATADIALOGBASE {
    HWND__ *GetHwnd() override { return (HWND__ *)0x1234; }
};

// Codes keeps the whole sequence, while Dialog keeps only the handle of the latest notification.
struct CALLS {
    std::vector<int> Codes;
    HWND__ *Dialog = NULL;
};

void RecordChange(void *data, HWND__ *dialog, int code, CONTROL *) {
    CALLS *c = (CALLS *)data;
    c->Codes.push_back(code);
    c->Dialog = dialog;
}

// The log travels as an integer in the user data. The entry ends in "dlg" only if the dialog
// passed its own handle on, and the text is changed in place through the pointer.
void AppendBang(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter) {
    *parameter += "!";
    std::vector<std::string> *log = (std::vector<std::string> *)userdata;
    log->push_back("press " + std::to_string(targetid) + (dialog == (HWND__ *)0x1234 ? " dlg" : " ?"));
}

} // namespace

// Both items are bound to the same variable. Items are run in the order they were added, so the
// text of the later one is what remains.
TEST(DataDialogBase, ItemsRunInOrderLastWriteWinsAndCancelWritesNothing) {
    HASH config;
    config["Name"] = "old";
    std::vector<std::string> log;
    {
        FAKEDIALOG dlg;
        FAKEITEM *a = new FAKEITEM(10, &config["Name"], &log);
        FAKEITEM *b = new FAKEITEM(11, &config["Name"], &log);
        ASSERT_EQ(1, dlg.AddItem(a));
        ASSERT_EQ(1, dlg.AddItem(b));
        dlg.ToControls();
        a->Control = "first";
        b->Control = "second";
        // After this FromControls doesn't reach the items at all: the expected log below holds a
        // single pair of "from" entries, from the second call.
        dlg.CancelSave();
        dlg.FromControls();
        EXPECT_EQ("old", Text(config["Name"]));
        dlg.SaveEnabled = 1;
        dlg.FromControls();
        EXPECT_EQ("second", Text(config["Name"]));
    }
    // The dialog's scope has to end before this comparison, because the deletions belong to the
    // log. They come in reverse order of adding, 11 before 10.
    const std::vector<std::string> expected = {"to 10",   "to 11",    "from 10",  "from 11",
                                               "delete 11", "delete 10"};
    EXPECT_EQ(expected, log);
}

// AddItem takes ownership even when it refuses: the surplus item is deleted inside the call, so a
// caller must not touch the pointer after a 0.
TEST(DataDialogBase, A65thItemIsReportedAndDeleted) {
    AssertRecorder asserts;
    std::vector<std::string> log;
    STRING v("x");
    int deleted = 0;
    {
        FAKEDIALOG dlg;
        // Sharing one variable between all of these items is allowed; only their number is
        // limited.
        for (int i = 0; i < DATADIALOG_MAXITEMS; i++)
            ASSERT_EQ(1, dlg.AddItem(new FAKEITEM(100 + i, &v, &log, &deleted)));
        EXPECT_EQ(0u, asserts.Count());
        EXPECT_EQ(0, dlg.AddItem(new FAKEITEM(999, &v, &log, &deleted)));
        EXPECT_EQ(1u, asserts.CountOf("this->Howmany < this->Max"));
        // The accepted items are all still alive here, so this one deletion is the refused item's.
        EXPECT_EQ(1, deleted);
        EXPECT_EQ(DATADIALOG_MAXITEMS, dlg.Howmany);
        EXPECT_EQ(0, dlg.AddItem(NULL));
    }
    // The accepted items went with the dialog and the refused one earlier. A higher sum would mean
    // a double deletion, a lower one a leak.
    EXPECT_EQ(DATADIALOG_MAXITEMS + 1, deleted);
}

// The callback receives every code, but NotifyCount rises only for some of them: the five codes
// take it from 1 to 4.
TEST(DataDialogBase, NotificationsReachCallbackAndOnlyRuleCodesCount) {
    FAKEDIALOG dlg;
    CALLS calls;
    // Without a callback a notification is still counted.
    EXPECT_EQ(0, dlg.OnNotify(0, NULL, 0));
    EXPECT_EQ(1, dlg.NotifyCount);
    dlg.SetChangeCallback(RecordChange, &calls);
    for (int code : {1, 0x300, 0x100, 5, 0})
        EXPECT_EQ(0, dlg.OnNotify(code, NULL, 0));
    // The order and the uncounted codes are kept, so the callback isn't filtered by the rule
    // codes.
    EXPECT_EQ((std::vector<int>{1, 0x300, 0x100, 5, 0}), calls.Codes);
    EXPECT_EQ((HWND__ *)0x1234, calls.Dialog);
    EXPECT_EQ(4, dlg.NotifyCount);
}

// A push item works on its own copy, Parameter. ToControls loads it from the variable, each press
// changes the copy, and FromControls stores it if saving is enabled.
TEST(DataDialogBase, PushItemRunsOnItsPrivateParameterWrittenOnlyOnSave) {
    HASH config;
    config["Colour"] = "12";
    std::vector<std::string> log;
    FAKEDIALOG dlg;
    STRING other("o");
    // An ordinary item comes first, so OnButton has to find the push item by its id and not by its
    // place.
    dlg.AddItem(new FAKEITEM(20, &other, &log));
    DATADIALOGPUSH *push = new DATADIALOGPUSH(21, &config["Colour"], AppendBang, (intptr_t)&log, 77);
    dlg.AddItem(push);
    EXPECT_EQ(DATADIALOGPUSH_MAGIC, push->Magic);
    // The literal pins the value, which the assert text in the next test quotes as well.
    EXPECT_EQ(0x50555348u, push->Magic);
    dlg.ToControls();
    EXPECT_EQ(0, dlg.OnButton(22));   // no item: the dialog ends with the id
    EXPECT_EQ(1, dlg.OnButton(21));
    EXPECT_EQ(1, dlg.OnButton(21));
    // Presses add up on the copy: "12" becomes "12!" and then "12!!", while the variable keeps
    // "12".
    EXPECT_EQ("12!!", Text(push->Parameter));
    EXPECT_EQ("12", Text(config["Colour"]));
    dlg.CancelSave();
    dlg.FromControls();
    EXPECT_EQ("12", Text(config["Colour"]));
    // A run again starts from the variable.
    dlg.SaveEnabled = 1;
    // Loads the copy anew. If the old "12!!" stayed, the press below would save "12!!!" instead of
    // "12!".
    dlg.ToControls();
    EXPECT_EQ("12", Text(push->Parameter));
    dlg.OnButton(21);
    dlg.FromControls();
    EXPECT_EQ("12!", Text(config["Colour"]));
    // Two presses of the first run and one of the second; the unbound button 22 added none.
    EXPECT_EQ(3, std::count(log.begin(), log.end(), std::string("press 77 dlg")));
}

TEST(DataDialogBase, ButtonsThatArePushItemsOnlyAndNeverHelp) {
    AssertRecorder asserts;
    std::vector<std::string> log;
    FAKEDIALOG dlg;
    STRING v("1");
    dlg.AddItem(new FAKEITEM(30, &v, &log));
    // A clicked id bound to an item that is not a push item: reported,
    // handled (the dialog stays), nothing run.
    EXPECT_EQ(1, dlg.OnButton(30));
    EXPECT_EQ(1u, asserts.CountOf("this->Magic==0x50555348"));
    // 9 is IDHELP on Windows. The id is reported, and the result is the same 0 as for a button
    // without an item.
    EXPECT_EQ(0, dlg.OnButton(9));
    EXPECT_EQ(1u, asserts.CountOf("idc!=IDHELP"));
}

// With a bit of 0 or more the value is a set of flags and only that bit is shown and changed. With
// -1 the whole value is the state. For example, "9" is 8 + 1, so clearing bit 3 writes "1", and
// setting it on "1" writes "9".
TEST(DataDialogTexts, CheckItems) {
    struct CASE {
        // The stored text; an empty one or one that is no number, such as "abc", counts as 0.
        const char *value;
        // Bit 31 is the highest one that works. Bit 40 shows as unchecked and leaves the value "5"
        // as it was.
        int bit;
        int shown;
        int state;
        // Written as an unsigned number: bit 31 set on "0" gives "2147483648", and cleared on "-1"
        // it gives "2147483647".
        const char *written;
    } cases[] = {
        {"9", 3, 1, 0, "1"},   {"1", 3, 0, 1, "9"},        {"9", 3, 1, 1, "9"},
        {"0", -1, 0, 1, "1"},  {"1", -1, 1, 0, "0"},       {"2", -1, 2, 2, "2"},
        {"", 0, 0, 1, "1"},    {"abc", -1, 0, 0, "0"},     {"-1", 31, 1, 0, "2147483647"},
        {"0", 31, 0, 1, "2147483648"}, {"5", 40, 0, 1, "5"},
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(c.shown, DataCheckState(STRING(c.value), c.bit)) << c.value << " bit " << c.bit;
        EXPECT_EQ(c.written, Text(DataCheckText(STRING(c.value), c.bit, c.state))) << c.value << " bit " << c.bit;
    }
}

// The ninth byte of the buffer is a guard that shows whether a write runs past its width.
TEST(DataDialogTexts, MirrorsOfTheirWidth) {
    unsigned char buf[9];
    memset(buf, 0xAA, sizeof buf);
    // The value goes in low byte first, 0x44 to 0x11, and the upper four of the eight bytes are
    // filled with zeros.
    EXPECT_EQ(1, DataWriteMirror(buf, 8, 0x11223344u, 0));
    EXPECT_EQ(0x44, buf[0]);
    EXPECT_EQ(0x11, buf[3]);
    EXPECT_EQ(0, buf[4]);
    EXPECT_EQ(0, buf[7]);
    EXPECT_EQ(0xAA, buf[8]);
    memset(buf, 0xAA, sizeof buf);
    // 0x1FF is too large for one byte; the target becomes 0xFF and the byte after it keeps its
    // fill.
    EXPECT_EQ(1, DataWriteMirror(buf, 1, 0x1FF, 1));
    EXPECT_EQ(0xFF, buf[0]);
    EXPECT_EQ(0xAA, buf[1]);
    // A width of 1 is accepted only with the last argument set, as above, and a width of 2 is
    // refused even then.
    EXPECT_EQ(0, DataWriteMirror(buf, 1, 3, 0));
    EXPECT_EQ(0, DataWriteMirror(buf, 2, 3, 1));
    char text[6];
    memset(text, 'z', sizeof text);
    // The size includes the terminator, so five characters of the text fit into six bytes.
    DataWriteTextMirror(text, 6, "longer text");
    EXPECT_STREQ("longe", text);
    DataWriteTextMirror(text, 6, "ab");
    // Comparing all six bytes shows that the rest is zeroed and that nothing of "longe" stays
    // behind the shorter text.
    EXPECT_EQ(0, memcmp(text, "ab\0\0\0\0", 6));
}

// An index outside 0 to count - 1 becomes -1, no selection. An empty text reads as 0 and so picks
// the first entry, but with no entries even 0 is out of range.
TEST(DataDialogTexts, ChoiceIndex) {
    EXPECT_EQ(-1, DataChoiceIndex(STRING("-1"), 3));
    EXPECT_EQ(-1, DataChoiceIndex(STRING("3"), 3));
    EXPECT_EQ(2, DataChoiceIndex(STRING("2"), 3));
    EXPECT_EQ(0, DataChoiceIndex(STRING(""), 3));
    EXPECT_EQ(-1, DataChoiceIndex(STRING("0"), 0));
}

// The variable holds several values separated by '|'. Matching ignores case, so "a|B" finds the
// codes "A" and "b".
TEST(DataDialogTexts, HashListMatchAndJoin) {
    HASHLIST list;
    const char *names[] = {"Alpha", "Beta", "Gamma"};
    const char *values[] = {"A", "b", "c"};
    for (int i = 0; i < 3; i++) {
        HASH h;
        h["Name"] = names[i];
        h["Code"] = values[i];
        list.AddItem(h);
    }
    STRING var("a|B");
    std::vector<int> matched;
    for (int i = 0; i < 3; i++)
        if (DataHashListMatches(var, Text(DataHashListValue(*list.GetItem(i), "Name", "Code")).c_str()))
            matched.push_back(i);
    EXPECT_EQ((std::vector<int>{0, 1}), matched);
    // Without a value key the display value is matched.
    EXPECT_EQ(1, DataHashListMatches(STRING("x|gamma"), Text(DataHashListValue(*list.GetItem(2), "Name", NULL)).c_str()));
    // Whole fields are compared: neither the fields "a" and "B" together nor the beginning of
    // "abc" match "ab".
    EXPECT_EQ(0, DataHashListMatches(STRING("a|B"), "ab"));
    EXPECT_EQ(0, DataHashListMatches(STRING("abc"), "ab"));
    // An empty variable has no fields and matches nothing, not even an empty value. The empty
    // field between the bars of "x||y" does match one.
    EXPECT_EQ(0, DataHashListMatches(STRING(""), ""));
    EXPECT_EQ(1, DataHashListMatches(STRING("x||y"), ""));

    // The way back: the selected display texts are looked up under "Name", again without regard to
    // case, and their "Code" values are joined with '|'.
    EXPECT_EQ("c", Text(DataHashListText(&list, "Name", "Code", {STRING("gamma")})));
    EXPECT_EQ("A|c", Text(DataHashListText(&list, "Name", "Code", {STRING("Alpha"), STRING("Gamma")})));
    EXPECT_EQ("", Text(DataHashListText(&list, "Name", "Code", {})));
    EXPECT_EQ("Alpha|Beta", Text(DataHashListText(&list, "Name", NULL, {STRING("Alpha"), STRING("Beta")})));
    AssertRecorder asserts;
    // An unknown display text is reported and skipped without leaving a trailing bar.
    EXPECT_EQ("A", Text(DataHashListText(&list, "Name", "Code", {STRING("Alpha"), STRING("Delta")})));
    EXPECT_EQ(1u, asserts.CountOf("idx>-1"));
    // Without a list nothing can be looked up, so the display text itself is returned, and the
    // missing list is reported.
    EXPECT_EQ("x", Text(DataHashListText(NULL, "Name", "Code", {STRING("x")})));
    EXPECT_EQ(1u, asserts.CountOf("this->pInitHash"));
}

TEST(DataDialogTexts, ActionParameters) {
    // The first bar ends the extension and the line break ends the default name. What follows is
    // passed on with its own bars.
    SAVEFILEPARAMETER p = SplitSaveFileParameter(STRING(".wav|message.wav\r\nSound|*.wav|All|*.*"));
    EXPECT_EQ(".wav", Text(p.Extension));
    EXPECT_EQ("message.wav", Text(p.DefaultName));
    EXPECT_EQ("Sound|*.wav|All|*.*", Text(p.Types));
    p = SplitSaveFileParameter(STRING(".txt"));
    EXPECT_EQ(".txt", Text(p.Extension));
    EXPECT_EQ("", Text(p.DefaultName));
    EXPECT_EQ("", Text(p.Types));
    p = SplitSaveFileParameter(STRING(""));
    EXPECT_EQ("", Text(p.Extension));

    EXPECT_EQ("Choose the folder", Text(DataFirstField(STRING("Choose the folder|rest"))));
    EXPECT_EQ("only", Text(DataFirstField(STRING("only"))));
    EXPECT_EQ(0xFFFFFFu, DataColourFromText(STRING("16777215")));
    EXPECT_EQ(0u, DataColourFromText(STRING("")));
    // Colours are unsigned in text form: all bits set give 4294967295, not -1.
    EXPECT_EQ("4294967295", Text(DataColourText(0xFFFFFFFFu)));
    int a = 0, b = 0;
    // The key depends on the object's address: two objects never share one, and asking again for
    // the same object repeats it.
    EXPECT_NE(Text(SubDialogKey(&a)), Text(SubDialogKey(&b)));
    EXPECT_EQ(Text(SubDialogKey(&a)), Text(SubDialogKey(&a)));
}

// ---- enable rules ------------------------------------------------------------------------------------

namespace {

// Controls of a fake dialog by id, and what the rules applied to them.
struct FAKECONTROLS {
    // An id that is missing here is read as a default DATARULECONTROL.
    std::map<int, DATARULECONTROL> Controls;
    std::set<int> Parents;   // ids of controls that hold controls
    // One entry per applied target, such as "10 disabled", in the order of application.
    std::vector<std::string> Applied;
    int Notifier = 0;        // the id the notifying control has
};
// The rule functions take no user data, so they reach the fixture's controls through this pointer.
// It is set only between SetUp and TearDown.
FAKECONTROLS *gControls = NULL;

int FakeId(CONTROL *) { return gControls->Notifier; }
// Only the dialog 0x1234 has controls; another dialog or an unknown id gets a blank record.
void FakeRead(HWND__ *dialog, int id, DATARULECONTROL *out) {
    auto found = gControls->Controls.find(id);
    if (dialog != (HWND__ *)0x1234 || found == gControls->Controls.end())
        *out = DATARULECONTROL();
    else
        *out = found->second;
}
int FakeParent(HWND__ *, int id) { return gControls->Parents.count(id) ? 1 : 0; }
// hide selects the pair of words and disable the one within it: disable 1 and hide 1 give
// "hidden", disable 0 and hide 1 give "shown".
void FakeApply(HWND__ *, int id, int disable, int hide) {
    gControls->Applied.push_back(std::to_string(id) + (hide ? (disable ? " hidden" : " shown")
                                                            : (disable ? " disabled" : " enabled")));
}
const DATARULESYSTEM kFakeRules = {FakeId, FakeRead, FakeParent, FakeApply};

DATARULECONTROL Control(DATARULECLASS kind, int checked = 0, const char *text = "", int index = -1) {
    DATARULECONTROL c;
    c.Class = kind;
    c.Checked = checked;
    c.Text = text;
    c.Index = index;
    return c;
}

class Rules : public ::testing::Test {
protected:
    // The pointer is set before the fake system is installed, because its functions use it
    // unchecked.
    void SetUp() override {
        gControls = &Fake;
        Before = DataRuleUseSystem(&kFakeRules);
        Fake.Controls[1] = Control(DATARULE_CHECK, 0);
        Fake.Controls[2] = Control(DATARULE_EDIT, 0, "");
        Fake.Controls[3] = Control(DATARULE_RADIO, 1);
        Fake.Controls[4] = Control(DATARULE_RADIO, 0);
        Fake.Controls[5] = Control(DATARULE_EDIT, 0, "x");
    }
    // The earlier system comes back first, so that no fake function can run on the cleared
    // pointer.
    void TearDown() override {
        DataRuleUseSystem(Before);
        gControls = NULL;
    }
    // A notification of the control id.
    std::vector<std::string> Notify(FAKEDIALOG &dlg, int id, int code = DATADIALOG_NOTIFY_CLICKED) {
        Fake.Applied.clear();
        // OnNotify gets a NULL control; FakeId answers with this id in its place.
        Fake.Notifier = id;
        dlg.OnNotify(code, NULL, 0);
        return Fake.Applied;
    }
    FAKECONTROLS Fake;
    const DATARULESYSTEM *Before = NULL;
};

} // namespace

// Which rules a notification takes up, and that each target is applied once
// per pass with all of its rules.
TEST_F(Rules, APassTakesUpTheSourcesRulesAndEachTargetOnce) {
    FAKEDIALOG dlg;
    dlg.AddOwnDisableItem(10, 1, DISABLEITEM_SET, "");                    // check box 1 checked
    dlg.AddOwnDisableItem(10, 2, DISABLEITEM_NOTSET, "");                 // or edit 2 empty
    dlg.AddOwnDisableItem(11, 0, DISABLEITEM_ALWAYS, "");                 // without a source
    dlg.AddOwnDisableItem(12, 3, DISABLEITEM_SET | DISABLEITEM_HIDE, ""); // radio 3 checked
    dlg.AddOwnDisableItem(13, 5, DISABLEITEM_EQUAL, "X");                 // a child dialog, edit 5 "x"
    Fake.Parents.insert(13);

    // The first notification also sets up the rules without a source.
    EXPECT_EQ((std::vector<std::string>{"10 disabled", "11 disabled"}), Notify(dlg, 2, DATADIALOG_NOTIFY_EDITCHANGE));
    // From the second on, those are left alone.
    Fake.Controls[2].Text = "text";
    // Neither rule on 10 holds any more: check box 1 is clear and edit 2 has text. Targets 12 and
    // 13 are missing because their sources did not notify.
    EXPECT_EQ((std::vector<std::string>{"10 enabled"}), Notify(dlg, 2, DATADIALOG_NOTIFY_EDITCHANGE));
    Fake.Controls[1].Checked = 2;   // indeterminate
    EXPECT_EQ((std::vector<std::string>{"10 disabled"}), Notify(dlg, 1));
    // A radio's notification takes up every rule on a radio button.
    Fake.Controls[3].Checked = 0;
    Fake.Controls[4].Checked = 1;
    // The rule names radio 3, yet radio 4 sent the notification. Radio 3 has lost its check, so
    // the rule fails, and its hide flag makes that "shown" and not "enabled".
    EXPECT_EQ((std::vector<std::string>{"12 shown"}), Notify(dlg, 4));
    // A control that holds controls is shown and hidden without the flag.
    EXPECT_EQ((std::vector<std::string>{"13 hidden"}), Notify(dlg, 5, DATADIALOG_NOTIFY_EDITCHANGE));
    // Codes other than click, selection and text change run no rules.
    EXPECT_TRUE(Notify(dlg, 5, 0x100).empty());
    EXPECT_TRUE(Notify(dlg, 99).empty()) << "a control no rule names";
    // Seven notifications were sent; the one with code 0x100 isn't counted, the one from the
    // unknown control 99 is.
    EXPECT_EQ(6, dlg.NotifyCount);
}

// With DISABLEITEM_ALL one rule that holds is not enough. In the test above, without that flag,
// either rule disabled the target.
TEST_F(Rules, AllOnlyWhenEveryRuleHoldsAndTheFlagsOfTheTriggeringRule) {
    FAKEDIALOG dlg;
    dlg.AddOwnDisableItem(10, 1, DISABLEITEM_SET | DISABLEITEM_ALL, "");
    dlg.AddOwnDisableItem(10, 2, DISABLEITEM_NOTSET | DISABLEITEM_ALL, "");
    // Gets the special first notification out of the way before the passes that are compared.
    Notify(dlg, 99);   // the first notification
    Fake.Controls[1].Checked = 1;
    Fake.Controls[2].Text = "y";
    EXPECT_EQ((std::vector<std::string>{"10 enabled"}), Notify(dlg, 1)) << "one of two";
    Fake.Controls[2].Text = "";
    EXPECT_EQ((std::vector<std::string>{"10 disabled"}), Notify(dlg, 2)) << "both";
    Fake.Controls[1].Checked = 0;
    EXPECT_EQ((std::vector<std::string>{"10 enabled"}), Notify(dlg, 1));
}

// Several dialogs can work on one table and one count, both owned by the caller. A rule then names
// the dialog of its source and the dialog of its target.
TEST_F(Rules, SharedTablesAndTheSixtyFifthRule) {
    DISABLEITEM table[DATADIALOG_MAXRULES];
    int count = 0;
    struct SHARED : DATADIALOGBASE {
        HWND__ *Own;
        SHARED(DISABLEITEM *t, int *c, HWND__ *own) : DATADIALOGBASE(t, c), Own(own) {}
        HWND__ *GetHwnd() override { return Own; }
    };
    SHARED first(table, &count, (HWND__ *)0x1234), second(table, &count, (HWND__ *)0x5678);
    // A rule of the second dialog whose source is on the first.
    ASSERT_EQ(1, second.AddDisableItem(NULL, 20, (HWND__ *)0x1234, 1, DISABLEITEM_SET, ""));
    EXPECT_EQ(1, count);
    EXPECT_EQ((HWND__ *)0x5678, table[0].TargetDialog) << "NULL is the dialog's own window";
    // With an outer table the dialog's own one stays empty.
    EXPECT_EQ(0, first.OwnDisableItemCount);
    Fake.Controls[1].Checked = 1;
    Fake.Notifier = 1;
    Fake.Applied.clear();
    first.OnNotify(DATADIALOG_NOTIFY_CLICKED, NULL, 0);
    EXPECT_EQ((std::vector<std::string>{"20 disabled"}), Fake.Applied) << "the first dialog's control rules the second";
    Fake.Applied.clear();
    // The same control id notifies, but from 0x5678. The source dialog has to match too, so the
    // rule isn't taken up.
    second.OnNotify(DATADIALOG_NOTIFY_CLICKED, NULL, 0);
    EXPECT_TRUE(Fake.Applied.empty()) << "the second's control 1 is another control";

    AssertRecorder asserts;
    // Starts at 1, since the rule of the second dialog already fills the first slot.
    for (int i = 1; i < DATADIALOG_MAXRULES; i++)
        ASSERT_EQ(1, first.AddOwnDisableItem(30, 1, DISABLEITEM_SET, ""));
    // The first dialog filled the table, yet the second is refused: the limit is for the shared
    // table, not for each dialog.
    EXPECT_EQ(0, second.AddOwnDisableItem(31, 1, DISABLEITEM_SET, ""));
    EXPECT_EQ(1u, asserts.CountOf("this->DisableItemCount<ARRAYMAX(this->DisableItems)"));
    EXPECT_EQ(DATADIALOG_MAXRULES, count);
}

// The file-system kinds ask anew on every evaluation.
TEST_F(Rules, FileKindsAskTheFileSystemEachTime) {
    std::string file = ::testing::TempDir() + "rules_kind7.tmp";
    // A file left by an earlier run would make the first check fail.
    std::remove(file.c_str());
    std::string folder = ::testing::TempDir();
    DATARULECONTROL edit = Control(DATARULE_EDIT, 0, file.c_str());
    STRING none("");
    EXPECT_EQ(0, DataRuleHolds(DISABLEITEM_EXISTS, none, edit));
    EXPECT_EQ(1, DataRuleHolds(DISABLEITEM_NOTEXISTS, none, edit));
    { std::ofstream(file) << "x"; }
    // The same edit record now gives the opposite answer, so no earlier result was kept.
    EXPECT_EQ(1, DataRuleHolds(DISABLEITEM_EXISTS, none, edit));
    EXPECT_EQ(0, DataRuleHolds(DISABLEITEM_ISFOLDER, none, edit));
    // NOTFOLDER holds for an existing file, so it doesn't mean that the path is missing.
    EXPECT_EQ(1, DataRuleHolds(DISABLEITEM_NOTFOLDER, none, edit));
    DATARULECONTROL dir = Control(DATARULE_EDIT, 0, folder.c_str());
    EXPECT_EQ(1, DataRuleHolds(DISABLEITEM_ISFOLDER, none, dir));
    // EXISTS holds for folders as well as for files.
    EXPECT_EQ(1, DataRuleHolds(DISABLEITEM_EXISTS, none, dir));
    DATARULECONTROL empty = Control(DATARULE_EDIT, 0, "");
    EXPECT_EQ(0, DataRuleHolds(DISABLEITEM_EXISTS, none, empty)) << "an empty text names nothing";
    EXPECT_EQ(0, DataRuleHolds(DISABLEITEM_ISFOLDER, none, empty));
    std::remove(file.c_str());
    EXPECT_EQ(0, DataRuleHolds(DISABLEITEM_EXISTS, none, edit));
}
