#pragma once

#include <QObject>

#include <memory>

class QDialog;

// Asks whether to synchronise a share before its folder is chosen.
class KRSynchronizeConfirmPanelController : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<KRSynchronizeConfirmPanelController> controller();
    KRSynchronizeConfirmPanelController();
    ~KRSynchronizeConfirmPanelController() override;

    // 1 when the user chose to synchronise; 0 for Cancel or closing the window.
    int runModal();
    QDialog* window() const { return m_window.get(); }

    void onSyncronize();
    void onCancel();

private:
    std::unique_ptr<QDialog> m_window;
};
