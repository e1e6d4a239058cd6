/*
 * Keeps a mutex-guarded table of factories by class name, from which objects are created, and
 * supplies the default keyed coding, which throws ArchiveError.
 */
#include "platform/Codable.h"

#include <QHash>
#include <mutex>

namespace {

struct Registry {
    std::mutex lock;
    QHash<QString, CodableRegistry::Factory> factories;
};

Registry& registry()
{
    // Built on first use, since classes register during static initialisation, whose order across
    // source files is not fixed.
    static Registry instance;
    return instance;
}

}

void Codable::encodeWithKeyedCoder(KeyedEncoder&) const
{
    throw ArchiveError(QStringLiteral("class %1 has no keyed coding").arg(className()));
}

void Codable::initWithKeyedCoder(KeyedDecoder&)
{
    throw ArchiveError(QStringLiteral("class %1 has no keyed coding").arg(className()));
}

void CodableRegistry::registerClass(const QString& name, Factory factory)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> locker(r.lock);
    // A second registration under the same name replaces the first.
    r.factories.insert(name, std::move(factory));
}

bool CodableRegistry::isRegistered(const QString& name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> locker(r.lock);
    return r.factories.contains(name);
}

CodablePtr CodableRegistry::create(const QString& name)
{
    Factory factory;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> locker(r.lock);
        // Copied out so the factory runs unlocked. An unknown name gives an empty function, caught
        // below.
        factory = r.factories.value(name);
    }
    if (!factory)
        throw ArchiveError(QStringLiteral("unknown class %1").arg(name));
    return factory();
}
