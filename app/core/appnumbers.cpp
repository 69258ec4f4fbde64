// Number forms and area codes: the CAPI, national and canonical forms of a
// telephone number, the area-code table and the split display of a number
// with its place.
#include "app/core/appcore.h"

#include <string.h>

#include "app/core/areacodes.h"
#include "merrow/base/arvex.h"

namespace {

// The text begins with the prefix (plain bytes; an empty prefix begins every text).
bool BeginsWith(const STRING &text, const STRING &prefix) {
    // A NULL prefix counts as empty and so matches as well. Callers that test a setting therefore
    // take their branch for every number when that setting is blank.
    int n = prefix.Buffer ? prefix.StrLen : 0;
    if (n == 0)
        return true;
    int length = text.Buffer ? text.StrLen : 0;
    return length >= n && memcmp(text.Buffer, prefix.Buffer, (size_t)n) == 0;
}

// Asking for a start at or behind the end gives an empty string, so Mid is called only with a
// position inside the text.
STRING Rest(const STRING &text, int from) {
    int length = text.Buffer ? text.StrLen : 0;
    return from >= length ? STRING("") : text.Mid(from);
}

// The national or other digits of a CAPI number with LocalNationalCutWhat
// cut from their front when LocalNationalCut is on.
STRING CutNational(const STRING &digits, int cut, const STRING &what) {
    // The length is tested before Left, so digits shorter than the cut text stay whole. With the
    // cut on and "030" to cut, "0301234" becomes "1234". The cut is made once, not repeated.
    if (cut && what.Buffer && what.StrLen > 0 && digits.Buffer && digits.StrLen >= what.StrLen &&
        StringICompare(digits.Left(what.StrLen).Buffer, what.Buffer, 1) == 0)
        return Rest(digits, what.StrLen);
    return digits;
}

} // namespace

// ---- the forms ------------------------------------------------------------------------------

STRING APPCORE::CapiToNational(const STRING &capi) {
    // The first character tells the kind of number and the rest are its digits. An empty or NULL
    // number gives an empty string.
    if (!capi.Buffer || capi.StrLen == 0)
        return capi.Buffer ? capi : STRING("");
    char type = capi.Buffer[0];
    STRING digits = Rest(capi, 1);
    switch (type) {
    case 'I':
        // "I49301234" becomes "+49301234" and, with country 49 and long-distance prefix 0, then
        // "0301234". A number of another country keeps its plus form.
        return CanonicalToNational(STRING("+") + digits);
    case 'N':
        // The cut is made on the bare digits, before the long-distance prefix goes in front. In
        // the other order the prefix would hide the text to be cut.
        return Setting("LocalLongDistance") +
               CutNational(digits, SettingInt("LocalNationalCut"), Setting("LocalNationalCutWhat"));
    case 'L':
        return CutNational(digits, SettingInt("LocalNationalCut"), Setting("LocalNationalCutWhat"));
    default:
        // With an unknown first character the text comes back whole, that character included.
        return capi;
    }
}

STRING APPCORE::CanonicalOf(const STRING &number, const STRING &international, const STRING &longdistance,
                            const STRING &country) {
    STRING text = number.Buffer ? number : STRING("");
    // The international prefix must be tested first, as the long-distance prefix is often its
    // beginning. With "00", "0" and country 49, "0033123" gives "+33123"; the other order would
    // give "+49033123".
    if (BeginsWith(text, international))
        return STRING("+") + Rest(text, international.Buffer ? international.StrLen : 0);
    if (BeginsWith(text, longdistance))
        return STRING("+") + country + Rest(text, longdistance.Buffer ? longdistance.StrLen : 0);
    // Without either prefix the number stays as it is and gets no plus, so FindAreaCodeLine will
    // not find a place for it.
    return text;
}

STRING APPCORE::NationalToCanonical(const STRING &number) {
    return CanonicalOf(number, Setting("LocalInternational"), Setting("LocalLongDistance"), Setting("LocalCountry"));
}

STRING APPCORE::CanonicalToNational(const STRING &number) {
    STRING text = number.Buffer ? number : STRING("");
    STRING own = STRING("+") + Setting("LocalCountry");
    // Only the own country's code is replaced, by the long-distance prefix. Other numbers pass
    // through unchanged.
    if (BeginsWith(text, own))
        return Setting("LocalLongDistance") + Rest(text, own.StrLen);
    return text;
}

STRING APPCORE::CanonicalToDialable(const STRING &number) {
    STRING text = CanonicalToNational(number);
    // A plus still standing here marks another country. With international prefix "00", "+33123"
    // becomes "0033123".
    if (text.StrLen > 0 && text.Buffer[0] == '+')
        return Setting("LocalInternational") + Rest(text, 1);
    return text;
}

// ---- the area-code table ----------------------------------------------------------------------

int APPCORE::LoadAreacodeFile(const FILENAME &file, STRINGARRAY &table) {
    // A negative result from the reader means failure; a file that yields 0 still counts as
    // loaded.
    return ReadAreaCodeFile(file, table) >= 0 ? 1 : 0;
}

void APPCORE::LoadLocations() {
    // Locked from the clearing to the last file, so that a search never meets a half-filled table.
    AreaCodes.Lock();
    AreaCodes.Clear();
    STRINGARRAY files;
    OSYS::ListFiles(FILENAME(ProgramFolder), APP_AREACODEFILES, &files, 0);
    for (int i = 0; i < files.GetItemCount(); i++)
        LoadAreacodeFile(FILENAME(*files.GetItem(i)), AreaCodes);
    // Must be taken between the two loads. Lines below this index come from the listed files,
    // lines from it on come from the language file, and both searches depend on that border.
    AreaCodeFileItems = AreaCodes.GetItemCount();
    const char *language = IsLanguageGerman() ? APP_AREACODESGERMAN : APP_AREACODESENGLISH;
    LoadAreacodeFile(FILENAME(ProgramFolder, language), AreaCodes);
    LogitPrint("APP::LoadLocations %d areas, %d of them from %d %s files\n", AreaCodes.GetItemCount(),
               AreaCodeFileItems, files.GetItemCount(), APP_AREACODEFILES);
    AreaCodes.Unlock();
}

