#pragma once

#include <QString>
#include <QVariantMap>

// A minimal XML element writer on a text being built.
class NSCatMutableString {
public:
    // Appends "<name attr="value" ...>" (or ".../>" when isFinal), the attributes in the
    // map's order; a null name appends nothing.
    static void appendXmlElement(QString& self, const QString& name, const QVariantMap& attributes,
                                 bool isFinal);
    // Appends "</name>"; a null name appends nothing.
    static void appendXmlEndElement(QString& self, const QString& name);
};
