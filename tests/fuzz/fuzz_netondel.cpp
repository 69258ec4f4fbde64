// The network mode's message framing fed what any computer of the network
// can send: arbitrary bytes in mailslot pieces of arbitrary sizes, to a
// receiver with the network key. Every handed-on command must be a
// non-empty text without a line feed or "]" from a computer whose name is
// non-empty; nothing may assert. Then the bytes as a command, made into a
// line by a sender with the same key: the line begins with "[" and ends with
// its one line feed, a receiver takes exactly that command, and the same
// line with one byte of its body changed is refused.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/netondel.h"
#include "fuzzhooks.h"

namespace {

const char kKey[] = "00112233445566778899aabbccddeeff";

void Check(void *user, int id, const char *computer, const char *command) {
    FUZZ_CHECK(id >= 0, "id %d", id);
    FUZZ_CHECK(computer && computer[0], "empty computer name");
    FUZZ_CHECK(command && command[0], "empty command");
    FUZZ_CHECK(!strchr(command, '\n') && !strchr(command, ']'), "command %s", command);
    if (user)
        ((std::vector<std::string> *)user)->push_back(command);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    NETFRAMES frames("HOST", size && (data[0] & 1) ? "ALPHA" : "*", &Check, NULL);
    frames.SetKey(kKey);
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
    NETFRAMES sender("ALPHA", "*", NULL, NULL);
    sender.SetKey(kKey);
    STRING line = sender.MakeMessageWithId(0x7fff, text.c_str(), "C:\\Data");
    FUZZ_CHECK(line.StrLen >= 2 && line.Buffer[0] == '[' && line.Buffer[line.StrLen - 1] == '\n' &&
                   strchr(line.Buffer, '\n') == line.Buffer + line.StrLen - 1,
               "made line %s", line.Buffer);

    // A command the receiver reads back whole: no "]", no line ends, not
    // empty, nothing the folder rewrite changes.
    std::string command;
    for (char c : text)
        if (c != ']' && c != '\r' && c != '\n' && c != '\0')
            command += c;
    if (command.empty())
        return 0;
    STRING made = sender.MakeMessageWithId(0x8000, command.c_str(), ".");
    std::vector<std::string> got;
    NETFRAMES receiver("HOST", "ALPHA", &Check, &got);
    receiver.SetKey(kKey);
    receiver.Feed((const unsigned char *)made.Buffer, made.StrLen);
    FUZZ_CHECK(got.size() == 1 && got[0] == command, "sent %s, got %zu commands", command.c_str(), got.size());

    // One byte of the command changed: refused by a fresh receiver.
    std::string changed(made.Buffer, (size_t)made.StrLen);
    size_t at = changed.find(']') + 1 + (size_t)data[0] % command.size();
    changed[at] = changed[at] == 'x' ? 'y' : 'x';
    std::vector<std::string> none;
    NETFRAMES other("HOST", "*", &Check, &none);
    other.SetKey(kKey);
    other.Feed((const unsigned char *)changed.data(), (int)changed.size());
    FUZZ_CHECK(none.empty(), "a changed line was taken: %s", changed.c_str());
    return 0;
}
