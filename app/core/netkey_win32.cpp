// HMAC-SHA-256 and random bytes through CNG (see netkey.h).
#include "app/core/netkey.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "merrow/base/arvex.h"

#ifndef NT_SUCCESS
// Makes the HMAC and the random bytes with Windows CNG, reporting failures to the log and to the
// caller as 0. NetHmacSha256 opens the provider and a hash object for one call and releases both
// before it returns, so nothing is shared between calls.
#define NT_SUCCESS(status) (((NTSTATUS)(status)) >= 0)
#endif

int NetHmacSha256(const unsigned char *key, size_t keylength, const unsigned char *data, size_t length,
                  unsigned char out[NETKEY_MACLENGTH]) {
    memset(out, 0, NETKEY_MACLENGTH);
    BCRYPT_ALG_HANDLE algorithm = NULL;
    NTSTATUS status =
        BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, NULL, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!NT_SUCCESS(status)) {
        LogitPrint("NetHmacSha256 no HMAC-SHA-256 provider: 0x%08lx\n", (unsigned long)status);
        return 0;
    }
    int ok = 0;
    BCRYPT_HASH_HANDLE hash = NULL;
    // CNG takes a non-empty key only; an empty one is the same as one zero byte.
    static const unsigned char zero = 0;
    // HMAC pads a short key with zeros to the block size, which is why the one zero byte gives the
    // MAC of an empty key.
    status = BCryptCreateHash(algorithm, &hash, NULL, 0, (PUCHAR)(keylength ? key : &zero),
                              (ULONG)(keylength ? keylength : 1), 0);
    if (NT_SUCCESS(status)) {
        status = BCryptHashData(hash, (PUCHAR)(length ? data : &zero), (ULONG)length, 0);
        if (NT_SUCCESS(status))
            status = BCryptFinishHash(hash, out, NETKEY_MACLENGTH, 0);
        ok = NT_SUCCESS(status) ? 1 : 0;
        BCryptDestroyHash(hash);
    }
    if (!ok) {
        LogitPrint("NetHmacSha256 failed: 0x%08lx\n", (unsigned long)status);
        // Cleared again, so that a failed finish leaves no partial MAC in out.
        memset(out, 0, NETKEY_MACLENGTH);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

int NetRandomBytes(unsigned char *out, size_t count) {
    // The system-preferred flag requires the algorithm handle to be NULL.
    NTSTATUS status = BCryptGenRandom(NULL, out, (ULONG)count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!NT_SUCCESS(status)) {
        LogitPrint("NetRandomBytes failed: 0x%08lx\n", (unsigned long)status);
        return 0;
    }
    return 1;
}
