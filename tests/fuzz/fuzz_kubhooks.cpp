// What an earlier installation of the other product leaves behind and the
// setup reads: its default.cfg and host list, whose references to the
// earlier folder are rewritten, and the folder names its registry values
// and uninstall entries give. The input is split at the first two line
// feeds into an earlier folder, a second folder and the file text. Each
// result is checked against the rule: the rewriting only ever turns the
// key and the folder into the key and "%KUBFILES%"; the question text
// takes the folder whole, once; the folder comparisons agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzhooks.h"
#include "setup/kubhooks.h"

namespace {

void Check(bool holds) {
    if (!holds)
        abort();
}

std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, s.StrLen) : std::string(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    std::string input(reinterpret_cast<const char *>(data), size);
    input = input.c_str();   // texts end at a zero byte
    size_t a = input.find('\n');
    size_t b = a == std::string::npos ? std::string::npos : input.find('\n', a + 1);
    std::string folder = input.substr(0, a);
    std::string other = a == std::string::npos ? "" : input.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    std::string text = b == std::string::npos ? "" : input.substr(b + 1);

    STRING old(folder.c_str()), second(other.c_str()), file(text.c_str());
    for (const char *key : {"Path=\"", "script=\""}) {
        std::string out = S(KUB::ReplaceFolderReference(file, key, old));
        if (folder.empty()) {
            Check(out == text);
            continue;
        }
        // Without "%" in the file and the folder, every "%KUBFILES%" of the
        // result is one rewriting: the length follows from their number.
        if (text.find('%') != std::string::npos || folder.find('%') != std::string::npos)
            continue;
        size_t count = 0, at = 0;
        while ((at = out.find("%KUBFILES%", at)) != std::string::npos) {
            count++;
            at += 10;
        }
        Check(out.size() + count * folder.size() == text.size() + count * 10);
        // An exact occurrence at the end is always rewritten (a folder
        // without a quote cannot hide it in an earlier match).
        std::string whole = std::string(key) + folder;
        if (folder.find('"') == std::string::npos && text.size() >= whole.size() &&
            text.compare(text.size() - whole.size(), whole.size(), whole) == 0)
            Check(count > 0);
        // No key in any case: nothing changes.
        std::string lower = text, lowerkey = key;
        for (char &ch : lower)
            ch = (ch >= 'A' && ch <= 'Z') ? (char)(ch - 'A' + 'a') : ch;
        for (char &ch : lowerkey)
            ch = (ch >= 'A' && ch <= 'Z') ? (char)(ch - 'A' + 'a') : ch;
        if (lower.find(lowerkey) == std::string::npos)
            Check(out == text);
    }

    std::string asked = S(KUB::WithFolder(file, folder.c_str()));
    size_t percent = text.find("%s");
    if (percent == std::string::npos)
        Check(asked == text);
    else
        Check(asked == text.substr(0, percent) + folder + text.substr(percent + 2));

    int inside = KUB::IsSameOrInside(second, old), strictly = KUB::IsStrictlyInside(second, old);
    Check(!strictly || inside);
    Check(!KUB::SameFolder(second, old) || inside);
    Check(!strictly || !KUB::SameFolder(second, old));
    Check(KUB::SkippedFromV5(folder.c_str()) == 0 || folder.size() >= 4);
    return 0;
}
