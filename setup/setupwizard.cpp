// The install wizard's rules that need no window (setupwizard.h).
#include "setup/setupwizard.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace {

// Holds the wizard's decisions as plain functions that take values and return values, so they
// share no state. Navigate turns a step's end code into the next index. CompareVersions walks two
// version texts part by part through ComparePart, and ClassifyInstall builds the install type on
// its result. The remaining functions prepare the welcome, licence and folder texts, each working
// on its own STRING and returning it.
int LowerChar(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Compares two byte ranges as text, ASCII case ignored.
int CompareText(const char *a, size_t alen, const char *b, size_t blen) {
    size_t n = alen < blen ? alen : blen;
    for (size_t i = 0; i < n; i++) {
        int ca = LowerChar((unsigned char)a[i]), cb = LowerChar((unsigned char)b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // The common length is equal here, so the shorter text sorts first: "ab" comes before "abc".
    if (alen == blen)
        return 0;
    return alen < blen ? -1 : 1;
}

// Compares the digit runs as numbers of any length (leading zeros do not count).
int CompareDigits(const char *a, size_t alen, const char *b, size_t blen) {
    // The last digit stays even if it is a zero, so "000" becomes "0" and "007" equals "7".
    // ComparePart calls this only with non-empty runs.
    while (alen > 1 && *a == '0') {
        a++;
        alen--;
    }
    while (blen > 1 && *b == '0') {
        b++;
        blen--;
    }
    // Without leading zeros the longer run is the larger number. No conversion to an integer takes
    // place, so a run of any length cannot overflow, and memcmp only ever sees runs of equal
    // length.
    if (alen != blen)
        return alen < blen ? -1 : 1;
    int c = memcmp(a, b, alen);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

size_t DigitRun(const char *s, size_t len) {
    size_t i = 0;
    // The cast is needed because isdigit is undefined for negative values, which bytes above 0x7F
    // give where char is signed.
    while (i < len && isdigit((unsigned char)s[i]))
        i++;
    return i;
}

// With "10b" against "9" the runs 10 and 9 decide. With "5a" against "5" the numbers tie and "a"
// against nothing makes the first the later. If only one part begins with a digit, both compare as
// text.
int ComparePart(const char *a, size_t alen, const char *b, size_t blen) {
    size_t da = DigitRun(a, alen), db = DigitRun(b, blen);
    if (da && db) {
        int c = CompareDigits(a, da, b, db);
        if (c)
            return c;
        return CompareText(a + da, alen - da, b + db, blen - db);
    }
    return CompareText(a, alen, b, blen);
}

const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

} // namespace

namespace SETUP {

SETUPNAV Navigate(int index, int islast, int code, int previous) {
    // Replacing the code before nav is filled makes Taken the real direction, so a row of skipped
    // steps keeps moving the same way. At index 3 with previous 149, a skip leads to index 4 and
    // Taken 149.
    if (code == SETUPSTEP_SKIP)
        code = previous;
    // The starting value shows the same step again. An end code unknown to the switch therefore
    // repeats the step.
    SETUPNAV nav = {SETUPNAV_SHOW, index, code};
    switch (code) {
    case SETUPSTEP_BACK:
        if (index == 0)
            nav.Action = SETUPNAV_BACKONFIRST;
        else
            nav.Index = index - 1;
        break;
    case SETUPSTEP_NEXT:
        // The last step shows no Next; reaching beyond it is a fault.
        if (islast)
            nav.Action = SETUPNAV_PASTEND;
        else
            nav.Index = index + 1;
        break;
    case SETUPSTEP_CANCEL:
        // On the last step Cancel is the button that finishes, so its code ends the run without a
        // question.
        nav.Action = islast ? SETUPNAV_FINISH : SETUPNAV_ASKCANCEL;
        break;
    default:
        break;
    }
    return nav;
}

int CompareVersions(const char *a, const char *b) {
    if (!a)
        a = "";
    if (!b)
        b = "";
    // "5.10" against "5.9" ties on the first part, then 10 beats 9 and the result is 1. As plain
    // text the order would be the reverse.
    for (;;) {
        const char *ea = strchr(a, '.'), *eb = strchr(b, '.');
        size_t la = ea ? (size_t)(ea - a) : strlen(a), lb = eb ? (size_t)(eb - b) : strlen(b);
        int c = ComparePart(a, la, b, lb);
        if (c)
            return c;
        // All parts so far are equal. "5.0" is therefore later than "5", although the extra part
        // is zero.
        if (!ea || !eb) {
            if (!ea && !eb)
                return 0;
            return ea ? 1 : -1;   // the one with a further part is the later
        }
        a = ea + 1;
        b = eb + 1;
    }
}

INSTALLKIND ClassifyInstall(int installed, const char *displayversion, const char *appversion) {
    // These values stand when nothing is installed: the type is left alone and neither radio is
    // offered. If the installed version is newer than this one, Type also stays -1, but both flags
    // are cleared below.
    INSTALLKIND kind = {-1, 1, 1};
    if (!installed)
        return kind;
    int c = CompareVersions(displayversion, appversion);
    kind.Disable402 = 0;
    kind.Disable403 = 0;
    if (c < 0) {
        kind.Type = 2;
        kind.Disable402 = 1;
    } else if (c == 0) {
        kind.Type = 1;
        kind.Disable403 = 1;
    }
    return kind;
}

STRING WelcomeWarningFor(const STRING &warning, int year, int month, int day) {
    STRING result(warning);
    result.EnsureBuffer();
    // The length test comes first because CompareText reads nine characters without looking for an
    // end. A warning without the prefix is returned whole, whatever the day.
    if (result.StrLen < 9 || CompareText(result.Buffer, 9, "ShowOnly=", 9) != 0)
        return result;
    STRING rest = result.Mid(9);
    rest.EnsureBuffer();
    // If there is no line break, the whole rest is the condition and the text to show is empty.
    int lineend = rest.PosChar('\n');
    STRING condition = lineend >= 0 ? rest.Left(lineend) : rest;
    STRING text = lineend >= 0 ? rest.Mid(lineend + 1) : STRING("");
    condition.EnsureBuffer();
    text.EnsureBuffer();
    if (condition.StrLen && condition.Buffer[condition.StrLen - 1] == '\r')
        condition.Truncate(condition.StrLen - 1);
    condition.EnsureBuffer();
    char today[32];
    snprintf(today, sizeof(today), "%04d-%02d-%02d", year, month, day);
    const char *date = condition.StrLen > 0 ? condition.Buffer + 1 : "";
    // Zero padding makes text order the same as date order. On 2024-05-01 with the date
    // "2024-05-01" the comparison gives 0, so after is 0: a "<" warning still shows and a ">"
    // warning does not yet.
    int after = CompareText(today, strlen(today), date, strlen(date)) > 0;
    char kind = condition.StrLen > 0 ? condition.Buffer[0] : 0;
    if (kind == '<' && after)
        return STRING("");
    if (kind == '>' && !after)
        return STRING("");
    // A condition that is empty or begins with another character sets no limit. The text is then
    // shown without its condition line.
    return text;
}

STRING WelcomeSubtitle(const STRING &message) {
    STRING text(message);
    text.EnsureBuffer();
    // With every CR turned into LF, one search finds the first break for CR, LF and CR LF alike:
    // "Hello" CR LF "World" gives "Hello".
    for (int i = 0; i < text.StrLen; i++)
        if (text.Buffer[i] == '\r')
            text.Buffer[i] = '\n';
    int end = text.PosChar('\n');
    STRING line = end >= 0 ? text.Left(end) : text;
    line.EnsureBuffer();
    return line;
}

// The nation outranks the language module: module code 12 with geoid 223 gives 49, not 12.
int LicenseLanguage(int modulecode, int geoid) {
    if (geoid == 14 || geoid == 94 || geoid == 223)
        return 49;
    return modulecode;
}

const char *LicenseFileName(int code) {
    if (code == 49)
        return "LIZENZ.TXT";
    if (code == 12)
        return "LICENSEFR.TXT";
    return "LICENSE.TXT";
}

// Only 49 has a text of its own here; 12 has its own file name but gets the English text. The
// lines end in a bare LF and $PROGRAM is still in place, both of which PrepareLicenseText
// converts.
const char *BuiltinLicense(int code) {
    // The literal is split after \xe4 because a hex escape takes in every hex digit that follows,
    // and the "de" of "den" would become part of it.
    if (code == 49)
        return "Lizenzvertrag f\xfcr $PROGRAM\n"
               "\n"
               "Dieses Programm ist urheberrechtlich gesch\xfctzt. Sie d\xfcrfen es auf den Rechnern "
               "installieren und benutzen, f\xfcr die Sie es erworben haben. Weitergabe, Vermietung "
               "und Ver\xe4nderung des Programms sind nicht erlaubt.\n"
               "\n"
               "Das Programm wird so geliefert, wie es ist. F\xfcr Sch\xe4" "den aus seiner Benutzung "
               "haftet der Hersteller nur bei Vorsatz und grober Fahrl\xe4ssigkeit.\n"
               "\n"
               "Mit der Installation erkl\xe4ren Sie sich mit diesen Bedingungen einverstanden.\n";
    return "Licence agreement for $PROGRAM\n"
           "\n"
           "This program is protected by copyright. You may install and use it on the computers "
           "you acquired it for. You may not pass it on, rent it out or change it.\n"
           "\n"
           "The program is delivered as it is. The maker is liable for damage from its use only "
           "where the law requires it.\n"
           "\n"
           "By installing the program you accept these terms.\n";
}

STRING PrepareLicenseText(const STRING &text, const char *appname, const char *appversion) {
    STRING program(appname ? appname : "");
    program.Append(" ");
    program.Append(appversion ? appversion : "");
    program.EnsureBuffer();
    STRING result(text);
    result.EnsureBuffer();
    result.Replace("$PROGRAM", program.Buffer, FALSE);
    // Existing CR LF pairs are reduced to LF first. Otherwise the next replacement would turn them
    // into CR CR LF.
    result.Replace("\r\n", "\n", TRUE);
    result.Replace("\n", "\r\n", TRUE);
    result.EnsureBuffer();
    return result;
}

STRING NormalizeInstallDir(const STRING &folder, const char *appname) {
    STRING result(folder);
    result.EnsureBuffer();
    if (result.StrLen > 0 && result.Buffer[result.StrLen - 1] == '\\')
        result.Truncate(result.StrLen - 1);
    result.EnsureBuffer();
    // The length is judged after the backslash has gone: "D:\" counts as two characters, and
    // "C:\a" with four also gets the product name, becoming "C:\a\Ondel".
    if (result.StrLen < 5) {
        result.Append("\\");
        result.Append(appname ? appname : "");
    }
    return result;
}

STRING DefaultInstallDir(const STRING &uninstallpath, int uninstallpathexists, const STRING &installpath,
                         const STRING &programfiles) {
    // An earlier folder counts only if the caller found that it still exists; a stale path falls
    // through to the configured one.
    if (uninstallpath.NotEmpty() && uninstallpathexists)
        return uninstallpath;
    STRING path(installpath);
    path.EnsureBuffer();
    if (path.StrLen > 0 && path.Buffer[0] == '*') {
        STRING rest = path.Mid(1);
        rest.EnsureBuffer();
        return rest;
    }
    STRING result(programfiles);
    result.EnsureBuffer();
    // No separator is inserted, so programfiles must bring its own: "C:\Program Files\" and
    // "Ondel" give "C:\Program Files\Ondel". Text supplies "" for a NULL buffer.
    result.Append(Text(path));
    return result;
}

STRING Dao360FromDao350(const STRING &path) {
    STRING result(path);
    result.EnsureBuffer();
    result.Replace("350.dll", "360.dll", FALSE);
    return result;
}

} // namespace SETUP
