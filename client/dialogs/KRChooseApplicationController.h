#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class QDialog;
class QLabel;

// Asks for the application that opens a restored file no application opens: Choose runs an
// open panel over the chooser in the system's applications (desktop entries); Cancel gives
// up. Serves one choice.
class KRChooseApplicationController : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<KRChooseApplicationController> controller();
    KRChooseApplicationController();
    ~KRChooseApplicationController() override;

    void setChooseAppMessage(const QString& message);
    void setAssociatedApplication(const QString& path) { m_associatedApplication = path; }
    QString associatedApplication() const { return m_associatedApplication; }
    // Where the open panel starts.
    static QString applicationsFolder();

    // 1 when an application was chosen, 0 on Cancel.
    int runModal();
    void onCancel();
    void onChoose();
    // The open panel's end: OK keeps the first path and ends the chooser with 1; any other
    // ending leaves the chooser open.
    void openPanelDidEnd(int returnCode, const QStringList& paths);

    QDialog* window() const { return m_panelWindow.get(); }

private:
    std::unique_ptr<QDialog> m_panelWindow;
    QLabel* m_panelMessage = nullptr;
    QString m_associatedApplication;
};
