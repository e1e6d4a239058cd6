// Any bytes as a contacts file: the reader never crashes, every card it answers has no
// empty address and no category twice, and reading the same bytes twice agrees.
#include "platform/VCardReader.h"

#include <QByteArray>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<VCardContact> cards = VCardReader::read(bytes);
    for (const VCardContact& card : cards) {
        for (const QString& email : card.emails)
            if (email.isEmpty())
                std::abort();
        if (QSet<QString>(card.categories.begin(), card.categories.end()).size() != card.categories.size())
            std::abort();
    }
    if (VCardReader::read(bytes) != cards)
        std::abort();
    return 0;
}
