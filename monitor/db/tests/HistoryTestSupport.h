#pragma once

// Shared by the database tests: a fresh database path under the test's own root, and
// a second, independent connection that reads the file as any other program would.

#include "platform/Paths.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

inline QString freshDatabasePath(const QString& name = QStringLiteral("FilesTEST.data"))
{
    const QString folder = Paths::location(Paths::HistoryFolder);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile::remove(path);
    return path;
}

// Rows of a query on the file, each value as "type:text" ("text:007", "integer:7",
// "null:"), the columns joined by "|".
inline QStringList rawRows(const QString& path, const QString& sql)
{
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("<cannot open>")};
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        rows << QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const QString type = QString::fromLatin1(sqlite3_column_type(stmt, i) == SQLITE_INTEGER ? "integer"
                                                         : sqlite3_column_type(stmt, i) == SQLITE_FLOAT ? "real"
                                                         : sqlite3_column_type(stmt, i) == SQLITE_TEXT  ? "text"
                                                         : sqlite3_column_type(stmt, i) == SQLITE_NULL  ? "null"
                                                                                                         : "blob");
            const unsigned char* text = sqlite3_column_text(stmt, i);
            values << type + QLatin1Char(':') + (text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString());
        }
        rows << values.join(QLatin1Char('|'));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}
