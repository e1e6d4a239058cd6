/*
 * Builds change-history databases for tests in two stages: the monitor's own manager creates the
 * file, then a plain connection runs the caller's inserts on it. The ready-made folder row uses
 * the two shared dates, which tests can also name in their expected results; they are in UTC, so
 * the machine's time zone plays no part.
 */
#pragma once

#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/KRSQLiteConnection.h"

#include <gtest/gtest.h>

#include <QDateTime>

inline const QDateTime kSync(QDate(2026, 3, 1), QTime(10, 20, 30), Qt::UTC);
inline const QDateTime kAdded(QDate(2025, 12, 24), QTime(8, 0, 0), Qt::UTC);

// A change-history database of the monitor's own making, with raw rows added.
inline void makeHistoryDatabase(const QString& path, const QList<KRSqlStatement>& inserts)
{
    {
        // The manager is closed and gone before the second connection opens. A failed assertion
        // here leaves this helper but not the calling test, which goes on.
        KRHistoryManager db;
        ASSERT_TRUE(db.openDb(path, 2));
        ASSERT_TRUE(db.closeDb(true));
    }
    KRSQLiteConnection connection(path);
    ASSERT_TRUE(connection.open());
    for (const KRSqlStatement& insert : inserts)
        ASSERT_TRUE(connection.exec(insert)) << insert.text().toStdString();
    connection.close();
}

// A backed-up root folder with every column set (dates kSync and kAdded).
inline KRSqlStatement rootFolderRow(const QString& subscription, const QString& mountName, double owner)
{
    // "Exists" is quoted because it is an SQL keyword.
    KRSqlStatement s(QStringLiteral("INSERT INTO RootFolders(Path,SubscriptionId,SyncStamp,ScanTime,Filter,"
                                    "OriginalPriority,CurrentPriority,AddedDate,SubscriptionType,MountName,"
                                    "\"Exists\",MonitorId,OwnerId,GroupId,ShareId,ShareType,ExcludedFolders) VALUES("));
    s.text(QStringLiteral("/home/anna/Documents")).append(",").text(subscription).append(",").date(kSync);
    s.append(",").number(3600).append(",").number(2.5).append(",").number(0.5).append(",").number(0.75);
    s.append(",").date(kAdded).append(",").number(1).append(",").text(mountName).append(",").flag(true);
    s.append(",").text("M1").append(",").number(owner).append(",").number(100).append(",").text("S1");
    s.append(",").number(2).append(",").text("<plist/>").append(")");
    return s;
}
