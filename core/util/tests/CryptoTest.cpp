/*
 * Checks the text cipher from several sides: the length-prefixed pair format, refusal of bad keys
 * and damaged input, and ciphertext compared with fixed answers and two separately built
 * references. A capturing appender is attached to the "Crypto" logger for each test, so tests can
 * also check which messages were written and that the plain text is not among them. Key material
 * is 32 bytes, of which the first 24 are the three DES keys and the last 8 the CBC start vector.
 */
#include "core/util/Base64.h"
#include "core/util/Crypto.h"
#include "core/util/DES.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <openssl/evp.h>

namespace {

using namespace log4cxx; // the object macros below name log4cxx's helpers unqualified

// Collects the messages logged by the cipher.
class LogCapture : public log4cxx::AppenderSkeleton {
public:
    // Class information that log4cxx needs for its own casts; the chain entry lets a cast to a
    // base type of the appender succeed too.
    DECLARE_LOG4CXX_OBJECT(LogCapture)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(LogCapture)
    LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    void close() override {}
    // The raw message is stored, so no layout is needed to format it.
    bool requiresLayout() const override { return false; }
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        lines.append(QString::fromStdString(event->getMessage()));
    }
    QStringList lines;
};
IMPLEMENT_LOG4CXX_OBJECT(LogCapture)

class CryptoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loggers are shared across the process. Each test therefore gets a fresh capture, and
        // TearDown detaches it so that later tests do not log into an old one.
        capture = std::make_shared<LogCapture>();
        ::log4cxx::Logger::getLogger("Crypto")->addAppender(capture);
    }
    void TearDown() override { ::log4cxx::Logger::getLogger("Crypto")->removeAppender(capture); }
    // Matches a whole line, not a part of one, so the expected messages must be exact.
    bool logged(const QString& line) const { return capture->lines.contains(line); }

    std::shared_ptr<LogCapture> capture;
};

// Bytes 1 to 32 in order, all different, so a mix-up of key parts or the start vector would change
// the result.
QByteArray testKey()
{
    QByteArray key;
    for (int i = 1; i <= 32; ++i)
        key.append(char(i));
    return key;
}

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Reference: libcrypto's des-ede3-cbc with its own PKCS#5 padding.
QByteArray evpTripleDes(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 8 bytes, so one extra block is enough room.
    QByteArray out(plain.size() + 8, '\0');
    int n = 0;
    int m = 0;
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    // Writes the padded last block right behind the n bytes already produced; m is its size, and n
    // + m the true length.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + m);
    return out;
}

// Second reference: the single-block 3DES functions chained by hand.
QByteArray blockTripleDes(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    QByteArray data = plain;
    // A length of 5 gets three bytes of value 3. A length that is already a multiple of 8 gets a
    // whole block of eights, so the padding can always be recognised and removed.
    const int pad = 8 - int(data.size() % 8);
    data.append(pad, char(pad));
    des3_context ctx;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    des3_set_3keys(&ctx, k, k + 8, k + 16);
    QByteArray out(data.size(), '\0');
    unsigned char chain[8];
    memcpy(chain, iv.constData(), 8);
    for (qsizetype i = 0; i < data.size(); i += 8) {
        unsigned char block[8];
        for (int j = 0; j < 8; ++j)
            block[j] = static_cast<unsigned char>(data[i + j]) ^ chain[j];
        // The ciphertext block is written into chain, which makes it both the output and the value
        // mixed into the next block, as CBC requires.
        des3_encrypt(&ctx, block, chain);
        memcpy(out.data() + i, chain, 8);
    }
    return out;
}

}

TEST_F(CryptoTest, PairTextsAreBuiltAndSplit)
{
    // A pair is the length of the first text, a dot, then both texts run together. Only the first
    // dot separates: "3.a.bc" takes three characters, "a.b", and leaves "c".
    const struct {
        const char* first;
        const char* second;
        const char* pair;
    } cases[] = {
        {"ab", "xyz", "2.abxyz"},
        {"", "x", "0.x"},
        {"a.b", "c", "3.a.bc"},
        {"x", "", "1.x"},
        {"\xc3\xa9\xf0\x9f\x98\x80", "z", "3.\xc3\xa9\xf0\x9f\x98\x80z"}, // lengths count UTF-16 code units
    };
    for (const auto& c : cases) {
        const QString first = QString::fromUtf8(c.first);
        const QString second = QString::fromUtf8(c.second);
        EXPECT_EQ(Crypto::encodePair(first, second), QString::fromUtf8(c.pair));
        // Filled beforehand so that an output left untouched would show.
        QString a = QStringLiteral("old");
        QString b = QStringLiteral("old");
        Crypto::decodePair(QString::fromUtf8(c.pair), a, b);
        EXPECT_EQ(a, first) << c.pair;
        EXPECT_EQ(b, second) << c.pair;
    }
    // The extra dot in the "a.b" case is reported, yet the pair is still split correctly.
    EXPECT_TRUE(logged(QStringLiteral("Crypto error. Too much string delimiters in decryption pair.")));
    EXPECT_FALSE(logged(QStringLiteral("Crypto error. Illegal embedded length in decrypted pair")));
}

