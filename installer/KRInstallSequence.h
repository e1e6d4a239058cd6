#pragma once

#include "installer/KRLaunchConfiguration.h"
#include "privileged/RootCommand.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

// The install of page 5: two ordered lists of root commands (the install list places the
// kit and the generated files, the post-install list gives them their owners and modes and
// starts the daemons), the old installation's silent uninstall before them, and the
// reverse undo of every command that ran when any step fails. Nothing is ever made
// world-writable: files are written by the installing user into a private staging folder
// and copied into place by the root runner.
class KRInstallSequence {
public:
    static constexpr qint64 kRequiredSpace = 52428800LL;

    // What the install asks of the window: alerts, the question after an uninstaller
    // problem, progress and opening the status item. The defaults do nothing and go on.
    class UserInterface {
    public:
        virtual ~UserInterface() = default;
        virtual void alert(const QString& title, const QString& message) {}
        // True to go on installing over what the old uninstaller left; false stops the
        // install (the old daemons start again when nothing of the old suite went).
        virtual bool askContinueAfterUninstallProblem() { return true; }
        virtual void progress(double fraction) {}
        virtual void launchStatusItem(const QString& programPath) {}
    };

    struct Options {
        QString kitFolder;
        // Alias choice (KRInstallLayout::kDesktopAlias | kHomeFolderAlias).
        int selectedAlias = 0;
        // Row of the rights choice: 0 only the installing user, 1 every user.
        int usersWithRights = 1;
        // An installation exists: its uninstaller runs silently first.
        bool mustRunUninstall = false;
        QString uninstallerPath;
    };

    explicit KRInstallSequence(Options options, UserInterface* ui = nullptr);
    ~KRInstallSequence();

    // Runs the whole install. On failure everything that ran is undone and KRException
    // "Exception" with the localized reason passes on.
    void install();

    // Steps of install(), for tests.
    void checkSpaceAndKit();
    void writeStagedFiles();
    void buildCommandLists();
    void undoInstall();

    const std::vector<std::unique_ptr<RootCommand>>& installCommands() const { return m_installCommands; }
    const std::vector<std::unique_ptr<RootCommand>>& postInstallCommands() const { return m_postInstallCommands; }
    QVariantMap configData() const { return m_configData; }

    // The installer's size text: "999 B", "1023 KB", "50 MB", "4 GB" (truncated).
    static QString sizeText(qint64 bytes);
    // Free bytes of the file system that holds a path (or its nearest existing folder).
    static qint64 freeSpace(const QString& path);
    // Whether an executable may be run as root: a regular file under the product folder,
    // owned by root and writable by nobody else, reached without a link.
    static bool isTrustedProductExecutable(const QString& path);

private:
    // The installed suite's files that are in place now, as its installation record names
    // them (the record itself and the product's programs among them).
    static QStringList oldInstallationPaths();
    void performInstall();
    void runOldUninstaller();
    void executeList(std::vector<std::unique_ptr<RootCommand>>& list);
    void placeUserFiles();
    void addUndo(std::function<void()> undo) { m_userUndos.push_back(std::move(undo)); }
    QString staged(const QString& name) const;
    // The system files the install places as root, source and destination, the record last.
    QList<QPair<QString, QString>> systemFilePlacements() const;
    QList<KRLaunchConfiguration::DesktopProgram> desktopProgramsInKit() const;
    void advance();

    Options m_options;
    UserInterface* m_ui;
    UserInterface m_silentUi;
    QTemporaryDir m_staging;
    QVariantMap m_configData;
    std::vector<std::unique_ptr<RootCommand>> m_installCommands;
    std::vector<std::unique_ptr<RootCommand>> m_postInstallCommands;
    std::vector<std::function<void()>> m_userUndos;
    int m_done = 0;
    int m_total = 0;
};
