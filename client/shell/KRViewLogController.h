#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <memory>

class KRLogFollower;
class QAbstractButton;
class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QTextEdit;
class QWidget;

// The log viewer: a window that shows, live, the log of KavroService, KavroMonitor or the
// client, from 100 entries before its end, and sets that program's log level (the
// daemons' through the service). A daemon log the user may not read is explained, not
// shown empty. Created once by the main controller; main thread only.
class KRViewLogController : public QObject {
    Q_OBJECT
public:
    enum LoggedApplication { None = -1, Service = 0, Monitor = 1, Client = 2 };

    // A new viewer, owned by the caller (the main controller keeps it for the client's life).
    static KRViewLogController* controller(QObject* parent = nullptr);
    ~KRViewLogController() override;

    // Opens the window (the first time: the checked program, autoscroll on, the view timer)
    // and brings it to the front.
    void show();
    QWidget* window() const { return m_window; }

    // The matrix's actions: nothing when that program is shown, else the view starts over.
    void onKavroServiceLog();
    void onKavroMonitorLog();
    void onKavroClientLog();
    void onClearTextView();
    // The slider moved: the shown program's level (the service's or monitor's through the
    // service, the client's in its own logging configuration).
    void onLogLevel();
    void changeLoggedApplication(int index);

    // The 1-based byte position where the n-th log entry from the end begins (1: the whole
    // file; the length + 1 for n = 0). Entries begin with a level word ("DEBUG -", " INFO -",
    // " WARN -", "ERROR -", "FATAL -") after a newline; other lines continue the entry
    // before. Reads backwards in chunks of 20480 bytes. 0, logged, when the file cannot be
    // opened (a missing file is tried three times, 0.5 s apart).
    static quint64 setStartOffsetForFile(const QString& path, int lineNrFromTheEnd);
    // The window's frame kept on a screen whose visible area changed: shrunk to the area,
    // centred horizontally when it leaves it sideways, vertically when it leaves it above.
    // Frames are relative to the area's origin; changed tells whether anything moved.
    static QRect frameForVisibleArea(const QRect& frame, const QSize& visibleArea, bool* changed);
    // Why the user may not read a log file (naming the group that may), or a null text.
    static QString unreadableReason(const QString& path);

    void setTextViewString(const QString& text);
    void clearTextView();
    void destroy();

    // Tests.
    int getLoggedApplicationIndex() const { return m_loggedApplicationIndex; }
    quint64 getStartOffset(int index) const { return m_startOffset.at(index); }
    QString getCurrentLogFile() const { return m_currentLogFile; }
    QString getCurrentAppName() const { return m_currentAppName; }

private:
    explicit KRViewLogController(QObject* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildWindow();
    void chooseLoggedApplication(int index);
    void installTailForFile(const QString& path, quint64 startOffset);
    void uninstallTail();
    void logFileUpdated(const QByteArray& data);
    void updateTextViewTimer();
    void windowWillClose();
    void applicationDidChangeScreenParameters();
    void findInLog();
    void setLevelOnSlider(int level);
    int levelOnSlider() const;
    void showAccessProblem(const QString& reason);

    QTextEdit* m_textView = nullptr;
    QPointer<QWidget> m_window;
    QCheckBox* m_autoscrollButton = nullptr;
    QSlider* m_logLevelSlider = nullptr;
    QButtonGroup* m_loggedApplicationMatrix = nullptr;
    QPushButton* m_clearButton = nullptr;
    QLabel* m_accessProblemField = nullptr;
    QAction* m_findMenuItem = nullptr;
    QString m_serviceLogFilePath;
    QString m_monitorLogFilePath;
    QString m_clientLogFilePath;
    QString m_currentLogFile;
    QString m_currentAppName;
    KRLogFollower* m_logTrackingTask = nullptr;
    std::unique_ptr<ClockTimer> m_textUpdaterTimer;
    QString m_bufferedText;
    int m_loggedApplicationIndex = None;
    std::array<quint64, 3> m_startOffset{};
    QByteArray m_lastData;
};
