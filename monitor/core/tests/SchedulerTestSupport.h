/*
 * Supplies what the scheduler and root tests have in common. The fixture opens a new database
 * before each test and hands out an environment that points to it, to the recording service and to
 * the event source the test chose. Records pushed into that source come out of pollForChanges() in
 * the same order, on whichever thread asks, and the calls made to the service are read back with
 * callsOf().
 */
#pragma once

// Shared by the scheduler and root-folder tests: an event source the test feeds, a
// recording service, a fresh history database and root records on real folders.

#include "core/util/NSCatFileManager.h"
#include "monitor/core/KRRootFolder.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/tests/HistoryTestSupport.h"
#include "monitor/events/KRFSEventsMonitorProtocol.h"
#include "testing/RecordingMonitorDelegate.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <deque>
#include <mutex>

#include <unistd.h>

#include <gtest/gtest.h>

// A descriptor-based (kqueue style) or a whole-root source whose records the test queues.
class FakeEventSource : public KRFSEventsMonitorProtocol {
public:
    explicit FakeEventSource(bool kqueue) : m_kqueue(kqueue) {}

    void push(const KRFSChangeInfo& change)
    {
        std::lock_guard locker(m_lock);
        m_records.push_back(change);
    }
    int resets() const
    {
        std::lock_guard locker(m_lock);
        return m_resets;
    }

    // Opens nothing: the numbers only count up from 100, and -1 tells that a whole-root source has
    // no descriptor to give. It is never full.
    int addPath(const QString&, void*, bool* isMonitorFull) override
    {
        if (isMonitorFull)
            *isMonitorFull = false;
        std::lock_guard locker(m_lock);
        return m_kqueue ? m_next++ : -1;
    }
    void removePath(const QString&) override {}
    std::optional<KRFSChangeInfo> pollForChanges() override
    {
        std::lock_guard locker(m_lock);
        if (m_records.empty())
            return std::nullopt;
        KRFSChangeInfo change = m_records.front();
        m_records.pop_front();
        return change;
    }
    void removeFileDescriptor(int) override {}
    bool isFileDescriptorAdded(int) override { return false; }
    bool isPathAdded(const QString&) override { return false; }
    bool implementsKQueue() override { return m_kqueue; }
    void reset(double) override
    {
        std::lock_guard locker(m_lock);
        ++m_resets;
        // Drops what is still queued, so a record pushed before the scheduler resets its source is
        // lost.
        m_records.clear();
    }
    void destroy() override
    {
        std::lock_guard locker(m_lock);
        m_records.clear();
    }

private:
    mutable std::mutex m_lock;
    bool m_kqueue;
    int m_next = 100;
    int m_resets = 0;
    std::deque<KRFSChangeInfo> m_records;
};

// A database of its own, a recording service and an event source, wired into the
// environment of roots and schedulers.
class SchedulerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_history.openDb(freshDatabasePath(), 2));
    }
    void TearDown() override { m_history.closeDb(true); }

    // The environment holds plain pointers, so the roots and schedulers made from it must be gone
    // before the fixture's members are.
    KRRootFolder::Environment environment(FakeEventSource* events = nullptr)
    {
        KRRootFolder::Environment env;
        env.service = &m_service;
        env.events = events;
        env.useDefaultEvents = false;
        env.history = &m_history;
        env.timeUnit = 0.01;
        return env;
    }

    // A real folder under the test's home.
    static QString folder(const QString& name)
    {
        const QString path = QDir::homePath() + QLatin1Char('/') + name;
        // Does nothing if the folder is there, so a test may ask for the same one again.
        QDir().mkpath(path);
        return path;
    }

    static KRMonitoredFolder monitored(const QString& id, const QString& path, qint32 subscriptionType = 0,
                                       qint32 shareType = 0, const QString& shareId = QString())
    {
        KRMonitoredFolder record;
        record.setPath(path);
        record.setId(id);
        record.setMonitorId(QStringLiteral("MON-") + id);
        // Only a null share id gets the default; an explicit one lets two roots name the same
        // share.
        record.setShareId(shareId.isNull() ? QStringLiteral("SHARE-") + id : shareId);
        record.setShareType(shareType);
        record.setSubscriptionType(subscriptionType);
        record.setOwnerId(qint64(::getuid()));
        record.setGroupId(qint64(::getgid()));
        record.setOriginalPriority(1);
        record.setScanTime(0.0);
        record.setMountName(NSCatFileManager::mountPathForFolder(path));
        return record;
    }

    QStringList callsOf(const QString& selector) const
    {
        // Matches the start of a call, so fileMonitorBeginScanning: also finds the longer selector
        // with subscriptionId: in it. The selector is escaped to be taken literally.
        return m_service.calls().filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(selector)));
    }

    KRHistoryManager m_history;
    RecordingMonitorDelegate m_service;
};
