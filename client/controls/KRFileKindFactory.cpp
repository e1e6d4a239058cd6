/*
 * Turns a file extension into readable text by asking the MIME database, or the replacement
 * source, and remembers non-empty answers in one process-wide instance. A cached answer is
 * returned before either source is consulted.
 */
#include "client/controls/KRFileKindFactory.h"

#include <QMimeDatabase>

KRFileKindFactory* KRFileKindFactory::getInstance()
{
    static KRFileKindFactory* instance = new KRFileKindFactory;
    return instance;
}

QString KRFileKindFactory::getDescriptionFromExtension(const QString& extension)
{
    if (extension.isEmpty())
        return QStringLiteral("");
    const QString key = QStringLiteral("_") + extension;
    auto it = m_descriptionsForFileExtension.constFind(key);
    if (it != m_descriptionsForFileExtension.constEnd())
        return *it;
    QString kind;
    if (m_kindSource) {
        kind = m_kindSource(extension);
    } else {
        // Matching by extension alone needs no such file on disk; for png the name asked about is
        // file.png.
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            kind = type.comment();
    }
    if (!kind.isEmpty())
        m_descriptionsForFileExtension.insert(key, kind);
    else
        kind = QString();
    return kind;
}

void KRFileKindFactory::setKindSource(std::function<QString(const QString&)> source)
{
    m_kindSource = std::move(source);
}
