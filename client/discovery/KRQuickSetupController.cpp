/*
 * Runs the dialog that edits an appliance's name, address and DNS settings. prepare() copies
 * m_config into the fields before the dialog is shown, and OK closes it only after check() has
 * validated the fields and written them back to m_config. The caller therefore has to set the
 * configuration first and read it only after return code 1. configureDeviceOnWindow() goes through
 * the whole sequence and sends the result to the service.
 */
#include "client/discovery/KRQuickSetupController.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRDialogRun.h"
#include "client/discovery/KRIpValidator.h"
#include "client/discovery/KRSingleLineFormatter.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/protocols/KRConnectionProtocol.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

constexpr int kMaxNameLength = 50;

}

std::unique_ptr<KRQuickSetupController> KRQuickSetupController::controller()
{
    return std::unique_ptr<KRQuickSetupController>(new KRQuickSetupController);
}

KRQuickSetupController::KRQuickSetupController()
{
    m_window = new QDialog;
    m_window->setWindowTitle(tr("KRQuickSetupTitle"));
    m_window->setAccessibleName(QStringLiteral("Appliance network configuration"));
    m_window->setWindowOpacity(0.96);
    auto* layout = new QVBoxLayout(m_window);

    auto* nameRow = new QFormLayout;
    m_kvbName = new QLineEdit(m_window);
    m_kvbName->setAccessibleName(QStringLiteral("Appliance name"));
    m_kvbName->setValidator(KRSingleLineFormatter::formatter(m_kvbName, kMaxNameLength));
    nameRow->addRow(tr("KRQuickSetupName"), m_kvbName);
    layout->addLayout(nameRow);

    // One group per matrix: the automatic/manual radio pair above its three fields.
    const auto group = [this, layout](const char* title, const char* automatic, const char* manual,
                                      const QList<const char*>& cells, const QString& what, QButtonGroup*& matrix,
                                      QList<QLineEdit*>& fields) {
        auto* box = new QGroupBox(tr(title), m_window);
        auto* boxLayout = new QVBoxLayout(box);
        matrix = new QButtonGroup(box);
        auto* radios = new QHBoxLayout;
        // The automatic button gets id 0 and the manual one id 1. checkedId() returns these ids,
        // and the rest of the class compares them with Automatic and Manual, so the order of the
        // two keys matters.
        int tag = 0;
        for (const char* key : {automatic, manual}) {
            auto* radio = new QRadioButton(tr(key), box);
            radio->setAccessibleName(what + (tag == 0 ? QStringLiteral(" automatic") : QStringLiteral(" manual")));
            matrix->addButton(radio, tag++);
            radios->addWidget(radio);
        }
        boxLayout->addLayout(radios);
        auto* form = new QFormLayout;
        for (const char* key : cells) {
            auto* field = new QLineEdit(box);
            field->setAccessibleName(tr(key));
            // A field's place in the list is its cell index: prepare() and check() fetch fields by
            // constants such as GatewayCell, so the cells passed to group() must stay in the order
            // of those constants.
            fields.append(field);
            form->addRow(tr(key), field);
        }
        boxLayout->addLayout(form);
        layout->addWidget(box);
    };
    group(QT_TR_NOOP("KRQuickSetupAddress"), QT_TR_NOOP("KRQuickSetupDhcp"), QT_TR_NOOP("KRQuickSetupStatic"),
          {QT_TR_NOOP("KRQuickSetupIpAddress"), QT_TR_NOOP("KRQuickSetupSubnetMask"), QT_TR_NOOP("KRQuickSetupGateway")},
          QStringLiteral("Address"), m_ipSelectMatrix, m_ipConfigMatrix);
    group(QT_TR_NOOP("KRQuickSetupDns"), QT_TR_NOOP("KRQuickSetupDnsAutomatic"), QT_TR_NOOP("KRQuickSetupDnsManual"),
          {QT_TR_NOOP("KRQuickSetupPreferredDns"), QT_TR_NOOP("KRQuickSetupAlternateDns"),
           QT_TR_NOOP("KRQuickSetupDnsDomain")},
          QStringLiteral("DNS"), m_dnsSelectMatrix, m_dnsConfigMatrix);
    // idClicked comes from user clicks, not from setChecked(), so code that picks a button itself
    // has to enable or disable the fields too, as selectAutomaticOrManual() does. The connections
    // must follow the group() calls, which create the two button groups.
    connect(m_ipSelectMatrix, &QButtonGroup::idClicked, this, &KRQuickSetupController::onIpConfiguration);
    connect(m_dnsSelectMatrix, &QButtonGroup::idClicked, this, &KRQuickSetupController::onDnsConfiguration);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("KRCancel"), m_window);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    auto* ok = new QPushButton(tr("KROk"), m_window);
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &KRQuickSetupController::onOk);
    connect(cancel, &QPushButton::clicked, this, &KRQuickSetupController::onCancel);
}

