// Any bytes as an XML-RPC response: the decoder answers a value, a fault record or
// KRXRException, and never crashes, hangs or reads out of bounds. Reading by parser
// events and reading with libxml2's text reader give the same value or both refuse, and so
// does reading the text in pieces; a work item's list handed to a sink never crashes either.
#include "core/records/KRErrorInfo.h"
#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXRException.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Exact equality: a null text differs from an empty one, an int from a long long.
bool same(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QString:
        return a.toString() == b.toString() && a.toString().isNull() == b.toString().isNull();
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i]))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!same(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    default:
        if (const KRErrorInfo* fault = codableFromVariant<KRErrorInfo>(a)) {
            const KRErrorInfo* other = codableFromVariant<KRErrorInfo>(b);
            return other && fault->getXMLRPCFaultCode() == other->getXMLRPCFaultCode()
                && fault->getXMLRPCFaultString() == other->getXMLRPCFaultString();
        }
        return a == b;
    }
}

struct Outcome {
    bool refused = false;
    QVariant value;
    QString methodName;
};

template <typename Decode>
Outcome outcomeOf(Decode decode)
{
    Outcome outcome;
    KRXRDecoder decoder;
    try {
        outcome.value = decode(decoder);
        outcome.methodName = decoder.methodName();
    } catch (const KRXRException&) {
        outcome.refused = true;
    }
    return outcome;
}

// Reads the text in pieces whose sizes come from its first byte, as answers arrive.
QVariant inPieces(KRXRDecoder& decoder, const QByteArray& text, KRXRListSink* sink)
{
    const size_t piece = text.isEmpty() ? 1 : size_t(static_cast<unsigned char>(text.front()) % 61) + 1;
    decoder.begin(sink);
    for (qsizetype at = 0; at < text.size(); at += qsizetype(piece)) {
        if (!decoder.feed(text.constData() + at, std::min(piece, size_t(text.size() - at))))
            break;
    }
    return decoder.end();
}

class KeepingSink : public KRXRListSink {
public:
    bool takeElement(QVariant&& element) override
    {
        m_elements.push_back(std::move(element));
        return m_elements.size() < 64;
    }

private:
    QVariantList m_elements;
};

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The decoder logs every response it rejects; only the crashes matter here.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const Outcome events = outcomeOf([&](KRXRDecoder& d) { return d.parse(text); });
    const Outcome reader = outcomeOf([&](KRXRDecoder& d) { return d.parseWithReader(text); });
    if (events.refused != reader.refused || !same(events.value, reader.value)
        || events.methodName != reader.methodName || events.methodName.isNull() != reader.methodName.isNull()) {
        std::fprintf(stderr, "events and reader disagree: refused %d/%d\n", events.refused, reader.refused);
        std::abort();
    }
    const Outcome pieces = outcomeOf([&](KRXRDecoder& d) { return inPieces(d, text, nullptr); });
    if (events.refused != pieces.refused || !same(events.value, pieces.value)) {
        std::fprintf(stderr, "whole and in pieces disagree: refused %d/%d\n", events.refused, pieces.refused);
        std::abort();
    }
    KeepingSink sink;
    outcomeOf([&](KRXRDecoder& d) { return inPieces(d, text, &sink); });
    return 0;
}
