/*
 * Builds the widgets of one appliance row and fills in their texts. The constructor nests a header
 * (picture, name, options button) above a details block (address, serial) inside one row view, and
 * loads the translated formats that the setters fill later. The inner widgets are descendants of
 * the row view and are destroyed with it, so the controller's raw pointers hold only as long as
 * that view lives.
 */
#include "client/discovery/KRDromoViewController.h"

#include "client/controls/NSCatTextField.h"
#include "client/discovery/KRDromoDetailsView.h"
#include "client/discovery/KRDromoHeaderView.h"
#include "client/discovery/KRDromoView.h"
#include "client/shell/KRLocalizedFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kImageSide = 40;
constexpr int kTailTruncation = 4;

QLabel* plainLabel(QWidget* parent, const QString& accessibleName)
{
    auto* label = new QLabel(parent);
    // By default QLabel guesses whether a text is rich text; with plain text a name such as
    // "<b>Attic</b>" is shown letter for letter.
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(accessibleName);
    return label;
}

}

std::unique_ptr<KRDromoViewController> KRDromoViewController::controller()
{
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<KRDromoViewController>(new KRDromoViewController);
}

KRDromoViewController::KRDromoViewController()
{
    m_dromoView = new KRDromoView;
    m_dromoView->setAccessibleName(QStringLiteral("Appliance"));
    m_dromoView->setDrawsHighlight(true);
    auto* rowLayout = new QVBoxLayout(m_dromoView);
    rowLayout->setContentsMargins(4, 4, 4, 4);
    rowLayout->setSpacing(0);

    m_dromoHeaderView = new KRDromoHeaderView(m_dromoView);
    auto* header = new QHBoxLayout(m_dromoHeaderView);
    header->setContentsMargins(6, 4, 6, 4);
    m_dromoImageView = new QLabel(m_dromoHeaderView);
    m_dromoImageView->setFixedSize(kImageSide, kImageSide);
    m_dromoImageView->setAccessibleName(QStringLiteral("Appliance picture"));
    m_dromoNameTextField = plainLabel(m_dromoHeaderView, QStringLiteral("Appliance name"));
    QFont nameFont = m_dromoNameTextField->font();
    nameFont.setBold(true);
    // Scales the default size instead of setting a fixed one: a 10 point font becomes 11.5.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.15);
    m_dromoNameTextField->setFont(nameFont);
    // Ignored makes the layout disregard the width of the text, so a long name cannot widen the
    // row; the stretch of 1 below gives the label the room left over.
    m_dromoNameTextField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_dromoOptionsButton = new QToolButton(m_dromoHeaderView);
    m_dromoOptionsButton->setAccessibleName(QStringLiteral("Appliance options"));
    m_dromoOptionsButton->setPopupMode(QToolButton::InstantPopup);
    header->addWidget(m_dromoImageView);
    header->addWidget(m_dromoNameTextField, 1);
    header->addWidget(m_dromoOptionsButton);
    rowLayout->addWidget(m_dromoHeaderView);

    m_dromoDetailsView = new KRDromoDetailsView(m_dromoView);
    auto* details = new QVBoxLayout(m_dromoDetailsView);
    // The left margin is 40 + 18 = 58. The picture ends at 6 + 40 = 46 in the header, so address
    // and serial start 12 pixels to the right of it.
    details->setContentsMargins(kImageSide + 18, 2, 6, 4);
    details->setSpacing(1);
    m_dromoIPTextField = plainLabel(m_dromoDetailsView, QStringLiteral("Appliance address"));
    m_dromoIdTextField = plainLabel(m_dromoDetailsView, QStringLiteral("Appliance serial"));
    details->addWidget(m_dromoIPTextField);
    details->addWidget(m_dromoIdTextField);
    rowLayout->addWidget(m_dromoDetailsView);

    m_dromoNameFormat = tr("KRSVCDromoNameFormat");
    m_dromoIPFormat = tr("KRSVCDromoIpFormat");
    m_dromoIdFormat = tr("KRSVCDromoIdFormat");
}

void KRDromoViewController::setDromoName(const QString& name)
{
    // Only a null string is skipped and leaves the old text; an empty one is put into the format
    // and shown.
    if (name.isNull())
        return;
    NSCatTextField::setStringValue(m_dromoNameTextField, KRLocalizedFormat::fill(m_dromoNameFormat, {name}),
                                   kTailTruncation);
    // The row is announced by the bare name, without the text the format adds.
    m_dromoView->setAccessibleName(name);
}

void KRDromoViewController::setDromoIp(const QString& ip)
{
    if (!ip.isNull())
        m_dromoIPTextField->setText(KRLocalizedFormat::fill(m_dromoIPFormat, {ip}));
}

void KRDromoViewController::setDromoId(const QString& serial)
{
    if (!serial.isNull())
        m_dromoIdTextField->setText(KRLocalizedFormat::fill(m_dromoIdFormat, {serial}));
}

void KRDromoViewController::setDromoImage(const QImage& image)
{
    // Fits the picture into the square without distorting it: 80 x 60 becomes 40 x 30.
    m_dromoImageView->setPixmap(
        QPixmap::fromImage(image).scaled(kImageSide, kImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void KRDromoViewController::setPopupButtonHidden(bool hidden)
{
    m_dromoOptionsButton->setHidden(hidden);
}
