#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextBrowser;
class QWidget;

// The installer's wizard: seven pages (introduction, read-me, licence, destination,
// summary, installing, finish) with a step list at the side, the start-up checks after the
// splash, and the install itself on page 5. The window belongs to the controller.
class InstallerController : public QObject {
    Q_OBJECT
public:
    enum Page { Introduction, ReadMe, License, SelectDestination, Summary, Installing, Finish, PageCount };
    // What the installer ends with: installed, or left before any install was tried; refused
    // by the start-up checks; the last install tried did not complete (the user stopped it,
    // or it failed and was undone).
    enum ExitStatus { Completed = 0, Refused = 1, InstallNotCompleted = 2 };

    // bundlePath: the folder that holds the installer program and its kit.
    explicit InstallerController(const QString& bundlePath, QObject* parent = nullptr);
    ~InstallerController() override;

    QWidget* window() const { return m_window; }
    int selectedTab() const { return m_selectedTab; }
    int selectedAlias() const { return m_selectedAlias; }
    bool mustRunUninstall() const { return m_bMustRunUninstall; }
    QString uninstallerPath() const { return m_uninstallerPath; }
    QStringList introductionLines() const;
    QString aliasSummary() const;
    QString statusLine() const;
    QString kitFolder() const;

    // Told of the install's progress (0 to 1) after the bar moved; tests look at page 5 there.
    void setProgressObserver(std::function<void(double)> observer) { m_progressObserver = std::move(observer); }

    // The start-up checks; false when the installer must quit.
    bool splashWindowDidClose();

public slots:
    void onNext();
    void onBack();
    void onCancel();
    void onEULAAccept();
    void onDesktopAlias();
    void onHomeFolderAlias();
    void onKavroUsersMatrix(int row);
    void onSave();
    // Saves the page's document (licence or release notes) as the file chosen.
    void saveDocument(const QString& target);
    void onPrint();
    void onLaunchKavro4Mac();

signals:
    // The application should end with the status (a quit button, closing with "Yes").
    void quitRequested(int status);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    QWidget* makePage(int page);
    void selectTabItem(int page);
    void refreshMatrix(int page);
    void selectTabPreInstallation();
    void selectTabInstalling();
    void loadDocument(QTextBrowser* view, const QString& path);
    void quit();

    QString m_bundlePath;
    QWidget* m_window = nullptr;
    QListWidget* m_matrix = nullptr;
    QStackedWidget* m_theTab = nullptr;
    QPushButton* m_bttnCancel = nullptr;
    QPushButton* m_bttnBack = nullptr;
    QPushButton* m_bttnNext = nullptr;
    QPushButton* m_bttnSave = nullptr;
    QPushButton* m_bttnPrint = nullptr;
    QPushButton* m_bttnExitWithoutRestart = nullptr;
    QPushButton* m_launchKQXBttn = nullptr;
    QCheckBox* m_bttnAcceptLicense = nullptr;
    QCheckBox* m_desktopAlias = nullptr;
    QCheckBox* m_homeFolderAlias = nullptr;
    QRadioButton* m_onlyMe = nullptr;
    QRadioButton* m_everyUser = nullptr;
    QTextBrowser* m_textViewEULA = nullptr;
    QTextBrowser* m_readmeText = nullptr;
    QLabel* m_introductionTextField[3] = {};
    QLabel* m_currentInstallPath = nullptr;
    QLabel* m_textProductFolder = nullptr;
    QLabel* m_textAliasFolder = nullptr;
    QLabel* m_textDiskRequired = nullptr;
    QLabel* m_textDiskAvailable = nullptr;
    QLabel* m_textSpaceInformationHeader = nullptr;
    QLabel* m_textInstalling = nullptr;
    QProgressBar* m_progress = nullptr;

    int m_selectedTab = 0;
    int m_selectedAlias = 0;
    bool m_desktopAliasOn = false;
    bool m_homeFolderAliasOn = false;
    int m_kavroUsersWithRights = 1;
    QVariantMap m_configData;
    bool m_bMustRunUninstall = false;
    QString m_uninstallerPath;
    bool m_quitting = false;
    bool m_installNotCompleted = false;
    std::function<void(double)> m_progressObserver;
};
