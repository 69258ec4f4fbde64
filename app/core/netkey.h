// The network key of the network mode and what it is used with: the
// HMAC-SHA-256 of the platform (Windows: CNG, natively: libcrypto) and the
// system's random source. The key is 128 random bits written as 32
// lower-case hex digits; the server makes it, the user copies it to the
// clients. As typed, blanks and dashes are left out and letters taken in
// either case.
#pragma once

#include <cstddef>
#include <string>

#include "merrow/base/strings.h"

#define NETKEY_MACLENGTH 32   // bytes of an HMAC-SHA-256
#define NETKEY_RANDOMBYTES 16

// HMAC-SHA-256 of the data with the key into out; 1 on success, 0 when the
// platform cannot make it (out is then zeroed).
int NetHmacSha256(const unsigned char *key, size_t keylength, const unsigned char *data, size_t length,
                  unsigned char out[NETKEY_MACLENGTH]);
// Fills out with bytes of the system's random source; 1 on success.
int NetRandomBytes(unsigned char *out, size_t count);

// A new key: 32 lower-case hex digits, empty when no random bytes came.
STRING NetMakeKey();
// The key as typed, in its stored form: blanks and dashes left out, letters
// in lower case. Empty when nothing is left.
std::string NetNormaliseKey(const char *typed);
// Lower-case hex of bytes.
std::string NetHex(const unsigned char *bytes, size_t count);
