/*
 * Declares two protocols, each with a proxy that forwards calls and an object that does the work.
 * A test holds a TestProtocol without knowing which kind it has: TestProxy passes every call to
 * send with the protocol's member pointer, while TestService answers directly.
 * TestCallbackProtocol runs the other way, letting the service call an object its caller handed
 * over. TestRecord is the value type that travels by copy. A new method needs the pure virtual,
 * the proxy override, the service override and an entry in the protocol table.
 */
#pragma once

// Small protocols of the inter-process tests, shared by the test programs and their
// peer process.

#include "platform/Codable.h"
#include "platform/SequentialCoder.h"
#include "platform/ipc/Connection.h"

#include <QMutex>
#include <QStringList>

// A record that crosses by copy.
class TestRecord : public Codable {
public:
    QString name;
    // Starts at 0, which is also what a record from maybe(true) carries, since only its name is
    // set there.
    qint32 count = 0;
    QVariantMap extra;

    QString className() const override { return QStringLiteral("TestRecord"); }
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    // Copies the whole object through the copy constructor, so a field added later is included
    // here without a change, unlike in the two coder methods and operator==.
    CodablePtr clone() const override { return std::make_shared<TestRecord>(*this); }
    // Compares all three fields, so a record and its roundTrip answer differ through the count
    // alone.
    bool operator==(const TestRecord& o) const { return name == o.name && count == o.count && extra == o.extra; }
};

// An object passed by reference.
class TestCallbackProtocol {
public:
    // Virtual because implementations are held and destroyed through shared pointers to the
    // protocol.
    virtual ~TestCallbackProtocol() = default;
    virtual QString callback(const QString& text) = 0;
    static const ProtocolTable<TestCallbackProtocol>& protocolTable();
};

// The methods fall into groups: plain values and errors, callbacks passed by reference, nested
// calls through relay, and calls whose table entry restricts who may make them.
class TestProtocol {
public:
    virtual ~TestProtocol() = default;
    virtual QString echo(const QString& text) = 0;
    // Answers the sum and, when asked, the product.
    virtual qint32 add(qint32 a, qint32 b, qint32* product) = 0;
    virtual void raise(const QString& name, const QString& reason) = 0;
    virtual qint32 note(const QString& text) = 0; // oneway: its caller gets 0
    virtual QStringList notes() = 0;
    virtual TestRecord roundTrip(const TestRecord& record) = 0;
    // An empty optional is a normal answer for false, distinct from a record with empty fields.
    virtual std::optional<TestRecord> maybe(bool present) = 0;
    // Calls the object back while the caller still waits for the answer.
    virtual QString callBack(std::shared_ptr<TestCallbackProtocol> object, const QString& text) = 0;
    // Replaces the object kept before; a null pointer clears it, after which callKept answers
    // "nil".
    virtual void keep(std::shared_ptr<TestCallbackProtocol> object) = 0;
    // Unlike callBack, uses an object handed over in an earlier call, and returns its answer
    // without adding anything.
    virtual QString callKept(const QString& text) = 0;
    virtual void sleepFor(qint32 milliseconds) = 0;
    // Follows the route of served names, one call each, and answers the text and the
    // pids of the route's servers.
    virtual QString relay(const QStringList& route, const QString& text) = 0;
    virtual qint32 rootOnly() = 0;
    virtual qint32 consoleOnly() = 0;
    virtual qint32 ownThreadsOnly() = 0;
    virtual qint32 ownUserOnly() = 0;
    virtual QString forUser(const QString& uid) = 0;
    virtual qint32 processId() = 0;
    // The pointers listed in this table must be those of TestProtocol itself, the same ones
    // TestProxy gives to send.
    static const ProtocolTable<TestProtocol>& protocolTable();
};

// Stands in for a callback object that lives on the other side, so the service's callBack and
// callKept work the same with a proxy or a local object.
class TestCallbackProxy : public TestCallbackProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    QString callback(const QString& text) override { return send(&TestCallbackProtocol::callback, text); }
};

