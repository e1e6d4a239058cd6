#pragma once

#include <QString>
#include <QVariantMap>

#include <exception>

// A named failure with a reason and optional user information. Raised inside a
// component and caught at its edge (thread loops, job handlers, inter-process entry
// points); never let through a C callback or a Qt event handler.
class NamedException : public std::exception {
public:
    NamedException(QString name, QString reason, QVariantMap userInfo = {})
        : m_name(std::move(name)), m_reason(std::move(reason)), m_userInfo(std::move(userInfo)),
          m_what((m_name + QStringLiteral(": ") + m_reason).toUtf8())
    {
    }

    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    QByteArray m_what;
};

// The host platform's standard exception names, raised where the design raises them.
inline const QString NSRangeException = QStringLiteral("NSRangeException");
inline const QString NSInvalidArgumentException = QStringLiteral("NSInvalidArgumentException");
