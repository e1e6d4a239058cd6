#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTextStream>

// kavro-appliance-key: provisions the per-appliance keys of local users.
//   kavro-appliance-key add USER SERIAL   (the key as hex on standard input)
//   kavro-appliance-key list
// With KavroService running the change goes through the service's root-only selector,
// so that the running store makes it; otherwise Config.plist is changed under its lock.
class KRApplianceKeyCommand {
public:
    // The exit status: 0 done, 1 refused or failed (the reason on err).
    static int run(const QStringList& arguments, const QByteArray& input, QTextStream& out, QTextStream& err);

    // The key bytes of hex text (surrounding white space ignored); null unless the text
    // is a non-empty, even number of hex digits.
    static QByteArray keyFromHex(const QByteArray& text);

    // The served name tried first.
    static QString serviceName();
};
