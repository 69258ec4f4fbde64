// The network key's platform-neutral helpers (see netkey.h).
#include "app/core/netkey.h"

#include <cctype>

// Makes network keys and brings typed ones into the same form. NetMakeKey turns 16 random bytes
// into 32 digits through NetHex, high half of each byte first, so 0x1f gives "1f".
std::string NetHex(const unsigned char *bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

STRING NetMakeKey() {
    unsigned char bytes[NETKEY_RANDOMBYTES];
    if (!NetRandomBytes(bytes, sizeof bytes))
        return STRING("");
    std::string hex = NetHex(bytes, sizeof bytes);
    return STRING(hex.c_str());
}

std::string NetNormaliseKey(const char *typed) {
    std::string out;
    for (const char *p = typed ? typed : ""; *p; p++) {
        // Made unsigned because tolower is undefined for negative values other than EOF.
        unsigned char c = (unsigned char)*p;
        if (c == ' ' || c == '-' || c == '\t' || c == '\r' || c == '\n')
            continue;
        // Other characters stay, so "AB-1x" becomes "ab1x".
        out += (char)tolower(c);
    }
    return out;
}
