#pragma once

#include <QList>
#include <QString>

#include <memory>

class FakeLogindManager;
class FakeLogindProperties;

// A small stand-in for systemd-logind on a test's private bus: it owns
// org.freedesktop.login1, hands out inhibitor descriptors from Manager.Inhibit (each the
// write end of a pipe whose read end it keeps, so it sees when every holder has closed
// it), records the calls, and emits PrepareForSleep, SessionNew, SessionRemoved and
// seat0's PropertiesChanged on request; it answers seat0's ActiveSession and the active
// session's User and Class properties. Calls are served on a thread of its own.
class FakeLogind {
public:
    struct Inhibition {
        QString what;
        QString who;
        QString why;
        QString mode;
    };

    explicit FakeLogind(const QString& busAddress);
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    // Whether it owns the name on the bus.
    bool isRunning() const;

    // Inhibit calls fail with an access error while set.
    void setRefuseInhibit(bool refuse);
    QList<Inhibition> inhibitions() const;
    // Whether the descriptor of the index-th Inhibit call is closed by every holder.
    bool isReleased(int index) const;
    // How many handed-out descriptors are still held.
    int heldCount() const;

    // seat0's active session, its user and class ("user", "greeter"), as the seat's
    // ActiveSession and the session's User and Class properties answer them; an empty id
    // is none (the start).
    void setActiveSession(const QString& id, uint uid, const QString& sessionClass = QStringLiteral("user"));

    void emitPrepareForSleep(bool start);
    void emitSessionNew(const QString& id);
    void emitSessionRemoved(const QString& id);
    void emitActiveSessionChanged();

private:
    std::unique_ptr<FakeLogindManager> m_manager;
    std::unique_ptr<FakeLogindProperties> m_properties;
};
