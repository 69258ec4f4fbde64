// HMAC-SHA-256 and random bytes through libcrypto (see netkey.h).
#include "app/core/netkey.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

// Computes the MAC in one libcrypto call. An empty key becomes one zero byte, which gives the same
// MAC because HMAC pads short keys with zeros.
int NetHmacSha256(const unsigned char *key, size_t keylength, const unsigned char *data, size_t length,
                  unsigned char out[NETKEY_MACLENGTH]) {
    static const unsigned char zero = 0;
    unsigned int written = 0;
    if (!HMAC(EVP_sha256(), keylength ? key : &zero, keylength ? (int)keylength : 1, length ? data : &zero, length,
              out, &written) ||
        written != NETKEY_MACLENGTH) {
        memset(out, 0, NETKEY_MACLENGTH);
        return 0;
    }
    return 1;
}

// RAND_bytes reports failure as 0 or -1; both become 0.
int NetRandomBytes(unsigned char *out, size_t count) { return RAND_bytes(out, (int)count) == 1 ? 1 : 0; }
