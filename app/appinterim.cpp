// Interim forms of the number conversions, the caller lookup, the
// notifications and the program starts that the call event engine calls,
// until their own module joins the core. Only what the engine needs.
#include "app/appcore.h"

#include <string.h>

#include "merrow/arvex.h"

namespace {

// Keeps Mid away from a start at or past the end: a NULL text or a text no longer than from yields
// "".
STRING Rest(const STRING &text, int from) {
    int length = text.Buffer ? text.StrLen : 0;
    return from >= length ? STRING("") : text.Mid(from);
}

// An empty prefix matches nothing. Without that rule an unset "LocalInternational" would match
// every number, and NationalToCanonical would put "+" before all of them.
bool BeginsWith(const STRING &text, const STRING &prefix) {
    int n = prefix.Buffer ? prefix.StrLen : 0;
    int length = text.Buffer ? text.StrLen : 0;
    return n > 0 && length >= n && memcmp(text.Buffer, prefix.Buffer, (size_t)n) == 0;
}

// Hands the tab-separated names to PlaySound in order; the first empty token ends the list. The
// thread owns the list and deletes it, but only borrows the APPSYSTEM, which must outlive it.
unsigned int RingSoundThread(void *parm) {
    void *system = NULL, *names = NULL;
    OSYS::TakeThreadParm(parm, &system, &names);
    STRING *list = (STRING *)names;
    for (int n = 0; list && system; n++) {
        STRING file = list->Token(n, "\t", 0);
        if (file.IsEmpty())
            break;
        ((APPSYSTEM *)system)->PlaySound(file.Buffer);
    }
    delete list;
    return 0;
}

} // namespace

// A missing key and a NULL value both come back as "". Find and the copy share one hold of the key
// lock, so the index stays valid and the returned text no longer depends on the record.
STRING APPCORE::ValueOf(const HASH &record, const char *key) {
    HASH &h = const_cast<HASH &>(record);
    h.Keys.Lock();
    int i = h.Find(key);
    const STRING *v = i >= 0 ? h.GetValueAt(i) : NULL;
    STRING value = v && v->Buffer ? *v : STRING("");
    h.Keys.Unlock();
    return value;
}

STRING APPCORE::Setting(const char *key) { return ValueOf(*pState, key); }

// The first character gives the number's type, the rest its digits. With long-distance prefix "0"
// and country "49", "I4930123" goes through "+4930123" to "030123", "N30123" becomes "030123" and
// "L123" becomes "123". Anything else is returned whole, first character included.
STRING APPCORE::CapiToNational(const STRING &capi) {
    if (!capi.Buffer || capi.StrLen == 0)
        return STRING("");
    STRING digits = Rest(capi, 1);
    switch (capi.Buffer[0]) {
    case 'I':
        return CanonicalToNational(STRING("+") + digits);
    case 'N':
        return Setting("LocalLongDistance") + digits;
    case 'L':
        return digits;
    default:
        return capi;
    }
}

STRING APPCORE::NationalToCanonical(const STRING &number) {
    STRING text = number.Buffer ? number : STRING("");
    STRING international = Setting("LocalInternational");
    STRING longdistance = Setting("LocalLongDistance");
    // The international prefix must be tested first: with "00" and "0", "004930123" also begins
    // with the long-distance prefix and would become "+49" plus "04930123".
    if (BeginsWith(text, international))
        return STRING("+") + Rest(text, international.StrLen);
    if (BeginsWith(text, longdistance))
        return STRING("+") + Setting("LocalCountry") + Rest(text, longdistance.StrLen);
    return text;
}

// Only the own country's code is replaced; a number of another country keeps its "+" form.
STRING APPCORE::CanonicalToNational(const STRING &number) {
    STRING text = number.Buffer ? number : STRING("");
    STRING own = STRING("+") + Setting("LocalCountry");
    if (BeginsWith(text, own))
        return Setting("LocalLongDistance") + Rest(text, own.StrLen);
    return text;
}

