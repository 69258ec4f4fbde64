// The call list view and the main window's services that need no window:
// the row images, the order of the rows, the enabled state of the commands,
// the window title, the names of message files and which of them may be
// deleted, the dial tones of a number, the fax print jobs of the spool folder
// and the work folder of the command line. The main window (approot.cpp)
// carries their results to its controls.
#include "app/core/appcore.h"

#include <string.h>

#include <algorithm>

#include "app/services/dtmf.h"
#include "app/services/sms.h"
#include "merrow/base/arvex.h"
#include "merrow/base/workdir.h"

// ---- row images ----------------------------------------------------------------------------------

const int gAppImageIcons[APP_IMAGECOUNT] = {
    2058, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 2060,                      // call kinds
    100,  101,  102,  103,  104,  105,  106,  107,  108,  109,  110, 111, 112, 113,  // custom icons
    114,  115,  116,  200,  201,  202,  203,  204,  205,  206,  207, 208, 209, 210,
    211,  300,  301,  302,  303,  304,  305,  306,  307,  308,  309, 400, 401, 402,
    403,  404,  405,  406,  407,  408,  409,  2059};

// The position in gAppImageIcons is the image index, so 2050 gives 1 and 100 gives 10. An icon
// that is not in the table gives 0, the place of 2058, so the result is a valid index in every
// case.
int ImageIndexOfIcon(int iconid) {
    for (int i = 0; i < APP_IMAGECOUNT; i++)
        if (gAppImageIcons[i] == iconid)
            return i;
    return 0;
}

