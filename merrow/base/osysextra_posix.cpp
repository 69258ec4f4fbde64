// Host counterpart of osysextra_win32.cpp: the weekday names and dates of the
// date texts in a fixed form (English or German names by the program's
// language, ISO dates), so that the date texts run natively.
#include "merrow/base/osys.h"

#include "merrow/base/arvex.h"

STRING OsysWeekdayName(const OSYSTIME &local) {
    static const char *const english[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                           "Saturday"};
    static const char *const german[7] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag",
                                          "Samstag"};
    if (local.Year == 0 || local.DayOfWeek < 0 || local.DayOfWeek > 6)
        return STRING("");
    return STRING(OsysThreadLanguageGerman() ? german[local.DayOfWeek] : english[local.DayOfWeek]);
}

STRING OsysShortDate(const OSYSTIME &local) {
    if (local.Year == 0)
        return STRING("");
    char buffer[32];
    SafeSnprintf(buffer, sizeof(buffer), "%04d-%02d-%02d", local.Year, local.Month, local.Day);
    return STRING(buffer);
}

int OsysThreadLanguageGerman() { return IsLanguageGerman() ? 1 : 0; }

STRING OSYS::GetDateText() {
    OSYSTIME t = TimeToSystemTime(0);
    STRING text = OsysWeekdayName(t);
    text.Append(", ");
    text.AppendString(OsysShortDate(t));
    return text;
}
