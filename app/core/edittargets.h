// The own-number editor's rules, the part of EDITTARGETS that needs no
// window: the row text and order of the own-number list, the text forms of
// the remote-control events ("FonRemoteEvents") and of the alternative
// announcement's schedule ("FonAltSchedule"), the file names of the extended
// announcements and the checks made when an entry dialog is confirmed.
//
// Platform-neutral: no system headers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "merrow/base/hash.h"
#include "merrow/base/strings.h"

// ---- the list ---------------------------------------------------------------------------------

// The template of an added own number: the entry's full key set with Name
// empty, BackColor "128" and TextColor "0".
void MakeTargetTemplate(HASH &entry);

// The feature column: the fields of features ("|"-separated: sound, colours,
// program, answering machine, notify, fax) whose condition holds, joined by
// "/"; the last three only outside client mode.
STRING TargetFeatureText(const HASH &entry, const STRING &features, int clientmode);
// The row text: Number, Name and the features, separated by tabs.
STRING TargetRowText(const HASH &entry, const STRING &features, int clientmode);
// Order of two own numbers by a column: 0 "Number", 1 "Name" (case
// ignored), 2 the number of "Sound", 3 that of "DoColor", equal numbers by
// "Name". *valid 0 for another column (the pair is then equal).
int CompareTargetEntries(const HASH &a, const HASH &b, int column, int *valid);

// Whether the entry dialog shows the internet-telephony check box: always
// outside client mode on a router (DeviceType "1") whose internet telephony
// is on (DeviceFritzDoVoIP); otherwise only while the entry's "IsVoIP" is
// set, so that it can be cleared, and never in client mode.
int TargetVoipVisible(const HASH &config, const HASH &entry);

// ---- remote-control events -------------------------------------------------------------------

// The remote-control codes the events belong to.
#define REMOTEEVENT_FIRST 90
#define REMOTEEVENT_COUNT 10

// The events text in its ten-line form: line k is the code 90 + k, a tab
// and, when one of the first ten stored lines carries the code and a second
// tab field, that field (the first such line). Lines outside 90 to 99 and
// lines past the tenth are dropped. Joined by "\n", no break after the last.
std::vector<std::string> RemoteEventLines(const std::string &stored);
std::string JoinRemoteEventLines(const std::vector<std::string> &lines);

// One event line taken apart: the code, the kind (empty: no action) and the
// argument of kinds 1 (sound file) and 8 (program).
struct REMOTEEVENT {
    std::string Code;
    std::string Kind;
    std::string Argument;
};
REMOTEEVENT SplitRemoteEvent(const std::string &line);
// The line of an event: the code, a tab, the kind and for kind 1 "|" and
// the sound file, for kind 8 "|" and the program.
std::string RemoteEventLine(const std::string &code, const std::string &kind, const std::string &sound,
                            const std::string &program);
// Whether the kind is one the editor knows (empty, 0 to 10).
int RemoteEventKindKnown(const std::string &kind);
// The list text of a line: the code, a tab and, when a kind is set, the
// kind's field of kindtexts ("|"-separated, field n for kind n), for kinds 1
// and 8 followed by the argument. An unknown kind adds nothing (*known 0).
std::string RemoteEventListText(const std::string &line, const STRING &kindtexts, int *known = NULL);

// ---- the alternative announcement's schedule -----------------------------------------------

#define SCHEDULE_ENTRIES 3

struct SCHEDULEENTRY {
    std::string Days;   // seven "Y"/"N", Sunday first
    std::string On;     // "1"/"0"
    std::string From;   // "hh:mm"
    std::string To;
};
// The defaults of the three entries: Monday to Thursday, Friday, the weekend.
extern const char *const kScheduleDefaults[SCHEDULE_ENTRIES];
// The three entries of a schedule text; a missing entry or one without
// exactly three ";"-fields is its default; a missing start is "09:00", a
// missing end "17:00".
std::vector<SCHEDULEENTRY> ParseSchedule(const std::string &text);
// The text the editor writes: for each entry the days of its default, ";",
// the on flag, ";", from, "-", to and "|".
std::string BuildSchedule(const std::vector<SCHEDULEENTRY> &entries);

// ---- extended announcements ----------------------------------------------------------------

// The file of an extended announcement in the folder: "dtmf<n>.wav" for 1 to
// 8, "recording.wav" for 10, "vipcaller.wav" for 11; empty for any other.
std::string ExtendedAnnouncementFile(const std::string &folder, int choice);

// ---- the entry dialog's OK ---------------------------------------------------------------------

// A box the checks show: the text's resource id and the text to show.
struct TARGETBOX {
    int TextId;
    std::string Text;
};
// Text ids of the boxes.
#define IDS_TARGET_NOTMOBILE  2937
#define IDS_TARGET_NEXTCALL   2946
#define IDS_TARGET_BOTHON     2953

struct TARGETCHECKS {
    std::function<int(const char *)> IsMobileNumber;
    std::function<int(const char *)> FileExists;
    // The texts of the boxes by id.
    std::function<STRING(int)> Text;
};
// The checks of OK, in order: a notification receiver that is no mobile
// number turns DoNotify off (one box); the selected icon (0: none) becomes
// CustomIcon; the next call as announcement over an existing file is
// warned of; the fax machine is switched off when the answering machine is
// on too. The boxes to show, in order.
std::vector<TARGETBOX> CheckTargetEntry(HASH &entry, int selectedicon, const TARGETCHECKS &checks);