namespace {

// These ranges repeat the custom blocks of gAppImageIcons. An icon added here but not to the table
// would pass this test and then fall back to index 0 in ImageIndexOfIcon.
int IsCustomIcon(int icon) {
    return (icon >= 100 && icon <= 116) || (icon >= 200 && icon <= 211) || (icon >= 300 && icon <= 309) ||
           (icon >= 400 && icon <= 409);
}

// A STRING may have a null Buffer; "%s" and the C string functions need a real pointer. The result
// points into the string and lasts only as long as its buffer does.
const char *Text0(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

} // namespace

// The first six types fix the icon by themselves and ignore CustomIcon; the other types look at
// CustomIcon first and at the type after it. The seen flag matters for MESSAGE and FAX only.
int APPCORE::ImageFromType(const HASH &record, int seen) {
    STRING type = ValueOf(record, "Type");
    int icon;
    if (type.Equals("OFFLINE")) {
        icon = 409;
    } else if (type.Equals("MESSAGE")) {
        icon = seen ? 2054 : 2053;
    } else if (type.Equals("FAX")) {
        icon = seen ? 2056 : 2055;
    } else if (type.Equals("FAXCALL")) {
        icon = 2057;
    } else if (type.Equals("FAXPOLL")) {
        icon = 2051;
    } else if (type.Equals("VOICECALL")) {
        icon = 2060;
    } else {
        int custom = ValueOf(record, "CustomIcon").ToInt();
        if (custom != 0) {
            // A custom number outside the known ranges shows 2058, not the icon of the type: a
            // SOUND record with CustomIcon 250 gets 2058 and not 2050.
            icon = IsCustomIcon(custom) ? custom : 2058;
        } else if (type.Equals("SOUND")) {
            icon = 2050;
        } else if (type.Equals("IMAGE")) {
            icon = 2051;
        } else if (type.Equals("DATA")) {
            icon = 2052;
        } else {
            LogitPrint("APP::ImageFromType unknown type string!! type='%s'\n", Text0(type));
            icon = 2058;
        }
    }
    return ImageIndexOfIcon(icon);
}

// ---- order of the rows ---------------------------------------------------------------------------

int APPCORE::CompareCallRows(unsigned long handle1, unsigned long handle2, int column, int order,
                             const STRING &text1, const STRING &text2) {
    // Column 2 is compared by the records' LTime, the other columns by the texts passed in. The
    // time comparison is quick only between BeginCallSort and EndCallSort, while SortTimes is
    // filled; outside of that it searches the list.
    int result;
    typedef std::pair<unsigned long, long long> ENTRY;
    auto less = [](const ENTRY &e, unsigned long h) { return e.first < h; };
    // The binary search relies on SortTimes being ordered by handle. It yields the first entry not
    // below the handle, which may belong to another row, so the handle is compared again before
    // the time is used.
    auto at1 = std::lower_bound(SortTimes.begin(), SortTimes.end(), handle1, less);
    auto at2 = std::lower_bound(SortTimes.begin(), SortTimes.end(), handle2, less);
    // A row added while the sort runs (a ring served while the window
    // waited) is not in the times read at its start: the list has it.
    if (column == 2 && at1 != SortTimes.end() && at1->first == handle1 && at2 != SortTimes.end() &&
        at2->first == handle2) {
        // Rows of the same time are ordered by handle, so two different rows never compare as
        // equal and their order does not vary from sort to sort. The times are compared, not
        // subtracted, because a 64-bit difference may not fit the int result.
        if (at1->second != at2->second)
            result = at1->second < at2->second ? -1 : 1;
        else
            result = handle1 == handle2 ? 0 : (handle1 < handle2 ? -1 : 1);
    } else if (column == 2) {
        // The list keeps handles as text, so both are printed once here rather than converting the
        // handle of each record. 24 characters hold even a 64-bit number with its terminator.
        char key1[24], key2[24];
        SafeSnprintf(key1, sizeof(key1), "%lu", handle1);
        SafeSnprintf(key2, sizeof(key2), "%lu", handle2);
        long long time1 = 0, time2 = 0;
        int found1 = 0, found2 = 0;
        CallList.Lock();
        for (int i = 0; i < CallList.GetItemCount() && !(found1 && found2); i++) {
            const HASH *record = CallList.GetItem(i);
            if (!record)
                continue;
            STRING handle = ValueOf(*record, "@Handle");
            // Both tests run on each record, with no else between them, so one record can answer
            // for both when the two handles are the same.
            if (!found1 && handle.Equals(key1)) {
                found1 = 1;
                time1 = ValueOf(*record, "LTime").ToInt64();
            }
            if (!found2 && handle.Equals(key2)) {
                found2 = 1;
                time2 = ValueOf(*record, "LTime").ToInt64();
            }
        }
        CallList.Unlock();
        // A handle that is gone from the list has no time to compare; the rows then count as
        // equal, whatever the order.
        if (!found1 || !found2) {
            AssertFailedInfo(0, "num1!=-1 && num2!=-1", __FILE__, __LINE__, 0, "%s %s", key1, key2);
            return 0;
        }
        if (time1 != time2)
            result = time1 < time2 ? -1 : 1;
        else
            result = handle1 == handle2 ? 0 : (handle1 < handle2 ? -1 : 1);
    } else {
        result = StringICompare(Text0(text1), Text0(text2), 1);
    }
    // The sign change covers the tie-break by handle too, so a descending list is the exact
    // reverse of an ascending one in the time column.
    return order == 1 ? -result : result;
}

// Reads handle and time of each record once, so that CompareCallRows need not walk the list for
// each pair of rows. SortLock stays held on return: each call must be followed by EndCallSort, or
// the next sort waits for good. SortLock is taken before the list's lock, and code that needs both
// must keep that order.
void APPCORE::BeginCallSort() {
    SortLock.Obtain();
    SortTimes.clear();
    CallList.Lock();
    SortTimes.reserve((size_t)CallList.GetItemCount());
    for (int i = 0; i < CallList.GetItemCount(); i++) {
        const HASH *record = CallList.GetItem(i);
        if (record)
            SortTimes.push_back(std::make_pair(ValueOf(*record, "@Handle").ToULong(), ValueOf(*record, "LTime").ToInt64()));
    }
    CallList.Unlock();
    // Pairs sort by their first member, the handle, which is what the search in CompareCallRows
    // needs. This is not yet the order of the rows.
    std::sort(SortTimes.begin(), SortTimes.end());
}

// The times are cleared while the lock is still held; after the release another sort may already
// be filling them.
void APPCORE::EndCallSort() {
    SortTimes.clear();
    SortLock.Release();
}

// A click on the current sort column turns the order round; a click on another column changes the
// column and keeps the order. With column 2 and order 0 stored, a click on 2 gives order 1, and a
// click on 3 after that gives column 3, still with order 1.
void APPCORE::ClickSortColumn(int column) {
    // Under the settings' lock: a device thread may be writing them.
    pState->Keys.Lock();
    // These are references into the settings, so the assignments below change the settings
    // directly and must stay between Lock and Unlock.
    STRING &sortcolumn = (*pState)["LastSortColumn"];
    STRING &sortorder = (*pState)["LastSortOrder"];
    if (sortcolumn.ToInt() == column) {
        sortorder = STRING(sortorder.ToInt() ? "0" : "1");
    } else {
        STRING text;
        text.Printf("%d", column);
        sortcolumn = text;
    }
    pState->Keys.Unlock();
}

// ---- records by own number and type, custom icons --------------------------------------------

STRINGARRAY APPCORE::ListItemHandles(const char *target, const char *type) {
    // A null target means "*", which takes each own number; a null type matches only records whose
    // Type is empty. The result holds handles and not record pointers, since a record may go as
    // soon as the list is unlocked.
    STRINGARRAY handles(16);
    const char *own = target ? target : "*";
    CallList.Lock();
    for (int i = 0; i < CallList.GetItemCount(); i++) {
        const HASH *record = CallList.GetItem(i);
        if (!record || !ValueOf(*record, "Type").Equals(type ? type : ""))
            continue;
        if (strcmp(own, "*") != 0 && !ValueOf(*record, "TargetNumber").Equals(own))
            continue;
        handles.AddItem(ValueOf(*record, "@Handle"));
    }
    CallList.Unlock();
    return handles;
}

// Gives each record the icon of its caller's entry or, failing that, of its own number's entry.
// The return value is the number of rows at the start, not the number changed. Rows added during
// the run are not counted in, and the loop ends early when the list has shrunk.
int APPCORE::RenewCallIcons() {
    CallList.Lock();
    int count = CallList.GetItemCount();
    CallList.Unlock();
    for (int i = 0; i < count; i++) {
        // The values of the record, then the look-ups without the list's lock.
        CallList.Lock();
        // The index is tested again in each round because the list was unlocked in between. After
        // the unlock the pointer serves only to recognise the record; its values have been copied.
        HASH *record = i < CallList.GetItemCount() ? CallList.GetItem(i) : NULL;
        STRING number = record ? ValueOf(*record, "CallerNumber") : STRING("");
        STRING target = record ? ValueOf(*record, "TargetNumber") : STRING("");
        int icon = record ? ValueOf(*record, "CustomIcon").ToInt() : 0;
        CallList.Unlock();
        if (!record)
            break;
        HASH caller;
        int callericon = 0;
        int found = number.NotEmpty() && FindCaller(number, 0, caller, &callericon);
        STRING renewed;
        // A flag of its own is needed because the own number's entry may supply an empty text,
        // which is still written to the record.
        int change = 0;
        // The caller's icon comes first. Without one, the own number's icon is used, except where
        // the caller is unknown and the record has an icon from 100 to 309: then 205 stays, while
        // 405 or 0 is renewed.
        if (found && callericon != 0) {
            renewed.Printf("%d", callericon);
            change = 1;
        } else if (icon < 100 || icon >= 310 || found) {
            // No custom icon of its own (or its caller's entry has none): the own number's.
            Targets.Lock();
            int t = target.NotEmpty() ? Targets.Find("Number", target.Buffer, 1) : -1;
            if (t >= 0) {
                renewed = ValueOf(*Targets.GetItem(t), "CustomIcon");
                change = 1;
            }
            Targets.Unlock();
        }
        if (!change)
            continue;
        CallList.Lock();
        // The look-ups ran without the list's lock, so the row may have moved or gone. The icon is
        // written only if the same record still stands at this index.
        if (i < CallList.GetItemCount() && CallList.GetItem(i) == record)
            (*record)["CustomIcon"] = renewed;
        CallList.Unlock();
    }
    return count;
}

// Collects pairs of a sound file and the name of the caller or own number that uses it, callers
// first. The vector is emptied at the start. Paths taken straight from an entry are listed without
// a look at the disk, and a file used twice appears twice.
void APPCORE::ListAnnouncementFiles(std::vector<std::pair<STRING, STRING> > &files) {
    static const char *const kMenuFiles[] = {"dtmf1.wav", "dtmf2.wav", "dtmf3.wav", "dtmf4.wav",      "dtmf5.wav",
                                             "dtmf6.wav", "dtmf7.wav", "dtmf8.wav", "dtmf9.wav",      "Recording.Wav",
                                             "VipCallers.Wav"};
    files.clear();
    Callers.Lock();
    // The loop works on a copy, so the lock is held only while copying. The own numbers are copied
    // the same way below, where the folder searches could hold up other threads much longer.
    HASHLIST callers(Callers);
    Callers.Unlock();
    for (int i = 0; i < callers.GetItemCount(); i++) {
        const HASH &entry = *callers.GetItem(i);
        STRING announcement = ValueOf(entry, "FonAnnouncement");
        if (announcement.NotEmpty())
            files.push_back(std::make_pair(announcement, ValueOf(entry, "Name")));
    }
    Targets.Lock();
    HASHLIST targets(Targets);
    Targets.Unlock();
    for (int i = 0; i < targets.GetItemCount(); i++) {
        const HASH &entry = *targets.GetItem(i);
        STRING name = ValueOf(entry, "Name");
        STRING sound = ValueOf(entry, "FonSound");
        if (sound.NotEmpty() && ValueOf(entry, "FonNextCallAsSound").ToInt() == 0) {
            // With a random announcement FonSound names a folder, and each "*.wav" found in it is
            // listed; otherwise it names the one file.
            if (ValueOf(entry, "FonUseRandomAnnouncement").ToInt() != 0) {
                if (sound.Buffer[sound.StrLen - 1] != '\\')
                    sound.Append("\\");
                STRINGARRAY found(16);
                OSYS::ListFiles(FILENAME(sound), "*.wav", &found, 0);
                for (int f = 0; f < found.GetItemCount(); f++)
                    files.push_back(std::make_pair(*found.GetItem(f), name));
            } else {
                files.push_back(std::make_pair(sound, name));
            }
        }
        // The menu files come in addition to the announcement above, so one own number can add
        // both.
        if (ValueOf(entry, "FonDoExtended").ToInt() != 0) {
            STRING folder = ValueOf(entry, "FonExtendedDir");
            if (folder.IsEmpty())
                continue;
            if (folder.Buffer[folder.StrLen - 1] != '\\')
                folder.Append("\\");
            for (const char *menu : kMenuFiles) {
                STRING file = folder;
                file.Append(menu);
                // A menu folder need not hold the whole set, so only the files that are there are
                // listed.
                if (FileExists(file.Buffer))
                    files.push_back(std::make_pair(file, name));
            }
        }
    }
}

// ---- enabled commands ------------------------------------------------------------------------------

void APPCORE::GetCommandStates(int selected, const HASH *record, APPCOMMANDSTATE states[APP_COMMANDSTATES]) {
    // The record counts only when exactly one row is selected. Otherwise r is null, the type is
    // empty, and the commands that need a record come out disabled; of the selection commands only
    // 1111 accepts several rows.
    int one = selected == 1;
    const HASH *r = one ? record : NULL;
    STRING type = r ? ValueOf(*r, "Type") : STRING("");
    STRING canonical = r ? ValueOf(*r, "Canonical") : STRING("");
    int hasfile = r && ValueOf(*r, "MsgFile").NotEmpty();
    int seen = r && ValueOf(*r, "MsgSeen").ToInt() != 0;
    // Only the text "<NULL>" means no owner here; an empty owner counts as owned.
    int owned = r && ValueOf(*r, "@Owner").Differs("<NULL>");
    // A canonical number that begins with "+<" stands for a withheld one, so neither the call back
    // (1113) nor the mobile command (1131) is offered.
    int withheld = canonical.Left(2).Equals("+<");
    int callable = r && SettingInt("DoubleClickCallback") != 0 && !withheld;
    int mobile = 0;
    if (r && !withheld) {
        STRING national = CanonicalToNational(canonical);
        mobile = SMS::IsMobileNumber(Text0(national), 16, "") ? 1 : 0;
    }
    int messageorfax = type.Equals("MESSAGE") || type.Equals("FAX");
    int client = SettingInt("NetworkMode") == 1;
    // The commands 1121 and 1122 exclude each other: a single MESSAGE or FAX enables one of them
    // by its seen state, other types neither. The table has APP_COMMANDSTATES rows, so a new
    // command needs that constant raised as well.
    const APPCOMMANDSTATE table[APP_COMMANDSTATES] = {
        {1111, selected >= 1},
        {1112, one},
        {1113, callable},
        {1131, mobile},
        {1114, hasfile},
        {1125, one && owned},
        {1115, one},
        {1120, one},
        {1116, hasfile},
        {1121, messageorfax && seen},
        {1122, messageorfax && !seen},
        {1118, !client},
        {1119, !client},
        {1126, gLineUp != 0},
        {1132, gLineUp != 0 || gSecondLineUp != 0},
        {1127, gLineUp && (type.Equals("FAXCALL") || type.Equals("FAX"))},
        {1128, gLineUp && (type.Equals("FAXCALL") || type.Equals("FAXPOLL"))},
        {1129, gLineUp && gFaxPollCapable},
    };
    for (int i = 0; i < APP_COMMANDSTATES; i++) {
        states[i].Command = table[i].Command;
        // Some conditions are plain flags that may hold other values than 1; the caller gets 0 or
        // 1.
        states[i].Enabled = table[i].Enabled ? 1 : 0;
    }
}

// ---- title ---------------------------------------------------------------------------------------

STRING APPCORE::MakeTitle(const STRING &servername, int servicemode) {
    // Network mode 1 puts the server's name between the brackets and takes precedence over the
    // device type. A device type other than "0" and "1" leaves the brackets empty.
    STRING title = Text(IDS_APPTITLE);
    title.EnsureBuffer();
    title.Append(" V");
    title.AppendString(gVersion);
    title.AppendString(gSubVersion);
    title.Append(" [");
    STRING type = Setting("DeviceType");
    if (SettingInt("NetworkMode") == 1) {
        title.AppendString(servername.NotEmpty() ? servername : Text(2966));
    } else if (type.Equals("0")) {
        title.Append("ISDN: ");
        title.AppendString(Setting("DeviceCtrlId"));
    } else if (type.Equals("1")) {
        title.Append("FritzBox: ");
        // Kept in a variable because it also decides the slash: line and VoIP together give
        // "FritzBox: ISDN/VoIP", VoIP alone gives "FritzBox: VoIP".
        int line = SettingInt("DeviceFritzDoLine") != 0;
        if (line)
            title.Append(Setting("DeviceFritzLine").Equals("0") ? "ISDN" : "Analog");
        if (SettingInt("DeviceFritzDoVoIP")) {
            if (line)
                title.Append("/");
            title.Append("VoIP");
        }
    }
    title.Append("]");
    // The service mark goes in where the title holds " - "; a title without it stays as it is.
    if (servicemode)
        title.Replace(" - ", " Service - ", TRUE);
    return title;
}

// ---- message files -------------------------------------------------------------------------------

STRING APPCORE::MakeFileName(const char *prefix, const char *number, const char *extension, const char *folder) {
    // Builds prefix, number and time, joined by "_", and adds the extension last. Without a number
    // its field is left out together with its "_".
    OSYSTIME now = TimeToSystemTime(0);
    STRING name(prefix ? prefix : "");
    name.Append("_");
    if (number && number[0]) {
        name.Append(number);
        name.Append("_");
    }
    name.AppendPrintf("%04d-%02d-%02d__%02d:%02d:%02d", now.Year, now.Month, now.Day, now.Hour, now.Minute,
                      now.Second);
    // Characters that cannot stand in a file name: separators of the date and
    // time become "_", the others (from typed or transmitted numbers) go.
    name.EnsureBuffer();
    // The loop runs over the whole name, number included: "+49/30" becomes "+49_30" and "14:07:09"
    // becomes "14_07_09". The extension is not part of it yet, so its dot survives.
    for (int i = 0; i < name.StrLen; i++) {
        char c = name.Buffer[i];
        if (c == ':' || c == '.' || c == '-' || c == '/')
            name.Buffer[i] = '_';
    }
    // Removing the backslash also keeps a number from adding a folder level to the name.
    name.RemoveChars("<>*\\?\"|");
    const char *ext = extension ? extension : "";
    // Only with a folder given is a taken name avoided, by "(1)", "(2)" and so on before the
    // extension. Nothing is created here.
    if (folder && folder[0]) {
        STRING dir(folder);
        if (FILENAME(dir, (name + ext).Buffer).Exists()) {
            for (int n = 1; n < 100000; n++) {
                STRING candidate(name);
                candidate.AppendPrintf("(%d)", n);
                if (!FILENAME(dir, (candidate + ext).Buffer).Exists()) {
                    name = candidate;
                    break;
                }
            }
        }
    }
    return name + ext;
}

// Returns 1 only for a file inside the work folder. The path is filled even when the result is 0,
// so the caller must test the result before using it.
int APPCORE::MessageFilePath(const STRING &msgfile, STRING &path) {
    path = msgfile;
    path.EnsureBuffer();
    if (msgfile.IsEmpty())
        return 0;
    // A leading dot stands for the work folder: ".\x.wav" becomes gFilesDir followed by "\x.wav".
    if (path.Buffer[0] == '.')
        path = gFilesDir + path.Mid(1);
    // The name comes from the list file or from a network peer: only a file
    // inside the work folder is ever ours to delete.
    STRING folder = WORKDIR::FullFolderPath(Text0(gFilesDir));
    // Both sides go through the same conversion, so that the comparison does not depend on how the
    // path was written.
    STRING full = WORKDIR::FullFolderPath(Text0(path));
    // Only the answer 2 is accepted. A plain test for non-zero would let other answers through.
    if (WORKDIR::IsSameOrInside(Text0(folder), Text0(full)) != 2) {
        LogitPrint("APP::MessageFilePath %s lies outside the work folder %s: refused\n", Text0(msgfile),
                   Text0(folder));
        return 0;
    }
    // The caller gets the very form that was tested, not the one from the record.
    path = full;
    return 1;
}

// ---- command line, spool folder, dial tones --------------------------------------------------------

int IsUsableWorkdirSwitch(const STRING &value, int isfolder) {
    if (value.IsEmpty() || !isfolder)
        return 0;
    // Accepted are a leading backslash and a backslash in third place, as in "C:\Data". "C:" is
    // too short, and "C:Data" fails because its third character is "D". The length is tested
    // before the character is read.
    return value.Buffer[0] == '\\' || (value.StrLen > 2 && value.Buffer[2] == '\\');
}

// Splits names of the form ondfax_USER_SECONDS_PAGES.sff. "ondfax_john_doe_1700_3.sff" gives the
// user "john_doe" and 3 pages.
int ParseFaxJobName(const char *path, STRING &user, int &pages) {
    user = STRING("");
    pages = 0;
    if (!path)
        return 0;
    // The file name alone: the folder may hold "_" (a user "john_doe").
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    size_t len = strlen(name);
    static const char kPrefix[] = "ondfax_";
    static const char kExt[] = ".sff";
    // The length test must come first: for a shorter name, name + len - 4 could point before its
    // beginning. The sizes count the terminators, hence the - 1.
    if (len < sizeof(kPrefix) - 1 + sizeof(kExt) - 1 || StringICompare(name + len - 4, kExt, 1) != 0)
        return 0;
    // The lower-case copy serves only to compare the prefix; the user is cut from the original
    // name and keeps its case.
    STRING lower(name);
    lower.ToLower();
    if (strncmp(lower.Buffer, kPrefix, sizeof(kPrefix) - 1) != 0)
        return 0;
    // Fields from the right: pages, then the seconds; the user is the rest.
    STRING stem(name + sizeof(kPrefix) - 1);
    stem.Truncate(stem.StrLen - 4);
    // After the loop the two rightmost "_" are known. For "john_doe_1700_3" they are at 13 and 8,
    // so the pages start at 14 and the user is the first 8 characters.
    int last = -1, before = -1;
    for (int i = 0; i < stem.StrLen; i++)
        if (stem.Buffer[i] == '_') {
            before = last;
            last = i;
        }
    if (last < 0 || before < 0)
        return 0;
    STRING pagetext = stem.Mid(last + 1);
    if (pagetext.IsEmpty())
        return 0;
    // Tested before the conversion, so that a field such as "3x" is refused and not read in part.
    // The seconds field is not examined.
    for (int i = 0; i < pagetext.StrLen; i++)
        if (pagetext.Buffer[i] < '0' || pagetext.Buffer[i] > '9')
            return 0;
    user = stem.Left(before);
    pages = pagetext.ToInt();
    return user.NotEmpty();
}

// The service takes the job of any user. A normal instance takes those of its own user and those
// of "SYSTEM", and none without a user.
int IsFaxJobForUs(const STRING &jobuser, const STRING &currentuser, int servicemode) {
    if (servicemode)
        return 1;
    return jobuser.NotEmpty() && (jobuser.EqualsString(currentuser) || jobuser.Equals("SYSTEM"));
}

// Meant for two calls: with null samples it returns the number needed, with a buffer it fills it
// and returns the number written. The number "12" needs 3072 + 2 * 1536 = 6144 samples. Letters
// count only as capitals A to D.
int MakeDtmfDialSamples(const char *number, short *samples, int capacity) {
    static const char kKeys[] = "123A456B789C*0#D";
    const int lead = 3072, half = 768;
    // Bytes all 1: a sample of 0x0101, near silence.
    const short quiet = 0x0101;
    int total = lead;
    // Counts by the same key test as the filling loop below; the two must stay alike or the
    // announced size is wrong.
    for (const char *p = number ? number : ""; *p; p++)
        if (strchr(kKeys, *p))
            total += 2 * half;
    if (!samples)
        return total;
    DTMF generator(8000, 65, 25);
    int n = 0;
    for (int i = 0; i < lead && n < capacity; i++)
        samples[n++] = quiet;
    for (const char *p = number ? number : ""; *p; p++) {
        if (!strchr(kKeys, *p))
            continue;   // no tones for it (a blank, a dash)
        // A digit is written only if its tone and the pause after it both fit. With room for 6000
        // samples "12" ends after its first digit, at 4608.
        if (n + 2 * half > capacity)
            break;
        generator.GenerateDigit(*p, samples + n, half);
        n += half;
        for (int i = 0; i < half; i++)
            samples[n++] = quiet;
    }
    return n;
}

// ---- the line status display -------------------------------------------------------------

CHANNELPANES ChannelPanes(const STRING &status, int currentparts) {
    // Each character of the status stands for one channel. Part 0 is the general part and the
    // channels take parts 1 to n. A WidthCount of 0 means that the parts need no new widths.
    CHANNELPANES panes;
    panes.Single = 0;
    panes.WidthCount = 0;
    panes.Panes = 0;
    panes.Dropped = 0;
    for (int i = 0; i < APP_STATUSPARTS; i++) {
        panes.Widths[i] = 0;
        panes.Icons[i] = 0;
    }
    int n = status.Buffer ? status.StrLen : 0;
    if (n == 0) {
        panes.Single = 1;
        return panes;
    }
    // One part is kept for part 0, so at most APP_STATUSPARTS - 1 channels are shown; Dropped
    // tells how many were left out.
    if (n > APP_STATUSPARTS - 1) {
        panes.Dropped = n - (APP_STATUSPARTS - 1);
        n = APP_STATUSPARTS - 1;
    }
    // Widths are set only when the number of parts changes. Two channels give -1, 55 and 70.
    if (currentparts != n + 1) {
        panes.WidthCount = n + 1;
        panes.Widths[0] = -1;
        for (int i = 1; i <= n; i++)
            panes.Widths[i] = i == n ? 70 : 55;
    }
    panes.Panes = n;
    for (int i = 1; i <= n; i++) {
        panes.Labels[i].Printf("Ch%d", i);
        char digit = status.Buffer[i - 1];
        // The parts count from 1 and the status text from 0. A character other than "0" and "1"
        // gets no channel icon.
        panes.Icons[i] = digit == '0' || digit == '1' ? APP_ICON_CHANNEL + (digit - '0') : 0;
    }
    return panes;
}
