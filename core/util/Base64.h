#pragma once

#include <QByteArray>
#include <QString>

// Base64 of RFC 4648 with "=" fill and no line breaks. A null argument gives a null
// result; empty input gives an empty (non-null) result.
class Base64 {
public:
    static const char base64Alphabet[65];

    static QString encode(const QByteArray& data);
    // Plain Base64 text only: a length that is not a multiple of 4, a character outside
    // the alphabet (white space included) or a misplaced "=" gives a null result.
    static QByteArray decode(const QString& text);
    // Index 0 to 63 of the character in the alphabet, 65 when it is not in it.
    static int findPos(char c);
};
