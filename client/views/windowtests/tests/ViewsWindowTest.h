#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

// Screenshots of the states the window tests reach, beside the other client artefacts.
inline QString viewsArtefactsFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artefacts/Kavro");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

inline bool keepScreenshot(QWidget* window, const QString& name)
{
    return window->grab().toImage().save(viewsArtefactsFolder() + QLatin1Char('/') + name);
}
