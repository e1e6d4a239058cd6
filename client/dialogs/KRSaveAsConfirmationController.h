#pragma once

#include <QObject>

#include <memory>

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;

// The restore's question for an item that already exists at the destination: apply
// (replace or merge), don't apply, or stop the restore, with a check box that applies the
// answer to every further item. Lives for one question.
class KRSaveAsConfirmationController : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<KRSaveAsConfirmationController> controllerWithTitle(
        const QString& title, const QString& applyLabel, const QString& dontApplyLabel, const QString& message);
    KRSaveAsConfirmationController(const QString& title, const QString& applyLabel, const QString& dontApplyLabel,
                                   const QString& message);
    ~KRSaveAsConfirmationController() override;

    // 2 or 1: apply (for all, or this one); -2 or -1: don't apply; 0: stop.
    int runModal();
    int appliesToAllState() const { return m_appliesToAllState; }
    QDialog* window() const { return m_window.get(); }

    void onApply();
    void onDontApply();
    void onStop();
    void onApplyToAll(bool on);

private:
    std::unique_ptr<QDialog> m_window;
    QPushButton* m_dontApplyButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QLabel* m_messageCaption = nullptr;
    QLabel* m_messageContainer = nullptr;
    QCheckBox* m_applyToAll = nullptr;
    int m_appliesToAllState = 0;
};
