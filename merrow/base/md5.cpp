// MD5 after RFC 1321: 64-byte blocks, four rounds of sixteen steps,
// little-endian words.
#include "merrow/base/md5.h"

#include <string.h>

namespace {

// Needs n from 1 to 31, because shifting a 32-bit value by 32 is undefined. The steps below pass 4
// to 23.
inline unsigned int RotateLeft(unsigned int x, int n) { return (x << n) | (x >> (32 - n)); }

// Bitwise choice: where a bit of x is 1 the result takes y's bit, elsewhere z's.
inline unsigned int F(unsigned int x, unsigned int y, unsigned int z) { return (x & y) | (~x & z); }
// The same choice with z as the selector: x's bit where z is 1, y's where it is 0.
inline unsigned int G(unsigned int x, unsigned int y, unsigned int z) { return (x & z) | (y & ~z); }
inline unsigned int H(unsigned int x, unsigned int y, unsigned int z) { return x ^ y ^ z; }
inline unsigned int I(unsigned int x, unsigned int y, unsigned int z) { return y ^ (x | ~z); }

// One step: a takes in the mixed b, c, d, a message word and a constant, is rotated, then has b
// added. The sums rely on unsigned wrap-around modulo 2^32. Only a is written, so callers shift
// the roles of the four variables from step to step.
#define MD5STEP(f, a, b, c, d, x, s, ac) \
    do {                                 \
        (a) += f((b), (c), (d)) + (x) + (unsigned int)(ac); \
        (a) = RotateLeft((a), (s));      \
        (a) += (b);                      \
    } while (0)

// length counts bytes, not words, and must be a multiple of 4. The shifts fix the byte order
// whatever the machine's own: 0x67452301 comes out as 01 23 45 67.
void Encode(unsigned char *output, const unsigned int *input, unsigned int length) {
    for (unsigned int i = 0, j = 0; j < length; i++, j += 4) {
        output[j] = (unsigned char)(input[i] & 0xff);
        output[j + 1] = (unsigned char)((input[i] >> 8) & 0xff);
        output[j + 2] = (unsigned char)((input[i] >> 16) & 0xff);
        output[j + 3] = (unsigned char)((input[i] >> 24) & 0xff);
    }
}

// Inverse of Encode. It assembles words byte by byte, so input needs no alignment.
void Decode(unsigned int *output, const unsigned char *input, unsigned int length) {
    for (unsigned int i = 0, j = 0; j < length; i++, j += 4)
        output[i] = (unsigned int)input[j] | ((unsigned int)input[j + 1] << 8) |
                    ((unsigned int)input[j + 2] << 16) | ((unsigned int)input[j + 3] << 24);
}

} // namespace

void MD5Init(MD5CONTEXT *context) {
    if (!context)
        return;
    context->Count[0] = context->Count[1] = 0;
    context->State[0] = 0x67452301u;
    context->State[1] = 0xefcdab89u;
    context->State[2] = 0x98badcfeu;
    context->State[3] = 0x10325476u;
    memset(context->Buffer, 0, sizeof(context->Buffer));
}

// Can be called repeatedly with pieces of any size; bytes that do not complete a block wait in
// Buffer for the next call.
void MD5Update(MD5CONTEXT *context, const unsigned char *input, unsigned int length) {
    // NULL with length 0 is let through and adds nothing; HMACMD5 and Md5Digest rely on this for
    // absent text.
    if (!context || (!input && length))
        return;
    // Count holds bits, so this is the byte count modulo 64, the fill level of Buffer: after 70
    // bytes it is 6.
    unsigned int index = (context->Count[0] >> 3) & 0x3F;
    unsigned int before = context->Count[0];
    context->Count[0] += length << 3;
    // A sum smaller than before means the low word wrapped, so one is carried into the high word.
    if (context->Count[0] < before)
        context->Count[1]++;
    // The three bits that length << 3 pushed out belong in the high word: a length of 0x20000000
    // adds 0 to the low word and 1 here.
    context->Count[1] += length >> 29;
    unsigned int partlen = 64 - index;
    unsigned int i = 0;
    // With 6 bytes waiting and 130 arriving, 58 complete the buffered block, the next 64 are
    // hashed straight from input, and the last 8 go to the start of Buffer.
    if (length >= partlen) {
        memcpy(&context->Buffer[index], input, partlen);
        MD5Transform(context->State, context->Buffer);
        for (i = partlen; i + 63 < length; i += 64)
            MD5Transform(context->State, &input[i]);
        index = 0;
    }
    if (length > i)
        memcpy(&context->Buffer[index], &input[i], length - i);
}

