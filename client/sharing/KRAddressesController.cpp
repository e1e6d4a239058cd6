/*
 * Runs a dialog over an address book and turns the rows selected in it into two lists kept in
 * step, addresses and group names. Its rows hold only the book's unique ids and an address index,
 * so the people and groups are looked up in the book again when OK is pressed. OK goes through
 * check, which gathers the selection, lets collectChoice decide what it means and stores the
 * result before the dialog ends. Cancel leaves the stored lists as they were, so the result of an
 * earlier run can still be read after it.
 */
#include "client/sharing/KRAddressesController.h"

#include "client/controls/KRDialogRun.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A person row carries it too: 0 for the first address, or -1 when the person has none.
constexpr int kEmailIndexRole = Qt::UserRole + 1; // on an address row: its index in the person's list
// The book's id of a person or group; an address row repeats the id of its person.
constexpr int kUniqueIdRole = Qt::UserRole + 2;

} // namespace

// The constructor leaves the window null, so buildWindow has to follow it before anything is run
// or shown.
KRAddressesController* KRAddressesController::controller(AddressBook* addressBook, QObject* parent)
{
    auto* controller = new KRAddressesController(addressBook, parent);
    controller->buildWindow();
    return controller;
}

KRAddressesController::KRAddressesController(AddressBook* addressBook, QObject* parent)
    : QObject(parent), m_addressBook(addressBook)
{
}

KRAddressesController::~KRAddressesController()
{
    // The dialog is made without a parent, so it is deleted here. Should a parent window have
    // destroyed it already, the QPointer is null and the delete does nothing.
    delete m_window;
}

