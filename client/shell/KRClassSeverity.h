#pragma once

#include <QImage>
#include <QVariant>

// The severity of an alert or activity class ("severity" of its class entry) and the two
// images that show it: 16 by 16 in lists, 64 by 64 beside a message.
class KRClassSeverity {
public:
    enum { Information = 100, Warning = 101, Error = 102, Notice = 103 };

    // The entry's value read as an integer; a missing or unreadable value counts as error.
    static int fromEntry(const QVariant& severity);
    static QImage listImage(int severity);
    static QImage messageImage(int severity);

private:
    static QImage image(int severity, const QString& size);
};
