#pragma once

#include <QObject>

#include <memory>

class QDialog;
class QLabel;
class QPushButton;

// The modal panel that tells of a newer client version: Upgrade (1) or Remind later (0);
// closing the panel counts as Remind later. The caller sets the message and runs it.
class KRUpgradePanelController : public QObject {
    Q_OBJECT
public:
    // Null when the panel cannot be made.
    static std::unique_ptr<KRUpgradePanelController> controller();
    ~KRUpgradePanelController() override;

    void setTextOne(const QString& text);
    int runModal();

    void onUpgrade();
    void onRemindLater();

    QDialog* window() const { return m_window; }
    QLabel* textOne() const { return m_textOne; }

private:
    KRUpgradePanelController();

    QDialog* m_window = nullptr;
    QLabel* m_textOne = nullptr;
};
