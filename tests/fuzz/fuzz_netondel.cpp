// The network mode's message framing fed what any computer of the network
// can send: arbitrary bytes in mailslot pieces of arbitrary sizes. Every
// handed-on command must be a non-empty text without a line feed or "]" from
// a computer whose name is non-empty; nothing may assert. A line made from
// the bytes as a command begins with "[" and ends with its one line feed.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/core/netondel.h"
#include "fuzzhooks.h"

namespace {

void Check(void *user, int id, const char *computer, const char *command) {
    (void)user;
    FUZZ_CHECK(id >= 0, "id %d", id);
    FUZZ_CHECK(computer && computer[0], "empty computer name");
    FUZZ_CHECK(command && command[0], "empty command");
    FUZZ_CHECK(!strchr(command, '\n') && !strchr(command, ']'), "command %s", command);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    NETFRAMES frames("HOST", size && (data[0] & 1) ? "ALPHA" : "*", &Check, NULL);
    // The first byte gives the piece size (1 to 256 bytes), the rest the bytes.
    size_t piece = size ? (size_t)data[0] + 1 : 1;
    size_t pos = size ? 1 : 0;
    while (pos < size) {
        size_t n = size - pos < piece ? size - pos : piece;
        frames.Feed(data + pos, (int)n);
        pos += n;
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find_first_of(std::string("\n\0", 2)));
    STRING line = frames.MakeMessageWithId(0x7fff, text.c_str(), "C:\\Data");
    FUZZ_CHECK(line.StrLen >= 2 && line.Buffer[0] == '[' && line.Buffer[line.StrLen - 1] == '\n' &&
                   strchr(line.Buffer, '\n') == line.Buffer + line.StrLen - 1,
               "made line %s", line.Buffer);
    return 0;
}
