/*
 * Builds a row with a text label and a pop-up of six intervals, and turns the chosen item into
 * seconds. Each item carries a tag as its data, so the translated text plays no part in the
 * conversion.
 */
#include "client/addfolders/KRScanTimeViewController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

KRScanTimeViewController* KRScanTimeViewController::controller(QObject* parent)
{
    return new KRScanTimeViewController(parent);
}

KRScanTimeViewController::KRScanTimeViewController(QObject* parent) : QObject(parent)
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("KRScanTimeView"));
    m_textInfo = new QLabel;
    m_textInfo->setAccessibleName(tr("Scan time"));
    m_textInfo->setWordWrap(true);
    m_popup = new QComboBox;
    m_popup->setAccessibleName(tr("Scan time"));
    const QString items[] = {tr("1 minute"), tr("2 minutes"), tr("5 minutes"), tr("10 minutes"), tr("30 minutes"),
                             tr("1 hour")};
    // Tags start at 1 and the array at 0: tag 3 takes items[2], "5 minutes", and scanTimeForTag(3)
    // returns 300. Labels and switch must stay in step.
    for (int tag = 1; tag <= 6; ++tag)
        m_popup->addItem(items[tag - 1], tag);
    auto* layout = new QHBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the widgets makes them children of the view, which deletes them with itself.
    layout->addWidget(m_textInfo, 1);
    layout->addWidget(m_popup);
}

KRScanTimeViewController::~KRScanTimeViewController()
{
    if (!m_view->parent())
        delete m_view;
}

int KRScanTimeViewController::scanTimeForTag(int tag)
{
    switch (tag) {
    case 1: return 60;
    case 2: return 120;
    case 3: return 300;
    case 4: return 600;
    case 5: return 1800;
    case 6: return 3600;
    default: return 0;
    }
}

int KRScanTimeViewController::getScanTime() const
{
    // An index of -1 means that no item is selected.
    return m_popup->currentIndex() < 0 ? 0 : scanTimeForTag(m_popup->currentData().toInt());
}

void KRScanTimeViewController::setScanTimeVisible(bool visible, const QString& text)
{
    m_popup->setVisible(visible);
    // Without the pop-up the text stands alone and is centred.
    m_textInfo->setAlignment(visible ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    m_textInfo->setText(text);
}
