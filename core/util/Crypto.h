#pragma once

#include <QByteArray>
#include <QString>

// Keyed digests and the text cipher used towards the appliance: 3DES-EDE-CBC with
// PKCS#5 padding and Base64 text. A cipher key holds the three DES keys in its bytes
// 0 to 23 and the initialisation vector in bytes 24 to 31; later bytes are ignored.
// No key or plain text is ever logged.
class Crypto {
public:
    enum { EncryptMode = 0, DecryptMode = 1 };

    // The 20-byte HMAC-SHA1 of data under key.
    static QByteArray hmac_sha1(const QByteArray& data, const QByteArray& key);

    // Base64 of the enciphered pair text of first and second; null on failure.
    static QString encryptPair(const QString& first, const QString& second, const QByteArray& key);
    // Deciphers and splits a pair; both texts are left empty when that fails.
    static void decryptPair(const QString& text, QString& first, QString& second, const QByteArray& key);
    // The pair text: the first text's length in UTF-16 code units, ".", the two texts.
    static QString encodePair(const QString& first, const QString& second);
    // Splits a pair text. An embedded length that does not fit is logged and leaves
    // both texts empty.
    static void decodePair(const QString& pair, QString& first, QString& second);

    static QString encryptText(const QString& text, const QByteArray& key);
    static QString decryptText(const QString& text, const QByteArray& key);
    // Mode 0 enciphers, 1 deciphers. Null for a missing or short key (under 32 bytes)
    // or another mode.
    static QString encipherText(const QString& text, const QByteArray& key, int mode);

    // Base64 of the ciphertext of the text's UTF-8 bytes under a 24-byte key and an
    // 8-byte vector; null when either has another size.
    static QString encode3DES(const QString& text, const QByteArray& key, const QByteArray& salt);
    // The inverse; null when the text is not Base64 of whole blocks, the padding is
    // wrong (so the key was), or the plain bytes are not UTF-8.
    static QString decode3DES(const QString& text, const QByteArray& key, const QByteArray& salt);
};
