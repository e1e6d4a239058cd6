#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

class SequentialEncoder;
class SequentialDecoder;
class KeyedEncoder;
class KeyedDecoder;

// A damaged or foreign archive, a wrong class name or a truncated field.
class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const QString& reason) : std::runtime_error(reason.toStdString()) {}
};

// An object that can travel through the coders: written field by field in a fixed order
// (sequential coding) and, where it has one, as a dictionary of keyed fields.
class Codable {
public:
    virtual ~Codable() = default;

    // The name under which the class is registered; it travels with every coded object.
    virtual QString className() const = 0;

    virtual void encodeWithCoder(SequentialEncoder& coder) const = 0;
    virtual void initWithCoder(SequentialDecoder& coder) = 0;

    // Keyed coding; classes without one raise ArchiveError.
    virtual void encodeWithKeyedCoder(KeyedEncoder& coder) const;
    virtual void initWithKeyedCoder(KeyedDecoder& coder);

    // A new object of the same class with the same fields.
    virtual std::shared_ptr<Codable> clone() const = 0;
};

using CodablePtr = std::shared_ptr<Codable>;
Q_DECLARE_METATYPE(CodablePtr)

// Wraps a record in a QVariant (a copy of it), so that records can stand in containers.
template <class T>
QVariant codableVariant(const T& record)
{
    return QVariant::fromValue(CodablePtr(std::make_shared<T>(record)));
}

// The record held by a QVariant, or null when it holds none or another class.
template <class T>
const T* codableFromVariant(const QVariant& value)
{
    if (!value.canConvert<CodablePtr>() || value.metaType() != QMetaType::fromType<CodablePtr>())
        return nullptr;
    return dynamic_cast<const T*>(value.value<CodablePtr>().get());
}

inline bool isCodableVariant(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<CodablePtr>();
}

// Classes found by name when an archive or a message is read.
class CodableRegistry {
public:
    using Factory = std::function<CodablePtr()>;

    static void registerClass(const QString& name, Factory factory);
    static bool isRegistered(const QString& name);
    // A new empty object of the named class; ArchiveError when the name is unknown.
    static CodablePtr create(const QString& name);
};

// Registers a default-constructible Codable class under its className() at load time.
#define KAVRO_REGISTER_CODABLE(CLASS)                                                        \
    namespace {                                                                              \
    const bool kavroRegistered_##CLASS = (CodableRegistry::registerClass(                    \
        CLASS().className(), [] { return CodablePtr(std::make_shared<CLASS>()); }), true);   \
    }
