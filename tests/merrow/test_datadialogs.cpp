// The data side of data dialogs without windows: the item table, the save
// flag, push items and the text forms the control kinds read and write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "merrow/datadialogs.h"
#include "merrow/hash.h"
#include "merrow/hashlist.h"
#include "tests/support/assertrecorder.h"

namespace {

// Runs the dialog's data classes against fakes: an item that copies its variable into a text and
// back, and a dialog that hands out a fixed handle. ToControls carries values from the variables
// to the items, and FromControls carries them back, but only while SaveEnabled is set; CancelSave
// blocks the write. Fakes and callbacks record what happened in a log or counter owned by the
// test, so call order, deletion and refused writes can be compared afterwards. The remaining tests
// call free functions on plain texts and need no dialog.
std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<none>"; }

// An item whose "control" is a text: ToControl copies the variable into it,
// FromControl writes it back; every call is logged.
struct FAKEITEM : DATADIALOGITEM {
    // Must outlive the dialog that holds the item, since the destructor still writes to it; the
    // tests therefore declare the log before the dialog. The destructor accepts a null log, but an
    // item that is to be copied to or from needs a real one.
    std::vector<std::string> *Log;
    std::string Control;
    int *Deleted;
    FAKEITEM(int id, STRING *var, std::vector<std::string> *log, int *deleted = NULL)
        : DATADIALOGITEM(id, var), Log(log), Deleted(deleted) {}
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
    void FromControl() override {
        *pVariable = Control.c_str();
        Log->push_back("from " + std::to_string(Id));
    }
};

struct FAKEDIALOG : DATADIALOGBASE {
    // The handle is only passed on and compared, so no window has to exist. AppendBang and the
    // notification test compare with the same number, so all of them change together.
    HWND__ *GetHwnd() override { return (HWND__ *)0x1234; }
};

struct CALLS {
    std::vector<int> Codes;
    HWND__ *Dialog = NULL;
};

void RecordChange(void *data, HWND__ *dialog, int code, CONTROL *) {
    CALLS *c = (CALLS *)data;
    c->Codes.push_back(code);
    c->Dialog = dialog;
}

// Changes the parameter in place, so repeated presses add up. The userdata integer carries the
// log's address, and a wrong dialog handle shows in the log as " ?" instead of " dlg".
void AppendBang(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter) {
    *parameter += "!";
    std::vector<std::string> *log = (std::vector<std::string> *)userdata;
    log->push_back("press " + std::to_string(targetid) + (dialog == (HWND__ *)0x1234 ? " dlg" : " ?"));
}

} // namespace

// Both items are bound to the same entry, so the one added last decides the saved value. The inner
// block ends the dialog before the log is compared, which puts the deletions in it too, in reverse
// order of adding. The cancelled FromControls leaves no "from" entry at all.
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
        dlg.CancelSave();
        dlg.FromControls();
        EXPECT_EQ("old", Text(config["Name"]));
        dlg.SaveEnabled = 1;
        dlg.FromControls();
        EXPECT_EQ("second", Text(config["Name"]));
    }
    const std::vector<std::string> expected = {"to 10",   "to 11",    "from 10",  "from 11",
                                               "delete 11", "delete 10"};
    EXPECT_EQ(expected, log);
}

TEST(DataDialogBase, A65thItemIsReportedAndDeleted) {
    AssertRecorder asserts;
    std::vector<std::string> log;
    STRING v("x");
    int deleted = 0;
    {
        FAKEDIALOG dlg;
        for (int i = 0; i < DATADIALOG_MAXITEMS; i++)
            ASSERT_EQ(1, dlg.AddItem(new FAKEITEM(100 + i, &v, &log, &deleted)));
        EXPECT_EQ(0u, asserts.Count());
        // AddItem takes ownership even when it refuses: the extra item is deleted at once, so the
        // caller must not use or delete it afterwards. The final count is therefore the full table
        // plus this one.
        EXPECT_EQ(0, dlg.AddItem(new FAKEITEM(999, &v, &log, &deleted)));
        EXPECT_EQ(1u, asserts.CountOf("this->Howmany < this->Max"));
        EXPECT_EQ(1, deleted);
        EXPECT_EQ(DATADIALOG_MAXITEMS, dlg.Howmany);
        EXPECT_EQ(0, dlg.AddItem(NULL));
    }
    EXPECT_EQ(DATADIALOG_MAXITEMS + 1, deleted);
}

