#pragma once

#include <QObject>
#include <QDialog>
#include <QPointer>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QDialog;
class QWidget;

// The client's application object, installed on the process's QApplication: the
// keyboard shortcuts (turned into in-process notifications), Enter delivered as Return,
// the About panel with the facts of the connected appliance, Help, the Window command and
// the status item's request to open the preferences.
class KRApplication : public QObject {
    Q_OBJECT
public:
    static KRApplication* getInstance();

    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* mainWindow() const { return m_mainWindow; }

    // The shortcuts of a key press for its receiver; true when the press was consumed
    // (or dispatched again as Return).
    bool sendEvent(QObject* receiver, QKeyEvent* event);

    void orderFrontStandardAboutPanel();
    QDialog* aboutPanel() const { return m_aboutPanel; }
    // Opens the user guide with the desktop's browser; the file it opened.
    QString showHelp();
    void onWindowKavro();
    void onPreferences();

    // Whether a window of the client is on screen (shown and not minimized).
    bool hasVisibleWindows() const;
    // The windows the Window menu lists: the client's plain windows that are open (minimized
    // ones too) other than the main window, in the order they were first shown. Dialogs are
    // not among them: each stays in front of the window it belongs to.
    QList<QWidget*> windowsMenuWindows() const;
    // Brings the window forward with the focus, back from the task bar when minimized.
    static void orderFront(QWidget* window);
    // Brings the client to the front: its windows on screen keep the order the user last
    // had them in, and the front one (an open modal panel first) is made active; where the
    // window manager keeps the focus elsewhere, the window asks for the user's attention.
    void activateIgnoringOtherApps();

    // Where the user guide is opened from: the installed copy, else a copy written from
    // the program's resources into the user's data folder.
    static QString userGuidePath();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KRApplication();
    void fillApplianceFields();
    // The client's windows on screen, the one the user had in front last.
    QList<QWidget*> windowsOnScreen() const;
    void noteWindowInFront(QWidget* window);

    QPointer<QWidget> m_mainWindow;
    // The client's windows in the order they were last shown or activated, the latest last.
    QList<QPointer<QWidget>> m_windowOrder;
    // The same windows in the order they were first shown.
    QList<QPointer<QWidget>> m_windowsShown;
    QPointer<QDialog> m_aboutPanel;
    QLabel* m_clientVersion = nullptr;
    QLabel* m_copyrightText = nullptr;
    QLabel* m_dromoName = nullptr;
    QLabel* m_dromoNameText = nullptr;
    QLabel* m_dromoSerial = nullptr;
    QLabel* m_dromoSerialText = nullptr;
    QLabel* m_dromoSWVersion = nullptr;
    QLabel* m_dromoSWVersionText = nullptr;
    QLabel* m_dromoHWVersion = nullptr;
    QLabel* m_dromoHWVersionText = nullptr;
};
