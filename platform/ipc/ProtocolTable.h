#pragma once

// Protocols of named connections. Each protocol is an abstract C++ class P declared
// once, with one table that binds each selector text to its member function, its
// oneway flag and its callers:
//
//     class EchoProtocol {
//     public:
//         virtual ~EchoProtocol() = default;
//         virtual QString echo(const QString& text) = 0;
//         virtual void note(qint32 value) = 0;
//         static const ProtocolTable<EchoProtocol>& protocolTable();
//     };
//     class EchoProxy : public EchoProtocol, public DistantObject {
//     public:
//         using DistantObject::DistantObject;
//         QString echo(const QString& text) override { return send(&EchoProtocol::echo, text); }
//         void note(qint32 value) override { send(&EchoProtocol::note, value); }
//     };
//     const ProtocolTable<EchoProtocol>& EchoProtocol::protocolTable()
//     {
//         static const ProtocolTable<EchoProtocol> table("EchoProtocol", ipcProxyFactory<EchoProxy>(), {
//             ipcMethod("echo:", &EchoProtocol::echo),
//             ipcMethod("note:", &EchoProtocol::note, {.oneway = true}),
//         });
//         return table;
//     }
//
// The arguments are coded from the member's own signature: texts, data, dates,
// numbers, booleans, property-list containers and QVariant trees, records (by copy,
// std::optional for nil), std::shared_ptr<Q> of another protocol Q (by reference: a
// proxy on the other side), and T* out-parameters, which travel back in the answer.
// A oneway member's caller gets a default value at once.

#include "platform/NamedException.h"
#include "platform/SequentialCoder.h"
#include "platform/ipc/PortMessage.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

class Connection;
class DistantObject;
class ProtocolTableBase;

// Who may send a selector. "Root" is the owner of the root runtime folder; "own user" is
// the serving process's own (effective) user, root not included.
enum class IpcCallers { Anyone, ConsoleUserOrRoot, RootOnly, InProcessOnly, OwnUser };

struct IpcOptions {
    bool oneway = false;
    IpcCallers callers = IpcCallers::Anyone;
    // The argument that carries a local user id (text or number): it must be the
    // peer's own unless the peer is root. -1: none.
    int uidArgument = -1;
};

// What the coding of one message needs to know.
struct CallContext {
    Connection* connection = nullptr;
    QList<MessageComponent>* ports = nullptr;
    QString selector;
    int argument = 0; // 1-based position of the argument being coded, for error texts
};

inline const QString NSObjectInaccessibleException = QStringLiteral("NSObjectInaccessibleException");
inline const QString NSPortTimeoutException = QStringLiteral("NSPortTimeoutException");
inline const QString NSFailedAuthenticationException = QStringLiteral("NSFailedAuthenticationException");
inline const QString NSGenericException = QStringLiteral("NSGenericException");

// Raised when a decoded argument has another type than the member declares.
[[noreturn]] void ipcWrongArgument(const CallContext& context, const char* expected, const QVariant& got);

// Defined with the connection: ports of objects passed by reference.
quint32 ipcPortForObject(CallContext& context, const std::shared_ptr<void>& object, DistantObject* proxy,
                         const ProtocolTableBase& table);
std::shared_ptr<void> ipcObjectForPort(CallContext& context, quint32 index, const ProtocolTableBase& table);

template <class T>
concept IpcProtocol = requires { T::protocolTable(); };

// The coding of one value type.
template <class T>
struct IpcValue;

template <>
struct IpcValue<bool> {
    static void encode(SequentialEncoder& e, CallContext&, bool v) { e.encodeObject(QVariant(v)); }
    static bool decode(SequentialDecoder& d, CallContext& c)
    {
        const QVariant v = d.decodeObject();
        if (v.metaType().id() != QMetaType::Bool)
            ipcWrongArgument(c, "a boolean", v);
        return v.toBool();
    }
};

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>
struct IpcValue<T> {
    using N = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    static void encode(SequentialEncoder& e, CallContext&, T v)
    {
        const N n = N(v);
        if constexpr (std::is_signed_v<N>)
            e.encodeObject(sizeof(N) <= 4 ? QVariant(qint32(n)) : QVariant(qlonglong(n)));
        else
            e.encodeObject(sizeof(N) <= 4 ? QVariant(quint32(n)) : QVariant(qulonglong(n)));
    }
    static T decode(SequentialDecoder& d, CallContext& c)
    {
        const QVariant v = d.decodeObject();
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong: {
            const qlonglong n = v.toLongLong();
            if (std::in_range<N>(n))
                return T(N(n));
            break;
        }
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            const qulonglong n = v.toULongLong();
            if (std::in_range<N>(n))
                return T(N(n));
            break;
        }
        default:
            break;
        }
        ipcWrongArgument(c, "an integer in range", v);
    }
};

