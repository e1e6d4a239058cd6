#pragma once

// The widget's plug-in as its script sees it: a QML object whose functions call the
// sixteen methods and hand back what they answered.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariantMap>

#include <memory>

class WidgetScript {
public:
    WidgetScript();
    bool isReady() const { return m_object != nullptr; }
    QString errors() const { return m_errors; }

    // Every figure the script can ask for, by method name; the name with the width given.
    QVariantMap figures(int width = 1000);
    QVariant call(const char* function, const QVariant& argument = QVariant());

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_object;
    QString m_errors;
};
