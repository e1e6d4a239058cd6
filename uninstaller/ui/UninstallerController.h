#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <thread>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QWidget;

// The uninstaller's window: what will be removed, Uninstall and Cancel; then the sequence's
// steps as they run (on a thread of their own, so the window stays drawn and answers) with
// its progress; at the end what was removed, what was kept and how to remove that too, with
// the paths that could not be removed, and OK.
class UninstallerController : public QObject {
    Q_OBJECT
public:
    explicit UninstallerController(QObject* parent = nullptr);
    ~UninstallerController() override;

    QWidget* window() const { return m_window; }
    QStringList problemPaths() const { return m_problemPaths; }
    bool isRunning() const { return m_worker.joinable(); }
    // The closing text shown once the sequence has run.
    QString resultText() const;
    // The step the window shows as running, -1 before and after the run.
    int currentStep() const { return m_currentStep; }

public slots:
    // Starts the sequence; finished() follows once it has run.
    void onUninstall();
    void onCancel();

signals:
    void quitRequested();
    // The sequence has run and the window shows its outcome (or it failed and the reason
    // was shown).
    void finished();
    // A step has begun and the window shows it.
    void stepShown(int step);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a task on the window's thread, in the order posted.
    void postToWindow(std::function<void()> task);
    void showStep(int step);
    void uninstallEnded(const QStringList& problems, bool failed, const QString& reason);
    void quit();

    QWidget* m_window = nullptr;
    QProgressBar* m_progress = nullptr;
    QListWidget* m_steps = nullptr;
    QListWidget* m_fileList = nullptr;
    QList<QLabel*> m_texts;
    QLabel* m_result = nullptr;
    QLabel* m_textProblemPaths = nullptr;
    QPushButton* m_uninstallButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QStringList m_problemPaths;
    int m_currentStep = -1;
    bool m_quitting = false;
    std::thread m_worker;
};
