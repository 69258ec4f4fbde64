// The setup program's side of archive extraction (see unzipguard.h).
#include "setup/unzipguard.h"

#include <string.h>

#include "setup/setupcfg.h"

// The library's matcher (match.c of its sources; not in its public header).
extern "C" int match(const char *string, const char *pattern, int ignore_case);

// Lists an archive's members before extraction and answers questions about single members. LISTING
// fills these three globals: its constructor empties them, Add vets and appends each member, and
// Finish must come last because it decides whether the list stands. Names and sizes share an
// index, and the total is the sum of the sizes. The other functions build patterns and paths and
// look members up in the protected and ask lists, using forward slashes for comparison.
std::vector<std::string> gUnzipNames;
std::vector<uint64_t> gUnzipSizes;
int64_t gUnzipTotal = 0;

namespace UNZIPGUARD {

// Only A to Z are folded, so bytes above 0x7F must be identical and the result does not depend on
// the locale.
static int SameIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y + 32);
        if (x != y)
            return 0;
    }
    return 1;
}

std::string Slashes(const char *text) {
    std::string s(text ? text : "");
    for (char &c : s)
        if (c == '\\')
            c = '/';
    return s;
}

// Returns the reason for refusing a name, or an empty string to accept it. Backslashes must
// already be slashes, as Add arranges through Slashes; otherwise "a\..\b" would count as one
// component.
std::string VetName(const std::string &name) {
    if (name.empty())
        return "empty member name";
    if (name.size() >= UNZIP_NAMESIZE)
        return "member name of " + std::to_string(name.size()) + " characters";
    if (name[0] == '/')
        return "absolute member name";
    // The loop variable is unsigned because bytes above 0x7F would be negative where char is
    // signed and would then pass for control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return "control character in a member name";
        if (c == ':')
            return "drive or stream in a member name";
        if (c == '*' || c == '?')
            return "wildcard or unprintable byte in a member name";
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        // Only a whole component counts: "a/../b" is refused, while "a..b/c" passes.
        if (name.compare(start, end - start, "..") == 0)
            return "\"..\" in a member name";
        start = end + 1;
    }
    return "";
}

LISTING::LISTING() : Failed(0) {
    gUnzipNames.clear();
    gUnzipSizes.clear();
    gUnzipTotal = 0;
}

void LISTING::Add(const char *name, uint64_t size) {
    // The first refusal stands: later members are ignored and Reason keeps naming the one that
    // caused it.
    if (Failed)
        return;
    std::string member = Slashes(name);
    std::string why = VetName(member);
    if (why.empty() && gUnzipNames.size() >= UNZIP_MAXMEMBERS)
        why = "more than " + std::to_string(UNZIP_MAXMEMBERS) + " members";
    // Subtracting from the limit avoids the overflow that adding first could cause. It also keeps
    // gUnzipTotal from ever becoming negative.
    if (why.empty() && size > (uint64_t)INT64_MAX - (uint64_t)gUnzipTotal)
        why = "sizes beyond 64 bits";
    if (!why.empty()) {
        Failed = 1;
        Reason = why + ": \"" + member.substr(0, 300) + "\"";
        return;
    }
    gUnzipNames.push_back(member);
    gUnzipSizes.push_back(size);
    gUnzipTotal += (int64_t)size;
}

// A reason set by Add takes precedence over the library's error code. On failure the lists are
// emptied, so no caller finds a partial listing; 1 means the list is complete.
int LISTING::Finish(int libraryresult) {
    if (!Failed && libraryresult != 0) {
        Failed = 1;
        Reason = "the archive could not be listed (error " + std::to_string(libraryresult) + ")";
    }
    if (Failed) {
        gUnzipNames.clear();
        gUnzipSizes.clear();
        gUnzipTotal = 0;
    }
    return !Failed;
}

int WildMatch(const char *name, const char *pattern) {
    return match(name ? name : "", pattern ? pattern : "", 1) ? 1 : 0;
}

// "[" opens a character set in a pattern, so it is written as a set of its own: "a[1].txt" becomes
// "a[[]1].txt". "*" and "?" need no such care in names that passed VetName.
std::string ExactPattern(const std::string &member) {
    std::string p;
    for (char c : member) {
        if (c == '[')
            p += "[[]";
        else
            p += c;
    }
    return p;
}

// A separator is added only where one is lacking: "C:\App" and "bin/x.dll" give
// "C:\App\bin/x.dll". An empty destination returns the member alone.
std::string TargetPath(const std::string &destination, const std::string &member) {
    std::string path = destination;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + member;
}

int IsProtected(const STRING &list, const char *member, const std::string &destination,
                const std::function<int(const std::string &)> &exists) {
    std::string name = Slashes(member);
    for (const SETUP::SETUPPROTECTED &entry : SETUP::ParseProtectedFiles(list)) {
        std::string pattern = Slashes(entry.Pattern.Buffer ? entry.Pattern.Buffer : "");
        int hit = entry.Wildcard ? WildMatch(name.c_str(), pattern.c_str())
                                 : SameIgnoringCase(pattern, name);
        // A listed file counts as protected only if it is already at the destination. The
        // existence test runs only after a pattern has matched.
        if (hit && exists(TargetPath(destination, name)))
            return 1;
    }
    return 0;
}

int AskFor(const STRING &list, const char *member, std::string *display) {
    std::string name = Slashes(member);
    for (const SETUP::SETUPASKENTRY &entry : SETUP::ParseAskOverwrite(list)) {
        if (!SameIgnoringCase(Slashes(entry.Member.Buffer), name))
            continue;
        // Without a display text the member's own name is used, with forward slashes. If no entry
        // matches, *display is left untouched.
        if (display)
            *display = entry.Display.Buffer && entry.Display.StrLen > 0 ? std::string(entry.Display.Buffer) : name;
        return 1;
    }
    return 0;
}

// The format is treated as plain text and not handed to printf, so other percent signs stay as
// they are. Only the first "%s" is replaced.
std::string AskText(const char *format, const char *name) {
    std::string text(format ? format : "");
    size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name ? name : "");
    return text;
}

// Outermost folders come first, so they can be created in order: "C:\a\b\c" gives "C:\a" and
// "C:\a\b". The destination itself is included only if it ends with a separator.
std::vector<std::string> ParentFolders(const std::string &destination) {
    std::vector<std::string> folders;
    size_t first = 1;
    if (destination.size() >= 2 && destination[1] == ':')
        first = 3;     // C:\ : the drive is there
    else if (destination.size() >= 2 && (destination[0] == '\\' || destination[0] == '/') &&
             (destination[1] == '\\' || destination[1] == '/')) {
        // \\server\share: the server part is no folder
        size_t server = destination.find_first_of("\\/", 2);
        // Starting behind the server's separator makes "\\server\share" the first folder returned
        // for "\\server\share\x".
        first = server == std::string::npos ? destination.size() : server + 1;
    }
    for (size_t i = first; i < destination.size(); i++)
        if (destination[i] == '\\' || destination[i] == '/')
            if (destination[i - 1] != '\\' && destination[i - 1] != '/')
                folders.push_back(destination.substr(0, i));
    return folders;
}

} // namespace UNZIPGUARD
