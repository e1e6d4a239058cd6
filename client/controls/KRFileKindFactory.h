#pragma once

#include <QHash>
#include <QString>

#include <functional>

// The kind text of files with an extension ("PNG image"), each looked up once.
class KRFileKindFactory {
public:
    static KRFileKindFactory* getInstance();

    // Empty for a null or empty extension; null when the system knows no kind for it
    // (asked again next time).
    QString getDescriptionFromExtension(const QString& extension);

    // Tests: where kinds come from (null: the shared MIME database).
    void setKindSource(std::function<QString(const QString& extension)> source);

private:
    KRFileKindFactory() = default;
    QHash<QString, QString> m_descriptionsForFileExtension;
    std::function<QString(const QString&)> m_kindSource;
};
