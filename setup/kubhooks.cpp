// The rules of Kub's installer hooks that need no system (kubhooks.h).
#include "setup/kubhooks.h"

#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"

// Holds the state that the setup hooks share and the text and number rules they apply to it.
// Nothing here opens a file, the registry or a window: the functions take texts and numbers and
// hand back results, and InsertSteps is the one that changes its caller's data, the step table.
// The folder comparisons build on each other: FolderKey gives a folder one closing backslash,
// Separators makes the slashes alike, and the comparisons work on those keys. The variables are
// plain globals that carry values from one event to the next.
int gKubGeneration = 0;
int gKubLanguage = 0;
HASH *gKubSetupCfg = NULL;
STRING gKubOldHome, gKubOldWork, gKubOldVersion, gKubNewHome;
int gKubCopyOld = 0;
int gKubUpdate = 0;
STRING gKubUsage("5"), gKubUsageChoice("2"), gKubCodeA("111"), gKubCodeB("111"), gKubFolderType("1");
STRING gKubCustomDir, gKubOldMenu;

namespace KUB {

// Repeats the initial values of the definitions above, so a changed default has to be changed in
// both places. gKubSetupCfg is only forgotten, not deleted, because it points to a table that was
// handed over.
void ResetState() {
    gKubGeneration = 0;
    gKubLanguage = 0;
    gKubSetupCfg = NULL;
    gKubOldHome = "";
    gKubOldWork = "";
    gKubOldVersion = "";
    gKubNewHome = "";
    gKubCopyOld = 0;
    gKubUpdate = 0;
    gKubUsage = "5";
    gKubUsageChoice = "2";
    gKubCodeA = "111";
    gKubCodeB = "111";
    gKubFolderType = "1";
    gKubCustomDir = "";
    gKubOldMenu = "";
}

namespace {

const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

int EqualsIgnoringCase(const char *a, const char *b) { return StringICompare(a ? a : "", b ? b : "", 1) == 0; }

// Both separators as "\", trailing ones removed.
STRING Separators(const STRING &folder) {
    STRING s(Text(folder));
    s.EnsureBuffer();
    for (int i = 0; i < s.StrLen; i++)
        if (s.Buffer[i] == '/')
            s.Buffer[i] = '\\';
    return s;
}

} // namespace

int InstallGeneration(const char *appname, const char *appversion, int ownhook) {
    // A null name compares as an empty text and so binds nothing. A version like "4.8.2" is read
    // as 4.8 and gives generation 5.
    if (ownhook || !EqualsIgnoringCase(appname, "KUB"))
        return 0;
    // strtod reads as much of a number as there is; no number at all is 0.
    return GenerationForVersion(strtod(appversion ? appversion : "", NULL));
}

// A limit belongs to the later generation: 4.8 gives 5 and 5.6 gives 6. As the version is one
// decimal number, 5.10 counts as 5.1 and gives generation 5.
int GenerationForVersion(double version) {
    if (version < 4.8)
        return 4;
    if (version < 5.6)
        return 5;
    return 6;
}

int UninstallGeneration(const char *key) {
    if (EqualsIgnoringCase(key, "KUB5"))
        return 5;
    if (EqualsIgnoringCase(key, "KUB6"))
        return 6;
    return 0;
}

CODES UsageCodes(int usage, int choice) {
    CODES codes;
    switch (usage) {
    case 1:
    case 2:
    case 3:
        codes.A = "12#";
        codes.B = "11#";
        break;
    case 4:
        codes.A = "21#";
        codes.B = "11#";
        break;
    default:
        codes.A = "11#";
        codes.B = "11#";
        break;
    }
    // The "#" in the third place is overwritten by the choice; an index other than 0 or 2 gives
    // '1'. Usage 4 with choice 0 gives A "210" and B "110".
    char third = choice == 0 ? '0' : choice == 2 ? '2' : '1';
    codes.A.Buffer[2] = third;
    codes.B.Buffer[2] = third;
    return codes;
}

STRING SiteIniText(const SITEINI &site) {
    STRING text;
    text.Printf("UserFilesFolder=\"%s\"\n", Text(site.UserFilesFolder));
    if (site.ScriptFolder.NotEmpty())
        text.AppendPrintf("ScriptFolder=\"%s\"\n", Text(site.ScriptFolder));
    if (site.Shared)
        text.Append("SharedSetup=yes\n");
    text.Append("CreatedBySetup=yes\n");
    text.AppendPrintf("SetupProfile=\"%s\"\n", Text(site.Profile));
    // A code is cut to three characters and followed by five zeros: "121" and "111" give
    // "12100000.11100000".
    text.AppendPrintf("SetupModules=\"%.3s00000.%.3s00000\"", Text(site.CodeA), Text(site.CodeB));
    return text;
}

STRING ShortSiteIniText() { return STRING("UserFilesFolder=\"%KUB%\"\nSetupManaged=yes\n"); }

STRING WithFolder(const STRING &text, const char *folder) {
    STRING result(Text(text));
    result.EnsureBuffer();
    int at = result.Pos("%s");
    if (at < 0)
        return result;
    // Replaced by hand and not with Printf, so that another "%" in the text or the folder is not
    // taken as a format. Delete takes the count first, then the position.
    result.Delete(2, at);
    result.Insert(folder ? folder : "", at);
    return result;
}

int InsertSteps(SETUPSTEP *steps, int count, const SETUPSTEP &first, const SETUPSTEP &second) {
    // The last entry is STEPEND; the used entries end at the first empty one.
    int idadv = -1, idend = -1;
    for (int i = 0; i < count - 1; i++) {
        if (steps[i].idstep == 0) {
            idend = i;
            break;
        }
        if (steps[i].idstep == STEPADV && idadv < 0)
            idadv = i;
    }
    // Two places must be free before the closing STEPEND entry: in a table of 9 with the first
    // empty entry at 6, 6 + 2 is 8 and just fits; with it at 7 the table stays unchanged.
    if (idadv < 0 || idend < 0 || idend + 2 > count - 1) {
        ARVASSERTINFO(idadv >= 0 && idend >= 0 && idend + 2 <= count - 1,
                      "no room for the added steps (STEPADV at %d, end at %d of %d)", idadv, idend, count);
        return 0;
    }
    // Runs from the end downwards, since going up would overwrite entries not yet moved. With
    // STEPADV at 3 and the end at 6, entries 5, 4 and 3 go to 7, 6 and 5, and the new steps take 3
    // and 4.
    for (int i = idend - 1; i >= idadv; i--)
        steps[i + 2] = steps[i];
    steps[idadv] = first;
    steps[idadv + 1] = second;
    idadv += 2;
    ARVASSERT(steps[idend+1].idstep==STEPFINISH);
    ARVASSERT(steps[idadv].idstep==STEPADV);
    return 1;
}

STRING TrimSeparators(const STRING &folder) {
    STRING s(Text(folder));
    s.EnsureBuffer();
    while (s.StrLen > 0 && (s.Buffer[s.StrLen - 1] == '\\' || s.Buffer[s.StrLen - 1] == '/'))
        s.Truncate(s.StrLen - 1);
    s.EnsureBuffer();
    return s;
}

STRING FolderKey(const STRING &folder) {
    STRING s = TrimSeparators(folder);
    if (s.IsEmpty())
        return s;
    s.Append("\\");
    return s;
}

// Two empty folders are not the same place: an empty folder has an empty key, and the answer is
// then 0.
int SameFolder(const STRING &a, const STRING &b) {
    STRING ka = Separators(FolderKey(a)), kb = Separators(FolderKey(b));
    return ka.NotEmpty() && EqualsIgnoringCase(ka.Buffer, kb.Buffer);
}

int IsSameOrInside(const STRING &folder, const STRING &base) {
    STRING f = Separators(FolderKey(folder)), b = Separators(FolderKey(base));
    if (f.IsEmpty() || b.IsEmpty() || f.StrLen < b.StrLen)
        return 0;
    // The closing backslash makes only whole folder names count: "C:\Kubex\" cut to 7 characters
    // is "C:\Kube", which differs from "C:\Kub\".
    return StringICompare(f.Left(b.StrLen).Buffer, b.Buffer, 1) == 0;
}

int IsStrictlyInside(const STRING &folder, const STRING &base) {
    STRING f = Separators(FolderKey(folder)), b = Separators(FolderKey(base));
    if (f.IsEmpty() || b.IsEmpty() || f.StrLen <= b.StrLen || !IsSameOrInside(f, b))
        return 0;
    // No part of the rest may climb out again.
    STRING rest = f.Mid(b.StrLen);
    int parts = rest.TokenCount("\\");
    for (int i = 0; i < parts; i++) {
        STRING part = rest.Token(i, "\\");
        if (part.Equals(".") || part.Equals(".."))
            return 0;
    }
    return 1;
}

int SkippedFromV5(const char *name) {
    size_t length = name ? strlen(name) : 0;
    if (length < 4)
        return 0;
    // The endings in the list all have four characters, so the last four of the name are compared;
    // an ending of another length would never match.
    const char *tail = name + length - 4;
    static const char *const skipped[] = {".log", ".acc", ".khx", ".gid", ".hlp"};
    for (const char *ending : skipped)
        if (EqualsIgnoringCase(tail, ending))
            return 1;
    return 0;
}

STRING ReplaceFolderReference(const STRING &text, const char *key, const STRING &oldfolder) {
    STRING source(text);
    source.EnsureBuffer();
    if (oldfolder.IsEmpty() || !key || !*key)
        return source;
    STRING from = STRING(key) + oldfolder;
    STRING to = STRING(key) + "%KUBFILES%";
    STRING result;
    result.EnsureBuffer();
    int start = 0;
    for (;;) {
        int at = source.iPos(from.Buffer, start);
        if (at < 0)
            break;
        // Only the folder itself: "C:\Kub" is not the start of "C:\Kubex".
        int after = at + from.StrLen;
        char next = after < source.StrLen ? source.Buffer[after] : 0;
        int whole = next == 0 || next == '\\' || next == '/' || next == '"';
        // The text before the hit is copied unchanged and the search goes on behind the hit, so an
        // inserted "%KUBFILES%" is not searched again.
        result.AppendBuffer(source.Mid(start, at - start));
        if (whole) {
            result.AppendString(to);
        } else {
            // Copied from the source and not from the search text, which keeps the source's upper
            // and lower case.
            result.AppendBuffer(source.Mid(at, from.StrLen));
        }
        start = after;
    }
    result.AppendBuffer(source.Mid(start));
    return result;
}

STRING FilesFolderName(int generation, int german) {
    if (generation >= 6)
        return STRING(german ? "KUB6 Dateien" : "KUB6 Files");
    return STRING(german ? "KUB Dateien" : "KUB Files");
}

STRING UserFolderName(int german) { return STRING(german ? "Benutzerdateien" : "Userfiles"); }

// Environment references are returned as text, and the caller expands them when it needs a real
// folder. Type 3 is the all-users folder in generation 6 but lies in the install folder in
// generation 5.
STRING DataFolder(int generation, int type, const STRING &installdir, const STRING &custom, int german) {
    STRING inside = FolderKey(installdir) + UserFolderName(german);
    STRING profile = STRING("%USERPROFILE%\\") + FilesFolderName(generation, german);
    if (generation >= 6) {
        switch (type) {
        case 2: return inside;
        case 3: return STRING("%ALLUSERPROFILE%\\KUB6");
        case 4: return STRING(Text(custom));
        case 5: return STRING("%APPDATA%\\KUB6");
        default: return profile;
        }
    }
    switch (type) {
    case 2: return STRING("%APPDATA%\\KUB");
    case 3: return inside;
    case 4: return STRING("%ALLUSERPROFILE%");
    case 5: return STRING(Text(custom));
    default: return profile;
    }
}

} // namespace KUB