template <>
struct IpcValue<double> {
    static void encode(SequentialEncoder& e, CallContext&, double v) { e.encodeObject(QVariant(v)); }
    static double decode(SequentialDecoder& d, CallContext& c)
    {
        const QVariant v = d.decodeObject();
        switch (v.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return v.toDouble();
        default:
            ipcWrongArgument(c, "a number", v);
        }
    }
};

// Texts, data, dates and containers of one type: the null placeholder stands for nil
// (an empty container).
template <class T, int TypeId>
struct IpcTypedValue {
    static void encode(SequentialEncoder& e, CallContext&, const T& v)
    {
        if constexpr (requires { v.isNull(); })
            e.encodeObject(v.isNull() ? QVariant() : QVariant::fromValue(v));
        else
            e.encodeObject(QVariant::fromValue(v));
    }
    static T decode(SequentialDecoder& d, CallContext& c)
    {
        const QVariant v = d.decodeObject();
        if (!v.isValid())
            return T();
        if (v.metaType().id() != TypeId)
            ipcWrongArgument(c, QMetaType(TypeId).name(), v);
        return v.value<T>();
    }
};
template <>
struct IpcValue<QString> : IpcTypedValue<QString, QMetaType::QString> {};
template <>
struct IpcValue<QByteArray> : IpcTypedValue<QByteArray, QMetaType::QByteArray> {};
template <>
struct IpcValue<QDateTime> : IpcTypedValue<QDateTime, QMetaType::QDateTime> {};

template <>
struct IpcValue<QVariant> {
    static void encode(SequentialEncoder& e, CallContext&, const QVariant& v) { e.encodeObject(v); }
    static QVariant decode(SequentialDecoder& d, CallContext& c)
    {
        const QVariant v = d.decodeObject();
        if (v.metaType() == QMetaType::fromType<PortReference>())
            ipcWrongArgument(c, "a value passed by copy", v);
        return v;
    }
};

template <>
struct IpcValue<QVariantMap> : IpcTypedValue<QVariantMap, QMetaType::QVariantMap> {};
template <>
struct IpcValue<QVariantList> : IpcTypedValue<QVariantList, QMetaType::QVariantList> {};

template <>
struct IpcValue<QStringList> {
    static void encode(SequentialEncoder& e, CallContext&, const QStringList& v) { e.encodeObject(QVariant(v)); }
    static QStringList decode(SequentialDecoder& d, CallContext& c)
    {
        const QVariant v = d.decodeObject();
        if (!v.isValid())
            return {};
        if (v.metaType().id() != QMetaType::QVariantList)
            ipcWrongArgument(c, "a list of texts", v);
        QStringList out;
        for (const QVariant& element : v.toList()) {
            if (element.metaType().id() != QMetaType::QString)
                ipcWrongArgument(c, "a list of texts", v);
            out.append(element.toString());
        }
        return out;
    }
};

// Records travel by copy.
template <class T>
    requires std::is_base_of_v<Codable, T>
struct IpcValue<T> {
    static void encode(SequentialEncoder& e, CallContext&, const T& v) { e.encodeObject(codableVariant(v)); }
    static T decode(SequentialDecoder& d, CallContext& c)
    {
        const QVariant v = d.decodeObject();
        if (const T* record = codableFromVariant<T>(v))
            return *record;
        ipcWrongArgument(c, typeid(T).name(), v);
    }
};

template <class T>
    requires std::is_base_of_v<Codable, T>
struct IpcValue<std::optional<T>> {
    static void encode(SequentialEncoder& e, CallContext& c, const std::optional<T>& v)
    {
        if (v)
            IpcValue<T>::encode(e, c, *v);
        else
            e.encodeObject(QVariant());
    }
    static std::optional<T> decode(SequentialDecoder& d, CallContext& c)
    {
        const QVariant v = d.decodeObject();
        if (!v.isValid())
            return std::nullopt;
        if (const T* record = codableFromVariant<T>(v))
            return *record;
        ipcWrongArgument(c, typeid(T).name(), v);
    }
};

// Objects of a protocol travel by reference.
template <IpcProtocol P>
struct IpcValue<std::shared_ptr<P>> {
    static void encode(SequentialEncoder& e, CallContext& c, const std::shared_ptr<P>& v)
    {
        if (!v) {
            e.encodeObject(QVariant());
            return;
        }
        e.encodePortReference(ipcPortForObject(c, std::static_pointer_cast<void>(v),
                                               dynamic_cast<DistantObject*>(v.get()), P::protocolTable()));
    }
    static std::shared_ptr<P> decode(SequentialDecoder& d, CallContext& c)
    {
        const QVariant v = d.decodeObject();
        if (!v.isValid())
            return nullptr;
        if (v.metaType() != QMetaType::fromType<PortReference>())
            ipcWrongArgument(c, "an object passed by reference", v);
        return std::static_pointer_cast<P>(ipcObjectForPort(c, v.value<PortReference>().index, P::protocolTable()));
    }
};

