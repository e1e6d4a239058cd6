/*
 * Checks the conversion of RSA keys between libcrypto's EVP_PKEY and RSAKeyValue XML in both
 * directions. The expected XML is assembled from numbers read straight out of the key, and keys
 * parsed back are compared number by number and then used to encipher and decipher. Damaged XML
 * must give no key. The tests share one generated key, so none of them may change or free it.
 */
#include "core/util/Base64.h"
#include "core/util/NSCatString.h"
#include "core/util/RSACryptoService.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

namespace {

// Runs parallel to kPrivateParams: entry i of both tables names the same number, and their order
// is the order of elements in the private XML. An entry added or moved in one table needs the same
// change in the other, and the loop bound of 8 must follow.
const char* const kPrivateNames[] = {"Modulus", "Exponent", "P", "Q", "DP", "DQ", "InverseQ", "D"};
const char* const kPrivateParams[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                      OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,
                                      OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
                                      OSSL_PKEY_PARAM_RSA_COEFFICIENT1, OSSL_PKEY_PARAM_RSA_D};

// Returns the number as big-endian bytes without leading zeros, since BN_num_bytes counts only the
// bytes needed. The array is empty if the key lacks that parameter.
QByteArray numberOf(const EVP_PKEY* key, const char* param)
{
    // Starting from null makes libcrypto allocate the number, which is why it is freed here.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, param, &bn) != 1)
        return QByteArray();
    QByteArray bytes(BN_num_bytes(bn), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return bytes;
}

// One key for the whole program: generating it is the slow part.
EVP_PKEY* generatedKey()
{
    // Created on the first call and kept until the program ends. A failed generation would be kept
    // too, as null, so the first test asserts on it.
    static EVP_PKEY* key = EVP_RSA_gen(1024);
    return key;
}

// RSA-OAEP through libcrypto, one way or the other; empty on failure.
QByteArray oaep(EVP_PKEY* key, const QByteArray& input, bool encrypt)
{
    // Both directions have matching signatures, so one code path can serve them through function
    // pointers.
    const auto init = encrypt ? EVP_PKEY_encrypt_init : EVP_PKEY_decrypt_init;
    const auto run = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t length = 0;
    QByteArray out;
    // The run with a null output only asks for an upper bound on the size. The second run stores
    // the true length, which can be smaller: deciphering a 14-byte text reports up to 128 bytes
    // first, hence the truncation.
    if (init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1
        && run(ctx, nullptr, &length, in, size_t(input.size())) == 1) {
        out.resize(qsizetype(length));
        if (run(ctx, reinterpret_cast<unsigned char*>(out.data()), &length, in, size_t(input.size())) == 1)
            out.truncate(qsizetype(length));
        else
            out.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

}

TEST(RSACryptoServiceTest, WritesEveryNumberAsUnpaddedBigEndianBase64InOrder)
{
    EVP_PKEY* key = generatedKey();
    ASSERT_NE(key, nullptr);
    const QString xml = RSACryptoService::getPrivateKeyXML(key);
    ASSERT_TRUE(xml.startsWith(QLatin1String("<RSAKeyValue><Modulus>"))) << xml.toStdString();
    QString expected = QStringLiteral("<RSAKeyValue>");
    for (int i = 0; i < 8; ++i) {
        const QString name = QString::fromLatin1(kPrivateNames[i]);
        const QByteArray number = numberOf(key, kPrivateParams[i]);
        ASSERT_FALSE(number.isEmpty());
        // The reference numbers carry no leading zero, so XML padded to a fixed width or given a
        // sign byte would fail the full comparison below.
        EXPECT_NE(number[0], '\0') << kPrivateNames[i];
        expected += QStringLiteral("<%1>%2</%1>").arg(name, Base64::encode(number));
    }
    EXPECT_EQ(xml, expected + QStringLiteral("</RSAKeyValue>"));
    // A 1024-bit modulus takes 1024 / 8 = 128 bytes.
    EXPECT_EQ(Base64::decode(NSCatString::getXMLNodeValue(xml, QStringLiteral("Modulus"))).size(), 128);

    const QString publicXml = RSACryptoService::getPublicKeyXML(key);
    // AQAB is the Base64 form of the bytes 01 00 01, the exponent 65537 that EVP_RSA_gen uses.
    EXPECT_EQ(publicXml, QStringLiteral("<RSAKeyValue><Modulus>%1</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>")
                             .arg(Base64::encode(numberOf(key, OSSL_PKEY_PARAM_RSA_N))));
}

TEST(RSACryptoServiceTest, XmlReadsBackToTheSameWorkingKey)
{
    EVP_PKEY* key = generatedKey();
    const RSACryptoService::RSAKey privateKey =
        RSACryptoService::getRSAFromXMLPrivateKey(RSACryptoService::getPrivateKeyXML(key));
    const RSACryptoService::RSAKey publicKey =
        RSACryptoService::getRSAFromXMLPublicKey(RSACryptoService::getPublicKeyXML(key));
    // Asserted, because the checks that follow hand the raw pointers to libcrypto.
    ASSERT_TRUE(privateKey);
    ASSERT_TRUE(publicKey);
    for (const char* param : kPrivateParams)
        EXPECT_EQ(numberOf(privateKey.get(), param), numberOf(key, param)) << param;
    // EVP_PKEY_eq can return a negative value for keys it cannot compare, so the result is
    // compared with 1 and not just tested for truth.
    EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), key), 1);
    EXPECT_EQ(RSACryptoService::getPrivateKeyXML(privateKey.get()), RSACryptoService::getPrivateKeyXML(key));
    // The public key alone has no private parts to write.
    EXPECT_TRUE(RSACryptoService::getPrivateKeyXML(publicKey.get()).isNull());

