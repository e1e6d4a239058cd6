#pragma once

#include "report/CatCommand.h"
#include "report/SystemSources.h"
#include "report/UserFolder.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

// Writes the support report on a worker thread, section by section, into
// "KavroReport.txt" on the desktop of the user it is made for, archives it as
// "KavroReport.txt.zip" (0400, that user's) and removes the text. The desktop must be that
// user's own folder, reached without a link. reportGenerated() is emitted from the worker
// when it has ended.
class KRReportGenerator : public QObject {
    Q_OBJECT
public:
    static constexpr int kForceQuitSeconds = 1000000;
    static inline const QString kReportName = QStringLiteral("KavroReport.txt");

    // The report in the desktop folder; tests give their own sources.
    explicit KRReportGenerator(std::shared_ptr<const SystemSources> sources = std::make_shared<SystemSources>(),
                               QObject* parent = nullptr);
    ~KRReportGenerator() override;

    QString getReportFilePath() const { return m_reportFilePath; }
    QString getArchivePath() const { return m_reportFilePath + QStringLiteral(".zip"); }

    // Starts the worker thread.
    void generate();
    // Waits for the worker to end.
    void wait();

    // What the ended worker left on the desktop.
    enum class Outcome { Running, Archived, TextOnly, NotWritten };
    Outcome getOutcome() const { return m_outcome; }

    // Sets the force-quit flag: the report ends with the notice that it was cut short.
    void forceQuitTimer();

signals:
    void reportGenerated();

private:
    void workerThread();
    void writeSections();
    void getReportHeader();

    QString m_reportFilePath;
    UserFolder m_desktop;
    std::atomic<Outcome> m_outcome{Outcome::Running};
    std::atomic<bool> m_forceQuit{false};
    QTimer m_forceQuitTimer;
    std::unique_ptr<CatCommand> m_catCommand;
    std::shared_ptr<const SystemSources> m_sources;
    std::thread m_worker;
};
