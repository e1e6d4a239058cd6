// Any bytes as an XML property list, then as a keyed archive: the reader answers a tree
// or a reason, the keyed decoder an object tree or ArchiveError, and neither crashes,
// hangs or reads out of bounds. What was read writes back, and what is written reads
// back to the same text.
#include "platform/Codable.h"
#include "platform/KeyedCoder.h"
#include "platform/PropertyList.h"

#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Writing a tree that was read must work, and reading the result must give a tree that
// writes to the same text: otherwise a file we write could not be read back.
void checkWritesBack(const QVariant& tree)
{
    const QByteArray xml = PropertyList::toXml(tree);
    if (xml.isEmpty())
        abort();
    QString error;
    const QVariant again = PropertyList::fromXml(xml, &error);
    if (!again.isValid() || PropertyList::toXml(again) != xml)
        abort();
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QVariant plist = PropertyList::fromXml(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!plist.isValid())
        return 0;
    checkWritesBack(plist);
    QVariant object;
    try {
        object = KeyedArchive::objectFromPropertyList(plist);
    } catch (const ArchiveError&) {
        return 0;
    }
    // A decoded object archives again, and that archive reads back to the same archive.
    const QVariant archived = KeyedArchive::propertyListFromObject(object);
    checkWritesBack(archived);
    try {
        if (PropertyList::toXml(KeyedArchive::propertyListFromObject(KeyedArchive::objectFromPropertyList(archived)))
            != PropertyList::toXml(archived))
            abort();
    } catch (const ArchiveError&) {
        abort();
    }
    return 0;
}