    // What the public key read back enciphers, the private key read back deciphers.
    const QByteArray secret("session secret");
    // A failure in either step yields an empty array, which cannot equal the secret.
    EXPECT_EQ(oaep(privateKey.get(), oaep(publicKey.get(), secret, true), false), secret);
    EXPECT_EQ(oaep(key, oaep(publicKey.get(), secret, true), false), secret);
}

TEST(RSACryptoServiceTest, MalformedXmlGivesNoKey)
{
    const QString publicXml = RSACryptoService::getPublicKeyXML(generatedKey());
    const QString privateXml = RSACryptoService::getPrivateKeyXML(generatedKey());
    // Each variant damages otherwise valid XML in one place: a missing element, a space inside the
    // Base64 text, or an element with no content.
    QString withoutD = privateXml;
    withoutD.replace(QRegularExpression(QStringLiteral("<D>[^<]*</D>")), QString());
    QString badBase64 = publicXml;
    badBase64.replace(QStringLiteral("AQAB"), QStringLiteral("AQ B"));
    // replace edits in place, so it works on a copy and publicXml stays intact for the list below.
    const QString emptyExponent = QString(publicXml).replace(QStringLiteral("AQAB"), QString());

    // Even a leading space or a trailing newline is refused: the text must begin and end exactly
    // with the root element.
    for (const QString& xml : {QString(), QString(" ") + publicXml, publicXml + QString("\n"),
                               publicXml.mid(1), badBase64, emptyExponent,
                               QStringLiteral("<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>")})
        EXPECT_FALSE(RSACryptoService::getRSAFromXMLPublicKey(xml)) << xml.toStdString();
    // Public XML lacks the private numbers, so it cannot be read as a private key.
    for (const QString& xml : {publicXml, withoutD, QString(" ") + privateXml})
        EXPECT_FALSE(RSACryptoService::getRSAFromXMLPrivateKey(xml)) << xml.toStdString();
    EXPECT_TRUE(RSACryptoService::getPublicKeyXML(nullptr).isNull());
}