KRQuickSetupController::~KRQuickSetupController()
{
    // The dialog is created without a parent, so it is deleted here; if the pointer is already
    // null, nothing happens.
    delete m_window.data();
}

QLineEdit* KRQuickSetupController::ipCell(int tag) const
{
    // value() gives null for a tag outside the list, where at() would require a valid index.
    return m_ipConfigMatrix.value(tag);
}

QLineEdit* KRQuickSetupController::dnsCell(int tag) const
{
    return m_dnsConfigMatrix.value(tag);
}

void KRQuickSetupController::selectAutomaticOrManual(QButtonGroup* matrix, int tag)
{
    // The button group is exclusive, so checking one button clears the other.
    matrix->button(tag)->setChecked(true);
    for (QLineEdit* cell : matrix == m_ipSelectMatrix ? m_ipConfigMatrix : m_dnsConfigMatrix)
        cell->setEnabled(tag != Automatic);
}

void KRQuickSetupController::prepare()
{
    m_kvbName->setText(m_config.getHumanName());
    // Only an explicit KRFalse selects manual DNS; any other value shows as automatic.
    const bool manualDns = m_config.getDnsViaDhcp() == KRFalse;
    selectAutomaticOrManual(m_dnsSelectMatrix, manualDns ? Manual : Automatic);
    // The servers are stored as one text with commas. "a,b" fills both fields; "a" alone leaves
    // the alternate empty, because value(1) returns an empty string when there is no second entry.
    const QStringList servers =
        m_config.getDnsServerList().isEmpty() ? QStringList() : m_config.getDnsServerList().split(QLatin1Char(','));
    m_dnsConfigMatrix.at(PreferredDnsCell)->setText(servers.value(0));
    m_dnsConfigMatrix.at(AlternateDnsCell)->setText(servers.value(1));
    m_dnsConfigMatrix.at(DnsDomainCell)->setText(m_config.getDnsDomainName());
    const bool staticAddress = m_config.getAddrType() == KRStaticIp;
    selectAutomaticOrManual(m_ipSelectMatrix, staticAddress ? Manual : Automatic);
    // These fields are filled in automatic mode as well. They are disabled then, but show the
    // stored values as soon as the user switches to manual.
    m_ipConfigMatrix.at(IpAddressCell)->setText(m_config.getIpAddress());
    m_ipConfigMatrix.at(SubnetMaskCell)->setText(m_config.getNetMask());
    m_ipConfigMatrix.at(GatewayCell)->setText(m_config.getGateway());
}

void KRQuickSetupController::beginSheetModalForWindow(QWidget* window, const std::function<void(int)>& didEnd)
{
    prepare();
    // runSheet() returns the code itself, so didEnd runs before this method returns.
    const int returnCode = KRDialogRun::runSheet(m_window, window, KRDialogRun::OkOrCancel);
    if (didEnd)
        didEnd(returnCode);
}

int KRQuickSetupController::runModal()
{
    prepare();
    return KRDialogRun::runModal(m_window, KRDialogRun::OkOrCancel);
}

void KRQuickSetupController::endSheet()
{
    m_window->hide();
}

void KRQuickSetupController::configureDeviceOnWindow(QWidget* window, const KRKavroConfiguration& configuration)
{
    std::unique_ptr<KRQuickSetupController> sheet = controller();
    if (!sheet)
        return;
    sheet->setConfiguration(configuration);
    // The raw pointer is good for the callback because the callback runs inside the next call,
    // while sheet still owns the controller.
    KRQuickSetupController* context = sheet.get();
    sheet->beginSheetModalForWindow(window, [context](int returnCode) {
        // Code 1 comes from onOk() after a passed check, so the configuration read below already
        // holds the edited values.
        if (returnCode != 1)
            return;
        KRServiceFailure::guard([&] {
            ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::configureDevice,
                                                       std::optional<KRKavroConfiguration>(context->getConfiguration()));
        });
    });
    sheet->endSheet();
}

void KRQuickSetupController::onIpConfiguration()
{
    // The clicked id is not passed on to this slot; the group has already updated its checked
    // button by the time the signal arrives.
    const int tag = m_ipSelectMatrix->checkedId();
    for (QLineEdit* cell : m_ipConfigMatrix)
        cell->setEnabled(tag != Automatic);
}

void KRQuickSetupController::onDnsConfiguration()
{
    const int tag = m_dnsSelectMatrix->checkedId();
    for (QLineEdit* cell : m_dnsConfigMatrix)
        cell->setEnabled(tag != Automatic);
}

void KRQuickSetupController::onCancel()
{
    // m_config needs no restoring, as nothing is written to it before a check passes.
    m_window->done(0);
}

