// The platform-neutral part of the socket helpers.
#include "linesock.h"

#include <chrono>
#include <cstdio>

namespace linesim {

// Turns IPv4 addresses and endpoints from text into host-order numbers, addresses also back into
// text, and reads blocks of a fixed length from a socket. ParseEndpoint checks the port itself and
// leaves the address to ParseIPv4, which apart from localhost accepts exactly four decimal parts
// and writes its result only on success. RecvExact builds on WaitReadable and RecvSome.
bool ParseIPv4(const std::string &text, uint32_t *address) {
    if (text == "localhost") {
        *address = 0x7F000001;
        return true;
    }
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        uint32_t part = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            part = part * 10 + uint32_t(text[i] - '0');
            // Checked at each digit, so part cannot overflow: 256 fails at its third digit, 0001
            // at its fourth.
            if (++digits > 3 || part > 255)
                return false;
            i++;
        }
        value = (value << 8) | part;
        parts++;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            i++;
        }
    }
    if (i != text.size())
        return false;
    *address = value;
    return true;
}

std::string FormatIPv4(uint32_t address) {
    char text[20];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", unsigned(address >> 24), unsigned((address >> 16) & 255),
             unsigned((address >> 8) & 255), unsigned(address & 255));
    return text;
}

bool ParseEndpoint(const std::string &text, uint32_t *address, uint16_t *port) {
    size_t colon = text.rfind(':');
    // One to five digits, so value stays at 99999 or less and cannot wrap before the range check.
    if (colon == std::string::npos || colon + 1 >= text.size() || text.size() - colon - 1 > 5)
        return false;
    uint32_t value = 0;
    for (size_t i = colon + 1; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + uint32_t(text[i] - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    if (!ParseIPv4(text.substr(0, colon), address))
        return false;
    *port = uint16_t(value);
    return true;
}

bool RecvExact(SocketHandle s, void *buffer, size_t length, int timeoutMs, const std::atomic<bool> *stop) {
    uint8_t *p = static_cast<uint8_t *>(buffer);
    size_t got = 0;
    auto last = std::chrono::steady_clock::now();
    while (got < length) {
        if (stop && stop->load())
            return false;
        // Waits in slices of 100 ms, so that a raised stop flag is noticed soon even with a long
        // timeout or a negative one, which never expires.
        int ready = WaitReadable(s, 100);
        if (ready < 0)
            return false;
        if (ready == 0) {
            auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last);
            if (timeoutMs >= 0 && waited.count() >= timeoutMs)
                return false;
            continue;
        }
        long n = RecvSome(s, p + got, length - got);
        if (n <= 0)
            return false;
        got += size_t(n);
        // Each piece received restarts the timeout: it limits the silence between pieces, not the
        // whole read.
        last = std::chrono::steady_clock::now();
    }
    return true;
}

}  // namespace linesim