void APPCORE::FormatNumber(const STRING &canonical, STRING &display, STRING &place) {
    (void)canonical;
    (void)display;
    place = STRING("");
}

// The longest stored "Number" that begins the searched number wins, the earlier entry on a tie:
// for "03012345", "030123" beats "030". Numbers are compared as written, without conversion.
// Without a match, caller is left untouched.
BOOL APPCORE::FindCaller(const STRING &number, int searchfurther, HASH &caller, int *customicon) {
    (void)searchfurther;
    if (customicon)
        *customicon = 0;
    Callers.Lock();
    int best = -1, bestlength = 0;
    for (int i = 0; i < Callers.GetItemCount(); i++) {
        STRING stored = ValueOf(*Callers.GetItem(i), "Number");
        if (stored.StrLen > bestlength && (BeginsWith(number, stored) || number.EqualsString(stored))) {
            best = i;
            bestlength = stored.StrLen;
        }
    }
    // Still under the list lock, so the index found above refers to the same entry while it is
    // copied.
    if (best >= 0) {
        HASH *entry = Callers.GetItem(best);
        entry->Keys.Lock();
        caller = *entry;
        entry->Keys.Unlock();
        if (customicon)
            *customicon = ValueOf(caller, "CustomIcon").ToInt();
    }
    Callers.Unlock();
    return best >= 0 ? TRUE : FALSE;
}

int APPCORE::SendNotification(const char *reason, const HASH &record) {
    LogitPrint("APP::SendNotification %s %s\n", reason ? reason : "", ValueOf(record, "@Handle").Buffer);
    return 0;
}

int APPCORE::RunProgram(void *window, const char *commandline, const char *arguments, const char *title, int wait) {
    (void)window;
    return pSystem->StartProgram(commandline, arguments, title, 0, wait ? -1 : 0) != APP_PROGRAM_NOTSTARTED;
}

// Placeholders are replaced in "ProgParm" only, not in "Program". An index out of range leaves the
// entry empty, and the line is then a single blank.
STRING APPCORE::MakeTargetCommandLine(int index, const HASH *caller, const STRING &canonical, const char *calltype) {
    (void)caller;
    Targets.Lock();
    HASH own;
    if (index >= 0 && index < Targets.GetItemCount())
        own = *Targets.GetItem(index);
    Targets.Unlock();
    STRING parameters = ValueOf(own, "ProgParm");
    parameters.Replace("$tonumber", ValueOf(own, "Number").Buffer, TRUE);
    parameters.Replace("$fromcanonical", canonical.Buffer ? canonical.Buffer : "", TRUE);
    parameters.Replace("$calltype", calltype ? calltype : "", TRUE);
    STRING line = ValueOf(own, "Program");
    line.Append(" ");
    line.AppendString(parameters);
    return line;
}

// Only the literal "always" counts as active; every other schedule yields 0.
int APPCORE::IsInSchedule(const STRING &schedule) { return schedule.Equals("always") ? 1 : 0; }

void APPCORE::StartRingSounds(const STRING &names) {
    // The thread may run on after the caller's string is gone, so it gets its own copy. It deletes
    // that copy itself; only when no thread starts does the copy remain to be deleted here.
    STRING *copy = new STRING(names.Buffer ? names : STRING(""));
    void *thread = OSYS::CreateThreadWithParm(&RingSoundThread, pSystem, copy);
    if (thread)
        OSYS::CloseThreadHandle(thread);
    else
        delete copy;
}

int APPSYSTEM::StartProgram(const char *program, const char *arguments, const char *title, int flags, int waitms) {
    (void)title;
    (void)flags;
    (void)waitms;
    LogitPrint("APPSYSTEM::StartProgram %s %s: not started here\n", program ? program : "", arguments ? arguments : "");
    return APP_PROGRAM_NOTSTARTED;
}

int APPSYSTEM::PlaySound(const char *file) {
    LogitPrint("APPSYSTEM::PlaySound %s\n", file ? file : "");
    return 0;
}