void MD5Final(unsigned char digest[16], MD5CONTEXT *context) {
    if (!context || !digest)
        return;
    // The first byte is 0x80 and the rest are zero. At least one byte of it is always added, even
    // when the message already ends on a block boundary.
    static const unsigned char padding[64] = {0x80};
    unsigned char bits[8];
    // The bit count must be saved before padding, since MD5Update counts the padding as message
    // bytes too.
    Encode(bits, context->Count, 8);
    unsigned int index = (context->Count[0] >> 3) & 0x3f;
    // Fills up to 56 modulo 64, leaving 8 bytes for the length. Index 3 gives 53; index 60 has no
    // room left and gives 60, running into another block; index 56 gives the maximum, 64.
    unsigned int padlen = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, padding, padlen);
    // These 8 bytes complete the block, so the last transform runs here and State is final before
    // it is encoded.
    MD5Update(context, bits, 8);
    Encode(digest, context->State, 16);
    // A zeroed context is not a fresh one, as the starting State is gone too: call MD5Init before
    // using it again.
    memset(context, 0, sizeof(*context));
}

void MD5Transform(unsigned int state[4], const unsigned char block[64]) {
    unsigned int a = state[0], b = state[1], c = state[2], d = state[3];
    unsigned int x[16];
    Decode(x, block, 64);

    // Round 1
    MD5STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    // The variables move round one place per step, so after four steps each has been updated once.
    MD5STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5STEP(F, b, c, d, a, x[15], 22, 0x49b40821);
    // Round 2
    MD5STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    // Word order here starts at 1 and advances by 5 modulo 16: 1, 6, 11, 0.
    MD5STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    MD5STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);
    // Round 3
    MD5STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    // Starts at word 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
    MD5STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);
    // Round 4
    MD5STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    // Starts at word 0 and advances by 7 modulo 16: 0, 7, 14, 5.
    MD5STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    // The block's result is added to the old state, not stored over it, which chains each block to
    // those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    memset(x, 0, sizeof(x));
}

STRING Md5Digest(const char *text, int length) {
    if (!text)
        length = 0;
    else if (length < 0)
        length = (int)strlen(text);
    MD5CONTEXT context;
    MD5Init(&context);
    MD5Update(&context, (const unsigned char *)text, (unsigned int)length);
    unsigned char digest[16];
    MD5Final(digest, &context);
    // The digest is binary and may contain zero bytes, so its length is passed explicitly.
    return STRING(STRINGBASE(digest, 16));
}

void Md5String(STRING *result, const char *text, int length) {
    if (!result)
        return;
    // Missing text differs from empty text: "" still yields a 16-byte digest.
    if (!text) {
        *result = STRING("");
        return;
    }
    *result = Md5Digest(text, length);
}

// Computes MD5(key block ^ 0x5c, MD5(key block ^ 0x36, data)), each pad filling exactly one MD5
// block.
STRING HMACMD5(const char *key, int keylength, const char *data, int datalength) {
    if (!key)
        keylength = 0;
    else if (keylength < 0)
        keylength = (int)strlen(key);
    if (!data)
        datalength = 0;
    else if (datalength < 0)
        datalength = (int)strlen(data);

    unsigned char block[64];
    // Shorter keys are thereby extended with zeros to the full block.
    memset(block, 0, sizeof(block));
    // A key of exactly 64 bytes is used as it stands; one of 65 becomes 16 digest bytes followed
    // by 48 zeros.
    if (keylength > 64) {
        STRING digest = Md5Digest(key, keylength);
        memcpy(block, digest.Buffer, 16);
    } else if (keylength > 0) {
        memcpy(block, key, (size_t)keylength);
    }

    unsigned char pad[64];
    unsigned char inner[16];
    MD5CONTEXT context;
    for (int i = 0; i < 64; i++)
        pad[i] = (unsigned char)(block[i] ^ 0x36);
    MD5Init(&context);
    MD5Update(&context, pad, 64);
    MD5Update(&context, (const unsigned char *)data, (unsigned int)datalength);
    MD5Final(inner, &context);

    unsigned char outer[16];
    // Rebuilt from block, since pad still holds the inner mask.
    for (int i = 0; i < 64; i++)
        pad[i] = (unsigned char)(block[i] ^ 0x5c);
    // MD5Final cleared the context, so the outer pass must start it again.
    MD5Init(&context);
    MD5Update(&context, pad, 64);
    MD5Update(&context, inner, 16);
    MD5Final(outer, &context);
    return STRING(STRINGBASE(outer, 16));
}
