#pragma once

#include "platform/AddressBook.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QDialog;
class QListWidget;
class QTreeWidget;
class QWidget;

// The address-book picker of the sharing panel: the book's groups beside its people, each
// person with its e-mail addresses below it. OK gives the chosen addresses, each with the
// name of the group it came from ("" for none), code 1; Cancel gives code 0. Main thread
// only.
class KRAddressesController : public QObject {
    Q_OBJECT
public:
    // One chosen person, with the index of its chosen address (-1: none chosen).
    struct ChosenPerson {
        AddressBook::Person person;
        int emailIndex = -1;
    };
    struct Choice {
        QStringList emails;
        QStringList groups; // at the same index as its address
    };

    // A new picker over that book, owned by the caller.
    static KRAddressesController* controller(AddressBook* addressBook, QObject* parent = nullptr);
    ~KRAddressesController() override;

    int runModal();
    int runSheetModalForWindow(QWidget* window);
    void onOk();
    void onCancel();

    QStringList getEmails() const { return m_emails; }
    QStringList getGroups() const { return m_groups; }
    void setEmails(const QStringList& emails) { m_emails = emails; }
    void setGroups(const QStringList& groups) { m_groups = groups; }

    // Chosen people, in the picker's order, give their chosen address with the name of
    // their first group; only when no person is chosen, every address of every member of
    // each chosen group, with that group's name.
    static Choice collectChoice(const QList<ChosenPerson>& people, const QList<AddressBook::Group>& groups,
                                const AddressBook& addressBook);

    // The picker's lists, for tests.
    QTreeWidget* peopleView() const { return m_abPickerView; }
    QListWidget* groupsView() const { return m_groupsView; }
    QDialog* window() const { return m_window; }

private:
    KRAddressesController(AddressBook* addressBook, QObject* parent);
    void buildWindow();
    void fillLists();
    bool check();
    int run(QWidget* sheetParent);

    AddressBook* m_addressBook;
    QTreeWidget* m_abPickerView = nullptr;
    QListWidget* m_groupsView = nullptr;
    QPointer<QDialog> m_window;
    QStringList m_emails;
    QStringList m_groups;
    bool m_runningAsSheet = false;
};
