// The soft phone's calls without a window or a line: the number as dialled,
// the short-dial captions, the short-dial table against the address book,
// the dial button's guards, and the ring lines of the listeners. The window
// is a recording subclass; APP is the call services' recording stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/services/isdnphone.h"
#include "fakecallserviceapp.h"
#include "merrow/base/hashlist.h"

namespace {

std::string S(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

TEST(PhoneNumbers, TheDialledNumberLeavesOutSeparatorsAndWritesPlusAs00) {
    struct {
        const char *Typed, *Dialled;
    } cases[] = {
        {"+49 30 1234-5", "00493012345"},
        {"(030) 123/45-6", "030123456"},
        {"++1", "00001"},
        {"*21#", "*21#"},
        {" - / ( ) ", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Dialled, S(PhoneDialNumber(c.Typed))) << c.Typed;
    EXPECT_EQ("", S(PhoneDialNumber(NULL)));
}

// A button as wide as n characters.
int FitsIn(void *context, const char *text) { return (int)strlen(text) <= *(int *)context; }

TEST(PhoneNumbers, ACaptionTooWideLosesFourCharactersAtATimeBehindDots) {
    struct {
        const char *Name;
        int Room;
        const char *Shown;
    } cases[] = {
        {"Anna", 10, "Anna"},
        {"Bernhard Mustermann", 30, "Bernhard Mustermann"},
        // 4 off and "..." on while too wide: a character less each round.
        {"Bernhard Mustermann", 17, "Bernhard Muste..."},
        {"Bernhard Mustermann", 12, "Bernhard ..."},
        // Never shorter than 4 characters, even when that does not fit.
        {"Bernhard Mustermann", 2, "B..."},
        {"Abcde", 0, "A..."},
        {"Abcd", 0, "Abcd"},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        int room = c.Room;
        EXPECT_EQ(c.Shown, S(PhoneFitCaption(c.Name, FitsIn, &room))) << c.Name << " in " << c.Room;
    }
}

// The phone with its window replaced: what the display calls received.
class RECORDINGPHONE : public ISDNPHONE {
public:
    RECORDINGPHONE(CALLSERVICEAPP *app, HASHLIST *callers, HASHLIST *targets, const char *own, const char *targetlist)
        : ISDNPHONE(nullptr, app, callers, targets, "0", own, targetlist) {}
    std::vector<std::string> Events;
    int Hidden = 1;
    std::string Number() { return S(GetNumberText()); }
    void ShowWithNumber(const char *number) override {
        Events.push_back(std::string("show ") + (number ? number : "<none>"));
        Hidden = 0;
    }
    void SetDisplayText(const char *text) override { Events.push_back(std::string("info ") + text); }

protected:
    void SetButtonText(const char *text) override { Events.push_back(std::string("button ") + text); }
    int IsHidden() override { return Hidden; }
    void Hide() override {
        Events.push_back("hide");
        Hidden = 1;
    }
};

class PhoneCalls : public ::testing::Test {
protected:
    FAKECALLSERVICEAPP App;
    HASHLIST Callers, Targets;

    void SetUp() override {
        App.Texts["2931"] = "Calling|Set up|Failed|$MIN:$SEC|Ended|$UNITS units|Call from $NUMBER|No connection";
        App.Texts["2932"] = "Dial|Hang up|Accept";
        AddCaller(11, "Anna", "0301111");
        AddCaller(12, "Bert", "0302222");
        AddTarget("5560", "0");
        AddTarget("5570", "1");
    }
    void AddCaller(int handle, const char *name, const char *number) {
        HASH h;
        h.Handle = handle;
        h["Name"] = name;
        h["Number"] = number;
        Callers.AddItem(h);
    }
    void AddTarget(const char *number, const char *voip) {
        HASH h;
        h["Number"] = number;
        h["IsVoIP"] = voip;
        Targets.AddItem(h);
    }
    static std::string Join(const std::vector<std::string> &v) {
        std::string out;
        for (const std::string &l : v)
            out += "  " + l + "\n";
        return out;
    }
};

// Entries whose caller has left the address book are deleted when the table
// is read and when a button looks one up; each deletion is written back and
// the lists saved. The others stay.
TEST_F(PhoneCalls, AShortDialWhoseCallerWasDeletedIsRemovedAndSaved) {
    HASH table;
    table["0"] = "11";
    table["1"] = "99";    // never in the address book
    table["12"] = "12";
    STRING text;
    table.SaveToString(text);
    App.Settings["IsdnPhoneShortDials"] = text;

    RECORDINGPHONE phone(&App, &Callers, &Targets, "5560", "");
    EXPECT_EQ(nullptr, phone.GetShortDial(1)) << "removed on load";
    EXPECT_GE(App.Count("StoreSetting IsdnPhoneShortDials"), 1);
    EXPECT_GE(App.Count("SaveLists"), 1);
    HASH saved(App.GetSetting("IsdnPhoneShortDials"));
    EXPECT_FALSE(saved.Exists("1"));
    ASSERT_TRUE(saved.Exists("0") && saved.Exists("12"));

    // Bert is deleted while the phone runs: his button's look-up drops him.
    Callers.DeleteItem(Callers.FindHandle(12));
    App.ClearLog();
    EXPECT_EQ(nullptr, phone.GetShortDial(12));
    EXPECT_EQ(1, App.Count("StoreSetting IsdnPhoneShortDials"));
    EXPECT_EQ(1, App.Count("SaveLists"));
    EXPECT_FALSE(HASH(App.GetSetting("IsdnPhoneShortDials")).Exists("12"));
    HASH *anna = phone.GetShortDial(0);
    ASSERT_NE(nullptr, anna);
    EXPECT_EQ("Anna", S(*anna->Get("Name")));

    // Assigning and clearing a position.
    phone.SetShortDial(39, 11);   // Anna
    EXPECT_EQ(anna, phone.GetShortDial(39));
    phone.SetShortDial(39, 0);
    EXPECT_EQ(nullptr, phone.GetShortDial(39));
    EXPECT_FALSE(HASH(App.GetSetting("IsdnPhoneShortDials")).Exists("39"));
}

// The dial button starts nothing without a number, or when the own number's
// slot ("IsVoIP": slot 1) has no controller ("<n/a>"); no call record is made.
TEST_F(PhoneCalls, TheDialButtonDoesNothingWithoutANumberOrForASlotThatIsNotThere) {
    struct {
        const char *What, *Own, *Number;
    } cases[] = {
        {"internet telephony number, slot not there", "5570", "0301234"},
        {"no number", "5560", ""},
        {"separators only", "5560", " -/ "},
    };
    App.CtrlId = "1";
    App.CtrlId2 = "<n/a>";
    for (const auto &c : cases) {
        RECORDINGPHONE phone(&App, &Callers, &Targets, c.Own, "");
        phone.ShowWithNumber(NULL);
        phone.ISDNPHONE::ShowWithNumber(c.Number);   // puts the number in and presses dial
        EXPECT_EQ(0, phone.MakeCallRunning.load()) << c.What;
        EXPECT_EQ(0, phone.IsCallOpen()) << c.What;
        EXPECT_EQ(ISDNPHONE_DIAL, phone.GetDialState()) << c.What;
        EXPECT_EQ(0, App.Count("MakeListEvent")) << c.What;
    }
}

// "RING FROM" shows the phone with the caller's national number and the
// accept text; "RING CANCEL" hides it again only when it was hidden, and
// gives the dial text back. While the program shuts down the answer is 1
// and nothing is shown.
TEST_F(PhoneCalls, ARingShowsThePhoneAndItsCancelRestoresTheHiddenState) {
    for (int hidden = 0; hidden < 2; hidden++) {
        RECORDINGPHONE phone(&App, &Callers, &Targets, "5560", "5560");
        phone.Hidden = hidden;
        phone.Events.clear();
        EXPECT_EQ(0, phone.DeviceInfoFunction("RING FROM N0301234 TO 5560 ID 7 TYPE VOICE"));
        EXPECT_EQ(ISDNPHONE_ACCEPT, phone.GetDialState());
        EXPECT_EQ(0, phone.DeviceInfoFunction("RING CANCEL CALLERHUNGUP ID 7"));
        EXPECT_EQ(ISDNPHONE_DIAL, phone.GetDialState());
        std::vector<std::string> want = {"show <none>", "info Call from 0301234", "button Accept"};
        if (hidden)
            want.push_back("hide");
        want.push_back("info ");
        want.push_back("button Dial");
        EXPECT_EQ(want, phone.Events) << "hidden before: " << hidden << "\n" << Join(phone.Events);
        EXPECT_EQ(hidden, phone.Hidden);
    }
    RECORDINGPHONE phone(&App, &Callers, &Targets, "5560", "5560");
    phone.Events.clear();
    App.ShuttingDown = 1;
    EXPECT_EQ(1, phone.DeviceInfoFunction("RING FROM N0301234 TO 5560 ID 8 TYPE VOICE"));
    EXPECT_TRUE(phone.Events.empty()) << Join(phone.Events);
    App.ShuttingDown = 0;
    // A line of another kind is logged and left; the call's state stays.
    EXPECT_EQ(0, phone.DeviceInfoFunction("STATUS something"));
    EXPECT_TRUE(phone.Events.empty()) << Join(phone.Events);
}

// The keypad edits the number while no call is connected: digits are
// appended, "*" and "#" do nothing. Redial puts the last number back only
// when idle.
TEST_F(PhoneCalls, KeysEditTheNumberWhenIdleAndStarAndHashDoNothing) {
    RECORDINGPHONE phone(&App, &Callers, &Targets, "5560", "");
    for (int id : {101, 110, 102, 111, 100})
        phone.PressKey(id);
    EXPECT_EQ("120", phone.Number());
    phone.PressRedial();   // nothing dialled yet
    EXPECT_EQ("120", phone.Number());
    EXPECT_EQ(0, phone.MakeCallRunning.load());
}

// The volumes go to the settings at the end, whatever they were set to.
TEST_F(PhoneCalls, TheVolumesAreStoredAtTheEnd) {
    App.Settings["IsdnPhonePlayLevel"] = "40";
    App.Settings["IsdnPhoneRecLevel"] = "60";
    {
        RECORDINGPHONE phone(&App, &Callers, &Targets, "5560", "");
        EXPECT_EQ(40, phone.PlayLevel.load());
        EXPECT_EQ(60, phone.RecLevel.load());
        phone.SetPlayVolume(75);
        phone.SetRecVolume(130);   // held to 100
    }
    EXPECT_EQ("75", S(App.GetSetting("IsdnPhonePlayLevel")));
    EXPECT_EQ("100", S(App.GetSetting("IsdnPhoneRecLevel")));
}

}  // namespace