void KRAddressesController::buildWindow()
{
    m_window = new QDialog;
    m_window->setWindowTitle(tr("KRSPCAddressBookTitle"));
    m_window->setAccessibleName(tr("KRSPCAddressBookTitle"));
    auto* layout = new QVBoxLayout(m_window);
    auto* lists = new QHBoxLayout;
    m_groupsView = new QListWidget;
    m_groupsView->setAccessibleName(tr("KRSPCAddressBookGroups"));
    m_groupsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_groupsView->setMaximumWidth(180);
    m_abPickerView = new QTreeWidget;
    m_abPickerView->setAccessibleName(tr("KRSPCAddressBookPeople"));
    m_abPickerView->setHeaderLabels({tr("KRSPCAddressBookName"), tr("KRSPCAddressBookEmail")});
    m_abPickerView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_abPickerView->setColumnWidth(0, 200);
    lists->addWidget(m_groupsView);
    lists->addWidget(m_abPickerView, 1);
    layout->addLayout(lists);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(tr("KROk"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(tr("KRCancel"), QDialogButtonBox::RejectRole);
    ok->setAccessibleName(tr("KROk"));
    cancel->setAccessibleName(tr("KRCancel"));
    ok->setDefault(true);
    // The button box's own accepted signal is not connected, so a click on OK closes nothing until
    // onOk has stored the choice.
    connect(ok, &QPushButton::clicked, this, &KRAddressesController::onOk);
    connect(cancel, &QPushButton::clicked, this, &KRAddressesController::onCancel);
    layout->addWidget(buttons);
    m_window->resize(560, 360);
    fillLists();
}

// Clearing the lists also drops their selection. Without a book both stay empty.
void KRAddressesController::fillLists()
{
    m_groupsView->clear();
    m_abPickerView->clear();
    if (!m_addressBook)
        return;
    for (const AddressBook::Group& group : m_addressBook->groups()) {
        // Given the list as its parent, the item is appended to it and owned by it.
        auto* item = new QListWidgetItem(group.name, m_groupsView);
        item->setData(kUniqueIdRole, group.uniqueId);
    }
    for (const AddressBook::Person& person : m_addressBook->people()) {
        // The person's addresses are the rows below it.
        auto* row = new QTreeWidgetItem(m_abPickerView, {person.firstName + QLatin1Char(' ') + person.lastName});
        row->setData(0, kUniqueIdRole, person.uniqueId);
        // With -1 a person without addresses can still be selected, but gives no address in
        // collectChoice.
        row->setData(0, kEmailIndexRole, person.emails.isEmpty() ? -1 : 0);
        for (int i = 0; i < person.emails.size(); ++i) {
            auto* address = new QTreeWidgetItem(row, {QString(), person.emails.at(i)});
            address->setData(0, kUniqueIdRole, person.uniqueId);
            address->setData(0, kEmailIndexRole, i);
        }
    }
    m_abPickerView->expandAll();
}

// Each address is appended together with its group, which keeps both lists equally long. A person
// with groups Work and Home, addresses a and b and index 1 gives b with Work.
KRAddressesController::Choice KRAddressesController::collectChoice(const QList<ChosenPerson>& people,
                                                                   const QList<AddressBook::Group>& groups,
                                                                   const AddressBook& addressBook)
{
    Choice choice;
    for (const ChosenPerson& chosen : people) {
        // For a person in no group, value gives an empty text instead of failing.
        const QString group = chosen.person.groups.value(0);
        if (chosen.emailIndex >= 0 && chosen.emailIndex < chosen.person.emails.size()) {
            choice.emails << chosen.person.emails.at(chosen.emailIndex);
            choice.groups << group;
        }
    }
    // A chosen person without a usable address adds nothing, yet still keeps the groups from being
    // used. Members the book does not know are skipped, and someone in two chosen groups is listed
    // once for each.
    if (people.isEmpty())
        for (const AddressBook::Group& group : groups)
            for (const QString& memberId : group.memberIds)
                if (const auto member = addressBook.personForUniqueId(memberId))
                    for (const QString& email : member->emails) {
                        choice.emails << email;
                        choice.groups << group.name;
                    }
    return choice;
}

// It returns true on every path, so OK with nothing selected ends the dialog with two empty lists.
bool KRAddressesController::check()
{
    // Selected people in the picker's order, each with its first selected address: an
    // address row chooses itself, a person row its first address.
    QList<ChosenPerson> people;
    QStringList seen;
    for (int i = 0; i < m_abPickerView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_abPickerView->topLevelItem(i);
        // -2 means nothing selected so far, as opposed to -1, a selected person without addresses.
        // If only the second address row is selected, the value starts at -2, stays so past the
        // first child and becomes 1 at the second, where the loop stops.
        int emailIndex = row->isSelected() ? row->data(0, kEmailIndexRole).toInt() : -2;
        for (int j = 0; j < row->childCount() && emailIndex < -1; ++j)
            if (row->child(j)->isSelected())
                emailIndex = row->child(j)->data(0, kEmailIndexRole).toInt();
        if (emailIndex < -1)
            continue;
        // A person no longer in the book is left out.
        if (const auto person = m_addressBook->personForUniqueId(row->data(0, kUniqueIdRole).toString()))
            people.append({*person, emailIndex});
    }
    QList<AddressBook::Group> groups;
    for (int i = 0; i < m_groupsView->count(); ++i)
        if (m_groupsView->item(i)->isSelected())
            if (const auto group
                = m_addressBook->groupForUniqueId(m_groupsView->item(i)->data(kUniqueIdRole).toString()))
                groups.append(*group);
    const Choice choice = collectChoice(people, groups, *m_addressBook);
    setEmails(choice.emails);
    setGroups(choice.groups);
    return true;
}

int KRAddressesController::runModal()
{
    m_runningAsSheet = false;
    return run(nullptr);
}

int KRAddressesController::runSheetModalForWindow(QWidget* window)
{
    m_runningAsSheet = true;
    return run(window);
}

// Refilling before each run shows the book as it is now and starts without a selection.
int KRAddressesController::run(QWidget* sheetParent)
{
    fillLists();
    return KRDialogRun::runSheet(m_window, sheetParent);
}

void KRAddressesController::onOk()
{
    if (check())
        m_window->done(1);
}

void KRAddressesController::onCancel()
{
    m_window->done(0);
}
