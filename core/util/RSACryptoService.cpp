/*
 * Converts RSA keys between libcrypto objects and RSAKeyValue XML. Two tables pair the XML
 * elements with libcrypto's parameter names, and one template per direction walks the table it is
 * given, so the public and private forms differ in their table and, on import, in the selection
 * passed to libcrypto. Export reads each number from the key and encodes it; import decodes the
 * numbers, collects them in a parameter builder and lets libcrypto build the key. Both directions
 * give null as soon as one number fails, never a partial result.
 */
#include "core/util/RSACryptoService.h"

#include "core/util/Base64.h"
#include "core/util/NSCatString.h"

#include <QByteArray>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <vector>

namespace {

struct Element {
    const char* name;  // element of the XML
    const char* param; // libcrypto's name of the number
};

const Element kPublicElements[] = {
    {"Modulus", OSSL_PKEY_PARAM_RSA_N},
    {"Exponent", OSSL_PKEY_PARAM_RSA_E},
};

// The order here is the order of the written elements; reading looks each one up by name and does
// not depend on it.
const Element kPrivateElements[] = {
    {"Modulus", OSSL_PKEY_PARAM_RSA_N},
    {"Exponent", OSSL_PKEY_PARAM_RSA_E},
    {"P", OSSL_PKEY_PARAM_RSA_FACTOR1},
    {"Q", OSSL_PKEY_PARAM_RSA_FACTOR2},
    {"DP", OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {"DQ", OSSL_PKEY_PARAM_RSA_EXPONENT2},
    {"InverseQ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
    {"D", OSSL_PKEY_PARAM_RSA_D},
};

const QString kOpen = QStringLiteral("<RSAKeyValue>");
const QString kClose = QStringLiteral("</RSAKeyValue>");

// Zeroes the number before freeing it, since private parts pass through here too.
struct BnDeleter {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bignum = std::unique_ptr<BIGNUM, BnDeleter>;

template <size_t N>
QString keyXML(const EVP_PKEY* key, const Element (&elements)[N])
{
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return QString();
    QString xml = kOpen;
    for (const Element& element : elements) {
        // Starts null so that libcrypto allocates the number, which the Bignum below then owns. A
        // public key has no P, so the private table ends here with null.
        BIGNUM* raw = nullptr;
        if (EVP_PKEY_get_bn_param(key, element.param, &raw) != 1)
            return QString();
        const Bignum number(raw);
        // Sized to the minimal length, so no leading zero byte is written: 65537 gives the bytes
        // 01 00 01, which become AQAB.
        QByteArray bytes(BN_num_bytes(number.get()), '\0');
        BN_bn2bin(number.get(), reinterpret_cast<unsigned char*>(bytes.data()));
        const QString name = QString::fromLatin1(element.name);
        xml += QLatin1Char('<') + name + QLatin1Char('>') + Base64::encode(bytes) + QLatin1String("</") + name
               + QLatin1Char('>');
        bytes.fill('\0');
    }
    return xml + kClose;
}

template <size_t N>
RSACryptoService::RSAKey keyFromXML(const QString& xml, const Element (&elements)[N], int selection)
{
    if (!xml.startsWith(kOpen) || !xml.endsWith(kClose))
        return nullptr;
    const QString inner = NSCatString::getXMLNodeValue(xml, QStringLiteral("RSAKeyValue"));
    if (inner.isNull())
        return nullptr;

    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(),
                                                                            OSSL_PARAM_BLD_free);
    if (!builder)
        return nullptr;
    std::vector<Bignum> numbers; // must outlive the built parameters
    for (const Element& element : elements) {
        // A missing element, malformed Base64 and an empty value all come out empty here, so one
        // check refuses them.
        QByteArray bytes = Base64::decode(NSCatString::getXMLNodeValue(inner, QString::fromLatin1(element.name)));
        if (bytes.isEmpty())
            return nullptr;
        // The builder keeps pointers to the numbers until OSSL_PARAM_BLD_to_param copies them.
        // Growing the vector moves the owners, not the numbers, so those pointers stay valid.
        numbers.push_back(
            Bignum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr)));
        bytes.fill('\0');
        // A zero is refused as well: AA== decodes to one byte 00 and gives the number 0.
        if (!numbers.back() || BN_is_zero(numbers.back().get())
            || OSSL_PARAM_BLD_push_BN(builder.get(), element.param, numbers.back().get()) != 1)
            return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                   OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
        return nullptr;
    return RSACryptoService::RSAKey(key);
}

}

QString RSACryptoService::getPublicKeyXML(const EVP_PKEY* key)
{
    return keyXML(key, kPublicElements);
}

QString RSACryptoService::getPrivateKeyXML(const EVP_PKEY* key)
{
    return keyXML(key, kPrivateElements);
}

RSACryptoService::RSAKey RSACryptoService::getRSAFromXMLPublicKey(const QString& xml)
{
    return keyFromXML(xml, kPublicElements, EVP_PKEY_PUBLIC_KEY);
}

RSACryptoService::RSAKey RSACryptoService::getRSAFromXMLPrivateKey(const QString& xml)
{
    return keyFromXML(xml, kPrivateElements, EVP_PKEY_KEYPAIR);
}
