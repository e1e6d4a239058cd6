/*
 * Turns bytes into Base64 text and back, three bytes against four characters through a 24-bit
 * group. Encoding cuts the group into 6-bit indexes into the alphabet. Decoding rebuilds it from
 * findPos, and one bad character discards the whole result, so a caller gets all the bytes or
 * null.
 */
#include "core/util/Base64.h"

const char Base64::base64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {
const int kNotInAlphabet = 65;
const char kFill = '=';
}

QString Base64::encode(const QByteArray& data)
{
    if (data.isNull())
        return QString();
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    QByteArray out;
    out.reserve((n + 2) / 3 * 4);
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 group = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        out.append(base64Alphabet[(group >> 18) & 0x3F]);
        out.append(base64Alphabet[(group >> 12) & 0x3F]);
        out.append(base64Alphabet[(group >> 6) & 0x3F]);
        out.append(base64Alphabet[group & 0x3F]);
    }
    const qsizetype rest = n - i;
    if (rest > 0) {
        // One left-over byte needs two fill characters, two need one. The byte 0x4D becomes the
        // group 0x4D0000, whose top pieces are 19 and 16, so the text is "TQ==".
        quint32 group = quint32(in[i]) << 16;
        if (rest == 2)
            group |= quint32(in[i + 1]) << 8;
        out.append(base64Alphabet[(group >> 18) & 0x3F]);
        out.append(base64Alphabet[(group >> 12) & 0x3F]);
        out.append(rest == 2 ? base64Alphabet[(group >> 6) & 0x3F] : kFill);
        out.append(kFill);
    }
    // Empty input appends nothing and out can still be null, hence the literal.
    return QString::fromLatin1(out.isNull() ? QByteArray("") : out);
}

QByteArray Base64::decode(const QString& text)
{
    if (text.isNull())
        return QByteArray();
    // A character beyond ASCII becomes several bytes of 0x80 or more, which findPos refuses.
    const QByteArray in = text.toUtf8();
    const qsizetype n = in.size();
    if (n % 4 != 0)
        return QByteArray();
    // This constructor gives an empty array that is not null, the answer for empty text.
    QByteArray out(0, '\0');
    out.reserve(n / 4 * 3);
    for (qsizetype i = 0; i < n; i += 4) {
        const bool last = i + 4 == n;
        // "=" may only fill the end of the last group: "xx==" or "xxx=".
        const bool fill3 = last && in[i + 2] == kFill && in[i + 3] == kFill;
        const bool fill4 = last && !fill3 && in[i + 3] == kFill;
        int c[4];
        for (int k = 0; k < 4; ++k) {
            const bool filled = (k == 3 && (fill3 || fill4)) || (k == 2 && fill3);
            // Filled places count as zero bits; a "=" anywhere else reaches findPos and is
            // refused.
            c[k] = filled ? 0 : findPos(in[i + k]);
            if (c[k] == kNotInAlphabet)
                return QByteArray();
        }
        const quint32 group = (quint32(c[0]) << 18) | (quint32(c[1]) << 12) | (quint32(c[2]) << 6) | quint32(c[3]);
        out.append(char(group >> 16));
        // "TQ==" rebuilds 0x4D0000 and yields only the byte 0x4D.
        if (!fill3)
            out.append(char((group >> 8) & 0xFF));
        if (!fill3 && !fill4)
            out.append(char(group & 0xFF));
    }
    return out;
}

int Base64::findPos(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return kNotInAlphabet;
}
