/*
 * Implements the served object, its callback and the name lookup that the inter-process tests
 * drive. A protocol table ties each method name to a member function and its call options; proxies
 * send through the same member pointers, and TestService does the work at the far end. The notes
 * and the kept callback are shared state under one mutex, which is not held while a callback runs.
 * Clients get their proxy from testProxyForName, and relay uses it too, from inside a served call.
 */
#include "platform/ipc/tests/TestProtocols.h"

#include "core/util/KRConnectionAuthenticator.h"

#include <QThread>

#include <unistd.h>

// The calls pass no field names, so initWithCoder has to read in exactly this order and with
// matching types: object, 32-bit integer, object.
void TestRecord::encodeWithCoder(SequentialEncoder& coder) const
{
    coder.encodeObject(name);
    coder.encodeInt32(count);
    coder.encodeObject(extra);
}

void TestRecord::initWithCoder(SequentialDecoder& coder)
{
    name = coder.decodeSafeObject().toString();
    count = coder.decodeInt32();
    extra = coder.decodeSafeObject().toMap();
}

KAVRO_REGISTER_CODABLE(TestRecord)

const ProtocolTable<TestCallbackProtocol>& TestCallbackProtocol::protocolTable()
{
    // A function-local static is built once, on first use; C++ makes concurrent first callers wait
    // for that construction.
    static const ProtocolTable<TestCallbackProtocol> table("TestCallbackProtocol", ipcProxyFactory<TestCallbackProxy>(),
                                                           {ipcMethod("callback:", &TestCallbackProtocol::callback)});
    return table;
}

const ProtocolTable<TestProtocol>& TestProtocol::protocolTable()
{
    // Each name has one colon per argument, so add:to:product: takes three. Caller limits are
    // declared only here: the TestService bodies of rootOnly, consoleOnly, ownThreadsOnly and
    // ownUserOnly check nothing themselves. For forUser, uidArgument is the position of the uid
    // among the arguments, counted from 0.
    static const ProtocolTable<TestProtocol> table(
        "TestProtocol", ipcProxyFactory<TestProxy>(),
        {
            ipcMethod("echo:", &TestProtocol::echo),
            ipcMethod("add:to:product:", &TestProtocol::add),
            ipcMethod("raise:reason:", &TestProtocol::raise),
            ipcMethod("note:", &TestProtocol::note, {.oneway = true}),
            ipcMethod("notes", &TestProtocol::notes),
            ipcMethod("roundTrip:", &TestProtocol::roundTrip),
            ipcMethod("maybe:", &TestProtocol::maybe),
            ipcMethod("callBack:text:", &TestProtocol::callBack),
            ipcMethod("keep:", &TestProtocol::keep),
            ipcMethod("callKept:", &TestProtocol::callKept),
            ipcMethod("sleepFor:", &TestProtocol::sleepFor),
            ipcMethod("relay:text:", &TestProtocol::relay),
            ipcMethod("rootOnly", &TestProtocol::rootOnly, {.callers = IpcCallers::RootOnly}),
            ipcMethod("consoleOnly", &TestProtocol::consoleOnly, {.callers = IpcCallers::ConsoleUserOrRoot}),
            ipcMethod("ownThreadsOnly", &TestProtocol::ownThreadsOnly, {.callers = IpcCallers::InProcessOnly}),
            ipcMethod("ownUserOnly", &TestProtocol::ownUserOnly, {.callers = IpcCallers::OwnUser}),
            ipcMethod("forUser:", &TestProtocol::forUser, {.uidArgument = 0}),
            ipcMethod("processId", &TestProtocol::processId),
        });
    return table;
}

// The arithmetic runs in quint32 because signed overflow is undefined in C++. For example,
// 2147483647 + 1 answers -2147483648, and 65536 * 65536 stores 0 in the product.
qint32 TestService::add(qint32 a, qint32 b, qint32* product)
{
    // Wraps like the peer's own arithmetic would: the values come from the other side.
    if (product)
        *product = qint32(quint32(a) * quint32(b));
    return qint32(quint32(a) + quint32(b));
}

void TestService::raise(const QString& name, const QString& reason)
{
    // The one-entry map is fixed, so a test can compare it as well as the name and reason it
    // chose.
    throw NamedException(name, reason, {{QStringLiteral("key"), QStringLiteral("value")}});
}

qint32 TestService::note(const QString& text)
{
    QMutexLocker locker(&m_lock);
    m_notes.append(text);
    // The new length, 1 after the first note, is seen only by code that calls the TestService
    // directly.
    return qint32(m_notes.size());
}

QStringList TestService::notes()
{
    QMutexLocker locker(&m_lock);
    // The returned copy is made before the locker is destroyed, so a concurrent note cannot change
    // the list halfway through.
    return m_notes;
}

TestRecord TestService::roundTrip(const TestRecord& record)
{
    TestRecord copy = record;
    // The changed count shows that the record went through the service: 4 comes back as 5, with
    // name and extra untouched.
    copy.count += 1;
    return copy;
}

std::optional<TestRecord> TestService::maybe(bool present)
{
    if (!present)
        return std::nullopt;
    TestRecord record;
    record.name = QStringLiteral("present");
    return record;
}

QString TestService::callBack(std::shared_ptr<TestCallbackProtocol> object, const QString& text)
{
    // No lock is held here, so the object may call back into this service. With a TestCallback and
    // the text "a" the answer is "called back with a!"; the exclamation mark is added on this
    // side.
    return object ? object->callback(text) + QStringLiteral("!") : QStringLiteral("nil");
}

void TestService::keep(std::shared_ptr<TestCallbackProtocol> object)
{
    QMutexLocker locker(&m_lock);
    m_kept = std::move(object);
}

QString TestService::callKept(const QString& text)
{
    std::shared_ptr<TestCallbackProtocol> kept;
    {
        QMutexLocker locker(&m_lock);
        // Copying the pointer keeps the object alive even if keep replaces it meanwhile. The lock
        // ends with this block because QMutex is not recursive by default: a callback that led to
        // keep or note would otherwise deadlock.
        kept = m_kept;
    }
    return kept ? kept->callback(text) : QStringLiteral("nil");
}

void TestService::sleepFor(qint32 milliseconds)
{
    QThread::msleep(ulong(milliseconds));
}

QString TestService::relay(const QStringList& route, const QString& text)
{
    const QString here = QStringLiteral("%1").arg(::getpid());
    if (route.isEmpty())
        return text + QLatin1Char('@') + here;
    std::shared_ptr<Connection> connection;
    auto next = testProxyForName(route.first(), &connection);
    if (!next)
        throw NamedException(NSObjectInaccessibleException, QStringLiteral("no %1").arg(route.first()));
    // Each hop drops its own entry and appends its pid after the inner answer arrives, so the last
    // server comes first. Text "x" sent to A with route B, C gives "x@pidC@pidB@pidA".
    return next->relay(route.mid(1), text) + QLatin1Char('@') + here;
}

qint32 TestService::processId()
{
    return qint32(::getpid());
}

QString TestCallback::callback(const QString& text)
{
    ++calls;
    return QStringLiteral("called back with ") + text;
}

std::shared_ptr<TestProtocol> testProxyForName(const QString& name, std::shared_ptr<Connection>* connection)
{
    auto c = Connection::connectionWithRegisteredName(name);
    if (!c)
        return nullptr;
    // The delegate is set before the root proxy is requested, so the authenticator is in place for
    // that request. When the lookup fails, the function has already returned null and left the
    // caller's connection pointer unwritten.
    c->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    if (connection)
        *connection = c;
    return c->rootProxy<TestProtocol>();
}
