#pragma once

#include <QString>
#include <QStringList>

// The recipients of a share as one line of a share row: the names in order, separated by
// ", ", as long as the line stays within kMaxLength characters; the first name that would
// pass it is replaced by "..." and ends the line. Names are taken as they are.
class KRShareRecipientLine {
public:
    static constexpr qsizetype kMaxLength = 1980;
    static QString joinedNames(const QStringList& names);
};
