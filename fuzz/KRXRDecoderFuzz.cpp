// Any bytes as an XML-RPC response: the decoder answers a value, a fault record or
// KRXRException, and never crashes, hangs or reads out of bounds.
#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXRException.h"

#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The decoder logs every response it rejects; only the crashes matter here.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        KRXRDecoder().parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const KRXRException&) {
    }
    return 0;
}
