// setup.cfg as the install medium may bring it: the record text through the
// language selection (both tags and a first-byte tag of the input) into the
// defaults, the placeholders and every list parser. Each result is checked
// against what the rule promises.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzzhooks.h"
#include <string>

#include "setup/setupcfg.h"
#include "setup/setupcopy.h"
#include "setup/setupwizard.h"

namespace {

void Check(bool holds) {
    if (!holds)
        abort();
}

int HasByte(const STRING &s, char c) { return s.Buffer && s.StrLen > 0 && memchr(s.Buffer, c, (size_t)s.StrLen); }

void Lists(HASH &cfg) {
    const char *lists[] = {"FileTypes", "StartmenuOpts", "AskOverwrite", "ProtectedFiles", "UninstallEmail",
                           "WelcomeMsg"};
    for (const char *key : lists) {
        STRING value = SETUP::ReadCfg(cfg, key);
        for (const SETUP::SETUPFILETYPE &t : SETUP::ParseFileTypes(value)) {
            Check(t.Extension.StrLen > 0 && t.Class.StrLen > 0 && t.Description.StrLen > 0 &&
                  t.OpenCommand.StrLen > 0 && t.Icon.StrLen > 0);
            Check(!HasByte(t.Extension, '\\') && !HasByte(t.Class, '\\'));
            // The open command: the folder and the program part in quotes,
            // the rest of the command unchanged behind them.
            std::string command(t.OpenCommand.Buffer, (size_t)t.OpenCommand.StrLen);
            if (command.find('\0') == std::string::npos) {
                STRING line = SETUP::OpenCommandLine("C:\\P Q\\", command.c_str());
                std::string l(line.Buffer ? line.Buffer : "", (size_t)line.StrLen);
                Check(l.rfind("\"C:\\P Q\\", 0) == 0 && l.size() == command.size() + 9);
                size_t close = l.find('"', 8);
                Check(command.find('"') != std::string::npos ||
                      (close != std::string::npos && l.substr(8, close - 8) + l.substr(close + 1) == command));
            }
        }
        for (const SETUP::SETUPSHORTCUT &s : SETUP::ParseShortcuts(value)) {
            Check(s.Target.StrLen <= s.RawTarget.StrLen);
            Check(!(s.Target.StrLen > 0 && (s.Target.Buffer[0] == '*' || s.Target.Buffer[0] == '#')));
        }
        STRING display;
        for (const SETUP::SETUPASKENTRY &e : SETUP::ParseAskOverwrite(value))
            if (!memchr(e.Member.Buffer, 0, (size_t)e.Member.StrLen))
                Check(SETUP::AskOverwriteFor(value, e.Member.Buffer, &display) == 1 && display.StrLen > 0);
        SETUP::ParseProtectedFiles(value);
        SETUP::SETUPMAILSETTING m = SETUP::ParseUninstallEmail(value);
        if (m.Valid)
            Check(!HasByte(m.Receiver, '\n') && !HasByte(m.Host, '\r') && m.Host.StrLen > 0);
        SETUP::SETUPPLACEHOLDERS v;
        v.Program = "P";
        v.Prog = "Q";
        v.File = "F";
        v.Dir = "D";
        STRING replaced = SETUP::ReplacePlaceholders(value, v);
        Check(replaced.StrLen <= value.StrLen);
    }
    Check(SETUP::ReadCfg(cfg, "DesktopIcon").Buffer != NULL && cfg.Exists("DesktopIcon"));
    // The uninstall entry: the fixed values always, the optional ones by their rules.
    auto values = SETUP::UninstallValues(cfg, "C:\\P", "a|b", "x|y|");
    Check(values.size() >= 12 && values.size() <= 14);
    Check(values[10].second == "x|y");
    for (const auto &v : values)
        if (v.first == "UninstallEmail")
            Check(v.second.find(';') != std::string::npos);
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The install wizard's readings of the file's texts.
void Wizard(HASH &cfg) {
    STRING warning = SETUP::ReadCfg(cfg, "WelcomeWarning"), version = SETUP::ReadCfg(cfg, "AppVersion"),
           installed = SETUP::ReadCfg(cfg, "DisplayVersion"), folder = SETUP::ReadCfg(cfg, "InstallDirectory");
    // The version order is an order: antisymmetric, and equal to itself.
    Check(SETUP::CompareVersions(version.Buffer, version.Buffer) == 0);
    Check(Sign(SETUP::CompareVersions(version.Buffer, installed.Buffer)) ==
          -Sign(SETUP::CompareVersions(installed.Buffer, version.Buffer)));
    for (int day : {1, 31}) {
        STRING shown = SETUP::WelcomeWarningFor(warning, 2010, 12, day);
        Check(shown.StrLen <= warning.StrLen);
    }
    SETUP::WelcomeSubtitle(SETUP::ReadCfg(cfg, "WelcomeMsg"));
    STRING normal = SETUP::NormalizeInstallDir(folder, "Ondel");
    Check(normal.StrLen >= 5 || normal.StrLen == folder.StrLen - 1);
    STRING licence = SETUP::PrepareLicenseText(warning, "Ondel", version.Buffer);
    // Every line feed has its carriage return before it.
    for (int i = 0; i < licence.StrLen; i++)
        if (licence.Buffer[i] == '\n')
            Check(i > 0 && licence.Buffer[i - 1] == '\r');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    char tag[5] = ".";
    if (size > 0) {
        int n = data[0] % 4;
        memcpy(tag + 1, data + 1, n < (int)size - 1 ? n : 0);
    }
    for (const char *t : {".en", ".de", (const char *)tag}) {
        HASH cfg((const char *)data, (int)size);
        SETUP::SelectLanguageKeys(cfg, t);
        // No continuation of a base stays.
        for (int i = 0; i < cfg.Keys.ItemCount; i++) {
            STRING name(*cfg.Keys.GetItem(i));
            if (HasByte(name, '_') || (name.Buffer && memchr(name.Buffer, 0, (size_t)name.StrLen)))
                continue;
            for (int n = 0; n <= SETUP_LASTCONTINUATION; n++) {
                STRING part(name);
                part.AppendPrintf("_%d", n);
                Check(!cfg.Exists(part.Buffer));
            }
        }
        Lists(cfg);
        Wizard(cfg);
    }
    return 0;
}
