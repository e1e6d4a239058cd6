#pragma once

#include "platform/AddressBook.h"

#include <QList>
#include <QString>

// Recipients' names from the address book: "first last" of the first person (in the
// book's order) with one e-mail address equal to the given one without regard to case;
// a missing first or last name is an empty text. Null when no person matches.
class KRContactNames {
public:
    static QString nameFromEmail(const QList<AddressBook::Person>& people, const QString& email);
    // The same, but a person counts only when the group is "" and the person is in no
    // group, or when one of the person's groups has exactly that name.
    static QString nameFromEmail(const QList<AddressBook::Person>& people, const QString& email, const QString& group);
};
