/*
 * Enciphers texts and pairs of texts into Base64 and back, and computes keyed digests. A pair is
 * first joined into one text, then encipherText splits the key and picks the direction, and the
 * 3DES functions handle UTF-8, padding and Base64 around the raw cipher. Decryption takes the same
 * path backwards. Failure travels up as a null string, so an empty result has to stay non-null all
 * the way.
 */
#include "core/util/Crypto.h"

#include "core/util/Base64.h"
#include "core/util/HMAC.h"
#include "core/util/KRLog.h"
#include "core/util/SHA1.h"

#include <QStringDecoder>

#include <openssl/evp.h>

#include <memory>

KR_DEFINE_LOGGER("Crypto")

namespace {

const int kBlockSize = 8;
const int kDesKeysSize = 24;
const int kCipherKeySize = 32;

// 3DES-EDE-CBC over whole blocks, padding handled by the caller. Null on failure.
QByteArray tripleDesCbc(const QByteArray& input, const QByteArray& key, const QByteArray& iv, bool encrypt)
{
    // With OpenSSL's own padding switched off below, a partial block could not be finished.
    if (input.size() % kBlockSize != 0)
        return QByteArray();
    // The deleter frees the context on every return path.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return QByteArray();
    // The spare block gives OpenSSL room beyond the input length; truncate cuts off what was not
    // written.
    QByteArray output(input.size() + kBlockSize, '\0');
    int written = 0;
    int finalWritten = 0;
    // The DES keys are taken unchanged: no parity or weak-key check.
    if (EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0)
            != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
                            reinterpret_cast<const unsigned char*>(input.constData()), int(input.size()))
               != 1
        || EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(output.data()) + written, &finalWritten)
               != 1) {
        KR_LOG_ERROR(QStringLiteral("3DES %1 failed.").arg(encrypt ? QStringLiteral("encryption")
                                                                 : QStringLiteral("decryption")));
        return QByteArray();
    }
    // Without padding the output is as long as the input, so this removes the spare block.
    output.truncate(written + finalWritten);
    return output;
}

}

