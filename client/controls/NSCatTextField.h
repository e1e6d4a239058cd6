#pragma once

#include <QString>

class QLabel;

// One line of text cut where the line-break mode says (3 head, 4 tail, 5 middle; other
// modes show it whole), again whenever the field is resized.
class NSCatTextField {
public:
    static void setStringValue(QLabel* field, const QString& string, int lineBreakMode);
    static QString fullStringValue(const QLabel* field);
};
