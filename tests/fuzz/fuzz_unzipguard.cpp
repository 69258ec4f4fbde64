// The setup program's side of an archive: member names as a listing hands
// them over (lines of the input, with sizes from their bytes) into the
// member table, the ProtectedFiles and AskOverwrite decisions on a list
// from the input, the question's text and the parent folders of a
// destination from the input. Each result is checked against its rule.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhooks.h"
#include "setup/unzipguard.h"

namespace {

bool HasDotDotPart(const std::string &name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    std::string input((const char *)data, size);
    // Up to the first NUL: the member names, one per line; then the list;
    // then a destination and, after a line break, a question text.
    std::vector<std::string> parts;
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
        size_t end = input.find('\0', start);
        if (end == std::string::npos)
            end = input.size();
        parts.push_back(start <= input.size() ? input.substr(start, end - start) : "");
        start = end + 1;
    }

    UNZIPGUARD::LISTING listing;
    uint64_t sum = 0;
    size_t lines = 0;
    for (size_t at = 0; at <= parts[0].size();) {
        size_t end = parts[0].find('\n', at);
        if (end == std::string::npos)
            end = parts[0].size();
        std::string name = parts[0].substr(at, end - at);
        uint64_t memberSize = name.empty() ? 0 : (uint64_t)(unsigned char)name[0] << 28;
        listing.Add(name.c_str(), memberSize);
        sum += memberSize;
        lines++;
        at = end + 1;
    }
    int listed = listing.Finish(0);
    FUZZ_CHECK(listed == !listing.Failed, "result and state differ");
    if (listed) {
        FUZZ_CHECK(gUnzipNames.size() == lines && gUnzipSizes.size() == lines, "members lost");
        FUZZ_CHECK((uint64_t)gUnzipTotal == sum, "total %lld", (long long)gUnzipTotal);
        for (const std::string &name : gUnzipNames) {
            FUZZ_CHECK(!name.empty() && name.size() < UNZIP_NAMESIZE, "length %zu", name.size());
            FUZZ_CHECK(name[0] != '/' && name.find('\\') == std::string::npos, "absolute or backslash");
            FUZZ_CHECK(name.find(':') == std::string::npos, "drive or stream");
            FUZZ_CHECK(!HasDotDotPart(name), "dot-dot part in %s", name.c_str());
            for (unsigned char c : name)
                FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != '*' && c != '?', "byte %02x", c);
            // The exact pattern matches the name itself.
            FUZZ_CHECK(UNZIPGUARD::WildMatch(name.c_str(), UNZIPGUARD::ExactPattern(name).c_str()),
                       "exact pattern misses %s", name.c_str());
        }
    } else {
        FUZZ_CHECK(gUnzipNames.empty() && gUnzipSizes.empty() && gUnzipTotal == 0, "table left after a refusal");
        FUZZ_CHECK(!listing.Reason.empty(), "no reason");
    }

    STRING list(parts[1].c_str());
    std::string dest = parts[2].substr(0, parts[2].find('\n'));
    std::string format = parts[2].find('\n') == std::string::npos ? "" : parts[2].substr(parts[2].find('\n') + 1);
    int calls = 0;
    auto none = [&](const std::string &path) {
        calls++;
        FUZZ_CHECK(path.size() >= dest.size() && path.compare(0, dest.size(), dest) == 0, "path outside");
        return 0;
    };
    auto all = [](const std::string &) { return 1; };
    for (size_t i = 0; i < gUnzipNames.size() && i < 64; i++) {
        const char *member = gUnzipNames[i].c_str();
        FUZZ_CHECK(!UNZIPGUARD::IsProtected(list, member, dest, none), "protected without a file");
        UNZIPGUARD::IsProtected(list, member, dest, all);
        std::string display;
        if (UNZIPGUARD::AskFor(list, member, &display)) {
            FUZZ_CHECK(!display.empty(), "empty display name");
            std::string text = UNZIPGUARD::AskText(format.c_str(), display.c_str());
            size_t at = format.find("%s");
            FUZZ_CHECK(at == std::string::npos ? text == format
                                               : text == format.substr(0, at) + display + format.substr(at + 2),
                       "question text");
        }
    }
    for (const std::string &folder : UNZIPGUARD::ParentFolders(dest)) {
        FUZZ_CHECK(folder.size() < dest.size() && dest.compare(0, folder.size(), folder) == 0, "not a parent");
        FUZZ_CHECK(dest[folder.size()] == '\\' || dest[folder.size()] == '/', "not at a separator");
        FUZZ_CHECK(folder != "C:" && !folder.empty(), "drive or empty");
    }
    return 0;
}