// Holds no test logic: each override names its protocol method and hands over the arguments in
// declared order, which has to match the signature in the table.
class TestProxy : public TestProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    QString echo(const QString& text) override { return send(&TestProtocol::echo, text); }
    // The product pointer is passed on as it is, null included; null means the caller wants the
    // sum only.
    qint32 add(qint32 a, qint32 b, qint32* product) override { return send(&TestProtocol::add, a, b, product); }
    void raise(const QString& name, const QString& reason) override { send(&TestProtocol::raise, name, reason); }
    qint32 note(const QString& text) override { return send(&TestProtocol::note, text); }
    QStringList notes() override { return send(&TestProtocol::notes); }
    TestRecord roundTrip(const TestRecord& record) override { return send(&TestProtocol::roundTrip, record); }
    std::optional<TestRecord> maybe(bool present) override { return send(&TestProtocol::maybe, present); }
    QString callBack(std::shared_ptr<TestCallbackProtocol> object, const QString& text) override
    {
        return send(&TestProtocol::callBack, object, text);
    }
    void keep(std::shared_ptr<TestCallbackProtocol> object) override { send(&TestProtocol::keep, object); }
    QString callKept(const QString& text) override { return send(&TestProtocol::callKept, text); }
    void sleepFor(qint32 milliseconds) override { send(&TestProtocol::sleepFor, milliseconds); }
    QString relay(const QStringList& route, const QString& text) override { return send(&TestProtocol::relay, route, text); }
    qint32 rootOnly() override { return send(&TestProtocol::rootOnly); }
    qint32 consoleOnly() override { return send(&TestProtocol::consoleOnly); }
    qint32 ownThreadsOnly() override { return send(&TestProtocol::ownThreadsOnly); }
    qint32 ownUserOnly() override { return send(&TestProtocol::ownUserOnly); }
    QString forUser(const QString& uid) override { return send(&TestProtocol::forUser, uid); }
    qint32 processId() override { return send(&TestProtocol::processId); }
};

// The served object of the tests.
class TestService : public TestProtocol {
public:
    QString echo(const QString& text) override { return text; }
    qint32 add(qint32 a, qint32 b, qint32* product) override;
    void raise(const QString& name, const QString& reason) override;
    qint32 note(const QString& text) override;
    QStringList notes() override;
    TestRecord roundTrip(const TestRecord& record) override;
    std::optional<TestRecord> maybe(bool present) override;
    QString callBack(std::shared_ptr<TestCallbackProtocol> object, const QString& text) override;
    void keep(std::shared_ptr<TestCallbackProtocol> object) override;
    QString callKept(const QString& text) override;
    void sleepFor(qint32 milliseconds) override;
    QString relay(const QStringList& route, const QString& text) override;
    // The four restricted methods return different constants, 1 to 4, so a test can tell which one
    // really ran.
    qint32 rootOnly() override { return 1; }
    qint32 consoleOnly() override { return 2; }
    qint32 ownThreadsOnly() override { return 3; }
    qint32 ownUserOnly() override { return 4; }
    // Echoes the uid unchanged; the table entry, not this body, marks the argument as a user id.
    QString forUser(const QString& uid) override { return uid; }
    qint32 processId() override;

private:
    // Guards m_notes and m_kept, and is held only for short accesses, not across sleepFor, relay
    // or a callback.
    QMutex m_lock;
    // Grows for the life of the service, as no method removes notes; tests sharing one service see
    // each other's entries.
    QStringList m_notes;
    // Shares ownership, so the object outlives the call that delivered it, until the next keep or
    // the end of the service.
    std::shared_ptr<TestCallbackProtocol> m_kept;
};

// A callback object that records the thread it ran on.
class TestCallback : public TestCallbackProtocol {
public:
    QString callback(const QString& text) override;
    // Atomic, so one thread can read the count while callback runs on another. It goes up before
    // the answer is built.
    std::atomic<int> calls{0};
};

// Looks a name up with the suite's authenticator as delegate.
std::shared_ptr<TestProtocol> testProxyForName(const QString& name, std::shared_ptr<Connection>* connection = nullptr);
