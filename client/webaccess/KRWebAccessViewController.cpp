/*
 * Builds one folder row around a details view and keeps its access sentence and size current.
 * controller() creates the row with a globe icon and hidden progress; setWebAccessImage() may then
 * replace the icon, and setShareEnabled() puts the enabled or disabled word into the translated
 * sentence and lays the row out again.
 */
#include "client/webaccess/KRWebAccessViewController.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRGradientView.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/webaccess/KRWebAccessDetailsView.h"

#include <QCoreApplication>
#include <QPixmap>

static void initWebAccessResources()
{
    // The row icons live in the static library's resources: nothing else pulls them in.
    Q_INIT_RESOURCE(webaccess);
}

KRWebAccessViewController::KRWebAccessViewController()
    : m_webAccessStatusFormat(QCoreApplication::translate("KRWebAccessViewController", "KRWAVCAccessStatusFormat"))
{
}

std::shared_ptr<KRWebAccessViewController> KRWebAccessViewController::controller()
{
    // A function-local static is initialised once, on the first call, so the resources are
    // registered before the first row is built and not again.
    static const bool resources = (initWebAccessResources(), true);
    Q_UNUSED(resources);
    std::shared_ptr<KRWebAccessViewController> controller(new KRWebAccessViewController);
    controller->loadViews(new KRWebAccessDetailsView);
    controller->m_shareView->setAccessibleName(QStringLiteral("web access row"));
    controller->setShareImage(QPixmap::fromImage(ImageFactory::getInstance()->globeImage()));
    controller->setIsProgressHidden(true);
    return controller;
}

KRWebAccessDetailsView* KRWebAccessViewController::webAccessDetailsView() const
{
    // The cast holds because controller() hands loadViews() a KRWebAccessDetailsView.
    return static_cast<KRWebAccessDetailsView*>(m_shareDetailsView);
}

void KRWebAccessViewController::setWebAccessImage(const QImage& image)
{
    if (!image.isNull())
        setShareImage(QPixmap::fromImage(image));
}

void KRWebAccessViewController::setShareEnabled(bool enabled)
{
    const QString state = enabled ? QCoreApplication::translate("KRWebAccessViewController", "KRWAVCEnabled")
                                  : QCoreApplication::translate("KRWebAccessViewController", "KRWAVCDisabled");
    m_accessText = KRLocalizedFormat::fill(m_webAccessStatusFormat, {state});
    webAccessDetailsView()->setAccessText(m_accessText);
    refreshDetailsView();
}

void KRWebAccessViewController::refreshDetailsView()
{
    // The details view settles its own size first, so that the row around it can follow.
    m_shareDetailsView->resizeControls();
    resizeShareView();
    m_shareDetailsView->update();
}
