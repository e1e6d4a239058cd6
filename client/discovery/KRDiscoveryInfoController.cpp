/*
 * Runs the page that tells the user how reaching an appliance is going: connecting, failed,
 * upgrade needed or rescanning. One stacked widget holds four sub-pages, built once in the
 * constructor and chosen by index. Each public setter first switches to its sub-page and then
 * fills it, so callers report a state and need not pick a page. Progress and failure share the
 * first sub-page and take turns by hiding each other's widgets. The buttons lead to help topics or
 * to the download page.
 */
#include "client/discovery/KRDiscoveryInfoController.h"

#include "client/discovery/KRKavroHyperlinks.h"
#include "client/shell/KRLinkOpener.h"
#include "client/shell/KRLocalizedFormat.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The position here is also the index in the stack, and the name becomes the page's object name.
// The constructor has to add the pages in this same order.
const QStringList kSubPages{QStringLiteral("Connecting"), QStringLiteral("UpdateURL"), QStringLiteral("UpdateNoURL"),
                            QStringLiteral("Rescan")};

// The accessible names passed to these helpers are fixed literals, while the visible texts go
// through tr(), so looking up a widget by accessible name does not depend on the language.
QLabel* centredLabel(QWidget* parent, const QString& accessibleName)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAccessibleName(accessibleName);
    return label;
}

QProgressBar* progressBar(QWidget* parent, const QString& accessibleName)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setAccessibleName(accessibleName);
    return bar;
}

QPushButton* button(QWidget* parent, const QString& title, const QString& accessibleName)
{
    auto* b = new QPushButton(title, parent);
    b->setAccessibleName(accessibleName);
    return b;
}

}

// The caller owns the controller, and with it the page: the destructor deletes the view.
std::unique_ptr<KRDiscoveryInfoController> KRDiscoveryInfoController::controller()
{
    return std::unique_ptr<KRDiscoveryInfoController>(new KRDiscoveryInfoController);
}

KRDiscoveryInfoController::KRDiscoveryInfoController()
{
    m_view = new QWidget;
    m_view->setAccessibleName(QStringLiteral("Appliance information page"));
    auto* layout = new QVBoxLayout(m_view);
    m_containerTab = new QStackedWidget(m_view);
    layout->addWidget(m_containerTab);

    // Connecting: progress, or why the connection failed.
    auto* connecting = new QWidget;
    connecting->setObjectName(kSubPages.at(0));
    auto* c = new QVBoxLayout(connecting);
    m_connectingInfo = centredLabel(connecting, QStringLiteral("Connecting"));
    m_connectingInfo->setText(tr("KRDCConnectingInfo"));
    m_progress = progressBar(connecting, QStringLiteral("Connection progress"));
    m_cannotConnectInfo = centredLabel(connecting, QStringLiteral("Cannot connect"));
    // The appliance's name is its own text: shown as text, never read as markup.
    m_cannotConnectInfo->setTextFormat(Qt::RichText);
    m_connectingError = centredLabel(connecting, QStringLiteral("Connection failure"));
    m_connectingError->setTextFormat(Qt::PlainText);
    m_cannotConnectHelpButton = button(connecting, tr("KRDCCannotConnectHelp"), QStringLiteral("Cannot connect help"));
    c->addStretch();
    c->addWidget(m_connectingInfo);
    c->addWidget(m_progress);
    c->addWidget(m_cannotConnectInfo);
    c->addWidget(m_connectingError);
    c->addWidget(m_cannotConnectHelpButton, 0, Qt::AlignHCenter);
    c->addStretch();
    connect(m_cannotConnectHelpButton, &QPushButton::clicked, this, &KRDiscoveryInfoController::onCannotConnectHelp);

    // The two upgrade pages: with a download location (Update opens it) and without.
    const auto upgradePage = [this](int index, QLabel*& field, bool withUpdate) {
        auto* page = new QWidget;
        page->setObjectName(kSubPages.at(index));
        auto* l = new QVBoxLayout(page);
        // The message holds the appliance's name and versions: plain text.
        field = centredLabel(page, QStringLiteral("Upgrade required"));
        field->setTextFormat(Qt::PlainText);
        l->addStretch();
        l->addWidget(field);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        QPushButton* help = button(page, tr("KRDCUpgradeHelp"), QStringLiteral("Upgrade help"));
        connect(help, &QPushButton::clicked, this, &KRDiscoveryInfoController::onHelp);
        buttons->addWidget(help);
        if (withUpdate) {
            QPushButton* update = button(page, tr("KRDCUpdate"), QStringLiteral("Update"));
            connect(update, &QPushButton::clicked, this, &KRDiscoveryInfoController::onUpdate);
            buttons->addWidget(update);
        }
        buttons->addStretch();
        // The page's layout takes over the button row, so neither it nor the buttons need deleting
        // here.
        l->addLayout(buttons);
        l->addStretch();
        return page;
    };
    QWidget* updateUrl = upgradePage(1, m_updateURLFirstTextField, true);
    QWidget* updateNoUrl = upgradePage(2, m_updateNoURLFirstTextField, false);

    auto* rescan = new QWidget;
    rescan->setObjectName(kSubPages.at(3));
    auto* r = new QVBoxLayout(rescan);
    QLabel* rescanInfo = centredLabel(rescan, QStringLiteral("Rescanning"));
    rescanInfo->setText(tr("KRDCRescanInfo"));
    m_rescanProgressBar = progressBar(rescan, QStringLiteral("Rescan progress"));
    r->addStretch();
    r->addWidget(rescanInfo);
    r->addWidget(m_rescanProgressBar);
    r->addStretch();

    // The order gives the indexes 0 to 3 used by selectSubPage(). The stack becomes the parent of
    // the pages, and the first one added is the one shown at the start.
    for (QWidget* page : {connecting, updateUrl, updateNoUrl, rescan})
        m_containerTab->addWidget(page);
}

