/*
 * Builds one parentless widget page, three text lines above the appliance list, and hands it out
 * for a tab to place; the two setters fill in the text later.
 */
#include "client/discovery/KRDiscoveryListController.h"

#include "client/controls/KRShadowTextField.h"
#include "client/discovery/KRDromoListView.h"

#include <QVBoxLayout>

std::unique_ptr<KRDiscoveryListController> KRDiscoveryListController::controller()
{
    return std::unique_ptr<KRDiscoveryListController>(new KRDiscoveryListController);
}

KRDiscoveryListController::KRDiscoveryListController()
{
    m_view = new QWidget;
    m_view->setAccessibleName(QStringLiteral("Appliance list page"));
    auto* layout = new QVBoxLayout(m_view);
    m_statusTextField = new KRShadowTextField(m_view);
    m_statusTextField->setAccessibleName(QStringLiteral("Discovery status"));
    m_statusTextField->hide();
    m_discoveryInfo = new KRShadowTextField(m_view);
    m_discoveryInfo->setAccessibleName(QStringLiteral("Appliances found"));
    m_discoverySelectTip = new KRShadowTextField(m_view);
    m_discoverySelectTip->setAccessibleName(QStringLiteral("What to do"));
    m_kavrosOutlineView = new KRDromoListView(m_view);
    layout->addWidget(m_statusTextField);
    layout->addWidget(m_discoveryInfo);
    layout->addWidget(m_discoverySelectTip);
    // The stretch of 1 is the only one in this layout, so spare height goes to the list and the
    // text lines keep their own.
    layout->addWidget(m_kavrosOutlineView, 1);
}

KRDiscoveryListController::~KRDiscoveryListController()
{
    // The QPointer reads null if a parent widget has already destroyed the page, so the page is
    // not deleted twice.
    delete m_view.data();
}

void KRDiscoveryListController::setDiscoveryInfo(const QString& text)
{
    m_discoveryInfo->setStringValue(text);
}

void KRDiscoveryListController::setDiscoverySelectTip(const QString& text)
{
    m_discoverySelectTip->setStringValue(text);
}