QByteArray Crypto::hmac_sha1(const QByteArray& data, const QByteArray& key)
{
    // The digest is written through a bare pointer, so the array must have its full size before
    // the call.
    QByteArray digest(SHA1::SHA1HashSize, '\0');
    HMAC::hmac_sha1(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()),
                    reinterpret_cast<const uint8_t*>(key.constData()), int(key.size()),
                    reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

QString Crypto::encryptPair(const QString& first, const QString& second, const QByteArray& key)
{
    return encryptText(encodePair(first, second), key);
}

void Crypto::decryptPair(const QString& text, QString& first, QString& second, const QByteArray& key)
{
    const QString pair = decryptText(text, key);
    // Only null means failure here. An empty decrypted text goes on to decodePair, which finds no
    // delimiter, logs that and clears both texts.
    if (pair.isNull()) {
        first.clear();
        second.clear();
        return;
    }
    decodePair(pair, first, second);
}

QString Crypto::encodePair(const QString& first, const QString& second)
{
    // The length in front marks where the first text ends, so neither text needs escaping: "ab"
    // and "cd" give "2.abcd".
    return QString::number(first.size()) + QLatin1Char('.') + first + second;
}

void Crypto::decodePair(const QString& pair, QString& first, QString& second)
{
    first.clear();
    second.clear();
    // Extra dots are only logged. The split uses the first dot, so "3.a.bc" still gives "a.b" and
    // "c".
    if (pair.count(QLatin1Char('.')) > 1)
        KR_LOG_ERROR(QStringLiteral("Crypto error. Too much string delimiters in decryption pair."));
    const qsizetype dot = pair.indexOf(QLatin1Char('.'));
    bool ok = false;
    // Without a dot the conversion is skipped and ok stays false, which the next check relies on.
    // For "5.abc" the end would be 1 + 1 + 5 = 7, past the 5 characters present, so it is refused.
    const qsizetype length = dot < 0 ? -1 : pair.left(dot).toLongLong(&ok);
    // A missing delimiter or a length that is no number or does not fit gives nothing.
    if (!ok || length < 0 || dot + 1 + length > pair.size()) {
        KR_LOG_ERROR(QStringLiteral("Crypto error. Illegal embedded length in decrypted pair"));
        return;
    }
    first = pair.mid(dot + 1, length);
    // The second text has no length of its own: it is whatever remains, possibly nothing.
    second = pair.mid(dot + 1 + length);
}

QString Crypto::encryptText(const QString& text, const QByteArray& key)
{
    return encipherText(text, key, EncryptMode);
}

QString Crypto::decryptText(const QString& text, const QByteArray& key)
{
    return encipherText(text, key, DecryptMode);
}

QString Crypto::encipherText(const QString& text, const QByteArray& key, int mode)
{
    if (key.isNull()) {
        KR_LOG_ERROR(QStringLiteral("EncipherText error. Encryption key has not been set"));
        return QString();
    }
    if (key.size() < kCipherKeySize) {
        KR_LOG_ERROR(QStringLiteral("EncipherText. Encryption key is too short"));
        return QString();
    }
    const QByteArray desKeys = key.left(kDesKeysSize);
    // Called salt here and below, these 8 bytes are the initialisation vector of the CBC chain.
    const QByteArray salt = key.mid(kDesKeysSize, kBlockSize);
    switch (mode) {
    case EncryptMode:
        return encode3DES(text, desKeys, salt);
    case DecryptMode:
        return decode3DES(text, desKeys, salt);
    default:
        KR_LOG_ERROR(QStringLiteral("Unknown mode."));
        return QString();
    }
}

QString Crypto::encode3DES(const QString& text, const QByteArray& key, const QByteArray& salt)
{
    if (text.isNull() || key.size() != kDesKeysSize || salt.size() != kBlockSize)
        return QString();
    QByteArray plain = text.toUtf8();
    const qsizetype n = plain.size();
    // The pad is never 0: 5 bytes get 3 more, and 8 bytes get a whole block of 8. Decryption can
    // therefore always read a count from the last byte.
    const int pad = kBlockSize - int(n % kBlockSize);
    KR_LOG_INFO(QStringLiteral("Compute pad value = %1. Total length = %2").arg(pad).arg(n + pad));
    plain.append(pad, char(pad));
    const QByteArray cipher = tripleDesCbc(plain, key, salt, true);
    // Overwrites the padded plain bytes before the buffer is released, whether or not the cipher
    // succeeded.
    plain.fill('\0');
    if (cipher.isNull())
        return QString();
    return Base64::encode(cipher);
}

QString Crypto::decode3DES(const QString& text, const QByteArray& key, const QByteArray& salt)
{
    if (key.size() != kDesKeysSize || salt.size() != kBlockSize)
        return QString();
    const QByteArray cipher = Base64::decode(text);
    // Covers null text, bad Base64 and empty text alike. Reading the last byte further down needs
    // at least one block.
    if (cipher.isEmpty() || cipher.size() % kBlockSize != 0)
        return QString();
    QByteArray plain = tripleDesCbc(cipher, key, salt, false);
    if (plain.isNull())
        return QString();
    // PKCS#5: 1 to 8 bytes, each holding their count. Anything else means a wrong key
    // or a damaged text.
    const int pad = static_cast<unsigned char>(plain.back());
    // The range is checked before the loop, so the loop cannot step back beyond the last block. An
    // ending of 03 03 03 passes, while 01 02 03 fails at its second byte from the end.
    bool padOk = pad >= 1 && pad <= kBlockSize;
    for (int i = 1; padOk && i <= pad; ++i)
        padOk = static_cast<unsigned char>(plain[plain.size() - i]) == pad;
    if (!padOk) {
        plain.fill('\0');
        KR_LOG_ERROR(QStringLiteral("3DES decryption gave bad padding."));
        return QString();
    }
    plain.chop(pad);
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion takes place in this assignment, so plain may be wiped after it, and hasError
    // has a meaning only from here on.
    QString result = decoder(plain);
    plain.fill('\0');
    if (decoder.hasError())
        return QString();
    // A block of nothing but padding is a valid empty text; null would read as a failure.
    if (result.isNull())
        result = QString::fromLatin1("");
    return result;
}