TEST_F(CryptoTest, PairWhoseLengthDoesNotFitLeavesBothTextsEmpty)
{
    for (const char* pair : {"9.abc", "4.abc", "abc", "x.abc", "-1.abc", ".abc"}) {
        // Cleared on each round, otherwise the message of an earlier pair would satisfy the check
        // for a later one.
        capture->lines.clear();
        QString a = QStringLiteral("old");
        QString b = QStringLiteral("old");
        Crypto::decodePair(QString::fromLatin1(pair), a, b);
        EXPECT_TRUE(a.isEmpty()) << pair;
        EXPECT_TRUE(b.isEmpty()) << pair;
        EXPECT_TRUE(logged(QStringLiteral("Crypto error. Illegal embedded length in decrypted pair"))) << pair;
    }
    // A length that just fits is fine.
    QString a, b;
    // Three characters are asked for and three are there, so the second text is simply empty;
    // "4.abc" above asks for one too many.
    Crypto::decodePair(QStringLiteral("3.abc"), a, b);
    EXPECT_EQ(a, QStringLiteral("abc"));
    EXPECT_EQ(b, QString());
}

TEST_F(CryptoTest, KeyAndModeErrorsGiveNothing)
{
    EXPECT_TRUE(Crypto::encryptText(QStringLiteral("x"), QByteArray()).isNull());
    EXPECT_TRUE(logged(QStringLiteral("EncipherText error. Encryption key has not been set")));

    // One byte short of the 32 needed. Encryption and decryption both refuse it.
    EXPECT_TRUE(Crypto::encryptText(QStringLiteral("x"), testKey().left(31)).isNull());
    EXPECT_TRUE(Crypto::decryptText(QStringLiteral("WAuYd2ICdoo="), testKey().left(31)).isNull());
    EXPECT_TRUE(logged(QStringLiteral("EncipherText. Encryption key is too short")));

    // The mode is checked too: with a good key, an unknown mode still gives a null text.
    EXPECT_TRUE(Crypto::encipherText(QStringLiteral("x"), testKey(), 2).isNull());
    EXPECT_TRUE(logged(QStringLiteral("Unknown mode.")));

    // Only the first 32 bytes of a longer key count.
    const QByteArray longKey = testKey() + randomBytes(268);
    EXPECT_EQ(Crypto::encryptText(QStringLiteral("restore-password"), longKey),
              Crypto::encryptText(QStringLiteral("restore-password"), testKey()));
}

TEST_F(CryptoTest, CiphertextMatchesStandardTripleDesCbc)
{
    // Known answers of an independent implementation for key bytes 1 to 32.
    EXPECT_EQ(Crypto::encryptText(QStringLiteral("restore-password"), testKey()),
              QStringLiteral("mmT6IsUGSis0Uk0Xi1gFInly9ERGDNMe"));
    EXPECT_EQ(Crypto::encryptText(QStringLiteral("Gr\u00fc\u00dfe \u00e0 tous"), testKey()),
              QStringLiteral("nX757RdhukIFzgj/MYLA5w=="));
    // An empty text still encrypts to one full block of padding: 8 bytes, or 12 Base64 characters.
    EXPECT_EQ(Crypto::encryptText(QStringLiteral(""), testKey()), QStringLiteral("WAuYd2ICdoo="));

    // Every padding length, random and weak keys alike.
    for (int length = 0; length <= 40; ++length) {
        const QByteArray key = length % 10 == 0 ? QByteArray(32, '\0') : randomBytes(32);
        // One repeated letter, so the UTF-8 form has exactly the wanted number of bytes. Lengths 0
        // to 40 go through each remainder of 8 several times.
        const QString text = QString::fromLatin1(QByteArray(length, 'a' + char(length % 26)));
        const QByteArray plain = text.toUtf8();
        const QByteArray cipher = Base64::decode(Crypto::encryptText(text, key));
        ASSERT_EQ(cipher, evpTripleDes(plain, key.left(24), key.mid(24, 8))) << length;
        ASSERT_EQ(cipher, blockTripleDes(plain, key.left(24), key.mid(24, 8))) << length;
    }
}

