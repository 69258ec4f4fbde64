// Caller lookup: the matching rule of the address book and the two further
// caller lists (the Windows Address Book's callers and the secondary caller
// file), and the search through them.
#include "app/core/appcore.h"

#include <string.h>

#include "merrow/base/arvex.h"

namespace {


bool IsPrefix(const STRING &prefix, const STRING &text) {
    int n = prefix.Buffer ? prefix.StrLen : 0;
    return n > 0 && text.Buffer && text.StrLen >= n && memcmp(prefix.Buffer, text.Buffer, (size_t)n) == 0;
}

// The list's entry at i copied whole while the list is held.
int CopyEntry(HASHLIST &list, int i, HASH &out) {
    if (i < 0 || i >= list.GetItemCount())
        return 0;
    HASH *entry = list.GetItem(i);
    if (!entry)
        return 0;
    entry->Keys.Lock();
    out = *entry;
    entry->Keys.Unlock();
    return 1;
}

} // namespace

// The canonical form with every "+" written "00": both sides of the
// canonical comparison.
STRING APPCORE::ComparableOf(const STRING &number, const STRING &international, const STRING &longdistance,
                             const STRING &country) {
    STRING text = CanonicalOf(number, international, longdistance, country);
    text.Replace("+", "00", TRUE);
    return text;
}

int APPCORE::FindNumberInList(HASHLIST &list, const STRING &number) {
    STRING international = Setting("LocalInternational");
    STRING longdistance = Setting("LocalLongDistance");
    STRING country = Setting("LocalCountry");
    STRING searched = number.Buffer ? number : STRING("");
    STRING canonical = ComparableOf(searched, international, longdistance, country);
    int bestliteral = 0, bestcanonical = 0, result = -1;
    list.Lock();
    for (int i = 0; i < list.GetItemCount(); i++) {
        const HASH *entry = list.GetItem(i);
        if (!entry)
            continue;
        STRING stored = ValueOf(*entry, "Number");
        if (stored.IsEmpty())
            continue;
        if (stored.StrLen > bestliteral && IsPrefix(stored, searched)) {
            result = i;
            bestliteral = stored.StrLen;
            if (stored.StrLen == searched.StrLen)
                break;
            continue;
        }
        STRING form = ComparableOf(stored, international, longdistance, country);
        if (form.StrLen > bestcanonical && IsPrefix(form, canonical)) {
            result = i;
            bestcanonical = form.StrLen;
            if (form.StrLen == canonical.StrLen)
                break;
        }
    }
    list.Unlock();
    return result;
}

BOOL APPCORE::FindCaller(const STRING &number, int searchfurther, HASH &caller, int *customicon) {
    LogitPrint("APP::FindCaller %s\n", number.Buffer ? number.Buffer : "<NULL>");
    if (customicon)
        *customicon = 0;
    int found = 0;

    // The address book: its own lock keeps the entry whole while it is copied.
    Callers.Lock();
    int idx = FindNumberInList(Callers, number);
    LogitPrint("APP::FindCaller idx= %d\n", idx);
    if (idx >= 0 && CopyEntry(Callers, idx, caller)) {
        found = 1;
        if (customicon)
            *customicon = ValueOf(caller, "CustomIcon").ToInt();
    }
    Callers.Unlock();
    if (found) {
        LogitPrint("APP::FindCaller done pcallerfrom= %08x, idx= %d\n", (unsigned)caller.Handle, idx);
        return TRUE;
    }
    if (!searchfurther) {
        LogitPrint("APP::FindCaller done pcallerfrom= %08x, idx= %d\n", 0u, idx);
        return FALSE;
    }

    if (SettingInt("WabCallerSearch")) {
        LogitPrint("APP::FindCaller WabCallerSearch.1\n");
        WabCallersLock.Obtain();
        if (WabCallers.GetItemCount() == 0) {
            LogitPrint("APP::FindCaller WabCallerFile.2\n");
            LoadWabCallers();
        }
        idx = FindNumberInList(WabCallers, number);
        LogitPrint("APP::FindCaller WabCallerFile.3\n");
        if (idx >= 0)
            found = CopyEntry(WabCallers, idx, caller);
        WabCallersLock.Release();
        if (found) {
            LogitPrint("APP::FindCaller done pcallerfrom= %08x, idx= %d\n", (unsigned)caller.Handle, idx);
            return TRUE;
        }
    }

    if (Setting("SecondaryCallerFile").NotEmpty()) {
        LogitPrint("APP::FindCaller SecondaryCallerFile.1\n");
        SecondaryCallersLock.Obtain();
        STRING command = Setting("SecondaryCallerFileExecuteCmdline");
        STRING digits = number.Buffer ? number : STRING("");
        // The number comes from the line: one that could split or quote the
        // program's arguments does not start it.
        bool plain = strcspn(digits.Buffer, " \t\"") == (size_t)digits.StrLen;
        for (int i = 0; plain && i < digits.StrLen; i++)
            plain = (unsigned char)digits.Buffer[i] >= 0x20;
        if (SettingInt("SecondaryCallerFileDoExecute") && command.NotEmpty() && !plain) {
            LogitPrint("APP::FindCaller secondary program not started for a number with blanks, quotes or "
                       "control characters\n");
        } else if (SettingInt("SecondaryCallerFileDoExecute") && command.NotEmpty()) {
            command.Replace("$number", digits.Buffer, TRUE);
            command.Replace("$nummer", digits.Buffer, TRUE);
            LogitPrint("APP::FindCaller SecondaryCallerFile.2\n");
            // The device thread waits here while the line waits for its
            // answer: a program that does not end in time is left running and
            // the file searched as it stands.
            int rc = StartCommandLine(command.Buffer, NULL, NULL, SecondaryProgramWaitMs);
            if (rc == APP_PROGRAM_RUNNING)
                LogitPrint("APP::FindCaller secondary program still running after %d ms: searching the file as it is\n",
                           SecondaryProgramWaitMs);
            else if (rc == APP_PROGRAM_NOTSTARTED)
                LogitPrint("APP::FindCaller secondary program not started\n");
        }
        if (SecondaryCallers.GetItemCount() == 0) {
            LogitPrint("APP::FindCaller SecondaryCallerFile.3\n");
            LoadSecondaryCallers();
        }
        idx = FindNumberInList(SecondaryCallers, number);
        LogitPrint("APP::FindCaller SecondaryCallerFile.4\n");
        if (idx >= 0)
            found = CopyEntry(SecondaryCallers, idx, caller);
        SecondaryCallersLock.Release();
    }
    LogitPrint("APP::FindCaller done pcallerfrom= %08x, idx= %d\n", found ? (unsigned)caller.Handle : 0u, idx);
    return found ? TRUE : FALSE;
}
