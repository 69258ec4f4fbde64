// The own-number editor's rules.
#include "app/core/edittargets.h"

#include <stdlib.h>

#include "app/core/appcore.h"
#include "merrow/base/arvex.h"

namespace {

// Holds the rules for own-number entries: list rows and their order, the stored text of
// remote-control events and of the schedule, announcement file names and the checks on confirming
// an entry. Most of it is parsing built on Split and Field, which turn short or damaged text into
// empty fields instead of failing. Stored events go through RemoteEventLines to get one line per
// code, and single lines are then taken apart by SplitRemoteEvent and rebuilt by RemoteEventLine.
// ParseSchedule and BuildSchedule form a similar pair. No state is kept between calls;
// CheckTargetEntry and MakeTargetTemplate change the entry they are given.
std::string Value(const HASH &entry, const char *key) {
    int i = entry.Find(key);
    const STRING *value = i >= 0 ? entry.GetValueAt(i) : NULL;
    return value && value->Buffer ? std::string(value->Buffer) : std::string();
}

// The leading decimal number of a text, as the settings read flags; 0 for none.
long Number(const std::string &text) { return strtol(text.c_str(), NULL, 10); }

int IsSet(const HASH &entry, const char *key) { return Number(Value(entry, key)) != 0; }

// Returns at least one field, even for an empty text, so callers may read fields[0] without a
// check. Empty fields are kept: "a;;b" gives three.
std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string Field(const std::vector<std::string> &fields, size_t i) { return i < fields.size() ? fields[i] : ""; }

// A code 90 to 99 written as the list shows it: digits only.
int IsDecimal(const std::string &text) {
    // An empty text has no digit to reject and would pass the loop, so it is refused first.
    if (text.empty())
        return 0;
    for (char c : text)
        if (c < '0' || c > '9')
            return 0;
    return 1;
}

} // namespace

// ---- the list ---------------------------------------------------------------------------------

void MakeTargetTemplate(HASH &entry) {
    APPCORE::CompleteTargetEntry(entry);
    // These values are set after the completion, so they hold whatever it filled in.
    entry["Name"] = STRING("");
    entry["BackColor"] = STRING("128");
    entry["TextColor"] = STRING("0");
}

STRING TargetFeatureText(const HASH &entry, const STRING &features, int clientmode) {
    std::vector<std::string> names = Split(features.Buffer ? features.Buffer : "", '|');
    // The order must match the fields of features. Sound counts by being non-empty, the others by
    // their number.
    int set[6] = {!Value(entry, "Sound").empty(),
                  IsSet(entry, "DoColor"),
                  IsSet(entry, "RunProg"),
                  !clientmode && IsSet(entry, "DoAnswerphone"),
                  !clientmode && IsSet(entry, "DoNotify"),
                  !clientmode && IsSet(entry, "DoFaxmachine")};
    std::string text;
    for (size_t i = 0; i < 6; i++)
        if (set[i])
            text += Field(names, i) + "/";
    // Removes every trailing slash, including those left by features without a name. With features
    // "S|C", a sound and RunProg set, the text "S//" becomes "S"; an empty name between two others
    // keeps its slash.
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return STRING(text.c_str());
}

STRING TargetRowText(const HASH &entry, const STRING &features, int clientmode) {
    std::string row = Value(entry, "Number") + "\t" + Value(entry, "Name") + "\t";
    STRING text(row.c_str());
    text.AppendString(TargetFeatureText(entry, features, clientmode));
    return text;
}

int CompareTargetEntries(const HASH &a, const HASH &b, int column, int *valid) {
    if (valid)
        *valid = 1;
    auto text = [&](const char *key) { return StringICompare(Value(a, key).c_str(), Value(b, key).c_str(), 1); };
    auto number = [&](const char *key) {
        long x = Number(Value(a, key)), y = Number(Value(b, key));
        // Equal numbers fall back to the name, which keeps such rows in a steady order. A Sound
        // text that does not begin with a number reads as 0, so those entries sort among
        // themselves by name.
        return x < y ? -1 : x > y ? 1 : text("Name");
    };
    switch (column) {
    case 0:
        return text("Number");
    case 1:
        return text("Name");
    case 2:
        return number("Sound");
    case 3:
        return number("DoColor");
    default:
        if (valid)
            *valid = 0;
        return 0;
    }
}