TEST_F(CryptoTest, CiphertextSizeFollowsPkcs5Padding)
{
    const QString eight = Crypto::encryptText(QStringLiteral("12345678"), testKey());
    // Eight characters grow to 16 bytes with padding, and Base64 turns 16 bytes into 24
    // characters. Seven characters need one byte of padding and stay within a single block.
    EXPECT_EQ(eight.size(), 24);
    EXPECT_EQ(Base64::decode(eight).size(), 16);
    EXPECT_TRUE(logged(QStringLiteral("Compute pad value = 8. Total length = 16")));
    const QString seven = Crypto::encryptText(QStringLiteral("1234567"), testKey());
    EXPECT_EQ(seven.size(), 12);
    EXPECT_TRUE(logged(QStringLiteral("Compute pad value = 1. Total length = 8")));
    // Nothing secret reaches the log.
    for (const QString& line : capture->lines)
        EXPECT_FALSE(line.contains(QStringLiteral("1234567"))) << line.toStdString();
}

TEST_F(CryptoTest, DecryptingGivesTheTextBack)
{
    QStringList texts = {QStringLiteral(""), QStringLiteral("p"), QStringLiteral("12345678"),
                         QStringLiteral("Gr\u00fc\u00dfe \u00e0 tous \U0001F600"), QStringLiteral("a\u0000b")};
    // Ciphertexts holding zero bytes must survive too.
    bool sawZeroByte = false;
    // Looks for a text whose ciphertext has a zero byte, which would cut short any handling as a C
    // string. The key and texts are fixed, so the search ends the same way on each run.
    for (int i = 0; i < 200 && !sawZeroByte; ++i) {
        const QString text = QStringLiteral("secret %1").arg(i);
        sawZeroByte = Base64::decode(Crypto::encryptText(text, testKey())).contains('\0');
        if (sawZeroByte)
            texts.append(text);
    }
    // Without this the loop below could pass while the zero byte case went untested.
    ASSERT_TRUE(sawZeroByte);
    for (const QString& text : texts) {
        const QString back = Crypto::decryptText(Crypto::encryptText(text, testKey()), testKey());
        // Qt treats a null and an empty string as equal, so only this check tells a failed
        // decryption from a decrypted empty text.
        EXPECT_FALSE(back.isNull());
        EXPECT_EQ(back, text);
    }

    QString first, second;
    Crypto::decryptPair(Crypto::encryptPair(QStringLiteral("old.pass"), QStringLiteral("n\u00e9w"), testKey()), first,
                        second, testKey());
    EXPECT_EQ(first, QStringLiteral("old.pass"));
    EXPECT_EQ(second, QStringLiteral("n\u00e9w"));
}

TEST_F(CryptoTest, WrongKeyOrDamagedTextDecryptsToNothing)
{
    const QString cipher = Crypto::encryptText(QStringLiteral("restore-password"), testKey());
    QByteArray otherKey = testKey();
    otherKey[3] = 'X';
    // With another DES key the last block decrypts to bytes that are not valid padding, and that
    // is how the wrong key is noticed.
    EXPECT_TRUE(Crypto::decryptText(cipher, otherKey).isNull());
    QByteArray otherVector = testKey();
    otherVector[31] = 'X'; // only the first block differs: the padding still checks out
    // CBC mixes the start vector into the first block alone, so only its eighth character changes:
    // '-' becomes 'U', giving "restoreUpassword". The result is wrong but not null.
    EXPECT_NE(Crypto::decryptText(cipher, otherVector), QStringLiteral("restore-password"));

    // The last two cases decode properly but are not whole blocks: 7 bytes, and 21 bytes left from
    // 24 after four Base64 characters are cut off.
    for (const QString& bad : {QString(), QStringLiteral(""), QStringLiteral("not base64!"),
                               Base64::encode(QByteArray(7, 'x')), cipher.left(cipher.size() - 4)})
        EXPECT_TRUE(Crypto::decryptText(bad, testKey()).isNull()) << bad.toStdString();

    QString first = QStringLiteral("old");
    QString second = QStringLiteral("old");
    // A failed decryption clears both outputs instead of leaving the old texts in place.
    Crypto::decryptPair(cipher, first, second, otherKey);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(second.isEmpty());

    // Sizes other than 24 and 8 bytes are refused outright.
    EXPECT_TRUE(Crypto::encode3DES(QStringLiteral("x"), testKey().left(16), testKey().left(8)).isNull());
    EXPECT_TRUE(Crypto::decode3DES(cipher, testKey().left(24), testKey().left(7)).isNull());
}