TEST(DataDialogBase, NotificationsReachCallbackAndOnlyRuleCodesCount) {
    FAKEDIALOG dlg;
    CALLS calls;
    EXPECT_EQ(0, dlg.OnNotify(0, NULL, 0));
    EXPECT_EQ(1, dlg.NotifyCount);
    dlg.SetChangeCallback(RecordChange, &calls);
    // The callback receives all five codes in order, but NotifyCount rises only from 1 to 4, so
    // two of them reach the callback without being counted.
    for (int code : {1, 0x300, 0x100, 5, 0})
        EXPECT_EQ(0, dlg.OnNotify(code, NULL, 0));
    EXPECT_EQ((std::vector<int>{1, 0x300, 0x100, 5, 0}), calls.Codes);
    EXPECT_EQ((HWND__ *)0x1234, calls.Dialog);
    EXPECT_EQ(4, dlg.NotifyCount);
}

TEST(DataDialogBase, PushItemRunsOnItsPrivateParameterWrittenOnlyOnSave) {
    HASH config;
    config["Colour"] = "12";
    std::vector<std::string> log;
    FAKEDIALOG dlg;
    STRING other("o");
    dlg.AddItem(new FAKEITEM(20, &other, &log));
    // 21 is the button's own id, while 77 is the target id handed to the callback; the log shows
    // 77.
    DATADIALOGPUSH *push = new DATADIALOGPUSH(21, &config["Colour"], AppendBang, (intptr_t)&log, 77);
    dlg.AddItem(push);
    EXPECT_EQ(DATADIALOGPUSH_MAGIC, push->Magic);
    // The literal pins the value itself, which also appears in the assertion text that the next
    // test looks for.
    EXPECT_EQ(0x50555348u, push->Magic);
    dlg.ToControls();
    EXPECT_EQ(0, dlg.OnButton(22));   // no item: the dialog ends with the id
    EXPECT_EQ(1, dlg.OnButton(21));
    EXPECT_EQ(1, dlg.OnButton(21));
    EXPECT_EQ("12!!", Text(push->Parameter));
    EXPECT_EQ("12", Text(config["Colour"]));
    dlg.CancelSave();
    dlg.FromControls();
    EXPECT_EQ("12", Text(config["Colour"]));
    // A run again starts from the variable.
    dlg.SaveEnabled = 1;
    // Copies "12" over the "12!!" left by the cancelled run, so a single press gives "12!" and not
    // "12!!!".
    dlg.ToControls();
    EXPECT_EQ("12", Text(push->Parameter));
    dlg.OnButton(21);
    dlg.FromControls();
    EXPECT_EQ("12!", Text(config["Colour"]));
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
    // 9 is IDHELP in the Windows headers: it is reported, yet still returns 0 as an id without an
    // item does.
    EXPECT_EQ(0, dlg.OnButton(9));
    EXPECT_EQ(1u, asserts.CountOf("idc!=IDHELP"));
}