void KRQuickSetupController::onOk()
{
    // After a failed check the dialog stays open with the user's input, so it can be corrected.
    if (check())
        m_window->done(1);
}

// The result is false in every case, so that check() can report a problem and leave in one
// statement. The message key is marked with QT_TR_NOOP by the caller and translated here. With a
// null cell the focus is not moved.
bool KRQuickSetupController::fail(const char* messageKey, QLineEdit* cell)
{
    RunAlertPanelWithParentWindow(tr("KRConfigurationError"), tr(messageKey), tr("KROk"), QString(), QString(),
                                  ImageFactory::getInstance()->genieImage(), m_window);
    if (cell) {
        cell->setFocus();
        cell->selectAll();
    }
    return false;
}

bool KRQuickSetupController::isValidDnsDomain(const QString& domain)
{
    // A label has 1 to 63 characters: one at the front, up to 61 in the middle and one at the end,
    // with hyphens allowed only in the middle. "a" and "a-b" match, "-a" and "a-" do not.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    QString name = domain;
    // One closing dot is accepted and not counted in the length. "lan." is checked as "lan", while
    // "." becomes empty and is refused.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    // Two dots in a row give an empty part, which the pattern refuses.
    for (const QString& part : name.split(QLatin1Char('.')))
        if (!label.match(part).hasMatch())
            return false;
    return true;
}

// Validates everything before it writes anything, so a failure at any field leaves m_config as it
// was. The first problem found ends the check.
bool KRQuickSetupController::check()
{
    const QString name = m_kvbName->text();
    if (name.isEmpty())
        return fail(QT_TR_NOOP("KRInvalidDeviceName"), nullptr);
    const bool staticAddress = m_ipSelectMatrix->checkedId() == Manual;
    const QString ip = m_ipConfigMatrix.at(IpAddressCell)->text();
    const QString mask = m_ipConfigMatrix.at(SubnetMaskCell)->text();
    const QString gateway = m_ipConfigMatrix.at(GatewayCell)->text();
    // With an automatic address the three fields are disabled and their contents are not checked.
    // In manual mode address and mask are required, the gateway may be blank.
    if (staticAddress) {
        if (!KRIpValidator::isValidIp(ip))
            return fail(QT_TR_NOOP("KRInvalidIp"), m_ipConfigMatrix.at(IpAddressCell));
        if (!KRIpValidator::isValidIp(mask))
            return fail(QT_TR_NOOP("KRInvalidSubnet"), m_ipConfigMatrix.at(SubnetMaskCell));
        if (!gateway.isEmpty() && !KRIpValidator::isValidIp(gateway))
            return fail(QT_TR_NOOP("KRInvalidGateway"), m_ipConfigMatrix.at(GatewayCell));
    }
    const bool manualDns = m_dnsSelectMatrix->checkedId() != Automatic;
    const QString preferred = m_dnsConfigMatrix.at(PreferredDnsCell)->text();
    const QString alternate = m_dnsConfigMatrix.at(AlternateDnsCell)->text();
    const QString domain = m_dnsConfigMatrix.at(DnsDomainCell)->text();
    // Each DNS field may be blank; only what was entered is checked.
    if (manualDns) {
        if (!preferred.isEmpty() && !KRIpValidator::isValidIp(preferred))
            return fail(QT_TR_NOOP("KRInvalidPrefDns"), m_dnsConfigMatrix.at(PreferredDnsCell));
        if (!alternate.isEmpty() && !KRIpValidator::isValidIp(alternate))
            return fail(QT_TR_NOOP("KRInvalidAltDns"), m_dnsConfigMatrix.at(AlternateDnsCell));
        if (!domain.isEmpty() && !isValidDnsDomain(domain))
            return fail(QT_TR_NOOP("KRInvalidDnsPrefix"), m_dnsConfigMatrix.at(DnsDomainCell));
    }
    m_config.setHumanName(name);
    if (staticAddress) {
        m_config.setAddrType(KRStaticIp);
        m_config.setIpAddress(ip);
        m_config.setGateway(gateway);
        m_config.setNetMask(mask);
    } else {
        // Only the type changes: address, mask and gateway in m_config keep their earlier values.
        // Automatic DNS below likewise leaves the server list and domain alone.
        m_config.setAddrType(KRDHCPClient);
    }
    if (!manualDns) {
        m_config.setDnsViaDhcp(KRTrue);
    } else {
        m_config.setDnsViaDhcp(KRFalse);
        // The comma is written even when a server is blank, which keeps the positions: a lone
        // alternate "b" is stored as ",b", and prepare() splits it back into an empty preferred
        // field and "b".
        m_config.setDnsServerList(QStringLiteral("%1,%2").arg(preferred, alternate));
        m_config.setDnsDomainName(domain);
    }
    return true;
}
