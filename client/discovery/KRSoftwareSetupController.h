#pragma once

#include "client/discovery/KRDromoNode.h"
#include "client/controls/KREmailValidator.h"
#include "client/shell/KRServiceEventsScope.h"
#include "client/shell/KRSoftwareSetupWizard.h"
#include "core/records/KRKavroConfiguration.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class KRDromoListView;
class KRTasksMenu;
class KRTasksMenuHold;
class KRSetupFoldersChooser;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QStackedWidget;
class QWidget;

// The first-run setup wizard: a list of steps beside one page per step, in which the user
// picks the appliance, names it, chooses a restore password, gives an e-mail address for
// a web account and ticks recommended folders. It sends nothing itself: at its end it
// hides and tells its delegate, which reads the answers through the getters. Forward steps
// after Find need the appliance to answer a ping. Each run holds the main menu's Tasks menu
// until it ends (finished, closed, or the service gone): everything disabled but, on the
// Find step, Advanced settings (its second item) and the items after it. While the main
// window shows, the wizard stays in front of it; asked for again, it comes forward.
class KRSoftwareSetupController : public QObject, public KRSoftwareSetupWizard {
    Q_OBJECT
public:
    // The steps: each step's number is its page's index.
    enum Step {
        NoStep = -1,
        WelcomeStep = 0,
        FindStep = 1,
        NameStep = 3,
        PasswordStep = 4,
        WebAccountStep = 5,
        FoldersStep = 6,
        ThankYouStep = 7,
    };

    static std::unique_ptr<KRSoftwareSetupController> controller();
    ~KRSoftwareSetupController() override;

    // Told at the end; not owned.
    void setDelegate(KRSoftwareSetupDelegate* delegate) override { m_delegate = delegate; }
    void setTasksMenu(KRTasksMenu* tasksMenu) override;
    void setMainWindow(QWidget* window) override;
    bool bringForward() override;
    // The known appliances, as the service answers them (KRKavroConfiguration each).
    void runWithDevices(const QVariantList& devices) override;
    void updateWithAlreadyAddedFolders(const QStringList& paths) override;
    bool isSetupFinished() const override { return bSetupFinished; }

    // The answers; null for an empty field.
    QString getPassword() const override;
    QString getEmail() const override;
    QString getKavroServerName() const override;
    QStringList getRecommendedFolders() const override;
    std::optional<KRKavroConfiguration> getSelectedConfiguration() const override;

    // Actions.
    void onBack();
    void onNext();
    void onHelp();
    void onAdvancedSettings();
    // The close box: true when the window may close.
    bool windowShouldClose();

    // The step shown, and the steps listed in order.
    int currentStep() const;
    QList<int> listedSteps() const;
    // Step validation, in each direction; alerts say why a move is refused.
    bool validateSelectionForTab(int step, bool increasing);

    // Tests: how an appliance is pinged, and what quitting the application does.
    void setReachabilityCheck(std::function<bool(const QString& address)> check) { m_isReachable = std::move(check); }
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

    QWidget* window() const { return m_window; }
    KRDromoListView* outlineView() const { return m_kavrosOutlineView; }
    QListWidget* stepMatrix() const { return m_chooseMatrix; }
    QStackedWidget* pages() const { return m_chooseTab; }
    QPushButton* backButton() const { return m_backButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    QPushButton* advancedButton() const { return m_advancedButton; }
    QPushButton* helpButton() const { return m_helpButton; }
    QLineEdit* nameField() const { return m_kvbName; }
    QLineEdit* passwordField() const { return m_pwdBox; }
    QLineEdit* confirmPasswordField() const { return m_confirmPwdBox; }
    QLineEdit* emailField() const { return m_emailBox; }
    QLabel* noKavroTextField() const { return m_noKavroTextField; }

    // Service events, followed from the first preparation on.
    void newDeviceDetected(const KRKavroConfiguration& configuration);
    void deviceDiscovery();
    void connectionToServiceDidDie(const NotificationCenter::Notification& notification);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KRSoftwareSetupController();
    void awakeFromNib();
    void buildWindow();
    void prepareWithDevices(QList<KRKavroConfiguration> devices);
    void selectNextTab();
    void selectPrevTab();
    void selectStep(int row);
    bool validateInvalidTab(bool increasing);
    bool validateWelcomeTab(bool increasing);
    bool validateFindHomeBoxTab(bool increasing);
    bool validateHomeBoxNameTab(bool increasing);
    bool validatePrivacyPasswordTab(bool increasing);
    bool validateWebAccountTab(bool increasing);
    bool validateFoldersForBackupTab(bool increasing);
    bool validateThankYouTab(bool increasing);
    void tabWillBeSelected(int step);
    bool isDromoReacheble();
    bool addOrUpdateDromo(const KRKavroConfiguration& configuration, bool refresh);
    void outlineViewSelectionDidChangeMethod(bool takeName);
    void updateButtons();
    void showSelectServerCell();
    void hideSelectServerCell();
    void hideSelectServerTable(bool hide);
    void refreshMatrix(int step);
    int rowOfStep(int step) const;
    void alert(const char* titleKey, const char* messageKey);
    void reloadList();
    void finish();
    void takeTasksMenu();
    void giveBackTasksMenu();
    void keepInFrontOfMainWindow();
    void enableTasksItems(int from);

    QPushButton* m_backButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_advancedButton = nullptr;
    QPushButton* m_helpButton = nullptr;
    QListWidget* m_chooseMatrix = nullptr;
    QStackedWidget* m_chooseTab = nullptr;
    QWidget* m_chooseFolderView = nullptr;
    QLineEdit* m_kvbName = nullptr;
    QLineEdit* m_pwdBox = nullptr;
    QLineEdit* m_confirmPwdBox = nullptr;
    QLineEdit* m_emailBox = nullptr;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_mainWindow;
    QLabel* m_noKavroTextField = nullptr;
    KRDromoListView* m_kavrosOutlineView = nullptr;
    KREmailValidator m_emailValidator;
    std::unique_ptr<KRSetupFoldersChooser> m_foldersController;
    QListWidgetItem* m_findServerCell = nullptr;
    KRSoftwareSetupDelegate* m_delegate = nullptr;
    KRDromoNodePtr m_dromosRootNode;
    KRDromoNodePtr m_selectedNode;
    bool bSetupFinished = false;
    std::unique_ptr<KRServiceEventsScope> m_serviceEvents;
    QPointer<KRTasksMenu> m_tasksMenu;
    QAction* m_advancedItem = nullptr;
    std::unique_ptr<KRTasksMenuHold> m_tasksHold;
    std::function<bool(const QString&)> m_isReachable;
    std::function<void()> m_terminate;
};
