#pragma once

#include <QObject>
#include <QStringList>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QWidget;

// The uninstaller's window: what will be removed, Uninstall and Cancel, the progress of the
// sequence, and afterwards the paths that could not be removed.
class UninstallerController : public QObject {
    Q_OBJECT
public:
    explicit UninstallerController(QObject* parent = nullptr);
    ~UninstallerController() override;

    QWidget* window() const { return m_window; }
    QStringList problemPaths() const { return m_problemPaths; }

public slots:
    void onUninstall();
    void onCancel();

signals:
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void quit();

    QWidget* m_window = nullptr;
    QProgressBar* m_progress = nullptr;
    QListWidget* m_fileList = nullptr;
    QList<QLabel*> m_texts;
    QLabel* m_textProblemPaths = nullptr;
    QPushButton* m_uninstallButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QStringList m_problemPaths;
    bool m_quitting = false;
};
