#pragma once

#include "client/shell/KRWindowDump.h"
#include "client/testing/VisibleTexts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QWidget>

// A screenshot of a state a client test reaches, kept as build/artefacts/Kavro/<name>.png;
// whether it was written. What its window shows is checked as the process tests check the
// program's dumps: no text key, no texts-file markup, no empty label.
inline bool saveScreenshot(QWidget* widget, const QString& name)
{
    // Laid out as the user sees it: a text set just before may have left its layout pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* window = widget->window();
    const QJsonObject shown{{"windows", QJsonArray{QJsonObject{{"name", window->accessibleName()},
                                                               {"title", window->windowTitle()},
                                                               {"widgets", KRWindowDump::describe(window)}}}}};
    const QStringList faults = faultyVisibleTexts(shown);
    EXPECT_EQ(faults, QStringList()) << name.toStdString() << "\n" << faults.join(QLatin1Char('\n')).toStdString();
    const QString folder = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/Kavro");
    QDir().mkpath(folder);
    return widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