TEST(DataDialogTexts, CheckItems) {
    // Bit -1 uses the whole value as the state; otherwise only that bit is read and changed. "9"
    // has bit 3 set, so it shows 1, and clearing it leaves "1". Bit 31 is written as an unsigned
    // number, and bit 40, outside the value, shows 0 and leaves "5" as it was.
    struct CASE {
        const char *value;
        int bit;
        int shown;
        int state;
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

TEST(DataDialogTexts, MirrorsOfTheirWidth) {
    unsigned char buf[9];
    memset(buf, 0xAA, sizeof buf);
    // A width of 8 stores the 32-bit value low byte first and zeroes the upper four bytes; buf[8]
    // proves that nothing is written past the width.
    EXPECT_EQ(1, DataWriteMirror(buf, 8, 0x11223344u, 0));
    EXPECT_EQ(0x44, buf[0]);
    EXPECT_EQ(0x11, buf[3]);
    EXPECT_EQ(0, buf[4]);
    EXPECT_EQ(0, buf[7]);
    EXPECT_EQ(0xAA, buf[8]);
    memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(1, DataWriteMirror(buf, 1, 0x1FF, 1));
    EXPECT_EQ(0xFF, buf[0]);
    EXPECT_EQ(0xAA, buf[1]);
    // Width 1 is accepted only with the last argument set, and width 2 is refused even then.
    EXPECT_EQ(0, DataWriteMirror(buf, 1, 3, 0));
    EXPECT_EQ(0, DataWriteMirror(buf, 2, 3, 1));
    char text[6];
    memset(text, 'z', sizeof text);
    DataWriteTextMirror(text, 6, "longer text");
    EXPECT_STREQ("longe", text);
    // The rest of the buffer must be zeroed, not just terminated, or the tail of "longe" would
    // remain.
    DataWriteTextMirror(text, 6, "ab");
    EXPECT_EQ(0, memcmp(text, "ab\0\0\0\0", 6));
}

TEST(DataDialogTexts, ChoiceIndex) {
    EXPECT_EQ(-1, DataChoiceIndex(STRING("-1"), 3));
    EXPECT_EQ(-1, DataChoiceIndex(STRING("3"), 3));
    EXPECT_EQ(2, DataChoiceIndex(STRING("2"), 3));
    // Empty text reads as index 0, which is valid only if there is at least one choice.
    EXPECT_EQ(0, DataChoiceIndex(STRING(""), 3));
    EXPECT_EQ(-1, DataChoiceIndex(STRING("0"), 0));
}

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
    // Matching ignores case and compares whole fields between the bars: "a" finds "A" and "B"
    // finds "b", but "ab" matches neither "a|B" nor "abc".
    STRING var("a|B");
    std::vector<int> matched;
    for (int i = 0; i < 3; i++)
        if (DataHashListMatches(var, Text(DataHashListValue(*list.GetItem(i), "Name", "Code")).c_str()))
            matched.push_back(i);
    EXPECT_EQ((std::vector<int>{0, 1}), matched);
    // Without a value key the display value is matched.
    EXPECT_EQ(1, DataHashListMatches(STRING("x|gamma"), Text(DataHashListValue(*list.GetItem(2), "Name", NULL)).c_str()));
    EXPECT_EQ(0, DataHashListMatches(STRING("a|B"), "ab"));
    EXPECT_EQ(0, DataHashListMatches(STRING("abc"), "ab"));
    // An empty variable holds no fields, so even an empty value does not match; "x||y" does have
    // an empty field in the middle.
    EXPECT_EQ(0, DataHashListMatches(STRING(""), ""));
    EXPECT_EQ(1, DataHashListMatches(STRING("x||y"), ""));

    EXPECT_EQ("c", Text(DataHashListText(&list, "Name", "Code", {STRING("gamma")})));
    EXPECT_EQ("A|c", Text(DataHashListText(&list, "Name", "Code", {STRING("Alpha"), STRING("Gamma")})));
    EXPECT_EQ("", Text(DataHashListText(&list, "Name", "Code", {})));
    EXPECT_EQ("Alpha|Beta", Text(DataHashListText(&list, "Name", NULL, {STRING("Alpha"), STRING("Beta")})));
    AssertRecorder asserts;
    // A name that is not in the list is reported and left out, without an empty field or trailing
    // bar.
    EXPECT_EQ("A", Text(DataHashListText(&list, "Name", "Code", {STRING("Alpha"), STRING("Delta")})));
    EXPECT_EQ(1u, asserts.CountOf("idx>-1"));
    // With no list to look in, the chosen text itself is returned and the lack is reported.
    EXPECT_EQ("x", Text(DataHashListText(NULL, "Name", "Code", {STRING("x")})));
    EXPECT_EQ(1u, asserts.CountOf("this->pInitHash"));
}

TEST(DataDialogTexts, ActionParameters) {
    // The first bar ends the extension and the line break ends the default name; everything after
    // it stays whole, because the types contain bars of their own.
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
    EXPECT_EQ("4294967295", Text(DataColourText(0xFFFFFFFFu)));
    int a = 0, b = 0;
    // Both variables hold 0, so the keys must come from the addresses, not the contents.
    EXPECT_NE(Text(SubDialogKey(&a)), Text(SubDialogKey(&b)));
    EXPECT_EQ(Text(SubDialogKey(&a)), Text(SubDialogKey(&a)));
}
