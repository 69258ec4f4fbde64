// The copy step's texts (setupcopy.h).
#include "setup/setupcopy.h"

#include <ctype.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "setup/setupcfg.h"

namespace SETUP {

namespace {

// The pointer lives only as long as the string. For a temporary, as in Str(ReadCfg(...)), that is
// the end of the full expression, so the text has to be copied into a std::string there, as
// UninstallValues does.
const char *Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// Where the program part of a command ends: after the first ".exe" (any
// case) that is followed by the end, a blank or a tab; 0 without one.
size_t ProgramPartEnd(const char *command) {
    size_t n = strlen(command);
    // With i + 4 <= n, command[i + 4] is at most the closing zero byte. In "a.exe.bak b.exe /p"
    // the first ".exe" is followed by "." and passed over; the part ends after "b.exe".
    for (size_t i = 0; i + 4 <= n; i++) {
        if (command[i] == '.' && tolower((unsigned char)command[i + 1]) == 'e' &&
            tolower((unsigned char)command[i + 2]) == 'x' && tolower((unsigned char)command[i + 3]) == 'e') {
            char after = command[i + 4];
            if (after == 0 || after == ' ' || after == '\t')
                return i + 4;
        }
    }
    return 0;
}

} // namespace

STRING OpenCommandLine(const char *base, const char *command) {
    if (!base)
        base = "";
    if (!command)
        command = "";
    size_t end = ProgramPartEnd(command);
    // Without a program end everything goes inside the quotes, and command + end below adds
    // nothing.
    if (!end)
        end = strlen(command);
    // For the base "C:\X\" and the command "app.exe /p", end is 7: "C:\X\app.exe" goes in quotes
    // and " /p" follows with its own blank.
    std::string line("\"");
    line += base;
    line.append(command, end);
    line += "\"";
    line += command + end;
    return STRING(line.c_str());
}

const char *EditCommandLine() { return "notepad \"%1\""; }

int IsDummyMember(const char *name) {
    size_t n = name ? strlen(name) : 0, m = strlen(SETUP_DUMMYMEMBER);
    if (n < m)
        return 0;
    // Only the member's side is lowered, so SETUP_DUMMYMEMBER has to stay in lower case.
    for (size_t i = 0; i < m; i++)
        if (tolower((unsigned char)name[n - m + i]) != SETUP_DUMMYMEMBER[i])
            return 0;
    return 1;
}

void AppendInstalledFile(STRING &list, const char *name) {
    list.EnsureBuffer();
    // The separator goes before every name but the first, so the list does not begin with "|".
    if (list.StrLen > 0)
        list.Append("|");
    list.Append(name ? name : "");
    list.EnsureBuffer();
}

int ProgressPercent(int64_t done, int64_t total) {
    // Tested first, as it also keeps the division below from a zero total.
    if (total <= 0)
        return 100;
    if (done <= 0)
        return 0;
    if (done >= total)
        return 100;
    // done < total here, and both stay far below 2^56 for any archive that
    // can exist, so the product cannot overflow.
    return (int)(done * 100 / total);
}

STRING UninstallString(const char *folder, const char *inikey) {
    std::string s("\"");
    s += folder ? folder : "";
    s += "\\Setup.exe\" -remove \"";
    s += inikey ? inikey : "";
    s += "\"";
    return STRING(s.c_str());
}

std::vector<std::pair<std::string, std::string>> UninstallValues(HASH &cfg, const char *folder,
                                                                  const char *files, const char *rootclasses) {
    std::vector<std::pair<std::string, std::string>> v;
    std::string dir(folder ? folder : "");
    // ReadCfg may store a default in cfg, so building these values can change the record.
    std::string version = Str(ReadCfg(cfg, "AppVersion"));
    std::string key = Str(ReadCfg(cfg, "IniKey"));
    std::string roots(rootclasses ? rootclasses : "");
    // One final separator goes: "a|b|" becomes "a|b".
    if (!roots.empty() && roots.back() == '|')
        roots.pop_back();
    v.emplace_back("DisplayName", Str(ReadCfg(cfg, "StartmenuName")));
    v.emplace_back("DisplayVersion", version);
    v.emplace_back("DisplayIcon", dir + "\\" + Str(ReadCfg(cfg, "UninstallIcon")));
    v.emplace_back("Publisher", ARVEXAPP::GetMakerName());
    v.emplace_back("URLInfoAbout", SETUP_MAKERURL);
    v.emplace_back("AppName", Str(ReadCfg(cfg, "AppName")));
    v.emplace_back("Version", version);
    v.emplace_back("UninstallString", Str(UninstallString(dir.c_str(), key.c_str())));
    v.emplace_back("UninstallFiles", files ? files : "");
    v.emplace_back("UninstallPath", dir);
    v.emplace_back("UninstallRootClasses", roots);
    v.emplace_back("UninstallProtect", Str(ReadCfg(cfg, "ProtectedFiles")));
    // ReadCfg gives "" for an absent key as well as for an empty one, so Exists decides whether
    // the value is written.
    if (cfg.Exists("AddToFirewall"))
        v.emplace_back("UninstallFirewall", Str(ReadCfg(cfg, "AddToFirewall")));
    if (cfg.Exists("UninstallEmail")) {
        std::string mail = Str(ReadCfg(cfg, "UninstallEmail"));
        if (mail.find(';') != std::string::npos)
            v.emplace_back("UninstallEmail", mail);
    }
    return v;
}

} // namespace SETUP
