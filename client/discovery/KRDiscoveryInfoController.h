#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

// The Discovery tab's information page, with four sub-pages by index and name:
// 0 "Connecting" (progress, or the cannot-connect texts), 1 "UpdateURL" and 2
// "UpdateNoURL" (the upgrade-required message with and without a download location), and
// 3 "Rescan" (the rescan progress, 20 % a step).
class KRDiscoveryInfoController : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<KRDiscoveryInfoController> controller();
    ~KRDiscoveryInfoController() override;

    QWidget* getView() const { return m_view; }
    void setUpdateUrl(const QString& url) { m_updateUrl = url; }
    void setConnectingErrorDevice(const QString& device);
    void setConnectingErrorMessage(const QString& message);
    void setUpgradeRequired(bool hasUrl, const QString& clientVersion, const QString& dromoVersion,
                            const QString& dromoName);
    void setProgressPercentage(int percentage);
    void incrementRescanProgress(int step);

    void onHelp();
    void onCannotConnectHelp();
    void onUpdate();

    // The sub-page shown ("Connecting", "UpdateURL", "UpdateNoURL", "Rescan").
    QString selectedSubPage() const;
    QProgressBar* progress() const { return m_progress; }
    QProgressBar* rescanProgressBar() const { return m_rescanProgressBar; }
    QLabel* connectingInfo() const { return m_connectingInfo; }
    QLabel* connectingError() const { return m_connectingError; }
    QLabel* cannotConnectInfo() const { return m_cannotConnectInfo; }
    QPushButton* cannotConnectHelpButton() const { return m_cannotConnectHelpButton; }
    QLabel* updateURLFirstTextField() const { return m_updateURLFirstTextField; }
    QLabel* updateNoURLFirstTextField() const { return m_updateNoURLFirstTextField; }

private:
    KRDiscoveryInfoController();
    void selectSubPage(int index);
    void showCannotConnect();

    QLabel* m_connectingError = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_connectingInfo = nullptr;
    QLabel* m_cannotConnectInfo = nullptr;
    QPushButton* m_cannotConnectHelpButton = nullptr;
    QPointer<QWidget> m_view;
    QStackedWidget* m_containerTab = nullptr;
    QLabel* m_updateNoURLFirstTextField = nullptr;
    QLabel* m_updateURLFirstTextField = nullptr;
    QString m_updateUrl;
    QProgressBar* m_rescanProgressBar = nullptr;
};