// Returns the index of the first matching line, or -1. The lock is released on return, so a caller
// must lock again and check the index against the count before using it.
int APPCORE::FindAreaCodeLine(const STRING &canonical, int languagefileonly) {
    if (!canonical.Buffer || canonical.StrLen < 2 || canonical.Buffer[0] != '+')
        return -1;
    const char *digits = canonical.Buffer + 1;
    size_t length = (size_t)canonical.StrLen - 1;
    int found = -1;
    AreaCodes.Lock();
    for (int i = languagefileonly ? AreaCodeFileItems : 0; i < AreaCodes.GetItemCount(); i++) {
        const STRING *item = AreaCodes.GetItem(i);
        const char *text = item && item->Buffer ? item->Buffer : "";
        // code, tab, area: compared with the digits' start, the tab skipped.
        const char *tab = strchr(text, '\t');
        if (!tab)
            continue;
        size_t codelength = (size_t)(tab - text);
        const char *area = tab + 1;
        size_t arealength = strcspn(area, "\t");
        // The line "49", tab, "30", tab, place matches "+49301234". The length test comes first so
        // that neither comparison reads past the digits. A line with an empty area matches on the
        // country code alone. The first hit wins, so the table's order decides, not the longest
        // code.
        if (codelength + arealength > length || memcmp(digits, text, codelength) != 0 ||
            memcmp(digits + codelength, area, arealength) != 0)
            continue;
        found = i;
        break;
    }
    AreaCodes.Unlock();
    return found;
}

STRING APPCORE::GetLocation(const STRING &canonical) {
    int i = FindAreaCodeLine(canonical, 0);
    if (i < 0)
        return STRING("");
    AreaCodes.Lock();
    // The search has released the lock since, so the index is checked again.
    STRING item = i < AreaCodes.GetItemCount() ? *AreaCodes.GetItem(i) : STRING("");
    AreaCodes.Unlock();
    STRING place = item.Column(2, STRINGTOKEN_EMPTYTEXT);
    // A town of another country's file gets its country's name.
    if (i < AreaCodeFileItems && item.Column(0, STRINGTOKEN_EMPTYTEXT).DiffersString(Setting("LocalCountry"))) {
        // The second search sees just the language file. Its third column is added after a comma;
        // without a hit the town stands alone.
        int country = FindAreaCodeLine(canonical, 1);
        if (country >= 0) {
            AreaCodes.Lock();
            STRING name = country < AreaCodes.GetItemCount() ? AreaCodes.GetItem(country)->Column(2, STRINGTOKEN_EMPTYTEXT)
                                                             : STRING("");
            AreaCodes.Unlock();
            place.Append(", ");
            place.AppendString(name);
        }
    }
    return place;
}

// place is set in every case, but display only when the number could be split. On the early return
// it keeps the caller's value, so the caller should fill it beforehand.
void APPCORE::FormatNumber(const STRING &canonical, STRING &display, STRING &place) {
    place = GetLocation(canonical);
    STRING country = Setting("LocalCountry");
    STRING own = STRING("+") + country;
    // 2 is the own area, 1 the own country, 0 anything else. The area is tested first because its
    // numbers begin with the own country code too.
    int level = BeginsWith(canonical, own + Setting("LocalAreaCode")) ? 2 : BeginsWith(canonical, own) ? 1 : 0;
    STRING code(""), area("");
    int i = FindAreaCodeLine(canonical, 0);
    if (i >= 0) {
        AreaCodes.Lock();
        STRING item = i < AreaCodes.GetItemCount() ? *AreaCodes.GetItem(i) : STRING("");
        AreaCodes.Unlock();
        code = item.Column(0, STRINGTOKEN_EMPTYTEXT);
        area = item.Column(1, STRINGTOKEN_EMPTYTEXT);
        // A country entry ("*") says nothing about the split.
        if (area.IsEmpty())
            code = STRING("");
    }
    if (code.IsEmpty() || area.IsEmpty())
        return;
    // The 1 stands for the plus: "+49301234" with code "49" and area "30" leaves "1234".
    STRING rest = Rest(canonical, 1 + code.StrLen + area.StrLen);
    // LocalLocalFull counts only when LocalNationalFull is 0. For "+49301234" in the own area,
    // both 0 give "1234", LocalLocalFull alone gives "030-1234", and LocalNationalFull gives "+49
    // 30 1234".
    if (level >= 1 && SettingInt("LocalNationalFull") == 0) {
        code = STRING("");
        if (level == 2 && SettingInt("LocalLocalFull") == 0)
            area = STRING("");
    }
    STRING text("");
    if (code.NotEmpty()) {
        text.Append("+");
        text.AppendString(code);
        text.Append(" ");
    }
    if (area.NotEmpty()) {
        if (code.NotEmpty()) {
            text.AppendString(area);
            text.Append(" ");
        } else if (country.ToInt() == 1) {
            // The North American form: area-123-4567.
            text.AppendString(area);
            text.Append("-");
            // Only a rest of seven digits is split: "1234567" becomes "123-4567". Other lengths
            // are added unchanged.
            if (rest.StrLen == 7)
                rest.Insert("-", 3);
        } else {
            text.AppendString(Setting("LocalLongDistance"));
            text.AppendString(area);
            text.Append("-");
        }
    }
    text.AppendString(rest);
    display = text;
}
