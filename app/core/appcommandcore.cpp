// The main window's commands that need no window, and the fax send and poll
// requests: deleting and marking calls, adding a caller to the address book,
// the number to call back, rejecting a call, the printouts of the call list
// and the address book, the backup of the lists, and turning a fax to send
// or to poll into call records and jobs of the fax send queue. The window
// (appcommands.cpp) gives them the selection and the boxes through APPUI.
//
// Platform-neutral: no system headers.
#include "app/core/appcore.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "app/services/faxsend.h"
#include "merrow/base/arvex.h"
#include "merrow/media/printlayout.h"

namespace {

#define IDS_ONEENTRYONLY     2913   // select exactly one entry
#define IDS_ALREADYINBOOK    2923   // the number is already in the address book
#define IDS_FAXSENDSTATES    2939   // "|" list; field 8: waiting to be sent
#define IDS_DELETEONSERVER   2969   // client mode: the file on the server too?
#define IDS_DELETESELECTED   2970
#define IDS_DELETEALL        2971
#define IDS_BACKUPQUESTION   2986
#define IDS_BACKUPDONE       2987
#define IDS_ERRORTITLE       10001

const char *Z(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// The fields of a "|" list, empty ones kept.
std::vector<std::string> Fields(const STRING &text) {
    // "A||B" gives "A", "" and "B". An empty text gives one empty field, so the result has at
    // least one entry.
    std::vector<std::string> out;
    std::string s = Z(text);
    size_t at = 0;
    for (;;) {
        size_t bar = s.find('|', at);
        out.push_back(s.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
    return out;
}

// Tells which side of a call is the other party: the target for these three types, the caller for
// the rest.
int IsOutgoing(const STRING &type) {
    return type.Equals("FAXCALL") || type.Equals("FAXPOLL") || type.Equals("VOICECALL");
}

} // namespace

int DEVICEFACTORY::RejectCall(BASEIO *device, unsigned long id, int hard) {
    (void)device;
    (void)id;
    (void)hard;
    // This implementation leaves the call as it is and reports 0.
    return 0;
}

// The dialog works on the config it is given. A result of 0 makes SendFaxFile stop before anything
// is queued.
int APPCORE::RunFaxSendDialog(HASH &config, const char *file) {
    return FAXSEND::SendFaxDialog(this, config, Targets, Callers, file);
}

int APPCORE::RunFaxPollDialog(HASH &config) { return FAXSEND::PollFaxDialog(this, config, Targets, Callers); }

// ---- selection and message files ---------------------------------------------------------------------

unsigned long APPCORE::GetSingleSelection() {
    // 0 stands for no window, no selection and more than one selected row alike. Callers use it as
    // "no single call" and do nothing further with the call.
    if (!pUi)
        return 0;
    std::vector<unsigned long> selected = pUi->GetSelectedCallHandles();
    return selected.size() == 1 ? selected[0] : 0;
}

// A leading dot stands for the base folder: with gFilesDir "C:\Data", ".\a.sff" becomes
// "C:\Data\a.sff". In network mode 1 the server's UNC path takes that place if it is known. A name
// without the dot comes back unchanged.
STRING APPCORE::ResolveMessageFile(const STRING &msgfile) {
    STRING path = msgfile.Buffer ? msgfile : STRING("");
    if (path.StrLen == 0 || path.Buffer[0] != '.')
        return path;
    STRING rest = path.Mid(1);
    STRING unc = GetServerUNC();
    if (SettingInt("NetworkMode") == 1 && unc.NotEmpty())
        return unc + rest;
    return gFilesDir + rest;
}

// ---- deleting and marking calls ----------------------------------------------------------------------

void APPCORE::DeleteSelectedCalls(int ask) {
    if (!pUi)
        return;
    int client = SettingInt("NetworkMode") == 1;
    // The handles are taken once, before the first deletion. Handles stay valid while rows move
    // up, which row numbers would not.
    std::vector<unsigned long> selected = pUi->GetSelectedCallHandles();
    LogitPrint("APP::DeleteSelectedCalls %d rows ask %d client %d\n", (int)selected.size(), ask, client);
    // A client is not asked here, since it gets its own question below for each call that has a
    // file.
    if (ask && !client && !selected.empty() &&
        pUi->AskBox(Text(IDS_ERRORTITLE), Text(IDS_DELETESELECTED), APP_ASK_YESNO) != APP_ANSWER_YES)
        return;
    // No lock is held here: DeviceInfoFunction takes the engine's locks
    // itself, and the questions come between its calls.
    for (unsigned long handle : selected) {
        pUi->DeselectCallRow(handle);
        // Each handle is looked up anew, because the deletions before it have shifted the indexes.
        int i = FindCallIndex(handle, 0);
        if (i == -1) {
            AssertFailedInfo(0, "i!=-1", __FILE__, __LINE__, 0, "%lu", handle);
            continue;
        }
        STRING msgfile;
        CallList.Lock();
        HASH *record = CallList.GetItem(i);
        if (record)
            msgfile = ValueOf(*record, "MsgFile");
        CallList.Unlock();
        STRING line;
        line.Printf("DELETE ITEMID %lu", handle);
        // "Yes" sends "DELETE ITEMID 17", "No" sends "DELETE ITEMID 17 1". "Cancel" leaves the
        // loop, so the calls before it stay deleted and this one and those after it remain. The
        // question comes up even when ask is 0.
        if (client && msgfile.NotEmpty()) {
            int answer = pUi->AskBox(Text(IDS_ERRORTITLE), Text(IDS_DELETEONSERVER), APP_ASK_YESNOCANCEL);
            if (answer == APP_ANSWER_CANCEL)
                break;
            if (answer == APP_ANSWER_NO)
                line.Append(" 1");
        }
        DeviceInfoFunction(line.Buffer);
    }
    AutoWidthListview();
    // Also reached after "Cancel", so that deletions already made are saved.
    SaveLists(1, 0, 0);
}

void APPCORE::DeleteAllCalls() {
    // Counted first so that an empty list brings up no question.
    CallList.Lock();
    int count = CallList.GetItemCount();
    CallList.Unlock();
    if (count == 0 || !pUi ||
        pUi->AskBox(Text(IDS_APPTITLE), Text(IDS_DELETEALL), APP_ASK_YESNO) != APP_ANSWER_YES)
        return;
    for (;;) {
        CallList.Lock();
        count = CallList.GetItemCount();
        CallList.Unlock();
        if (count == 0)
            break;
        // Force is needed here: without it, a client would keep each call that has a file, the
        // count would never reach 0 and this loop would not end.
        DeleteCallRecord(0, 1);
    }
    SaveLists(1, 0, 0);
}

void APPCORE::MarkSelectedCall(int seen) {
    unsigned long handle = GetSingleSelection();
    if (!handle)
        return;
    STRING line;
    // Any seen value other than 0 is sent as 1, for example "SEEN ITEMID 17 1".
    line.Printf("SEEN ITEMID %lu %d", handle, seen ? 1 : 0);
    DeviceInfoFunction(line.Buffer);
    SaveLists(1, 0, 0);
}

// ---- the address book and calling back --------------------------------------------------------------

void APPCORE::AddSelectedCallerToBook() {
    unsigned long handle = GetSingleSelection();
    if (!handle) {
        if (pUi)
            pUi->ErrorBox(Text(IDS_ERRORTITLE), Text(IDS_ONEENTRYONLY));
        return;
    }
    HASH *record = FindCallRecord(handle, 1);
    STRING canonical;
    // The value is copied through the checked access, so a record deleted after the lookup ends
    // the command quietly.
    if (!record || !CopyCallValue(record, "Canonical", &canonical, NULL))
        return;
    STRING number = CanonicalToNational(canonical);
    // A number in angle brackets loses the plus sign before it: "+<x>" is stored and searched as
    // "<x>".
    if (number.Left(2).Equals("+<"))
        number = number.Mid(1);
    LogitPrint("APP::AddSelectedCallerToBook %s as %s\n", Z(canonical), Z(number));

    // Only an entry of exactly this number counts: one found through a
    // pattern (a shorter prefix) leaves room for the new entry.
    HASH found;
    if (FindCaller(number, 0, found) && ValueOf(found, "Number").EqualsString(number)) {
        pUi->ErrorBox(Text(IDS_ERRORTITLE), Text(IDS_ALREADYINBOOK));
        return;
    }

    HASH entry;
    CALLERS::CompleteEntry(entry);
    entry["Number"] = number;
    // The number is filled in beforehand. What the user did with the entry is not taken from a
    // result but found out by searching the address book afterwards.
    pUi->EditAddressBook(&entry, Setting("LocalOutsideLine"));

    HASH added;
    // Stays 0 if the book has no entry with exactly this number, for instance because the user
    // changed it. The call records then keep their descriptions.
    int have = 0;
    Callers.Lock();
    for (int i = 0; i < Callers.GetItemCount() && !have; i++) {
        const HASH *e = Callers.GetItem(i);
        if (e && ValueOf(*e, "Number").EqualsString(number)) {
            // A copy is kept so that the address book's lock need not be held while the call list
            // is locked and changed below.
            added = *e;
            have = 1;
        }
    }
    Callers.Unlock();
    if (have) {
        STRING name = ValueOf(added, "Name");
        STRING icon = ValueOf(added, "CustomIcon");
        int shownumber = SettingInt("ShowNumberForKnownCallers");
        // Holds what the window needs for one row. The records change under the list's lock, and
        // the window calls are made from these copies later.
        struct ROW {
            unsigned long Handle;
            int Column;
            STRING Text;
            int Image;
            HASH Copy;
        };
        std::vector<ROW> rows;
        CallList.Lock();
        for (int i = 0; i < CallList.GetItemCount(); i++) {
            HASH *r = CallList.GetItem(i);
            // Calls are matched by the canonical number of the selected call, not by the national
            // form stored in the book, so every call of this party in the list is renamed.
            if (!r || !ValueOf(*r, "Canonical").EqualsString(canonical))
                continue;
            int outgoing = IsOutgoing(ValueOf(*r, "Type"));
            const char *key = outgoing ? "TargetDescription" : "CallerDescription";
            STRING old = ValueOf(*r, key);
            // A bracketed part and trailing blanks are cut from the old description before it is
            // put in brackets itself. With the name "Ann", an old text "030123 [x]" becomes "Ann
            // [030123]".
            int bracket = old.PosChar('[');
            if (bracket >= 0)
                old = old.Left(bracket);
            old.Trim('R', " ");
            STRING description = name;
            if (shownumber) {
                description.Append(" [");
                description.AppendString(old);
                description.Append("]");
            }
            (*r)[key] = description;
            ROW row;
            row.Handle = ValueOf(*r, "@Handle").ToULong();
            // Column 1 shows the target and column 0 the caller, matching the key chosen above.
            row.Column = outgoing ? 1 : 0;
            row.Text = description;
            row.Image = 0;
            // An icon value of 0 leaves the record's own icon as it is. The whole record is copied
            // only when the row image has to be drawn again.
            if (icon.ToInt() != 0) {
                (*r)["CustomIcon"] = icon;
                row.Image = 1;
                row.Copy = *r;
            }
            rows.push_back(row);
        }
        CallList.Unlock();
        // The rows change after the list's lock is given up.
        for (ROW &row : rows) {
            if (row.Image)
                pUi->UpdateCallRowImage(row.Copy);
            pUi->SetCallRowText(row.Handle, row.Column, row.Text);
        }
    }
    SaveLists(1, 1, 0);
}

int APPCORE::GetCallBackNumber(STRING &number, STRING &name) {
    // Cleared first, so both outputs are empty whenever the result is 0.
    number = STRING("");
    name = STRING("");
    unsigned long handle = GetSingleSelection();
    HASH *record = handle ? FindCallRecord(handle, 1) : NULL;
    STRING canonical;
    if (!record || !CopyCallValue(record, "Canonical", &canonical, NULL))
        return 0;
    // A canonical number containing "<" gives no number to call back, in line with the bracketed
    // form handled when a caller is added to the book.
    if (canonical.PosChar('<') >= 0)
        return 0;
    HASH entry;
    // The name is an extra: for an unknown caller it stays empty and the number is still returned.
    if (FindCaller(CanonicalToNational(canonical), 0, entry))
        name = ValueOf(entry, "Name");
    // The outside line prefix goes in front of the dialable form, so with the prefix "0" the
    // result starts with that 0.
    number = Setting("LocalOutsideLine") + CanonicalToDialable(canonical);
    return 1;
}

// ---- rejecting a call and the fax jobs -------------------------------------------------------------

void APPCORE::RejectSelectedCall() {
    unsigned long handle = GetSingleSelection();
    HASH *record = handle ? FindCallRecord(handle, 1) : NULL;
    STRING target;
    if (!record || !CopyCallValue(record, "TargetNumber", &target, NULL))
        return;
    LogitPrint("APP::RejectSelectedCall %lu to %s\n", handle, Z(target));
    // The rejection goes to each monitor in use, since the call's record is not asked which of
    // them reported it.
    for (int slot = 0; slot < 2; slot++)
        if (pMonitor[slot])
            pDevices->RejectCall(pMonitor[slot], handle, 0);
    // Held for the whole walk, including the RejectCall calls, so the service slots are not
    // changed by code that takes this lock.
    ServicesLock.Obtain();
    for (int pass = 0; pass < 2; pass++) {
        CALLSERVICE **slots = pass == 0 ? pAnswerphones : pFaxmachines;
        for (int i = 0; i < APP_MAXSERVICES; i++)
            if (slots[i] && slots[i]->GetNumber().EqualsString(target)) {
                slots[i]->RejectCall();
                // Leaves only the inner loop. At most one answerphone and then at most one fax
                // machine with the dialled number reject the call.
                break;
            }
    }
    ServicesLock.Release();
}

void APPCORE::ResendSelectedFax() {
    unsigned long handle = GetSingleSelection();
    HASH copy;
    HASH *record = handle ? FindCallRecord(handle, 1) : NULL;
    if (!record || !CopyCallRecord(record, copy))
        return;
    // The old call's number goes into the setting under the same key that SendFaxFile reads from
    // its config after the dialog.
    SetSetting("FaxSendDestination", ValueOf(copy, "TargetNumber"));
    SendFaxFile(Z(ValueOf(copy, "MsgFile")), ValueOf(copy, "HowMany").ToInt());
}

void APPCORE::CancelSelectedFaxJob() {
    unsigned long handle = GetSingleSelection();
    FAXSEND *queue = GetFaxSend();
    // The call's handle is the job's id, because SendFaxFile and PollFax give one id to both.
    if (handle && queue)
        queue->CancelJob((int)handle);
}

// ---- printouts -----------------------------------------------------------------------------------------

int APPCORE::PrintCallList(PRINTER &printer, void *owner) {
    BOOL selection = FALSE;
    // A cancelled dialog returns before a document is started. The dialog also reports through
    // selection whether only the selected rows are wanted.
    if (!printer.PrinterDialog(owner, NULL, NULL, -1, NULL, FALSE, FALSE, &selection))
        return 0;
    printer.SetMargins(15, 15, 5, 15);
    printer.SetFont("Courier New", 9, FALSE, FALSE, TRUE, 1252);
    printer.StartDoc("Ondel Call List", 0);
    printer.NewPage();
    std::vector<unsigned long> rows;
    // Handles are collected instead of records, so a call deleted while printing is simply skipped
    // below. Without a window there are no rows and the document has no entries.
    if (pUi)
        rows = selection ? pUi->GetSelectedCallHandles() : pUi->GetCallRowHandles();
    for (unsigned long handle : rows) {
        HASH record;
        int i = FindCallIndex(handle, 0);
        CallList.Lock();
        // The comma expression copies the record while the list is locked and then yields 1, so
        // found is set only when the copy was made.
        int found = i >= 0 && CallList.GetItem(i) && (record = *CallList.GetItem(i), 1);
        CallList.Unlock();
        if (!found)
            continue;
        STRING caller = ValueOf(record, "CallerDescription");
        printer.WriteText(Z(caller));
        // A short description shares the line with the columns.
        printer.WriteText(caller.StrLen <= 35 ? "\r" : "\n");
        char line[512];
        // The first field is 35 blanks, which leaves room for a caller printed on the same line.
        // Each column is both padded and cut, so the line has 35+1+16+1+22+1+28 = 104 characters
        // and the columns line up.
        snprintf(line, sizeof(line), "%-35.35s %-16.16s %-22.22s %-28.28s", "",
                 Z(ValueOf(record, "TargetDescription")), Z(ValueOf(record, "DateTime")),
                 Z(ValueOf(record, "Status")));
        printer.WriteText(line);
        printer.WriteText("\n\n");
    }
    printer.EndDoc();
    return 1;
}

int APPCORE::PrintCallerList(PRINTER &printer, void *owner) {
    if (!printer.PrinterDialog(owner, NULL, NULL, -1, NULL, FALSE, FALSE, NULL))
        return 0;
    printer.SetMargins(15, 15, 5, 15);
    printer.SetFont("Courier New", 11, FALSE, FALSE, TRUE, 1252);
    printer.StartDoc("Ondel Caller List", 0);
    printer.NewPage();
    // The lines are built under the address book's lock and printed after its release, so a slow
    // printer does not hold up other users of the book.
    std::vector<std::string> lines;
    Callers.Lock();
    for (int i = 0; i < Callers.GetItemCount(); i++) {
        const HASH *e = Callers.GetItem(i);
        if (!e)
            continue;
        char line[512];
        // Name and number are cut to 32 and 20 characters to keep the columns straight. The
        // comment is limited only by the buffer, with 511 characters for the whole line.
        snprintf(line, sizeof(line), "%-32.32s %-20.20s %s\n", Z(ValueOf(*e, "Name")), Z(ValueOf(*e, "Number")),
                 Z(ValueOf(*e, "Comment")));
        lines.push_back(line);
    }
    Callers.Unlock();
    for (const std::string &line : lines)
        printer.WriteText(line.c_str());
    printer.EndDoc();
    return 1;
}

// ---- backup ---------------------------------------------------------------------------------------------

STRING APPCORE::BackupNotice(const STRING &currentfolder) {
    static const char *const kBackups[] = {"ondel.cfg.bak", "targets.inf.bak", "callers.inf.bak",
                                           "recentcalls.inf.bak"};
    STRING text = Text(IDS_BACKUPDONE);
    text.Append("\r\r");
    for (const char *name : kBackups) {
        text.AppendString(gFilesDir);
        text.Append("/");
        text.Append(name);
        text.Append("\r");
    }
    STRING folder = currentfolder.Buffer ? currentfolder : STRING("");
    folder.Append("\\");
    // Turns relative paths into ones the user can find: with the folder "C:\App",
    // ".\data/ondel.cfg.bak" is shown as "C:\App\data/ondel.cfg.bak". The replacement covers the
    // whole message.
    text.Replace(".\\", Z(folder), TRUE);
    return text;
}

void APPCORE::BackupLists(const STRING &currentfolder) {
    // Without a window the question cannot be asked, and no backup is made.
    if (!pUi || pUi->AskBox(Text(IDS_APPTITLE), Text(IDS_BACKUPQUESTION), APP_ASK_YESNO) != APP_ANSWER_YES)
        return;
    BackupFiles();
    pUi->InfoBox(Text(IDS_APPTITLE), BackupNotice(currentfolder));
}

// ---- fax send and poll requests ----------------------------------------------------------------------------

namespace {

// The header line of the fax pages: the headline's first 28 characters in brackets.
STRING FaxHeader(const STRING &headline) {
    STRING header("[");
    // The length is limited to the headline's own, so a short one is not read past its end. A
    // headline of 40 characters gives a header of 30, brackets included.
    header.Append(Z(headline), headline.StrLen > 28 ? 28 : headline.StrLen);
    header.Append("]");
    return header;
}

// Field 8 of the fax send states: the status of a queued job.
STRING QueuedStatus(const STRING &states) {
    std::vector<std::string> fields = Fields(states);
    // Fields are counted from 0, so the list needs nine of them. A shorter one gives an empty
    // status.
    return STRING(fields.size() > 8 ? fields[8].c_str() : "");
}

} // namespace

int APPCORE::SendFaxFile(const char *file, int pages) {
    LogitPrint("APP::SendFaxFile %s pages %d\n", file ? file : "", pages);
    if (pUi)
        pUi->RestoreWindow();
    // The dialog changes this copy and not the live settings. After a cancel nothing has to be
    // undone, and only the values set at the end are carried over.
    HASH config(*pState);
    if (!RunFaxSendDialog(config, file))
        return 0;
    STRING destinations = ValueOf(config, "FaxSendDestination");
    // Blanks go before the split, so "030 1 | 030 2" yields the destinations "0301" and "0302".
    destinations.RemoveChars(" ");
    if (destinations.IsEmpty())
        return 0;
    // The queue may be absent. The files are still copied and the call records made, but no job is
    // added.
    FAXSEND *queue = GetFaxSend();
    STRING origin = ValueOf(config, "FaxSendOriginMsn");
    STRING header = FaxHeader(ValueOf(config, "FaxSendHeadline"));
    STRING status = QueuedStatus(Text(IDS_FAXSENDSTATES));
    STRING source(file ? file : "");
    if (source.StrLen > 0 && source.Buffer[0] == '.')
        source = gFilesDir + source.Mid(1);
    for (const std::string &destination : Fields(destinations)) {
        // The first empty field ends the list: "0301|0302|" gives three fields and two faxes.
        if (destination.empty())
            break;
        // Each destination gets its own copy of the source. Deleting a call also deletes its file,
        // so a shared one would be lost to the other jobs.
        STRING name = MakeFileName("faxsend", destination.c_str(), ".sff", gMessagesDir.Text());
        STRING sendfile(FILENAME(gMessagesDir.Text(), name).Text());
        LogitPrint("APP::SendFaxFile source=%s sendname=%s\n", Z(source), Z(sendfile));
        // The source is a print job or a file the user chose: a failed copy
        // is logged, and the job fails in the queue.
        if (!FILENAME(source).Copy(FILENAME(sendfile), 0))
            LogitPrint("APP::SendFaxFile %s not copied to %s\n", Z(source), Z(sendfile));
        // One id goes into both the list event and the queue job, which is how a call in the list
        // later finds its job for cancelling.
        unsigned long id = GetUniqueId();
        STRING event = MakeListEvent(Z(origin), ("L" + destination).c_str(), (int)id, "FAXCALL", Z(sendfile), 0,
                                     pages, (unsigned long long)GetTime(), Z(status));
        // The handler is given the event from word 1 on, without the leading word. This comes
        // before AddJob, so the call is announced to the list before the queue knows the job.
        DeviceInfoCallOutHandler(Z(event.Word(1, STRINGTOKEN_REST)));
        if (queue)
            queue->AddJob(FAXSEND_NORMAL_MODE, destination.c_str(), Z(sendfile), Z(origin), Z(header),
                          Z(ValueOf(config, "FaxSendStationId")), ValueOf(config, "FaxSendAttempts").ToInt(),
                          ValueOf(config, "FaxSendPauseBetween").ToInt(),
                          ValueOf(config, "FaxSendIsdnService").ToInt(), (int)id);
    }
    // Started once after the loop, when the jobs for all destinations are in the queue.
    if (queue)
        queue->SendJobs(0, Z(Setting("LocalOutsideLineIsdn")));
    // Reached only when faxes were requested: the destination is emptied for the next fax, while
    // the history from the dialog is kept.
    SetSetting("FaxSendDestination", STRING(""));
    SetSetting("FaxSendDestinationHistory", ValueOf(config, "FaxSendDestinationHistory"));
    SaveLists(0, 0, 0);
    return 1;
}

STRING APPCORE::UniqueReceiveFile(const char *destination) {
    // The queue writes the file only when the fax arrives: a name is taken
    // while a file or a record of the call list has it.
    STRING name = MakeFileName("faxpoll", destination, "", NULL);
    // The names tried are "name.sff", "name(1).sff", "name(2).sff" and so on, until one is free
    // both on disk and in the call list.
    for (int n = 0; n < 100000; n++) {
        STRING candidate(name);
        if (n > 0)
            candidate.AppendPrintf("(%d)", n);
        candidate.Append(".sff");
        STRING path(FILENAME(gMessagesDir.Text(), candidate).Text());
        if (FILENAME(path).Exists())
            continue;
        // A poll still waiting has no file yet, so its name is known only from the MsgFile value
        // of its record. This check keeps two waiting polls apart.
        int taken = 0;
        CallList.Lock();
        for (int i = 0; i < CallList.GetItemCount() && !taken; i++)
            if (CallList.GetItem(i) && ValueOf(*CallList.GetItem(i), "MsgFile").EqualsString(path))
                taken = 1;
        CallList.Unlock();
        if (!taken)
            return path;
    }
    return STRING(FILENAME(gMessagesDir.Text(), MakeFileName("faxpoll", destination, ".sff", NULL)).Text());
}

int APPCORE::PollFax() {
    LogitPrint("APP::PollFax\n");
    // A copy for the dialog, as in SendFaxFile: a cancel leaves the live settings untouched.
    HASH config(*pState);
    if (!RunFaxPollDialog(config))
        return 0;
    STRING destination = ValueOf(config, "FaxPollDestination");
    destination.RemoveChars(" ");
    if (destination.IsEmpty())
        return 0;
    FAXSEND *queue = GetFaxSend();
    STRING origin = ValueOf(config, "FaxSendOriginMsn");
    STRING status = QueuedStatus(Text(IDS_FAXSENDSTATES));
    // Made unique in the folder as the send files are: two polls in one
    // second must not write the same file.
    STRING receivefile = UniqueReceiveFile(Z(destination));
    unsigned long id = GetUniqueId();
    // The page count is 0 and the file does not exist yet; the record carries the name under which
    // the fax is to be received. UniqueReceiveFile depends on finding that name in the list.
    STRING event = MakeListEvent(Z(origin), Z("L" + destination), (int)id, "FAXPOLL", Z(receivefile), 0, 0,
                                 (unsigned long long)GetTime(), Z(status));
    DeviceInfoCallOutHandler(Z(event.Word(1, STRINGTOKEN_REST)));
    if (queue) {
        queue->AddJob(FAXSEND_POLLING_MODE, Z(destination), Z(receivefile), Z(origin), Z(FaxHeader(ValueOf(config, "FaxSendHeadline"))),
                      Z(ValueOf(config, "FaxSendStationId")), ValueOf(config, "FaxSendAttempts").ToInt(),
                      ValueOf(config, "FaxSendPauseBetween").ToInt(), ValueOf(config, "FaxSendIsdnService").ToInt(),
                      (int)id);
        queue->SendJobs(0, Z(Setting("LocalOutsideLineIsdn")));
    }
    // Unlike the send destination, which is emptied after use, the polled number is kept, without
    // its blanks.
    SetSetting("FaxPollDestination", destination);
    SaveLists(0, 0, 0);
    return 1;
}