// One parameter of a member: in-arguments by value or const reference.
template <class A>
struct IpcParam {
    using T = std::remove_cvref_t<A>;
    static_assert(!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>,
                  "answers travel back through T* out-parameters, not through references");
    using Stored = T;
    static void encodeRequest(SequentialEncoder& e, CallContext& c, const T& v) { IpcValue<T>::encode(e, c, v); }
    static Stored decodeRequest(SequentialDecoder& d, CallContext& c) { return IpcValue<T>::decode(d, c); }
    static const T& pass(Stored& s) { return s; }
    static void encodeReply(SequentialEncoder&, CallContext&, Stored&) {}
    static void decodeReply(SequentialDecoder&, CallContext&, const T&) {}
    static QVariant uidValue(const Stored& s)
    {
        if constexpr (std::is_same_v<T, QString>)
            return s;
        else if constexpr (std::is_integral_v<T>)
            return qlonglong(s);
        else
            return {};
    }
};

// Out-parameters: the caller's pointer says whether it wants the value.
template <class T>
struct IpcParam<T*> {
    struct Stored {
        bool present = false;
        T value{};
    };
    static void encodeRequest(SequentialEncoder& e, CallContext&, T* p) { e.encodeBool(p != nullptr); }
    static Stored decodeRequest(SequentialDecoder& d, CallContext&) { return Stored{d.decodeBool(), T{}}; }
    static T* pass(Stored& s) { return s.present ? &s.value : nullptr; }
    static void encodeReply(SequentialEncoder& e, CallContext& c, Stored& s)
    {
        e.encodeBool(s.present);
        if (s.present)
            IpcValue<T>::encode(e, c, s.value);
    }
    static void decodeReply(SequentialDecoder& d, CallContext& c, T* p)
    {
        if (!d.decodeBool())
            return;
        T value = IpcValue<T>::decode(d, c);
        if (p)
            *p = std::move(value);
    }
    static QVariant uidValue(const Stored&) { return {}; }
};

// One selector of a protocol, type-erased.
struct IpcMethod {
    QString selector;
    IpcOptions options;
    QByteArray memberKey;
    // Decodes the arguments, checks the uid argument with checkUid, calls the member
    // on the object and codes its result and out-parameters into the answer.
    std::function<void(void* object, SequentialDecoder& arguments, CallContext& context,
                       const std::function<void(const QVariant&)>& checkUid, SequentialEncoder& answer)>
        invoke;
};

template <class M>
QByteArray ipcMemberKey(M member)
{
    return QByteArray(reinterpret_cast<const char*>(&member), int(sizeof member));
}

class ProtocolTableBase {
public:
    ProtocolTableBase(QString name, QList<IpcMethod> methods) : m_name(std::move(name)), m_methods(std::move(methods)) {}
    virtual ~ProtocolTableBase() = default;

    const QString& name() const { return m_name; }
    const QList<IpcMethod>& methods() const { return m_methods; }
    const IpcMethod* methodForSelector(const QString& selector) const;
    const IpcMethod& methodForMember(const QByteArray& key) const;
    // A new proxy of this protocol for the peer's object.
    virtual std::shared_ptr<void> makeProxy(const std::shared_ptr<Connection>& connection, quint64 id) const = 0;

private:
    QString m_name;
    QList<IpcMethod> m_methods;
};

template <class P>
class ProtocolTable : public ProtocolTableBase {
public:
    using ProxyFactory = std::function<std::shared_ptr<P>(const std::shared_ptr<Connection>&, quint64)>;

    ProtocolTable(QString name, ProxyFactory factory, QList<IpcMethod> methods)
        : ProtocolTableBase(std::move(name), std::move(methods)), m_factory(std::move(factory))
    {
    }
    std::shared_ptr<void> makeProxy(const std::shared_ptr<Connection>& connection, quint64 id) const override
    {
        return std::static_pointer_cast<void>(m_factory(connection, id));
    }

private:
    ProxyFactory m_factory;
};

// The methods of protocol P's table, bound to a class R that derives from P, for the table
// of an object that serves several protocols on one name.
template <class P, class R>
QList<IpcMethod> ipcMethodsOf()
{
    QList<IpcMethod> methods = P::protocolTable().methods();
    for (IpcMethod& method : methods) {
        auto invoke = method.invoke;
        method.invoke = [invoke](void* object, SequentialDecoder& arguments, CallContext& context,
                                 const std::function<void(const QVariant&)>& checkUid, SequentialEncoder& answer) {
            invoke(static_cast<P*>(static_cast<R*>(object)), arguments, context, checkUid, answer);
        };
    }
    return methods;
}

