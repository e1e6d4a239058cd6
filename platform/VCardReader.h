#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One card of a vCard file (versions 2.1, 3.0 and 4.0), reduced to what an address book
// shows: its identifier, names, e-mail addresses in the file's order and categories.
struct VCardContact {
    QString uid;            // UID, empty when the card has none
    QString formattedName;  // FN
    QString firstName;      // N, given name
    QString lastName;       // N, family name
    QStringList emails;     // every EMAIL, in order, without a "mailto:" prefix
    QStringList categories; // CATEGORIES, each name once, in order
    bool isGroup = false;   // KIND (or X-ADDRESSBOOKSERVER-KIND) "group": a list, not a person

    bool operator==(const VCardContact&) const = default;
};

// Reads every complete card of a file's contents: folded lines, quoted-printable values
// (with their soft line breaks), the CHARSET of 2.1 cards (UTF-8 when none or unknown;
// invalid bytes become replacement characters), quoted parameter values, grouped
// property names ("item1.EMAIL") and backslash escapes. A card without its END is
// dropped; cards nested in a property (AGENT) are skipped. Never fails: what cannot be
// read is left out.
class VCardReader {
public:
    static QList<VCardContact> read(const QByteArray& data);
};
