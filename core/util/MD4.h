#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// MD4 (RFC 1320). Kept for the library's interface; nothing secure should rely on it.
struct MD4Context {
    uint32_t state[4];
    uint32_t count[2]; // number of bits, low word first
    unsigned char buffer[64];
};

void MD4Init(MD4Context* context);
void MD4Update(MD4Context* context, const unsigned char* input, unsigned int inputLen);
// Writes the 16-byte digest and wipes the context.
void MD4Final(unsigned char digest[16], MD4Context* context);

class MD4 {
public:
    // Digest of the text's UTF-8 bytes up to the first NUL; null for a null text.
    static QByteArray hash(const QString& text);
    static QString hexHash(const QString& text);
    static QString base64Hash(const QString& text);
};
