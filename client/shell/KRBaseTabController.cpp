#include "client/shell/KRBaseTabController.h"

#include <QComboBox>
#include <QLabel>

KRBaseTabController::KRBaseTabController(QObject* parent) : QObject(parent)
{
    NotificationCenter* center = NotificationCenter::defaultCenter();
    m_selectedObserver = center->addObserver(
        kTabItemWillBeSelected, nullptr,
        [this](const NotificationCenter::Notification& notification) { tabItemWillBeSelected(notification); });
    m_deselectedObserver = center->addObserver(
        kTabItemWillBeDeselected, nullptr,
        [this](const NotificationCenter::Notification& notification) { tabItemWillBeDeselected(notification); });
}

KRBaseTabController::~KRBaseTabController()
{
    NotificationCenter::defaultCenter()->removeObserver(m_selectedObserver);
    NotificationCenter::defaultCenter()->removeObserver(m_deselectedObserver);
}

int KRBaseTabController::getTabItemIdentifier() const
{
    return -1;
}

void KRBaseTabController::itemWillBeSelected() {}

void KRBaseTabController::itemWillBeDeselected() {}

void KRBaseTabController::updateCommStatus() {}

void KRBaseTabController::tabItemWillBeSelected(const NotificationCenter::Notification& notification)
{
    // A controller without a tag of its own (-1) is never selected.
    const QVariant identifier = notification.userInfo.value(kTabIdentifierKey);
    if (getTabItemIdentifier() < 0 || !identifier.isValid() || identifier.toInt() != getTabItemIdentifier())
        return;
    itemWillBeSelected();
    m_isTabItemSelected = true;
}

void KRBaseTabController::tabItemWillBeDeselected(const NotificationCenter::Notification&)
{
    if (!m_isTabItemSelected)
        return;
    m_isTabItemSelected = false;
    itemWillBeDeselected();
}

void KRBaseTabController::statusIncRequests()
{
    ++m_numRequests;
    updateCommStatus();
}

void KRBaseTabController::statusDecRequests()
{
    if (m_numRequests < 1)
        return;
    --m_numRequests;
    updateCommStatus();
}

void KRBaseTabController::statusResetRequests()
{
    m_numRequests = 0;
    updateCommStatus();
}
