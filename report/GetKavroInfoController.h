#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class KRReportGenerator;
class SystemSources;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

// The report tool's window: the report starts as soon as it opens; the window cannot be
// closed until the report is done, then Done or the close button quit.
class GetKavroInfoController : public QObject {
    Q_OBJECT
public:
    // The report from the system's own sources; tests give their own.
    explicit GetKavroInfoController(std::shared_ptr<const SystemSources> sources = nullptr, QObject* parent = nullptr);
    ~GetKavroInfoController() override;

    QWidget* window() const;
    QPushButton* doneButton() const { return m_doneButton; }
    KRReportGenerator* reportGenerator() const { return m_reportGenerator.get(); }

    // Shows the window and starts the report.
    void awakeFromNib();
    void onGenerateReport();
    bool isReportDone() const { return m_reportDone; }
    // The About box the About button shows, wide enough for a window manager to show its
    // whole title beside its buttons.
    std::unique_ptr<QMessageBox> aboutBox() const;

signals:
    void closeRequested();

private slots:
    void reportGenerated();
    void onClose();
    void orderFrontStandardAboutPanel();

private:
    class Window;
    std::unique_ptr<Window> m_window;
    QPushButton* m_doneButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_status = nullptr;
    std::unique_ptr<KRReportGenerator> m_reportGenerator;
    bool m_reportDone = false;
};
