// The MD5 message digest (RFC 1321), computed by the library itself, for the
// Digest login of the HTTP client, and HMAC-MD5 (RFC 2104) for the CRAM-MD5
// login of the mail sender.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/strings.h"

// The digest state of one message.
struct MD5CONTEXT {
    unsigned int State[4];       // A, B, C, D
    unsigned int Count[2];       // message length in bits, low word first
    unsigned char Buffer[64];    // the bytes of the block being filled
};

// Starts a message: the initial state 0x67452301, 0xefcdab89, 0x98badcfe,
// 0x10325476 and no bytes.
void MD5Init(MD5CONTEXT *context);
// Adds length bytes of the message.
void MD5Update(MD5CONTEXT *context, const unsigned char *input, unsigned int length);
// Pads the message, writes the 16 digest bytes and clears the context.
void MD5Final(unsigned char digest[16], MD5CONTEXT *context);
// One 64-byte block into the state.
void MD5Transform(unsigned int state[4], const unsigned char block[64]);

// The 16 digest bytes of the text; length -1: up to the zero byte. NULL
// gives the digest of no bytes.
STRING Md5Digest(const char *text, int length);
// Sets result to the 16 digest bytes of the text (length -1: up to the zero
// byte), or to the empty text when there is no text.
void Md5String(STRING *result, const char *text, int length);

// HMAC-MD5 (RFC 2104, block of 64 bytes) of the data keyed with the key: the
// 16 digest bytes. A key longer than 64 bytes is replaced by its MD5 digest
// first. Lengths -1: up to the zero byte; NULL counts as no bytes.
STRING HMACMD5(const char *key, int keylength, const char *data, int datalength);
