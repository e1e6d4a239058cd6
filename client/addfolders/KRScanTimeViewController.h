#pragma once

#include <QObject>

class QComboBox;
class QLabel;
class QWidget;

// A small chooser of how often a backup is scanned: a pop-up of intervals and a line of
// text, shown by hosts that let the user pick a scan time.
class KRScanTimeViewController : public QObject {
    Q_OBJECT
public:
    static KRScanTimeViewController* controller(QObject* parent = nullptr);
    explicit KRScanTimeViewController(QObject* parent = nullptr);
    ~KRScanTimeViewController() override;

    QWidget* getView() const { return m_view; }
    QComboBox* popup() const { return m_popup; }
    QLabel* textInfo() const { return m_textInfo; }
    // Seconds of the selected item: tags 1 to 6 are 1, 2, 5, 10, 30 and 60 minutes; else 0.
    int getScanTime() const;
    static int scanTimeForTag(int tag);
    void setScanTimeVisible(bool visible, const QString& text);

private:
    QWidget* m_view = nullptr;
    QComboBox* m_popup = nullptr;
    QLabel* m_textInfo = nullptr;
};
