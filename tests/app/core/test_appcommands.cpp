// The main window's commands without the window, natively and under Wine:
// deleting calls with the questions of each network mode, adding a caller to
// the address book, rejecting a call, the printouts through the recording
// print device, the backup notice, and the fax send and poll requests with a
// recording fax send queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "app/services/faxsend.h"
#include "assertrecorder.h"
#include "corefakes.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/media/printlayout.h"
#include "printrecorder.h"

namespace fs = std::filesystem;

namespace {

// A path of the program as this system's file functions take it.
std::string Native(std::string path) {
#ifndef _WIN32
    // The program builds its paths with "\", which other systems take as part of a file name, so
    // it becomes "/" here. On Windows the path comes back unchanged.
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

// The window side of the commands: a selection, scripted answers, an
// address-book editor that adds what it is given.
class CMDUI : public FAKEUI {
public:
    // Call handles. Tests fill Selected by hand and AddCall fills Rows; the row functions below
    // take handles out again while the core deletes.
    std::vector<unsigned long> Selected, Rows;
    std::vector<int> Answers;         // taken in order; none left: No
    // One line per request, its fields joined by "|" and the kind first, so that Of("ask|") picks
    // one kind. What FAKEUI records itself (InfoBox and the like) goes to Events instead.
    std::vector<std::string> Log;
    // While this is null, EditAddressBook adds nothing and returns 0. SetUp points it at the
    // core's own caller list.
    HASHLIST *Book = nullptr;         // the editor adds its entry here
    // An empty EditorName plays the user who leaves the editor without confirming.
    STRING EditorName, EditorIcon;    // what the user types in the editor

    // The question is logged before an answer is looked up, so one without a scripted answer still
    // shows in the log.
    int AskBox(const STRING &title, const STRING &text, int buttons) override {
        Log.push_back("ask|" + Str(title) + "|" + Str(text) + "|" + std::to_string(buttons));
        if (Answers.empty())
            return APP_ANSWER_NO;
        int answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
    void ErrorBox(const STRING &title, const STRING &text) override {
        Log.push_back("error|" + Str(title) + "|" + Str(text));
    }
    std::vector<unsigned long> GetSelectedCallHandles() override { return Selected; }
    std::vector<unsigned long> GetCallRowHandles() override { return Rows; }
    void DeselectCallRow(unsigned long handle) override {
        Selected.erase(std::remove(Selected.begin(), Selected.end(), handle), Selected.end());
    }
    // A removed row also leaves the selection, as in a real list. What Selected holds after a
    // command is therefore the set of rows that were neither removed nor deselected.
    void RemoveCallRow(unsigned long handle) override {
        Log.push_back("remove|" + std::to_string(handle));
        DeselectCallRow(handle);
        Rows.erase(std::remove(Rows.begin(), Rows.end(), handle), Rows.end());
    }
    void SetCallRowText(unsigned long handle, int column, const STRING &text) override {
        Log.push_back("text|" + std::to_string(handle) + "|" + std::to_string(column) + "|" + Str(text));
    }
    void UpdateCallRowImage(const HASH &record) override {
        Log.push_back("image|" + Value(record, "@Handle") + "|" + Value(record, "CustomIcon"));
    }
    // A null entry is logged as "<book>" and returns 0. Otherwise the result is 1 only when an
    // entry was really added to Book, which needs both Book and EditorName.
    int EditAddressBook(HASH *entry, const STRING &outsideline) override {
        Log.push_back("editor|" + (entry ? Value(*entry, "Number") : std::string("<book>")) + "|" + Str(outsideline));
        if (entry && Book && EditorName.NotEmpty()) {
            // The new entry is a changed copy and the one passed in stays as it was, so the core
            // has to find the name and icon in the book.
            HASH added(*entry);
            added["Name"] = EditorName;
            added["CustomIcon"] = EditorIcon;
            Book->AddItem(added);
            return 1;
        }
        return 0;
    }
    void RestoreWindow() override { Log.push_back("restore"); }
    // Keeps the order of the log. The prefix must match from the first character, so pass it with
    // its "|" to avoid catching a longer word.
    std::vector<std::string> Of(const std::string &prefix) const {
        std::vector<std::string> out;
        for (const auto &e : Log)
            if (e.compare(0, prefix.size(), prefix) == 0)
                out.push_back(e);
        return out;
    }
};

// The fax send queue as the requests use it.
class QUEUE : public FAXSEND {
public:
    // The texts are held as std::string copies because the pointers given to AddJob need not
    // outlive that call.
    struct JOB {
        int Mode;
        std::string Destination, File, Origin, Header, Station;
        int Attempts, Pause, Service, Id;
    };
    std::vector<JOB> Jobs;
    std::vector<std::string> Starts;
    std::vector<int> Cancelled;
    QUEUE() : FAXSEND(nullptr, nullptr) {}
    void AddJob(int mode, const char *destination, const char *file, const char *originmsn, const char *headline,
                const char *stationid, int attempts, int pause, int service, int jobid) override {
        // None of the texts may be null here, since a std::string cannot be built from a null
        // pointer.
        Jobs.push_back({mode, destination, file, originmsn, headline, stationid, attempts, pause, service, jobid});
    }
    void SendJobs(int wait, const char *dialprefix) override {
        // A start with wait 0 and the prefix "9" is recorded as "0|9".
        Starts.push_back(std::to_string(wait) + "|" + dialprefix);
    }
    // Answers 1 for any id, whether or not AddJob ever saw it. The tests can thus cancel jobs of
    // records they wrote by hand.
    int CancelJob(int jobid) override {
        Cancelled.push_back(jobid);
        return 1;
    }
};

// The core with the queue and dialogs of the test.
class CMDCORE : public APPCORE {
public:
    CMDCORE(APPUI *ui, APPTEXTS *texts, APPSYSTEM *system) : APPCORE(ui, texts, system) {}
    // Not owned: it points at the fixture's queue, and GetFaxSend returns null until SetUp has set
    // it.
    FAXSEND *Queue = nullptr;
    // Changes the configuration in place and returns 1 for OK or 0 for Cancel. With no function
    // set, both dialogs count as cancelled.
    std::function<int(HASH &)> Dialog;   // the send and the poll dialog
    std::vector<std::string> DialogFiles;
    FAXSEND *GetFaxSend() override { return Queue; }
    // The file is noted even when the dialog is cancelled. The poll dialog has no file and leaves
    // DialogFiles alone.
    int RunFaxSendDialog(HASH &config, const char *file) override {
        DialogFiles.push_back(file ? file : "<null>");
        return Dialog ? Dialog(config) : 0;
    }
    int RunFaxPollDialog(HASH &config) override { return Dialog ? Dialog(config) : 0; }
};

// An answerphone or fax machine that knows only its number and notes a rejection under its name.
class FAKESERVICE : public CALLSERVICE {
public:
    FAKESERVICE(std::vector<std::string> &log, const char *name, const char *number)
        : Log(log), Name(name), Number(number) {}
    STRING GetNumber() override { return STRING(Number.c_str()); }
    void SetCallRecord(const HASH *) override {}
    void SetCallId(unsigned long) override {}
    int RejectCall() override {
        Log.push_back("reject|" + Name);
        return 1;
    }
    // Shared by reference with the other services and the device factory, so that one vector shows
    // the order across all of them.
    std::vector<std::string> &Log;
    std::string Name, Number;
};

class REJECTINGDEVICES : public DEVICEFACTORY {
public:
    // Must be set before the first RejectCall, which uses it without a check.
    std::vector<std::string> *Log = nullptr;
    BASEIO *MakeDevice(const char *, const char *, const char *) override { return nullptr; }
    int RejectCall(BASEIO *device, unsigned long id, int hard) override {
        // The device pointer is only printed as a number and never followed, so a test may pass
        // the address of anything as a device.
        Log->push_back("device|" + std::to_string((size_t)device) + "|" + std::to_string(id) + "|" +
                       std::to_string(hard));
        return 1;
    }
};

// Gives each test a fresh core in an empty folder of its own, with the fakes wired in and a fixed
// set of dialling settings. Tests arrange calls and callers with the helpers below, run one
// command, then look at the lists, the logs of the fakes and the saved files.
class CommandTest : public ::testing::Test {
protected:
    fs::path Work;
    CMDUI Ui;
    TEXTTABLE Texts;
    FAKESYSTEM System;
    QUEUE Queue;
    // Declared after the fakes it holds pointers to, so it would go before them even without the
    // reset in TearDown.
    std::unique_ptr<CMDCORE> Core;

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after suite and test, such as
        // "CommandTest.DeleteQuestionsByModeAndCommand", so tests do not meet in one folder.
        // Removing it first clears what an earlier run left.
        Work = fs::current_path() / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(Work);
        fs::create_directories(Work / "Messages");
        // These globals are process-wide and have to point into the work folder before the core is
        // made and loads its settings. TearDown sets them back to ".".
        gFilesDir = STRING(Work.string().c_str());
        gMessagesDir = FILENAME((Work / "Messages").string().c_str());
        // The two titles differ so that the tests can tell a plain box ("Ondel") from an error
        // title ("Ondel Error").
        Texts.Set(IDS_APPTITLE, "Ondel");
        Texts.Set(10001, "Ondel Error");
        Texts.Set(2913, "select one");
        Texts.Set(2923, "already in the book");
        // One text holding a list separated by "|". Counted from 0, entry 8 is "Waiting to be
        // sent", the status a queued fax must show; the other entries are fillers that would give
        // away a wrong index.
        Texts.Set(2939, "p0|p1|p2|p3|p4|p5|p6|p7|Waiting to be sent|p9");
        Texts.Set(2969, "server file too?");
        Texts.Set(2970, "delete selected?");
        Texts.Set(2971, "delete all?");
        Texts.Set(2986, "back up?");
        Texts.Set(2987, "Backed up to:");
        Core.reset(new CMDCORE(&Ui, &Texts, &System));
        Core->ProgramFolder = STRING(Work.string().c_str());
        Core->LoadSettings();
        // These come after LoadSettings so that they stand over whatever the load filled in. With
        // country 49, area 30 and long distance "0", +4930123456 is 030123456 in national form.
        Set("LocalCountry", "49");
        Set("LocalAreaCode", "30");
        Set("LocalLongDistance", "0");
        Set("LocalInternational", "00");
        Set("LocalOutsideLine", "0");
        // Differs from LocalOutsideLine on purpose: "0" has to appear in the address book editor
        // and the call-back number, "9" in the starts of the fax queue.
        Set("LocalOutsideLineIsdn", "9");
        Core->Queue = &Queue;
        Ui.Book = &Core->Callers;
    }
    void TearDown() override {
        // The core goes first, while the globals still point to its work folder.
        Core.reset();
        gFilesDir = STRING(".");
        gMessagesDir = FILENAME(".");
    }

    // Changes the settings in memory only. A settings file in the work folder therefore shows that
    // the command under test saved it.
    void Set(const char *key, const char *value) { (*Core->pState)[key] = STRING(value); }
    std::string Setting(const char *key) { return Value(*Core->pState, key); }
    // Takes a record as "Key=value" lines, completes it and adds it to the core's list and to the
    // window's rows. The handle must read as a number, otherwise std::stoul throws.
    void AddCall(const std::string &text) {
        HASH record(text.c_str());
        APPCORE::CompleteCallRecord(record);
        Core->CallList.AddItem(record);
        Ui.Rows.push_back(std::stoul(Value(record, "@Handle")));
    }
    void AddCaller(const char *number, const char *name) {
        HASH entry;
        // The entry is completed first and filled afterwards, so the completion cannot replace the
        // number and name given here.
        CALLERS::CompleteEntry(entry);
        entry["Number"] = STRING(number);
        entry["Name"] = STRING(name);
        Core->Callers.AddItem(entry);
    }
    // The handles as text in list order, which lets a test compare what is left with one expected
    // vector.
    std::vector<std::string> Handles() {
        std::vector<std::string> out;
        for (int i = 0; i < Core->CallList.GetItemCount(); i++)
            out.push_back(Value(*Core->CallList.GetItem(i), "@Handle"));
        return out;
    }
    // Tests dereference the result directly, so ask only for handles that are in the list.
    HASH *Record(unsigned long handle) { return Core->FindCallRecord(handle, 0); }
};

// ---- deleting calls ---------------------------------------------------------------------------------------

class LINK : public NETWORKLINK {
public:
    std::vector<std::string> Sent;
    // Reports success for every command, as a server that is connected and accepts it would.
    int SendCommand(const char *command) override {
        Sent.push_back(command);
        return 1;
    }
};

TEST_F(CommandTest, ClientDeleteAsksPerFileNoForcesCancelLeavesTheRestSelectedAndSaves) {
    Set("NetworkMode", "1");
    LINK link;
    // The link lives on this test's stack and the core outlives it until TearDown, hence the
    // SetNetwork(nullptr, nullptr) at the end.
    Core->SetNetwork(&link, nullptr);
    AddCall("@Handle=1\nMsgFile=./Messages/a.wav");
    AddCall("@Handle=2");
    AddCall("@Handle=3\nMsgFile=./Messages/c.wav");
    AddCall("@Handle=4\nMsgFile=./Messages/d.wav");
    AddCall("@Handle=5\nMsgFile=./Messages/e.wav");
    Ui.Selected = {1, 2, 3, 4, 5};
    // Three answers for five records: No goes to 1, Yes to 3 and Cancel to 4. Record 2 has no
    // message file and uses up no answer, and 5 is never reached.
    Ui.Answers = {APP_ANSWER_NO, APP_ANSWER_YES, APP_ANSWER_CANCEL};
    Core->DeleteSelectedCalls(1);   // 1111: in client mode without the first question

    std::vector<std::string> asks = Ui.Of("ask|");
    ASSERT_EQ(3u, asks.size());
    for (const auto &a : asks)
        EXPECT_EQ("ask|Ondel Error|server file too?|3", a);
    // No: the force word deletes the entry here; no file: deleted without a
    // question; Yes: the server is asked to delete it with its file.
    EXPECT_EQ((std::vector<std::string>{"3", "4", "5"}), Handles());
    // Record 3 is still in the local list above: after a Yes the client only sends the command and
    // leaves its own entry in place.
    EXPECT_EQ((std::vector<std::string>{"SERVER DELETE ITEMID 3"}), link.Sent);
    // Cancel: the record asked about and the rest are kept, the rest still selected.
    EXPECT_EQ((std::vector<unsigned long>{5}), Ui.Selected);
    std::string saved = ReadBytes(Work / APP_CALLLISTFILE);
    // The "\r" ends the value, so the search means handle 1 itself and not a longer number that
    // begins with 1.
    EXPECT_EQ(std::string::npos, saved.find("@Handle=1\r")) << saved;
    EXPECT_NE(std::string::npos, saved.find("@Handle=5")) << saved;
    Core->SetNetwork(nullptr, nullptr);
}

TEST_F(CommandTest, DeleteQuestionsByModeAndCommand) {
    struct CASE {
        const char *Mode;
        int Ask;                 // 1111 (1) or 1171 (0)
        int Answer;              // to the first question
        const char *Expected;    // the handles left
        size_t Questions;
    } cases[] = {
        {"0", 1, APP_ANSWER_NO, "1,2", 1},   // the question, No: nothing
        {"0", 1, APP_ANSWER_YES, "", 1},     // Yes: both, no further question
        {"0", 0, APP_ANSWER_NO, "", 0},      // 1171 asks nothing
        {"2", 0, APP_ANSWER_NO, "", 0},      // the server asks nothing per file
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.Mode + " ask " + std::to_string(c.Ask));
        // All cases share one core, so the list, the log and the rows are emptied before each.
        // Otherwise the questions and handles of the case before would be counted again.
        Core->CallList.Destroy();
        Ui.Log.clear();
        Ui.Rows.clear();
        Set("NetworkMode", c.Mode);
        AddCall("@Handle=1\nMsgFile=./Messages/a.wav");
        AddCall("@Handle=2");
        Ui.Selected = {1, 2};
        // In the cases that expect no question this answer stays unused; the assignment in the
        // next round replaces it.
        Ui.Answers = {c.Answer};
        Core->DeleteSelectedCalls(c.Ask);
        std::string left;
        for (const auto &h : Handles())
            left += (left.empty() ? "" : ",") + h;
        EXPECT_EQ(c.Expected, left);
        EXPECT_EQ(c.Questions, Ui.Of("ask|").size());
        // Of() returns an empty vector when nothing was asked, so the first element may only be
        // read when a question is expected.
        if (c.Questions) {
            EXPECT_EQ("ask|Ondel Error|delete selected?|4", Ui.Of("ask|")[0]);
        }
    }
}

TEST_F(CommandTest, DeleteAllAsksOnlyWhenThereIsSomethingToDelete) {
    // With an empty list the command must return without a question.
    Core->DeleteAllCalls();
    EXPECT_TRUE(Ui.Of("ask|").empty());
    AddCall("@Handle=1\nMsgFile=./Messages/a.wav");
    AddCall("@Handle=2");
    // The file has to exist beforehand, or its absence at the end would prove nothing.
    WriteBytes(Work / "Messages" / "a.wav", "RIFF");
    Ui.Answers = {APP_ANSWER_NO};
    Core->DeleteAllCalls();
    EXPECT_EQ(2, Core->CallList.GetItemCount());
    Ui.Answers = {APP_ANSWER_YES};
    Core->DeleteAllCalls();
    EXPECT_EQ(0, Core->CallList.GetItemCount());
    // Both runs asked once: the No left both calls in place, the Yes removed them. The title is
    // the plain one here, unlike the question for deleting selected calls.
    EXPECT_EQ((std::vector<std::string>{"ask|Ondel|delete all?|4", "ask|Ondel|delete all?|4"}), Ui.Of("ask|"));
    EXPECT_FALSE(fs::exists(Work / "Messages" / "a.wav"));
    // ReadBytes gives "<missing>" only when the file cannot be opened, so this shows that the
    // emptied list was saved too.
    EXPECT_NE("<missing>", ReadBytes(Work / APP_CALLLISTFILE));
}

// ---- the address book ---------------------------------------------------------------------------------------

TEST_F(CommandTest, AddCallerNeedsExactlyOneRowAndAnExactNumberBlocksIt) {
    // The same number as +4930123456 of call 1, written in national form; the core has to convert
    // before it compares.
    AddCaller("030123456", "Known");
    AddCall("@Handle=1\nCanonical=+4930123456");
    AddCall("@Handle=2\nCanonical=+4930999");
    Ui.Selected = {1, 2};
    Core->AddSelectedCallerToBook();
    Ui.Selected = {1};
    Core->AddSelectedCallerToBook();
    // The first error is for the two selected rows, the second for the number already in the book.
    EXPECT_EQ((std::vector<std::string>{"error|Ondel Error|select one", "error|Ondel Error|already in the book"}),
              Ui.Of("error|"));
    EXPECT_TRUE(Ui.Of("editor|").empty());
    EXPECT_EQ(1, Core->Callers.GetItemCount());
}

TEST_F(CommandTest, AddCallerPastAPatternEntryUpdatesBothSidesOfTheCaller) {
    AddCaller("0301", "Pattern");   // matches 030123456 as a prefix only
    Set("ShowNumberForKnownCallers", "1");
    // The caller of an incoming call stands in CallerDescription, the other party of a sent fax in
    // TargetDescription. Records 1 and 2 hold the same number on different sides, and record 3 is
    // a different number that must stay untouched.
    AddCall("@Handle=1\nType=RING\nCanonical=+4930123456\nCallerDescription=030 123456 [Berlin]");
    AddCall("@Handle=2\nType=FAXCALL\nCanonical=+4930123456\nTargetDescription=030123456  ");
    AddCall("@Handle=3\nType=RING\nCanonical=+4930999\nCallerDescription=other");
    Ui.EditorName = STRING("Alice");
    Ui.EditorIcon = STRING("105");
    Ui.Selected = {1};
    Core->AddSelectedCallerToBook();

    // The editor is offered the national form of +4930123456, and the outside line "0" as a
    // separate argument.
    EXPECT_EQ((std::vector<std::string>{"editor|030123456|0"}), Ui.Of("editor|"));
    // The number keeps the spelling the record had: "030 123456 [Berlin]" loses its bracketed
    // place and becomes the part in brackets after the name. In record 2 the trailing blanks are
    // dropped.
    EXPECT_EQ("Alice [030 123456]", Value(*Record(1), "CallerDescription"));
    EXPECT_EQ("Alice [030123456]", Value(*Record(2), "TargetDescription"));
    EXPECT_EQ("other", Value(*Record(3), "CallerDescription"));
    EXPECT_EQ("105", Value(*Record(1), "CustomIcon"));
    EXPECT_EQ("105", Value(*Record(2), "CustomIcon"));
    // The fields are handle, column and text: column 0 shows the caller and column 1 the target,
    // so each row is redrawn on the side that changed.
    EXPECT_EQ((std::vector<std::string>{"text|1|0|Alice [030 123456]", "text|2|1|Alice [030123456]"}),
              Ui.Of("text|"));
    EXPECT_EQ((std::vector<std::string>{"image|1|105", "image|2|105"}), Ui.Of("image|"));
    std::string book = ReadBytes(Work / APP_CALLERSFILE);
    EXPECT_NE(std::string::npos, book.find("Alice")) << book;
    // The call list is saved along with the book, so the new descriptions survive a restart.
    EXPECT_NE(std::string::npos, ReadBytes(Work / APP_CALLLISTFILE).find("Alice [030123456]"));
}

TEST_F(CommandTest, AddCallerOfASuppressedNumberProposesItWithoutThePlus) {
    Set("ShowNumberForKnownCallers", "0");
    AddCall("@Handle=1\nCanonical=+<suppressed>\nCallerDescription=Suppressed");
    Ui.EditorName = STRING("Anonymous");
    Ui.Selected = {1};
    Core->AddSelectedCallerToBook();
    EXPECT_EQ((std::vector<std::string>{"editor|<suppressed>|0"}), Ui.Of("editor|"));
    // Without ShowNumberForKnownCallers the name stands alone.
    EXPECT_EQ("Anonymous", Value(*Record(1), "CallerDescription"));
    // The editor's entry was not confirmed: nothing changes.
    Ui.Log.clear();
    // With no name the editor returns 0. The log was cleared just before, so a "text|" line found
    // below could only come from this second attempt.
    Ui.EditorName = STRING("");
    AddCall("@Handle=2\nCanonical=+4930777\nCallerDescription=030777");
    Ui.Selected = {2};
    Core->AddSelectedCallerToBook();
    EXPECT_EQ("030777", Value(*Record(2), "CallerDescription"));
    EXPECT_TRUE(Ui.Of("text|").empty());
}

TEST_F(CommandTest, CallBackDialsTheDialableFormWithTheOutsideLine) {
    AddCaller("030123456", "Alice");
    AddCall("@Handle=1\nCanonical=+4930123456");
    AddCall("@Handle=2\nCanonical=+<unknown>");
    AddCall("@Handle=3\nCanonical=+441234567");
    STRING number, name;
    Ui.Selected = {1};
    ASSERT_TRUE(Core->GetCallBackNumber(number, name));
    // +4930123456 becomes 030123456 in national form, and the outside line "0" in front gives
    // 0030123456.
    EXPECT_EQ("0030123456", Str(number));
    EXPECT_EQ("Alice", Str(name));
    Ui.Selected = {3};
    ASSERT_TRUE(Core->GetCallBackNumber(number, name));
    // A foreign number takes the international prefix: "0", "00" and 441234567 make 000441234567.
    EXPECT_EQ("000441234567", Str(number));
    // The variable still held "Alice" from the call before, so a number that is not in the book
    // must clear the name.
    EXPECT_EQ("", Str(name));
    Ui.Selected = {2};
    // An unknown number has nothing to dial, and the two rows selected next are no single caller;
    // both are refused.
    EXPECT_FALSE(Core->GetCallBackNumber(number, name));
    Ui.Selected = {1, 3};
    EXPECT_FALSE(Core->GetCallBackNumber(number, name));
}

// ---- rejecting, marking, the fax jobs ------------------------------------------------------------------------

TEST_F(CommandTest, RejectReachesBothMonitorsAndTheFirstMachinesOfTheNumber) {
    std::vector<std::string> log;
    REJECTINGDEVICES devices;
    devices.Log = &log;
    Core->SetDeviceFactory(&devices);
    FAKESERVICE a1(log, "answer other", "111"), a2(log, "answer first", "222"), a3(log, "answer second", "222");
    FAKESERVICE f1(log, "fax first", "222");
    // The slots used have gaps, so the search must pass over empty ones. Slot 0 has another number
    // and is skipped, slot 3 is the first match for 222, and slot 5 matches as well but must not
    // be asked.
    Core->pAnswerphones[0] = &a1;
    Core->pAnswerphones[3] = &a2;
    Core->pAnswerphones[5] = &a3;
    Core->pFaxmachines[7] = &f1;
    // The two ints only lend their addresses as monitor devices. That works because the fake
    // factory never follows the pointer.
    int dummy[2];
    Core->pMonitor[0] = (BASEIO *)&dummy[0];
    Core->pMonitor[1] = (BASEIO *)&dummy[1];
    AddCall("@Handle=7\nTargetNumber=222");

    Ui.Selected = {};
    Core->RejectSelectedCall();
    EXPECT_TRUE(log.empty());
    Ui.Selected = {7};
    Core->RejectSelectedCall();
    // Both monitors come first, with the record's handle 7 as call id and hard 0, then one
    // answerphone and one fax machine.
    EXPECT_EQ((std::vector<std::string>{"device|" + std::to_string((size_t)&dummy[0]) + "|7|0",
                                        "device|" + std::to_string((size_t)&dummy[1]) + "|7|0", "reject|answer first",
                                        "reject|fax first"}),
              log);
    // The services, the dummies and the factory live on this stack, while the core is destroyed
    // later in TearDown. Its pointers to them are therefore cleared here.
    Core->pMonitor[0] = Core->pMonitor[1] = nullptr;
    for (int i = 0; i < APP_MAXSERVICES; i++)
        Core->pAnswerphones[i] = Core->pFaxmachines[i] = nullptr;
    Core->SetDeviceFactory(nullptr);
}

// Deleting a send or poll record cancels its job in the fax send queue.
TEST_F(CommandTest, DeletingASendOrPollRecordCancelsItsJob) {
    Set("NetworkMode", "0");
    AddCall("@Handle=4\nType=FAXCALL");
    AddCall("@Handle=5\nType=FAXPOLL");
    AddCall("@Handle=6\nType=FAX");
    AddCall("@Handle=7\nType=MESSAGE");
    Ui.Selected = {4, 5, 6, 7};
    Ui.Answers = {APP_ANSWER_YES};
    Core->DeleteSelectedCalls(1);
    // Only the FAXCALL and FAXPOLL records have jobs, with the record's handle as job id. FAX and
    // MESSAGE are deleted without a word to the queue.
    EXPECT_EQ((std::vector<int>{4, 5}), Queue.Cancelled);
    EXPECT_TRUE(Handles().empty());
}

TEST_F(CommandTest, SeenMarksAndFaxCancelActOnASingleRowOnly) {
    AddCall("@Handle=4\nType=FAXCALL\nMsgSeen=0");
    AddCall("@Handle=5\nType=FAXCALL\nMsgSeen=0");
    // With two rows selected neither command may change or cancel anything.
    Ui.Selected = {4, 5};
    Core->MarkSelectedCall(1);
    Core->CancelSelectedFaxJob();
    EXPECT_EQ("0", Value(*Record(4), "MsgSeen"));
    EXPECT_TRUE(Queue.Cancelled.empty());
    Ui.Selected = {4};
    Core->MarkSelectedCall(1);
    Core->CancelSelectedFaxJob();
    EXPECT_EQ("1", Value(*Record(4), "MsgSeen"));
    EXPECT_EQ("0", Value(*Record(5), "MsgSeen"));
    EXPECT_EQ((std::vector<int>{4}), Queue.Cancelled);
    // The mark is written to the call list file at once, without a separate save.
    EXPECT_NE(std::string::npos, ReadBytes(Work / APP_CALLLISTFILE).find("MsgSeen=1"));
}

TEST_F(CommandTest, MessageFilesOfTheServerLieUnderItsUncInClientMode) {
    Core->ServerUNC = STRING("\\\\server\\ondel");
    // The server's path is set already but has no effect until client mode is on. The leading "."
    // is replaced by the files folder.
    EXPECT_EQ(Str(gFilesDir) + "\\Messages\\a.wav", Str(Core->ResolveMessageFile(STRING(".\\Messages\\a.wav"))));
    Set("NetworkMode", "1");
    EXPECT_EQ("\\\\server\\ondel\\Messages\\a.wav", Str(Core->ResolveMessageFile(STRING(".\\Messages\\a.wav"))));
    // A full path is taken as it is, even in client mode.
    EXPECT_EQ("C:\\elsewhere\\a.wav", Str(Core->ResolveMessageFile(STRING("C:\\elsewhere\\a.wav"))));
    // Without a server path, client mode falls back to the local files folder.
    Core->ServerUNC = STRING("");
    EXPECT_EQ(Str(gFilesDir) + "\\x.sff", Str(Core->ResolveMessageFile(STRING(".\\x.sff"))));
}

// ---- printouts ------------------------------------------------------------------------------------------------

// The texts drawn, each with its line (y) and column (x).
struct DRAWN {
    std::string Text;
    int X, Y;
};
// The height of the first font of that face made; 0 when none.
int FontHeight(const RECORDINGPRINTDEVICE &device, const char *face) {
    // Fonts are looked at in the order they were made, so a later font of the same face does not
    // change the result.
    for (const auto &f : device.CreatedFonts)
        if (std::string(f.lfFaceName) == face)
            return f.lfHeight;
    return 0;
}

// Keeps the order of drawing, which the printout tests use as the order of the lines.
std::vector<DRAWN> Drawn(const RECORDINGPRINTDEVICE &device) {
    std::vector<DRAWN> out;
    for (const auto &r : device.Of("Text"))
        out.push_back({r.Text, r.X, r.Y});
    return out;
}

TEST_F(CommandTest, CallListPrintoutOverprintsShortDescriptionsOnly) {
    // One description on each side of the limit: 35 characters still fit the first column, 36 do
    // not. Different letters keep the searches below from finding the wrong one.
    std::string d35(35, 'a'), d36(36, 'b');
    AddCall("@Handle=1\nCallerDescription=" + d35 + "\nTargetDescription=Office\nDateTime=2026-12-17 10:00\nStatus=ok");
    AddCall("@Handle=2\nCallerDescription=" + d36 + "\nTargetDescription=Home\nDateTime=2026-12-17 11:00\nStatus=gone");
    RECORDINGPRINTDEVICE device;
    PRINTER printer(device);
    ASSERT_TRUE(Core->PrintCallList(printer, nullptr));
    EXPECT_TRUE(device.Errors.empty());
    ASSERT_EQ(1u, device.Of("BeginDoc").size());
    EXPECT_EQ("Ondel Call List", device.Of("BeginDoc")[0].Text);
    EXPECT_EQ(1u, device.Of("FinishDoc").size());
    // 9 points at 600 dpi.
    EXPECT_EQ(75, FontHeight(device, "Courier New"));

    std::vector<DRAWN> drawn = Drawn(device);
    auto find = [&](const std::string &start) {
        for (const auto &d : drawn)
            if (d.Text.find(start) != std::string::npos)
                return d;
        return DRAWN{"<none>", -1, -1};
    };
    DRAWN short1 = find(d35), long1 = find(d36), office = find("Office"), home = find("Home");
    EXPECT_EQ(short1.Y, office.Y);   // "\r": the columns on the description's line
    EXPECT_GT(home.Y, long1.Y);      // "\n": the columns on a line of their own
    // The columns: 35 blanks, then 16, 22 and 28 characters wide.
    std::string expected = std::string(36, ' ') + "Office          " + " " + "2026-12-17 10:00      " + " " + "ok";
    // Position 0 means that the text begins with the expected columns; padding after the status is
    // not compared.
    EXPECT_EQ(0u, office.Text.find(expected)) << office.Text;
    // The left margin: 15 mm at 600 dpi.
    EXPECT_EQ(354, short1.X);
}

TEST_F(CommandTest, CallListPrintoutOfTheSelectionAndOfAnEmptyList) {
    AddCall("@Handle=1\nCallerDescription=first");
    AddCall("@Handle=2\nCallerDescription=second");
    Ui.Selected = {2};
    RECORDINGPRINTDEVICE device;
    // Plays the user choosing "Selection" in the print dialog, so only the row in Ui.Selected may
    // be printed.
    device.Answer.Selection = 1;
    PRINTER printer(device);
    ASSERT_TRUE(Core->PrintCallList(printer, nullptr));
    std::string all;
    for (const auto &d : Drawn(device))
        all += d.Text + "|";
    EXPECT_EQ(std::string::npos, all.find("first"));
    EXPECT_NE(std::string::npos, all.find("second"));

    Core->CallList.Destroy();
    // The window's rows are a list of their own and have to be emptied along with the call list.
    Ui.Rows.clear();
    RECORDINGPRINTDEVICE empty;
    PRINTER printer2(empty);
    ASSERT_TRUE(Core->PrintCallList(printer2, nullptr));
    // An empty list still gives a finished document, just without any text.
    EXPECT_EQ(1u, empty.Of("FinishDoc").size());
    EXPECT_TRUE(empty.Of("Text").empty());

    RECORDINGPRINTDEVICE refused;
    // Plays a print dialog that yields no printer: the command returns 0 and must not begin a
    // document.
    refused.DialogGivesDC = 0;
    PRINTER printer3(refused);
    EXPECT_FALSE(Core->PrintCallList(printer3, nullptr));
    EXPECT_TRUE(refused.Of("BeginDoc").empty());
}

TEST_F(CommandTest, CallerListPrintoutHasOneLinePerEntry) {
    HASH e;
    CALLERS::CompleteEntry(e);
    e["Number"] = STRING("030123456");
    e["Name"] = STRING("A name longer than thirty-two characters, cut");
    e["Comment"] = STRING("friend");
    Core->Callers.AddItem(e);
    AddCaller("040", "Bob");
    RECORDINGPRINTDEVICE device;
    PRINTER printer(device);
    ASSERT_TRUE(Core->PrintCallerList(printer, nullptr));
    EXPECT_EQ("Ondel Caller List", device.Of("BeginDoc")[0].Text);
    // 11 / 72 * 600 = 91.7, cut to 91.
    EXPECT_EQ(91, FontHeight(device, "Courier New"));   // 11 points at 600 dpi
    std::vector<DRAWN> drawn = Drawn(device);
    ASSERT_EQ(2u, drawn.size());
    // The name is cut to 32 characters and the number padded to 20, each followed by one blank,
    // and the comment ends the line. The next entry shows the same columns with a short name and
    // no comment.
    EXPECT_EQ("A name longer than thirty-two ch 030123456            friend", drawn[0].Text);
    EXPECT_EQ("Bob                              040                  ", drawn[1].Text);
    EXPECT_GT(drawn[1].Y, drawn[0].Y);
}

// ---- backup ----------------------------------------------------------------------------------------------------

TEST_F(CommandTest, BackupNoticeNamesTheFourCopiesWithTheCurrentFolder) {
    // A relative folder, to show how the notice completes it: the "." gives way to the current
    // folder, so ".\Data" becomes "C:\Ondel\Data".
    gFilesDir = STRING(".\\Data");
    EXPECT_EQ("Backed up to:\r\rC:\\Ondel\\Data/ondel.cfg.bak\rC:\\Ondel\\Data/targets.inf.bak\r"
              "C:\\Ondel\\Data/callers.inf.bak\rC:\\Ondel\\Data/recentcalls.inf.bak\r",
              Str(Core->BackupNotice(STRING("C:\\Ondel"))));
    gFilesDir = STRING(Work.string().c_str());
    // The files must exist before they can be copied, so they are all saved first.
    Core->SaveLists(1, 1, 1);
    Ui.Answers = {APP_ANSWER_NO};
    Core->BackupLists(STRING("C:\\Ondel"));
    EXPECT_FALSE(fs::exists(Work / "ondel.cfg.bak"));
    // The notice is an InfoBox and so lands in Events, while the question goes to Log. After a No
    // there is neither a copy nor a notice.
    EXPECT_TRUE(Ui.Events.empty());
    Ui.Answers = {APP_ANSWER_YES};
    Core->BackupLists(STRING("C:\\Ondel"));
    for (const char *name : {"ondel.cfg.bak", "targets.inf.bak", "callers.inf.bak", "recentcalls.inf.bak"})
        EXPECT_TRUE(fs::exists(Work / name)) << name;
    ASSERT_EQ(1u, Ui.Events.size());
    // Here the files folder is a full path, so the current folder "C:\Ondel" passed in does not
    // appear in the notice.
    EXPECT_EQ(0u, Ui.Events[0].find("box|Ondel|Backed up to:\r\r" + Work.string() + "/ondel.cfg.bak\r"));
}

// ---- fax send and poll requests ----------------------------------------------------------------------------------

TEST_F(CommandTest, SendFaxQueuesOneCopyRecordAndJobPerDestination) {
    WriteBytes(Work / "job.sff", "SFF-DATA");
    Set("FaxSendOriginMsn", "555");
    Set("FaxSendHeadline", "Arvex Ondel Fax from the office desk");
    Set("FaxSendStationId", "+49 30 555");
    Set("FaxSendAttempts", "3");
    Set("FaxSendPauseBetween", "60");
    Set("FaxSendIsdnService", "1");
    Core->Dialog = [](HASH &config) {
        // Two destinations separated by "|", with blanks inside and around them. They must come
        // out as 030111 and 0302222, while the history keeps its blanks.
        config["FaxSendDestination"] = STRING("030 111| 0302 22 2 ");
        config["FaxSendDestinationHistory"] = STRING("030 111|0302 22 2|0407");
        config["FaxSendStationId"] = STRING("changed in the dialog");
        return 1;
    };
    ASSERT_TRUE(Core->SendFaxFile("./job.sff", 4));

    EXPECT_EQ((std::vector<std::string>{"restore"}), Ui.Of("restore"));
    ASSERT_EQ(2, Core->CallList.GetItemCount());
    ASSERT_EQ(2u, Queue.Jobs.size());
    std::set<std::string> files;
    const char *destinations[] = {"030111", "0302222"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const HASH &record = *Core->CallList.GetItem(i);
        const QUEUE::JOB &job = Queue.Jobs[(size_t)i];
        EXPECT_EQ("FAXCALL", Value(record, "Type"));
        EXPECT_EQ(destinations[i], Value(record, "TargetNumber"));
        EXPECT_EQ("4", Value(record, "HowMany"));
        EXPECT_EQ("Waiting to be sent", Value(record, "Status"));
        EXPECT_EQ(FAXSEND_NORMAL_MODE, job.Mode);
        EXPECT_EQ(destinations[i], job.Destination);
        EXPECT_EQ(Value(record, "MsgFile"), job.File);
        // The job carries the record's handle as its id; this is the link by which deleting or
        // cancelling the record finds its job.
        EXPECT_EQ(Value(record, "@Handle"), std::to_string(job.Id));
        EXPECT_EQ("555", job.Origin);
        // The headline is cut to 28 characters and put in brackets, 30 in all.
        EXPECT_EQ("[Arvex Ondel Fax from the off]", job.Header);
        // What the user changes in the dialog counts for this fax, although it is not kept in the
        // settings (see below).
        EXPECT_EQ("changed in the dialog", job.Station);
        EXPECT_EQ(3, job.Attempts);
        EXPECT_EQ(60, job.Pause);
        EXPECT_EQ(1, job.Service);
        // Every job sends its own copy of the file, named after its destination, so one job's file
        // does not depend on the other's.
        EXPECT_EQ("SFF-DATA", ReadBytes(Native(job.File)));
        EXPECT_EQ(0u, fs::path(Native(job.File)).filename().string().find("faxsend_" + std::string(destinations[i])));
        files.insert(job.File);
    }
    EXPECT_EQ(2u, files.size());
    EXPECT_NE(Queue.Jobs[0].Id, Queue.Jobs[1].Id);
    // One start for both jobs, made without waiting and with the ISDN outside line "9" as dial
    // prefix.
    EXPECT_EQ((std::vector<std::string>{"0|9"}), Queue.Starts);
    // Only the history is kept of the dialog's values.
    EXPECT_EQ("", Setting("FaxSendDestination"));
    EXPECT_EQ("+49 30 555", Setting("FaxSendStationId"));
    std::string cfg = ReadBytes(Work / APP_SETTINGSFILE);
    EXPECT_NE(std::string::npos, cfg.find("FaxSendDestinationHistory=030 111|0302 22 2|0407")) << cfg;
    // The "\r" straight after "=" shows that the value was saved empty.
    EXPECT_NE(std::string::npos, cfg.find("FaxSendDestination=\r")) << cfg;
}

TEST_F(CommandTest, SendFaxCancelledOrWithoutDestinationDoesNothing) {
    WriteBytes(Work / "job.sff", "SFF-DATA");
    Set("FaxSendDestination", "0301");
    Core->Dialog = [](HASH &) { return 0; };
    EXPECT_FALSE(Core->SendFaxFile("./job.sff", 1));
    Core->Dialog = [](HASH &config) {
        // The dialog is confirmed, but blanks alone leave no destination, so the request ends like
        // a cancelled one.
        config["FaxSendDestination"] = STRING("   ");
        return 1;
    };
    EXPECT_FALSE(Core->SendFaxFile("./job.sff", 1));
    EXPECT_EQ(0, Core->CallList.GetItemCount());
    EXPECT_TRUE(Queue.Jobs.empty());
    EXPECT_TRUE(Queue.Starts.empty());
    // The dialog wrote blanks into its configuration, yet the setting is unchanged: the dialog
    // works on a copy of the settings.
    EXPECT_EQ("0301", Setting("FaxSendDestination"));
    EXPECT_FALSE(fs::exists(Work / APP_SETTINGSFILE));
    // No copy of the fax may be left behind for a request that came to nothing.
    EXPECT_TRUE(fs::is_empty(Work / "Messages"));
}

TEST_F(CommandTest, ResendTakesTheRecordsDestinationFileAndPages) {
    WriteBytes(Work / "Messages" / "old.sff", "OLD");
    AddCall("@Handle=9\nType=FAXCALL\nTargetNumber=0407\nMsgFile=./Messages/old.sff\nHowMany=3");
    std::string seen;
    Core->Dialog = [&seen](HASH &config) {
        // Read before anything is changed, so this is what the resend filled in for the user.
        seen = Value(config, "FaxSendDestination");
        return 1;
    };
    Ui.Selected = {9};
    Core->ResendSelectedFax();
    EXPECT_EQ("0407", seen);
    ASSERT_EQ(1u, Core->DialogFiles.size());
    EXPECT_EQ("./Messages/old.sff", Core->DialogFiles[0]);
    ASSERT_EQ(1u, Queue.Jobs.size());
    EXPECT_EQ("0407", Queue.Jobs[0].Destination);
    // The content is that of the old fax, read through the path the new job was given.
    EXPECT_EQ("OLD", ReadBytes(Native(Queue.Jobs[0].File)));
    // Item 0 is the old record and stays in the list; item 1 is the new one, which takes over the
    // page count 3.
    EXPECT_EQ("3", Value(*Core->CallList.GetItem(1), "HowMany"));
}

TEST_F(CommandTest, TwoPollsInOneSecondGetTwoReceiveFiles) {
    Set("FaxSendOriginMsn", "555");
    Core->Dialog = [](HASH &config) {
        config["FaxPollDestination"] = STRING("0301 234");
        return 1;
    };
    ASSERT_TRUE(Core->PollFax());
    ASSERT_TRUE(Core->PollFax());
    ASSERT_EQ(2u, Queue.Jobs.size());
    // The two requests follow each other directly, so a file name made from the time in seconds
    // alone would be the same twice and the second fax would overwrite the first.
    EXPECT_NE(Queue.Jobs[0].File, Queue.Jobs[1].File);
    EXPECT_NE(Queue.Jobs[0].Id, Queue.Jobs[1].Id);
    for (int i = 0; i < 2; i++) {
        const HASH &record = *Core->CallList.GetItem(i);
        EXPECT_EQ("FAXPOLL", Value(record, "Type"));
        // The number of pages is not known before something was received.
        EXPECT_EQ("0", Value(record, "HowMany"));
        EXPECT_EQ("0301234", Value(record, "TargetNumber"));
        EXPECT_EQ(Queue.Jobs[(size_t)i].File, Value(record, "MsgFile"));
        EXPECT_EQ(FAXSEND_POLLING_MODE, Queue.Jobs[(size_t)i].Mode);
        EXPECT_EQ("0301234", Queue.Jobs[(size_t)i].Destination);
    }
    EXPECT_EQ((std::vector<std::string>{"0|9", "0|9"}), Queue.Starts);
    // Unlike the destination of a sent fax, the poll destination is kept in the settings, with its
    // blank removed.
    EXPECT_NE(std::string::npos, ReadBytes(Work / APP_SETTINGSFILE).find("FaxPollDestination=0301234"));
}

TEST_F(CommandTest, FaxRequestsOfTheGuiThreadAndRingsOfADeviceThreadAllBecomeRecords) {
    Texts.Set(2906, "Ringing|Hung up after $SEC s|Answered elsewhere|Busy|Rejected|Ignored");
    // Well above the 25 records made here, so that a limit on the list cannot affect the count.
    Set("NumberOfEntries", "200");
    HASH target;
    target["Number"] = STRING("5551");
    target["Name"] = STRING("Office");
    APPCORE::CompleteTargetEntry(target);
    Core->Targets.AddItem(target);
    WriteBytes(Work / "job.sff", "SFF-DATA");
    Core->Dialog = [](HASH &config) {
        config["FaxSendDestination"] = STRING("0407");
        return 1;
    };
    std::thread device([this] {
        for (int i = 0; i < 20; i++) {
            // Each ring has its own caller number and an id from 2000 to 2019, and all go to the
            // target 5551 added above.
            std::string ring = "RING FROM N30100" + std::to_string(i) + " TO 5551 ID " + std::to_string(2000 + i) +
                               " TYPE SOUND";
            Core->DeviceInfoFunction(ring.c_str());
        }
    });
    // EXPECT rather than ASSERT, because ASSERT would leave the test before the join, and
    // destroying a thread that is still joinable ends the process.
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(Core->SendFaxFile("./job.sff", 1));
    // The list is read below without a lock, so the device thread must have ended first.
    device.join();
    int faxes = 0, rings = 0;
    std::set<std::string> handles;
    for (int i = 0; i < Core->CallList.GetItemCount(); i++) {
        const HASH &record = *Core->CallList.GetItem(i);
        handles.insert(Value(record, "@Handle"));
        (Value(record, "Type") == "FAXCALL" ? faxes : rings)++;
    }
    EXPECT_EQ(5, faxes);
    EXPECT_EQ(20, rings);
    // 5 faxes and 20 rings: a handle given out twice by the two threads would make the set
    // smaller.
    EXPECT_EQ(25u, handles.size());
    ASSERT_EQ(5u, Queue.Jobs.size());
    std::set<std::string> files;
    for (const auto &job : Queue.Jobs)
        files.insert(job.File);
    EXPECT_EQ(5u, files.size());
}

} // namespace