KRDiscoveryInfoController::~KRDiscoveryInfoController()
{
    // The view was made without a parent, so it is deleted here; the sub-pages and their widgets
    // go with it as its children.
    delete m_view.data();
}

QString KRDiscoveryInfoController::selectedSubPage() const
{
    // Answers with the object name set from kSubPages, so it can be compared with that list
    // directly.
    return m_containerTab->currentWidget()->objectName();
}

void KRDiscoveryInfoController::selectSubPage(int index)
{
    if (selectedSubPage() != kSubPages.at(index))
        m_containerTab->setCurrentIndex(index);
}

// Also the way back from a failure: it hides what showCannotConnect() showed and brings the
// progress back. Values outside the bar's range are clamped, so 130 shows as 100 and -5 as 0.
void KRDiscoveryInfoController::setProgressPercentage(int percentage)
{
    selectSubPage(0);
    m_progress->setValue(qBound(0, percentage, 100));
    m_progress->show();
    m_connectingInfo->show();
    m_connectingError->hide();
    m_cannotConnectInfo->hide();
    m_cannotConnectHelpButton->hide();
}

// Does not switch pages itself; both callers select the first sub-page beforehand. Each caller
// fills one label and this shows both, so device and message can be set in either order.
void KRDiscoveryInfoController::showCannotConnect()
{
    m_connectingError->show();
    m_cannotConnectInfo->show();
    m_cannotConnectHelpButton->show();
    m_connectingInfo->hide();
    // A failed connection has no progress to show.
    m_progress->hide();
}

void KRDiscoveryInfoController::setConnectingErrorDevice(const QString& device)
{
    selectSubPage(0);
    // The label reads rich text, so both parts are escaped first: an angle bracket or ampersand in
    // a device name appears as typed. The two-argument arg() fills both places in one pass, so a
    // "%2" inside the translated text is not replaced by the device name.
    m_cannotConnectInfo->setText(
        QStringLiteral("<span style=\"font-family: Helvetica; font-size: 15pt\">%1</span>"
                       "<span style=\"font-family: Helvetica; font-size: 15pt; font-style: oblique\">%2</span>")
            .arg(tr("KRDCCannotConnectTo").toHtmlEscaped(), device.toHtmlEscaped()));
    showCannotConnect();
}

void KRDiscoveryInfoController::setConnectingErrorMessage(const QString& message)
{
    selectSubPage(0);
    m_connectingError->setText(message);
    showCannotConnect();
}

// Having a download location picks sub-page 1, with the Update button; otherwise it is sub-page 2.
// The label has to match the page just selected, or the message would land on the hidden one.
void KRDiscoveryInfoController::setUpgradeRequired(bool hasUrl, const QString& clientVersion,
                                                   const QString& dromoVersion, const QString& dromoName)
{
    selectSubPage(hasUrl ? 1 : 2);
    QLabel* field = hasUrl ? m_updateURLFirstTextField : m_updateNoURLFirstTextField;
    // The values are passed as client version, name, appliance version, which is not the order of
    // the parameters. The localized text relies on this order.
    field->setText(
        KRLocalizedFormat::fill(tr("KRDCUpgradeRequiredInfo"), {clientVersion, dromoName, dromoVersion}));
}

void KRDiscoveryInfoController::incrementRescanProgress(int step)
{
    selectSubPage(3);
    // step is a position, not an amount to add: step 3 sets the bar to 60 and step 5 fills it at
    // 100. QProgressBar ignores values outside its range, so step 6, which gives 120, leaves the
    // bar where it was.
    m_rescanProgressBar->setValue(int(step * 20.0));
}

void KRDiscoveryInfoController::onHelp()
{
    KRKavroHyperlinks::openHelpTopic(QStringLiteral("upgrade"));
}

void KRDiscoveryInfoController::onCannotConnectHelp()
{
    KRKavroHyperlinks::openHelpTopic(QStringLiteral("connectError"));
}

// Strict parsing turns a malformed location into an invalid QUrl, where Qt's default mode would
// try to repair it.
void KRDiscoveryInfoController::onUpdate()
{
    // The location comes from the appliance: only a web page is opened, never a local file
    // or another program's scheme.
    KRLinkOpener::openWebPage(QUrl(m_updateUrl, QUrl::StrictMode));
}
