/*
 * Finds a person's name by walking the given list and stopping at the first person whose address
 * and, in the second overload, group both fit. No state is kept between calls.
 */
#include "client/sharing/KRContactNames.h"

namespace {

QString fullName(const AddressBook::Person& person)
{
    return person.firstName + QLatin1Char(' ') + person.lastName;
}

// An empty group fits only people without groups. Names are compared exactly, so "work" does not
// find "Work".
bool inGroup(const AddressBook::Person& person, const QString& group)
{
    return group.isEmpty() ? person.groups.isEmpty() : person.groups.contains(group);
}

} // namespace

QString KRContactNames::nameFromEmail(const QList<AddressBook::Person>& people, const QString& email)
{
    for (const AddressBook::Person& person : people)
        for (const QString& value : person.emails)
            if (value.compare(email, Qt::CaseInsensitive) == 0)
                return fullName(person);
    return QString();
}

QString KRContactNames::nameFromEmail(const QList<AddressBook::Person>& people, const QString& email,
                                      const QString& group)
{
    // A matching address in the wrong group does not end the search, so a later person with the
    // same address can still be found.
    for (const AddressBook::Person& person : people)
        for (const QString& value : person.emails)
            if (value.compare(email, Qt::CaseInsensitive) == 0 && inGroup(person, group))
                return fullName(person);
    return QString();
}
