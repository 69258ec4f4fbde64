// A peer's own signing of network-mode lines, for tests that play a server,
// a client or an impostor under Wine: the HMAC-SHA-256 of the system's CNG
// over the text between the opening "[" and the line end, as 64 lower-case
// hex digits after a "]". Written from the message format alone; it uses
// none of the program's network code.
#pragma once

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <string>

// The key both sides are given in the tests.
#define NETSIGN_KEY "00112233445566778899aabbccddeeff"

// Every line of text signed with key.
inline std::string NetSigned(const std::string &text, const std::string &key = NETSIGN_KEY) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl + 1 - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        size_t end = line.find_last_not_of("\r\n") + 1;
        size_t from = line.find_first_not_of('[');
        if (from == std::string::npos || from > end)
            from = end;
        std::string body = line.substr(from, end - from);
        unsigned char mac[32] = {0};
        BCRYPT_ALG_HANDLE alg = NULL;
        BCRYPT_HASH_HANDLE hash = NULL;
        static const unsigned char zero = 0;
        if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, NULL, BCRYPT_ALG_HANDLE_HMAC_FLAG) >= 0) {
            if (BCryptCreateHash(alg, &hash, NULL, 0, (PUCHAR)(key.empty() ? &zero : (const unsigned char *)key.data()),
                                 (ULONG)(key.empty() ? 1 : key.size()), 0) >= 0) {
                BCryptHashData(hash, (PUCHAR)body.data(), (ULONG)body.size(), 0);
                BCryptFinishHash(hash, mac, sizeof mac, 0);
                BCryptDestroyHash(hash);
            }
            BCryptCloseAlgorithmProvider(alg, 0);
        }
        std::string hex;
        char two[3];
        for (unsigned char b : mac) {
            snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        out += line.substr(0, end) + "]" + hex + line.substr(end);
    }
    return out;
}
