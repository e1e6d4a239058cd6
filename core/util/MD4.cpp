/*
 * Computes a 16-byte digest by calling MD4Init, MD4Update and MD4Final in that order on one
 * context. MD4Update keeps an incomplete block in the context's buffer and hands full 64-byte
 * blocks to transform, which mixes them into the four state words. MD4Final feeds padding and
 * length through the same MD4Update before it writes the state out. The class methods run this
 * over a text and give the digest raw, as hex or as Base64.
 */
#include "core/util/MD4.h"

#include "core/util/Base64.h"
#include "core/util/HexUtil.h"

#include <cstring>

namespace {

// One 0x80 byte followed by zeros. MD4Final takes at most 64 of them, when the buffer holds
// exactly 56 bytes.
const unsigned char PADDING[64] = {0x80};

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline void FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s)
{
    a = rotateLeft(a + F(b, c, d) + x, s);
}
inline void GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s)
{
    a = rotateLeft(a + G(b, c, d) + x + 0x5A827999u, s);
}
inline void HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s)
{
    a = rotateLeft(a + H(b, c, d) + x + 0x6ED9EBA1u, s);
}

// Writes words lowest byte first by shifting, so the digest does not depend on the host's byte
// order. len counts bytes and must be a multiple of 4.
void encode(unsigned char* output, const uint32_t* input, unsigned int len)
{
    for (unsigned int i = 0, j = 0; j < len; ++i, j += 4) {
        output[j] = static_cast<unsigned char>(input[i]);
        output[j + 1] = static_cast<unsigned char>(input[i] >> 8);
        output[j + 2] = static_cast<unsigned char>(input[i] >> 16);
        output[j + 3] = static_cast<unsigned char>(input[i] >> 24);
    }
}

void decode(uint32_t* output, const unsigned char* input, unsigned int len)
{
    for (unsigned int i = 0, j = 0; j < len; ++i, j += 4)
        output[i] = uint32_t(input[j]) | (uint32_t(input[j + 1]) << 8) | (uint32_t(input[j + 2]) << 16)
                    | (uint32_t(input[j + 3]) << 24);
}

void transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
    decode(x, block, 64);

    // Round 1
    for (int i = 0; i < 16; i += 4) {
        FF(a, b, c, d, x[i], 3);
        FF(d, a, b, c, x[i + 1], 7);
        FF(c, d, a, b, x[i + 2], 11);
        FF(b, c, d, a, x[i + 3], 19);
    }
    // Round 2
    for (int i = 0; i < 4; ++i) {
        GG(a, b, c, d, x[i], 3);
        GG(d, a, b, c, x[i + 4], 5);
        GG(c, d, a, b, x[i + 8], 9);
        GG(b, c, d, a, x[i + 12], 13);
    }
    // Round 3
    for (int i : {0, 2, 1, 3}) {
        HH(a, b, c, d, x[i], 3);
        HH(d, a, b, c, x[i + 8], 9);
        HH(c, d, a, b, x[i + 4], 11);
        HH(b, c, d, a, x[i + 12], 15);
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    // Wipes the copied message words; explicit_bzero is not optimized away as a plain memset on a
    // dying array may be.
    explicit_bzero(x, sizeof x);
}

}

void MD4Init(MD4Context* context)
{
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD4Update(MD4Context* context, const unsigned char* input, unsigned int inputLen)
{
    unsigned int index = (context->count[0] >> 3) & 0x3F;
    // A sum smaller than what was added means the low word wrapped, so one is carried into the
    // high word. The shift by 29 below adds the bits that inputLen << 3 loses.
    if ((context->count[0] += inputLen << 3) < (inputLen << 3))
        context->count[1]++;
    context->count[1] += inputLen >> 29;

    const unsigned int partLen = 64 - index;
    unsigned int i = 0;
    if (inputLen >= partLen) {
        std::memcpy(&context->buffer[index], input, partLen);
        transform(context->state, context->buffer);
        for (i = partLen; i + 63 < inputLen; i += 64)
            transform(context->state, &input[i]);
        index = 0;
    }
    if (inputLen > i)
        std::memcpy(&context->buffer[index], &input[i], inputLen - i);
}

void MD4Final(unsigned char digest[16], MD4Context* context)
{
    unsigned char bits[8];
    // Taken before the padding, because MD4Update counts the padding bytes too.
    encode(bits, context->count, 8);

    // Pad out to 56 mod 64, then append the bit count.
    const unsigned int index = (context->count[0] >> 3) & 0x3f;
    // 3 buffered bytes take 53 of padding and 8 of length, filling one block; 60 take 60 and 8,
    // filling two.
    const unsigned int padLen = (index < 56) ? (56 - index) : (120 - index);
    MD4Update(context, PADDING, padLen);
    MD4Update(context, bits, 8);

    encode(digest, context->state, 16);
    explicit_bzero(context, sizeof *context);
}

QByteArray MD4::hash(const QString& text)
{
    if (text.isNull())
        return QByteArray();
    const QByteArray bytes = text.toUtf8();
    MD4Context context;
    MD4Init(&context);
    MD4Update(&context, reinterpret_cast<const unsigned char*>(bytes.constData()),
              unsigned(std::strlen(bytes.constData())));
    QByteArray digest(16, '\0');
    MD4Final(reinterpret_cast<unsigned char*>(digest.data()), &context);
    return digest;
}

QString MD4::hexHash(const QString& text)
{
    return HexUtil::dataToHex(hash(text));
}

QString MD4::base64Hash(const QString& text)
{
    return Base64::encode(hash(text));
}
