#include "client/shell/KRBaseTabController.h"

#include "client/shell/KRTabScope.h"

#include <QComboBox>
#include <QLabel>

KRBaseTabController::KRBaseTabController(QObject* parent) : QObject(parent) {}

KRBaseTabController::~KRBaseTabController() = default;

QWidget* KRBaseTabController::tabPage(QWidget*)
{
    return nullptr;
}

void KRBaseTabController::itemWillBeSelected() {}

void KRBaseTabController::itemWillBeDeselected() {}

void KRBaseTabController::updateCommStatus() {}

void KRBaseTabController::showInScope(KRTabScope* scope)
{
    if (m_scope)
        hide();
    m_scope = scope;
    itemWillBeSelected();
}

void KRBaseTabController::hide()
{
    if (!m_scope)
        return;
    itemWillBeDeselected();
    // The answers to its requests can no longer reach it: they end with its scope, and the
    // tab asks again for what it shows when it is shown.
    statusResetRequests();
    m_scope = nullptr;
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
