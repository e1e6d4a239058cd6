#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// A screenshot of a state a client test reaches, kept as build/artefacts/Kavro/<name>.png;
// whether it was written.
inline bool saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/Kavro");
    QDir().mkpath(folder);
    return widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
