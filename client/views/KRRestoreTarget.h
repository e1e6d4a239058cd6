#pragma once

#include <QString>

// Where a restore writes: a name that came from the appliance placed in the folder the
// user chose. The name is decoded from its Windows-legal form as the service decodes the
// paths the appliance pushes; a name that would leave the folder ("/"-bearing, ".", "..",
// NUL, or empty) is refused, so a restore never writes outside the chosen folder.
class KRRestoreTarget {
public:
    // The decoded name; with the XML fallback, the stored name when the decoded one holds
    // a character XML cannot carry. Null when unsafe.
    static QString decodedName(const QString& storedName, bool xmlFallback);
    // The chosen folder with the name appended ("~" expanded); null when the name is
    // unsafe or the result would not lie directly inside the folder.
    static QString destination(const QString& folder, const QString& name);
    // The last component of an appliance path ("a/b/c" gives "c").
    static QString lastComponent(const QString& path);
};
