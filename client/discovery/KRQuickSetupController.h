#pragma once

#include "core/records/KRKavroConfiguration.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QButtonGroup;
#include <QDialog>
class QLineEdit;
class QWidget;

inline const QString KRStaticIp = QStringLiteral("Static IP");
inline const QString KRDHCPClient = QStringLiteral("DHCP Client");
inline const QString KRTrue = QStringLiteral("true");
inline const QString KRFalse = QStringLiteral("false");

// The sheet in which the user edits an appliance's name and network settings: address by
// DHCP or static (address, mask, gateway), DNS automatic or manual (two servers, a
// domain). It edits its own copy of the configuration; OK checks the fields (an alert and
// the sheet stays open on the first bad one) and writes them into the copy, which the
// caller then sends to the service. Cancel leaves the copy as it was.
class KRQuickSetupController : public QObject {
    Q_OBJECT
public:
    // Tags of the radio buttons and of the three fields of each matrix.
    enum { Automatic = 0, Manual = 1 };
    enum { IpAddressCell = 0, SubnetMaskCell = 1, GatewayCell = 2 };
    enum { PreferredDnsCell = 0, AlternateDnsCell = 1, DnsDomainCell = 2 };

    static std::unique_ptr<KRQuickSetupController> controller();
    ~KRQuickSetupController() override;

    void setConfiguration(const KRKavroConfiguration& configuration) { m_config = configuration; }
    KRKavroConfiguration getConfiguration() const { return m_config; }

    // Window-modal over the window; returns when the sheet ends, after didEnd has been
    // called with the return code (1 OK, 0 Cancel).
    void beginSheetModalForWindow(QWidget* window, const std::function<void(int returnCode)>& didEnd);
    // Application-modal; answers the return code.
    int runModal();
    void endSheet();

    // The sheet for a configuration over a window; OK sends the edited copy to the service
    // (configureDevice:), Cancel sends nothing.
    static void configureDeviceOnWindow(QWidget* window, const KRKavroConfiguration& configuration);

    void onOk();
    void onCancel();
    void onIpConfiguration();
    void onDnsConfiguration();

    // Fills the controls from the configuration.
    void prepare();
    // Checks the fields in order and writes them into the copy when all pass.
    bool check();

    // A manual DNS domain the check accepts: host-name labels of letters, digits and
    // hyphens (no hyphen at either end) of at most 63 characters, dot-separated, 253
    // characters at most; a final dot is allowed.
    static bool isValidDnsDomain(const QString& domain);

    QDialog* window() const { return m_window; }
    QLineEdit* nameField() const { return m_kvbName; }
    QLineEdit* ipCell(int tag) const;
    QLineEdit* dnsCell(int tag) const;
    QButtonGroup* ipSelectMatrix() const { return m_ipSelectMatrix; }
    QButtonGroup* dnsSelectMatrix() const { return m_dnsSelectMatrix; }

private:
    KRQuickSetupController();
    bool fail(const char* messageKey, QLineEdit* cell);
    void selectAutomaticOrManual(QButtonGroup* matrix, int tag);

    QButtonGroup* m_dnsSelectMatrix = nullptr;
    QList<QLineEdit*> m_dnsConfigMatrix;
    QButtonGroup* m_ipSelectMatrix = nullptr;
    QList<QLineEdit*> m_ipConfigMatrix;
    QLineEdit* m_kvbName = nullptr;
    QPointer<QDialog> m_window;
    KRKavroConfiguration m_config;
};
