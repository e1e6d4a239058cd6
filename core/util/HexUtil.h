#pragma once

#include <QByteArray>
#include <QString>

// Upper-case hexadecimal text of data, two digits per byte, high digit first.
class HexUtil {
public:
    static const char kHexChars[17];

    // Null data gives a null text, empty data an empty text.
    static QString dataToHex(const QByteArray& data);
    // The 2 * length digits of the length bytes from start.
    static QString dataToHex(const unsigned char* bytes, qsizetype start, qsizetype length);
    // Writes the byte's two digits at buffer[position] and buffer[position + 1].
    static void appendHexPair(unsigned char byte, qsizetype position, char* buffer);
    // Accepts upper- and lower-case digits; any other character, or an odd number of
    // digits, gives a null result.
    static QByteArray hexToData(const QString& hex);
};