int TargetVoipVisible(const HASH &config, const HASH &entry) {
    // Client mode is the exact text "1", not just a nonzero number.
    int client = Value(config, "NetworkMode") == "1";
    if (!client && Value(config, "DeviceType") == "1" && IsSet(config, "DeviceFritzDoVoIP"))
        return 1;
    if (client)
        return 0;
    return IsSet(entry, "IsVoIP");
}

// ---- remote-control events -------------------------------------------------------------------

std::vector<std::string> RemoteEventLines(const std::string &stored) {
    std::vector<std::string> given = Split(stored, '\n');
    // The cut comes before the search, so an eleventh stored line is ignored even when its code is
    // in range.
    if (given.size() > REMOTEEVENT_COUNT)
        given.resize(REMOTEEVENT_COUNT);
    std::vector<std::string> lines;
    // The codes drive the loop, so the result has ten lines in code order whatever was stored.
    // From "95\t8|x\n91\t2" come "90\t", "91\t2" and so on, with "95\t8|x" in sixth place.
    for (int code = REMOTEEVENT_FIRST; code < REMOTEEVENT_FIRST + REMOTEEVENT_COUNT; code++) {
        std::string line = std::to_string(code) + "\t";
        for (const std::string &g : given) {
            std::vector<std::string> fields = Split(g, '\t');
            // A line of another code, or one without its action field, says nothing
            // of this code. A second line of the same code is not joined to the
            // first: that would make one unreadable action of two.
            if (fields.size() < 2 || Number(fields[0]) != code)
                continue;
            line += fields[1];
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

std::string JoinRemoteEventLines(const std::vector<std::string> &lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); i++) {
        if (i)
            text += "\n";
        text += lines[i];
    }
    return text;
}

REMOTEEVENT SplitRemoteEvent(const std::string &line) {
    std::vector<std::string> fields = Split(line, '\t');
    REMOTEEVENT event;
    event.Code = fields[0];
    std::string action = Field(fields, 1);
    // Only the first bar separates, so an argument may contain more: "91\t1|a|b.wav" gives kind
    // "1" and argument "a|b.wav". Without a bar the substr below takes the whole action as the
    // kind.
    size_t bar = action.find('|');
    event.Kind = action.substr(0, bar);
    if (bar != std::string::npos)
        event.Argument = action.substr(bar + 1);
    return event;
}

std::string RemoteEventLine(const std::string &code, const std::string &kind, const std::string &sound,
                            const std::string &program) {
    // Arguments are written for kinds 1 and 8 alone; for other kinds the sound and program passed
    // in are dropped.
    std::string line = code + "\t" + kind;
    if (kind == "1")
        line += "|" + sound;
    else if (kind == "8")
        line += "|" + program;
    return line;
}

int RemoteEventKindKnown(const std::string &kind) {
    if (kind.empty())
        return 1;
    // The digit test must come first, because Number would read "5x" as 5 and would let "-1" pass
    // as not above 10. A number too long for a long is clamped by strtol and so still fails the
    // range.
    return IsDecimal(kind) && Number(kind) <= 10;
}

std::string RemoteEventListText(const std::string &line, const STRING &kindtexts, int *known) {
    REMOTEEVENT event = SplitRemoteEvent(line);
    std::string text = event.Code + "\t";
    if (known)
        *known = 1;
    if (event.Kind.empty())
        return text;
    // Past this check the kind is 0 to 10, which makes the conversion to an index below valid; a
    // kind without a text in kindtexts adds nothing.
    if (!RemoteEventKindKnown(event.Kind)) {
        if (known)
            *known = 0;
        return text;
    }
    long kind = Number(event.Kind);
    text += Field(Split(kindtexts.Buffer ? kindtexts.Buffer : "", '|'), (size_t)kind);
    // The argument follows the kind's text directly, so any space between them has to be part of
    // kindtexts.
    if (kind == 1 || kind == 8)
        text += event.Argument;
    return text;
}

// ---- the alternative announcement's schedule -----------------------------------------------

const char *const kScheduleDefaults[SCHEDULE_ENTRIES] = {"NYYYYNN;1;08:00-17:00", "NNNNNYN;1;08:00-15:00",
                                                         "YNNNNNY;0;08:00-12:00"};

std::vector<SCHEDULEENTRY> ParseSchedule(const std::string &text) {
    std::vector<std::string> given = Split(text, '|');
    std::vector<SCHEDULEENTRY> entries;
    for (size_t i = 0; i < SCHEDULE_ENTRIES; i++) {
        std::vector<std::string> fields = Split(Field(given, i), ';');
        // A missing entry arrives here as one empty field and takes the default too, so an empty
        // text yields all three defaults.
        if (fields.size() != 3)
            fields = Split(kScheduleDefaults[i], ';');
        SCHEDULEENTRY entry;
        entry.Days = fields[0];
        entry.On = fields[1];
        size_t dash = fields[2].find('-');
        // Without a dash the whole field is the start and the end stays empty: "NYYYYNN;1;08:30"
        // gives "08:30" to "17:00".
        entry.From = fields[2].substr(0, dash);
        entry.To = dash == std::string::npos ? std::string() : fields[2].substr(dash + 1);
        if (entry.From.empty())
            entry.From = "09:00";
        if (entry.To.empty())
            entry.To = "17:00";
        entries.push_back(entry);
    }
    return entries;
}

std::string BuildSchedule(const std::vector<SCHEDULEENTRY> &entries) {
    std::string text;
    for (size_t i = 0; i < SCHEDULE_ENTRIES; i++) {
        SCHEDULEENTRY entry = i < entries.size() ? entries[i] : SCHEDULEENTRY();
        // The days come from the first seven characters of the default; the entry's own Days are
        // not written. The closing "|" adds an empty fourth field on reading, which ParseSchedule
        // does not look at.
        text += std::string(kScheduleDefaults[i]).substr(0, 7) + ";" + entry.On + ";" + entry.From + "-" + entry.To +
                "|";
    }
    return text;
}

// ---- extended announcements ----------------------------------------------------------------

std::string ExtendedAnnouncementFile(const std::string &folder, int choice) {
    std::string name;
    if (choice >= 1 && choice <= 8) {
        STRING pattern("dtmf$(n).wav");
        // Choice 3 becomes "dtmf3.wav".
        pattern.Replace("$(n)", std::to_string(choice).c_str(), TRUE);
        name = pattern.Buffer;
    } else if (choice == 10) {
        name = "recording.wav";
    } else if (choice == 11) {
        name = "vipcaller.wav";
    } else {
        return std::string();
    }
    // The separator is added here, so the folder is expected without a trailing one.
    return folder + "\\" + name;
}

// ---- the entry dialog's OK ---------------------------------------------------------------------

std::vector<TARGETBOX> CheckTargetEntry(HASH &entry, int selectedicon, const TARGETCHECKS &checks) {
    std::vector<TARGETBOX> boxes;
    auto text = [&](int id) {
        STRING t = checks.Text ? checks.Text(id) : STRING("");
        return std::string(t.Buffer ? t.Buffer : "");
    };
    if (IsSet(entry, "DoNotify")) {
        // An empty destination still gives one empty receiver, which is tested like any other.
        // Without an IsMobileNumber callback no receiver passes, so DoNotify is turned off.
        for (const std::string &receiver : Split(Value(entry, "NotifyDestination"), '|')) {
            if (checks.IsMobileNumber && checks.IsMobileNumber(receiver.c_str()))
                continue;
            entry["DoNotify"] = STRING("0");
            boxes.push_back({IDS_TARGET_NOTMOBILE, text(IDS_TARGET_NOTMOBILE)});
            // One failing receiver settles the matter; going on would add a box for each further
            // one.
            break;
        }
    }
    if (selectedicon)
        entry["CustomIcon"] = STRING(std::to_string(selectedicon).c_str());
    std::string sound = Value(entry, "FonSound");
    // This check only warns and leaves the entry unchanged. Without a FileExists callback it is
    // skipped.
    if (IsSet(entry, "FonNextCallAsSound") && !sound.empty() && checks.FileExists &&
        checks.FileExists(sound.c_str())) {
        STRING warning(text(IDS_TARGET_NEXTCALL).c_str());
        warning.Replace("$NUMBER", Value(entry, "Number").c_str(), TRUE);
        boxes.push_back({IDS_TARGET_NEXTCALL, warning.Buffer ? warning.Buffer : ""});
    }
    // The answering machine wins: DoAnswerphone stays set and only the fax machine is cleared.
    if (IsSet(entry, "DoAnswerphone") && IsSet(entry, "DoFaxmachine")) {
        boxes.push_back({IDS_TARGET_BOTHON, text(IDS_TARGET_BOTHON)});
        entry["DoFaxmachine"] = STRING("0");
    }
    return boxes;
}
