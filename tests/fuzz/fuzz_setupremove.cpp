// The uninstall entry's values as anyone with write access to the registry
// may leave them: the input is cut at its first two zero bytes into
// UninstallFiles, UninstallProtect and a folder (the install folder or
// ApplicationDataDir). Every entry goes through the rules; each answer is
// checked against what the rule promises.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhooks.h"
#include "setup/setupcfg.h"
#include "setup/setupremove.h"

namespace {

void Check(bool holds) {
    if (!holds)
        abort();
}

std::string S(const STRING &s) { return s.Buffer && s.StrLen > 0 ? std::string(s.Buffer, (size_t)s.StrLen) : ""; }

std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    std::string input((const char *)data, size), parts[3];
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
        size_t end = i < 2 ? input.find('\0', start) : std::string::npos;
        if (start <= input.size())
            parts[i] = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? input.size() + 1 : end + 1;
    }
    STRING files(parts[0].c_str()), protect(parts[1].c_str()), folder(parts[2].c_str());
    std::vector<std::string> protectlist;
    for (const STRING &p : SETUP::ListEntries(protect, 0))
        protectlist.push_back(Lower(S(p)));
    for (const STRING &entry : SETUP::ListEntries(files, 0)) {
        std::string e = S(entry), name = S(SETUP::FileNamePart(entry));
        Check(name.find_first_of("/\\") == std::string::npos);
        if (SETUP::IsProtectedFile(entry, protect)) {
            bool listed = false;
            for (const std::string &p : protectlist)
                listed = listed || p == Lower(name);
            Check(listed);
        }
        if (SETUP::IsSafeInstalledEntry(entry)) {
            Check(!e.empty() && e[0] != '/' && e[0] != '\\' && e.find(':') == std::string::npos);
            std::string unified = "\\" + e + "\\";
            for (char &c : unified)
                if (c == '/')
                    c = '\\';
            Check(unified.find("\\..\\") == std::string::npos);
        }
    }
    // The tree rule: never a root, a relative path or a guarded folder's parent.
    const std::vector<STRING> guarded = {STRING("C:\\Windows"), STRING("C:\\Users\\anna\\Documents")};
    STRING normal = SETUP::NormalFolder(folder);
    std::string n = S(normal);
    if (SETUP::MayDeleteTree(folder, guarded)) {
        Check(n.size() > 3);
        Check((n[1] == ':' && n[2] == '\\') || (n[0] == '\\' && n[1] == '\\'));
        for (const STRING &g : guarded)
            Check(!SETUP::SameFolder(folder, g) && !SETUP::IsInsideFolder(g, folder));
    }
    Check(S(SETUP::NormalFolder(normal)) == n);
    SETUP::IsOwnDataFolder(folder, STRING("C:\\Users\\anna\\AppData\\Roaming\\"), STRING("C:\\ProgramData"),
                           STRING(parts[1].c_str()));
    SETUP::FEEDBACKMAIL mail = SETUP::MakeFeedbackMail(files, STRING(""), folder, protect);
    if (mail.Send) {
        Check(S(mail.Receiver).find('@') != std::string::npos && S(mail.Host).find('.') != std::string::npos);
        Check(S(mail.Sender).rfind("anonymous@", 0) == 0);
    }
    return 0;
}
