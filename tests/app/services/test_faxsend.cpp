// The fax send queue without a line: the display texts of every status line,
// the rules of the send and poll dialogs (the own number preset, the
// destination history, the picked numbers), and the jobs that are refused
// before anything is dialled, with their status lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/faxsend.h"
#include "assertrecorder.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/stringarray.h"

namespace {

std::string Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

const char *kPhrases =
    "Dialling $CURRENT of $TOTAL|Error: |Waiting $SECONDS s|Fax |sent|failed|cancelled|$PERCENT % done|"
    "Waiting to be sent|, $UNITS units|Cancelling|$BYTES KB received";

TEST(FaxSendText, EveryLineForm) {
    struct Case {
        const char *line, *text;
    } cases[] = {
        {"CALLING 1 3", "Dialling 1 of 3"},
        {"CALLING 12 12", "Dialling 12 of 12"},
        {"STATUS ERROR BUSY: the line is busy", "Error: BUSY: the line is busy"},
        {"STATUS ERROR", "Error: "},
        {"STATUS WAITING 60", "Waiting 60 s"},
        {"STATUS PROGRESS_PERC 42 3", "Fax 42 % done, 3 units"},
        {"STATUS PROGRESS_PERC 42 -1", "Fax 42 % done"},
        {"STATUS PROGRESS_PERC 42", "Fax 42 % done"},
        {"STATUS PROGRESS_KB 17 0", "Fax 17 KB received, 0 units"},
        {"STATUS PROGRESS_KB 17 -1", "Fax 17 KB received"},
        {"JOB RESULT SEND OK 3", "Fax sent, 3 units"},
        {"JOB RESULT POLL OK -1", "Fax sent"},
        {"JOB RESULT SEND FAILED 2", "Fax failed, 2 units"},
        {"JOB RESULT SEND FAILED -1", "Fax failed"},
        {"JOB RESULT SEND MAYBE 2", "Fax , 2 units"},
        {"STATUS CANCEL", "Cancelling"},
        {"STATUS ABORTED", "Fax cancelled"},
        {"STATUS ABORTED 4", "Fax cancelled, 4 units"},
        {"STATUS ABORTED -1", "Fax cancelled"},
        // Anything else stands as it is.
        {"STATUS SOMETHING 1", "STATUS SOMETHING 1"},
        {"JOB", "JOB"},
        {"calling 1 3", "calling 1 3"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Str(FAXSEND::StatusToText(c.line, STRING(kPhrases))), c.text) << c.line;
    // Phrases that are missing give empty parts, never a crash.
    EXPECT_EQ(Str(FAXSEND::StatusToText("STATUS PROGRESS_KB 5 2", STRING("a|b"))), "");
    EXPECT_EQ(Str(FAXSEND::StatusToText("CALLING 1 2", STRING(""))), "");
    // A placeholder that appears twice is replaced twice.
    EXPECT_EQ(Str(FAXSEND::StatusToText("CALLING 2 5", STRING("$CURRENT/$TOTAL ($CURRENT)"))), "2/5 (2)");
}

TEST(FaxSendDialogRules, TheDestinationHistory) {
    struct Case {
        const char *destination, *before, *after;
    } cases[] = {
        {"0301", "", "0301"},
        {"0301", "0402\n0503", "0301\n0402\n0503"},
        // An entry equal to the new destination (case ignored) is not repeated.
        {"0301", "0402\n0301\n0503", "0301\n0402\n0503"},
        {"abc", "0402\nABC", "abc\n0402"},
        // Empty entries go.
        {"0301", "\n0402\n\n0503\n", "0301\n0402\n0503"},
        // Of ten old entries the first nine are kept, the new one first.
        {"X", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", "X\n1\n2\n3\n4\n5\n6\n7\n8\n9"},
        // The first nine old entries, one of them the new destination: eight stay.
        {"5", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", "5\n1\n2\n3\n4\n6\n7\n8\n9"},
        // Several numbers, or none, leave the history as it was.
        {"0301|0402", "0503", "0503"},
        {"", "0503", "0503"},
        // A destination with blanks is kept as typed.
        {"030 1234", "0503", "030 1234\n0503"},
    };
    for (const Case &c : cases) {
        HASH config;
        config["FaxSendDestination"] = STRING(c.destination);
        config["FaxSendDestinationHistory"] = STRING(c.before);
        FAXSEND::UpdateHistory(config);
        EXPECT_EQ(Str(config["FaxSendDestinationHistory"]), c.after) << c.destination << " / " << c.before;
        EXPECT_EQ(Str(config["FaxSendDestination"]), c.destination);
    }
}

TEST(FaxSendDialogRules, TheOwnNumberPresetAndThePickedNumbers) {
    HASHLIST targets;
    HASH first, second;
    first["Number"] = STRING("5551");
    second["Number"] = STRING("5552");
    targets.AddItem(first);
    targets.AddItem(second);
    HASH config;
    config["FaxSendOriginMsn"] = STRING("");
    FAXSEND::PresetOrigin(config, targets);
    EXPECT_EQ(Str(config["FaxSendOriginMsn"]), "5551");
    config["FaxSendOriginMsn"] = STRING("5552");
    FAXSEND::PresetOrigin(config, targets);
    EXPECT_EQ(Str(config["FaxSendOriginMsn"]), "5552") << "a chosen number stays";
    HASHLIST none;
    HASH empty;
    empty["FaxSendOriginMsn"] = STRING("");
    FAXSEND::PresetOrigin(empty, none);
    EXPECT_EQ(Str(empty["FaxSendOriginMsn"]), "");

    STRINGARRAY numbers;
    EXPECT_EQ(Str(FAXSEND::JoinNumbers(numbers)), "");
    numbers.AddItem(STRING("0301"));
    EXPECT_EQ(Str(FAXSEND::JoinNumbers(numbers)), "0301");
    numbers.AddItem(STRING("+49 40 2"));
    numbers.AddItem(STRING(""));
    EXPECT_EQ(Str(FAXSEND::JoinNumbers(numbers)), "0301|+49 40 2|");
}

// ---- jobs refused before a call ------------------------------------------------------------

struct LINES {
    std::mutex Lock;
    std::vector<std::string> All;
    static void Callback(CALLSERVICEAPP *app, const char *line, int jobid) {
        LINES *self = (LINES *)app;
        std::lock_guard<std::mutex> g(self->Lock);
        self->All.push_back(std::to_string(jobid) + " " + line);
    }
};

// What would be cut and then dialled or written is refused: a number (prefix
// and destination) over 63 characters, a file name over 1023, a file to send
// that cannot be opened, a job of an unknown kind. Each gives the error line
// with the reason and the failed result, and nothing else.
TEST(FaxSendRefusals, JobsThatCannotBeCarriedOut) {
    AssertRecorder asserts;
    { std::ofstream("readable.sff") << "Sfff"; }
    std::string missing = "no_such_folder/missing.sff";
    std::string longname(1024, 'a');
    struct Case {
        int mode;
        std::string prefix, destination, file;
        int service;
        const char *reason;
        const char *result;
    } cases[] = {
        {1, "", std::string(64, '1'), "readable.sff", 0, "the number to dial is longer than 63 characters", "SEND"},
        {1, "0", std::string(63, '1'), "readable.sff", 0, "the number to dial is longer than 63 characters", "SEND"},
        {2, std::string(32, '0'), "1", "poll.sff", 0, "the number to dial is longer than 63 characters", "POLL"},
        {1, "", "0301", longname, 0, "the file name is longer than 1023 characters", "SEND"},
        {2, "", "0301", longname, 0, "the file name is longer than 1023 characters", "POLL"},
        {1, "", "0301", missing, 0, "cannot open no_such_folder/missing.sff: ", "SEND"},
        {2, "", "0301", missing, 0, "cannot create no_such_folder/missing.sff: ", "POLL"},
        {3, "", "0301", "readable.sff", 0, "unknown job mode 3", "SEND"},
        {1, "", "0301", "readable.sff", 7, "unknown fax service 7", "SEND"},
    };
    int id = 100;
    for (const Case &c : cases) {
        LINES lines;
        {
            FAXSEND queue(&LINES::Callback, (CALLSERVICEAPP *)&lines);
            queue.AddJob(c.mode, c.destination.c_str(), c.file.c_str(), "5551", "[head]", "station", 3, 1, c.service,
                         ++id);
            queue.SendJobs(1, c.prefix.c_str());
        }
        SCOPED_TRACE(std::string(c.reason));
        ASSERT_EQ(lines.All.size(), 2u);
        std::string error = std::to_string(id) + " STATUS ERROR " + c.reason;
        EXPECT_EQ(lines.All[0].compare(0, error.size(), error), 0) << lines.All[0];
        EXPECT_EQ(lines.All[1], std::to_string(id) + " JOB RESULT " + c.result + " FAILED -1");
    }
    EXPECT_EQ(asserts.CountOf("mode==FAXSEND_NORMAL_MODE || mode==FAXSEND_POLLING_MODE"), 2u);
    EXPECT_EQ(asserts.CountOf("isdn_service==FAXSEND_SERVICE_IMAGE || isdn_service==FAXSEND_SERVICE_SOUND"), 2u);
    EXPECT_FALSE(std::ifstream("poll.sff").good()) << "a refused poll writes no file";
}

// Jobs that wait are removed by CancelJob with "STATUS ABORTED"; an unknown
// id is not found; the queue that ends with jobs never taken reports them.
TEST(FaxSendRefusals, WaitingJobsAreCancelledAndReported) {
    LINES lines;
    {
        FAXSEND queue(&LINES::Callback, (CALLSERVICEAPP *)&lines);
        queue.AddJob(1, "0301", "a.sff", "5551", "", "", 1, 1, 0, 7);
        queue.AddJob(1, "0302", "b.sff", "5551", "", "", 1, 1, 0, 8);
        EXPECT_EQ(queue.CancelJob(7), 1);
        EXPECT_EQ(queue.CancelJob(7), 0);
        EXPECT_EQ(queue.CancelJob(99), 0);
        EXPECT_EQ(queue.GetItemCount(), 1);
    }
    EXPECT_EQ(lines.All, (std::vector<std::string>{"7 STATUS ABORTED", "8 STATUS ABORTED"}));
}

}  // namespace
