// The uninstall's platform-neutral rules (setupremove.h).
#include "setup/setupremove.h"

#include <string>

#include "setup/setupcfg.h"

namespace {

// A string without a buffer or with length 0 becomes an empty one, so the rules below need only
// empty(). StrLen characters are copied, so a zero byte inside the length is carried along and
// HasControl sees it.
std::string Std(const STRING &s) { return s.Buffer && s.StrLen > 0 ? std::string(s.Buffer, (size_t)s.StrLen) : ""; }

STRING Str(const std::string &s) {
    STRING out(s.c_str());
    out.EnsureBuffer();
    return out;
}

// ASCII letters only: every other byte, umlauts included, must match exactly, whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool HasControl(const std::string &s) {
    // Unsigned, because bytes from 0x80 on would be negative as signed characters and count as
    // below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// The "\" parts of a normal folder (the leading "\\" of a network path
// gives two empty parts first).
std::vector<std::string> Parts(const std::string &folder) {
    // "C:\a\b" gives "C:", "a", "b"; "\\srv\share\x" gives "", "", "srv", "share", "x". An empty
    // folder still gives one empty part.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = folder.find('\\', start);
        parts.push_back(folder.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

bool IsDriveRoot(const std::string &f) { return f.size() == 3 && f[1] == ':' && f[2] == '\\'; }
bool HasDrive(const std::string &f) {
    return f.size() >= 3 && ((f[0] >= 'A' && f[0] <= 'Z') || (f[0] >= 'a' && f[0] <= 'z')) && f[1] == ':' &&
           f[2] == '\\';
}

} // namespace

namespace SETUP {

STRING FileNamePart(const STRING &entry) {
    std::string e = Std(entry);
    size_t cut = e.find_last_of("/\\");
    // An entry that ends in a separator gives an empty name.
    return Str(cut == std::string::npos ? e : e.substr(cut + 1));
}

int IsProtectedFile(const STRING &entry, const STRING &protectlist) {
    std::string name = Std(FileNamePart(entry));
    for (const STRING &p : ListEntries(protectlist, 0))
        if (EqualNoCase(name, Std(p)))
            return 1;
    return 0;
}

int IsSafeInstalledEntry(const STRING &entry) {
    std::string e = Std(entry);
    // The colon test refuses "C:x" as well as "C:\x" and "a.txt:s".
    if (e.empty() || e[0] == '\\' || e[0] == '/' || e.find(':') != std::string::npos || HasControl(e))
        return 0;
    size_t start = 0;
    for (;;) {
        size_t end = e.find_first_of("/\\", start);
        std::string part = e.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Windows drops trailing dots and blanks of a name: ". ." is "..".
        size_t last = part.find_last_not_of(". ");
        if (!part.empty() && last == std::string::npos && part.find("..") != std::string::npos)
            return 0;
        // A part made only of dots and blanks is refused from two characters on, such as "..." or
        // ". .". A single "." passes, as it stays in the same folder, and so does "..name", which
        // has other characters.
        if (!part.empty() && last == std::string::npos && part.size() >= 2)
            return 0;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 1;
}

STRING NormalFolder(const STRING &folder) {
    std::string f = Std(folder), out;
    for (char &c : f)
        if (c == '/')
            c = '\\';
    size_t i = 0;
    if (f.size() >= 2 && f[0] == '\\' && f[1] == '\\') {
        out = "\\\\";
        i = 2;
    }
    for (; i < f.size(); i++) {
        if (f[i] == '\\' && !out.empty() && out.back() == '\\' && out != "\\\\")
            continue;
        out += f[i];
    }
    while (out.size() > 1 && out.back() == '\\' && out != "\\\\" && !IsDriveRoot(out))
        out.pop_back();
    // "C:" alone would mean the current folder of that drive; as "C:\" it compares equal to the
    // root.
    if (out.size() == 2 && out[1] == ':')
        out += '\\';
    return Str(out);
}

int SameFolder(const STRING &a, const STRING &b) {
    std::string x = Std(NormalFolder(a)), y = Std(NormalFolder(b));
    // Two empty folders are not the same, so a missing value never matches another missing value.
    return !x.empty() && EqualNoCase(x, y);
}

int IsInsideFolder(const STRING &folder, const STRING &parent) {
    std::string f = Std(NormalFolder(folder)), p = Std(NormalFolder(parent));
    if (p.empty() || f.size() <= p.size())
        return 0;
    if (!EqualNoCase(f.substr(0, p.size()), p))
        return 0;
    // The prefix must end at a separator: "C:\Arvex2" is not inside "C:\Arvex". A parent like
    // "C:\" already ends in one. The size test above guarantees that f[p.size()] exists.
    return p.back() == '\\' || f[p.size()] == '\\';
}

int MayDeleteTree(const STRING &folder, const std::vector<STRING> &guarded) {
    std::string f = Std(NormalFolder(folder));
    if (HasControl(f))
        return 0;
    std::vector<std::string> parts = Parts(f);
    size_t first;   // the first part below the root
    if (HasDrive(f)) {
        if (IsDriveRoot(f))
            return 0;
        // Parts of "C:\a" are "C:" and "a", so checking starts at 1; for "\\srv\share\x" it starts
        // at 4.
        first = 1;
    } else if (f.size() > 2 && f[0] == '\\' && f[1] == '\\') {
        // \\server\share is the root; \\?\ and \\.\ forms are not taken.
        if (parts.size() < 5 || parts[2] == "?" || parts[2] == ".")
            return 0;
        first = 4;
    } else {
        return 0;
    }
    for (size_t i = first; i < parts.size(); i++) {
        size_t last = parts[i].find_last_not_of(". ");
        // Stricter than IsSafeInstalledEntry: even a single "." is refused here.
        if (parts[i].empty() || last == std::string::npos)
            return 0;
    }
    for (const STRING &g : guarded) {
        if (Std(g).empty())
            continue;
        // Only the guarded folder itself and its parents are refused. With "C:\Program Files"
        // guarded, "C:\" and "C:\Program Files" stay, while "C:\Program Files\Arvex" may go.
        if (SameFolder(folder, g) || IsInsideFolder(g, folder))
            return 0;
    }
    return 1;
}

int IsOwnDataFolder(const STRING &value, const STRING &appdata, const STRING &commonappdata, const STRING &key) {
    if (Std(value).empty() || !IsUsableKey(key))
        return 0;
    for (const STRING *base : {&appdata, &commonappdata}) {
        std::string b = Std(NormalFolder(*base));
        if (b.empty())
            continue;
        // Only a drive root still ends in a separator after NormalFolder.
        if (b.back() != '\\')
            b += '\\';
        STRING own = Str(b + "Arvex\\" + Std(key));
        if (SameFolder(value, own))
            return 1;
    }
    return 0;
}

int IsUsableKey(const STRING &key) {
    std::string k = Std(key);
    return !k.empty() && k.find_first_of("\\/\"") == std::string::npos && !HasControl(k);
}

// Nothing is escaped here, so the key must have passed IsUsableKey: a double quote in it would end
// the argument early.
STRING StageTwoArguments(const STRING &key) { return Str("-remove \"" + Std(key) + "\" -final"); }

FEEDBACKMAIL MakeFeedbackMail(const STRING &setting, const STRING &builtin, const STRING &product,
                              const STRING &version) {
    FEEDBACKMAIL mail;
    // Set first, so the early return below means no mail. Receiver and Host may be filled even
    // then; callers must look at Send before using the rest.
    mail.Send = 0;
    std::string s = Std(setting);
    // The built-in setting replaces an empty one as a whole; it does not fill in a single missing
    // field.
    if (s.empty())
        s = Std(builtin);
    STRING full = Str(s);
    mail.Receiver = EntryField(full, 0);
    mail.Host = EntryField(full, 1);
    mail.Receiver.EnsureBuffer();
    mail.Host.EnsureBuffer();
    std::string receiver = Std(mail.Receiver), host = Std(mail.Host);
    size_t at = receiver.find('@');
    if (at == std::string::npos || host.find('.') == std::string::npos || HasControl(receiver) || HasControl(host))
        return mail;
    // The domain: field 1 of the receiver at "@".
    std::string rest = receiver.substr(at + 1);
    std::string domain = rest.substr(0, rest.find('@'));
    mail.Sender = Str("anonymous@" + domain);
    std::string v = Std(version);
    mail.Subject = Str(Std(product) + " V" + (v.empty() ? std::string("0.00") : v) + " uninstall");
    mail.Send = 1;
    return mail;
}

} // namespace SETUP