template <class Proxy>
auto ipcProxyFactory()
{
    return [](const std::shared_ptr<Connection>& connection, quint64 id) {
        return std::make_shared<Proxy>(connection, id);
    };
}

namespace ipcdetail {

template <class R>
void encodeResult(SequentialEncoder& e, CallContext& c, const R& r)
{
    IpcValue<std::remove_cvref_t<R>>::encode(e, c, r);
}

}

template <class P, class R, class... A>
IpcMethod ipcMethod(const char* selector, R (P::*member)(A...), IpcOptions options = {})
{
    IpcMethod method;
    method.selector = QString::fromLatin1(selector);
    method.options = options;
    method.memberKey = ipcMemberKey(member);
    method.invoke = [member, options](void* object, SequentialDecoder& d, CallContext& c,
                                      const std::function<void(const QVariant&)>& checkUid, SequentialEncoder& answer) {
        const auto decodeNext = [&]<class X>(std::type_identity<X>) {
            ++c.argument;
            return IpcParam<X>::decodeRequest(d, c);
        };
        // Braced initialisation decodes the arguments in order.
        std::tuple<typename IpcParam<A>::Stored...> stored{decodeNext(std::type_identity<A>())...};
        (void)decodeNext;
        if (!d.atEnd())
            throw NamedException(NSInvalidArgumentException,
                                QStringLiteral("%1 got more arguments than it takes").arg(c.selector));
        if (options.uidArgument >= 0) {
            QVariant uid;
            int index = 0;
            std::apply([&](auto&... s) { ((index++ == options.uidArgument ? (uid = IpcParam<A>::uidValue(s), 0) : 0), ...); },
                       stored);
            checkUid(uid);
        }
        P& target = *static_cast<P*>(object);
        if constexpr (std::is_void_v<R>) {
            std::apply([&](auto&... s) { (target.*member)(IpcParam<A>::pass(s)...); }, stored);
        } else {
            R result = std::apply([&](auto&... s) { return (target.*member)(IpcParam<A>::pass(s)...); }, stored);
            ipcdetail::encodeResult(answer, c, result);
        }
        std::apply([&](auto&... s) { (IpcParam<A>::encodeReply(answer, c, s), ...); }, stored);
    };
    return method;
}

// The answer of a call as the proxy reads it.
struct IpcAnswer {
    QByteArray body;
    QList<MessageComponent> ports;
};

// A proxy: stands for an object of the peer, which calls on it reach over the
// connection. Each protocol's proxy class derives from the protocol and from this.
class DistantObject {
public:
    DistantObject(std::shared_ptr<Connection> connection, quint64 id);
    virtual ~DistantObject();

    const std::shared_ptr<Connection>& connectionForProxy() const { return m_connection; }
    quint64 remoteObjectId() const { return m_id; }
    // The peer object's description: a round trip that tells whether it is still there.
    QString description();

protected:
    template <class P, class R, class... A, class... G>
    R send(R (P::*member)(A...), G&&... given)
    {
        static_assert(sizeof...(A) == sizeof...(G), "a call passes every argument of its member");
        const IpcMethod& method = P::protocolTable().methodForMember(ipcMemberKey(member));
        QList<MessageComponent> ports;
        CallContext context{m_connection.get(), &ports, method.selector, 0};
        // One coder per thread: its data is copied into the message before any wait.
        thread_local SequentialEncoder body;
        body.clear();
        beginRequest(body, method);
        int position = 0;
        ((context.argument = ++position, IpcParam<A>::encodeRequest(body, context, given)), ...);
        if (method.options.oneway) {
            sendOneway(body.data(), ports);
            if constexpr (!std::is_void_v<R>)
                return R{};
            else
                return;
        }
        IpcAnswer answer = sendAndWait(body.data(), ports, method.selector);
        SequentialDecoder d(answer.body);
        d.setAllowsPortReferences(true);
        CallContext replyContext{m_connection.get(), &answer.ports, method.selector, 0};
        try {
            if constexpr (std::is_void_v<R>) {
                (IpcParam<A>::decodeReply(d, replyContext, given), ...);
            } else {
                R result = IpcValue<std::remove_cvref_t<R>>::decode(d, replyContext);
                (IpcParam<A>::decodeReply(d, replyContext, given), ...);
                return result;
            }
        } catch (const ArchiveError& e) {
            throw NamedException(NSInvalidArgumentException,
                                QStringLiteral("damaged answer to %1: %2").arg(method.selector, QString::fromUtf8(e.what())));
        }
    }

private:
    void beginRequest(SequentialEncoder& body, const IpcMethod& method);
    void sendOneway(const QByteArray& body, const QList<MessageComponent>& ports);
    IpcAnswer sendAndWait(const QByteArray& body, const QList<MessageComponent>& ports, const QString& selector);

    std::shared_ptr<Connection> m_connection;
    quint64 m_id;
};
