/*
 * Converts between bytes and hex text. Both dataToHex forms end in appendHexPair, which fills a
 * buffer sized beforehand, while hexToData reads the digits back in pairs and gives up at the
 * first bad one.
 */
#include "core/util/HexUtil.h"

const char HexUtil::kHexChars[17] = "0123456789ABCDEF";

QString HexUtil::dataToHex(const QByteArray& data)
{
    if (data.isNull())
        return QString();
    return dataToHex(reinterpret_cast<const unsigned char*>(data.constData()), 0, data.size());
}

QString HexUtil::dataToHex(const unsigned char* bytes, qsizetype start, qsizetype length)
{
    // Tested before the pointer, so zero bytes give an empty text, not a null one, even without a
    // buffer.
    if (length <= 0)
        return QString::fromLatin1("");
    if (!bytes || start < 0)
        return QString();
    QByteArray text(2 * length, '\0');
    for (qsizetype i = 0; i < length; ++i)
        appendHexPair(bytes[start + i], 2 * i, text.data());
    return QString::fromLatin1(text);
}

void HexUtil::appendHexPair(unsigned char byte, qsizetype position, char* buffer)
{
    // The high four bits come first: 0x3C gives "3" and then "C".
    buffer[position] = kHexChars[byte >> 4];
    buffer[position + 1] = kHexChars[byte & 0x0F];
}

namespace {
int digitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}
}

QByteArray HexUtil::hexToData(const QString& hex)
{
    if (hex.isNull() || hex.size() % 2 != 0)
        return QByteArray();
    QByteArray out(hex.size() / 2, '\0');
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int high = digitValue(hex[2 * i].unicode());
        const int low = digitValue(hex[2 * i + 1].unicode());
        if (high < 0 || low < 0)
            return QByteArray();
        // For "3c" the digits 3 and 12 make 0x30 | 0x0C, which is 60.
        out[i] = char((high << 4) | low);
    }
    return out;
}
