// The XML-RPC codec on a large file list: 10,000 structs of eight members, encoded as
// a call's parameter and decoded as a response; the same response decoded by
// libxmlrpc-c for comparison. Throughput is reported in bytes and structs per second.
// Then the codec on the call the service makes for each file it backs up (the request
// of its metadata stream's URL, and the appliance's answer as its XML-RPC library writes
// it), the answer decoded both by parser events and by libxml2's text reader; and the
// whole call through the service's XML-RPC client against the appliance simulator (root:
// it listens on port 80), whose CPU time per call is the calling thread's.
#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXREncoder.h"
#include "service/protocol/ServletObject.h"
#include "testing/ApplianceSimulator.h"

#include <benchmark/benchmark.h>

#include <xmlrpc-c/base.hpp>
#include <xmlrpc-c/xml.hpp>

#include <QDateTime>

#include <stdexcept>

namespace {

constexpr int kFiles = 10000;

QVariantList fileList()
{
    QVariantList files;
    const QDateTime modified(QDate(2008, 1, 2), QTime(3, 4, 5), Qt::UTC);
    for (int i = 0; i < kFiles; ++i) {
        files.append(QVariantMap{
            {"id", QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC9%1").arg(i, 4, 10, QLatin1Char('0'))},
            {"relpath", QStringLiteral("Documents/Projects/r\u00e9sum\u00e9 %1.txt").arg(i)},
            {"size", 1000 + i},
            {"modified", modified.addSecs(i)},
            {"isFolder", i % 10 == 0},
            {"posixAttributes", 0x81A4},
            {"ratio", i / 8.0},
            {"action", 1},
        });
    }
    return files;
}

// The encoder's text, rewrapped as a methodResponse.
const QByteArray& responseText()
{
    static const QByteArray text = [] {
        QByteArray call = KRXREncoder().encodeMethod(QStringLiteral("client.getFileList"), QVariantList{fileList()});
        const QByteArray head = "<methodCall><methodName>client.getFileList</methodName>";
        call.replace(head, "<methodResponse>");
        call.replace("</methodCall>", "</methodResponse>");
        return call;
    }();
    return text;
}

void report(benchmark::State& state, qsizetype bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

void BM_Encode(benchmark::State& state)
{
    const QVariantList params{fileList()};
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray text = KRXREncoder().encodeMethod(QStringLiteral("client.putFileList"), params);
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    report(state, bytes);
}

template <QVariant (KRXRDecoder::*decode)(const QByteArray&)>
void decodeFileList(benchmark::State& state)
{
    const QByteArray& text = responseText();
    for (auto _ : state) {
        KRXRDecoder decoder;
        const QVariant value = (decoder.*decode)(text);
        if (value.toList().size() != kFiles)
            throw std::runtime_error("decoded the wrong number of files");
        benchmark::DoNotOptimize(value.constData());
    }
    report(state, text.size());
}

void BM_Decode(benchmark::State& state)
{
    decodeFileList<&KRXRDecoder::parse>(state);
}

void BM_DecodeWithReader(benchmark::State& state)
{
    decodeFileList<&KRXRDecoder::parseWithReader>(state);
}

void BM_DecodeXmlrpcC(benchmark::State& state)
{
    const std::string text = responseText().toStdString();
    // The same text would be refused above the library's default size limit.
    xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, 64 * 1024 * 1024);
    for (auto _ : state) {
        xmlrpc_c::rpcOutcome outcome;
        xmlrpc_c::xml::parseResponse(text, &outcome);
        const xmlrpc_c::value_array files(outcome.getResult());
        if (files.size() != kFiles)
            throw std::runtime_error("decoded the wrong number of files");
        benchmark::DoNotOptimize(&outcome);
    }
    report(state, qsizetype(text.size()));
}

// The metadata record of one file, as the service sends it for each file.
QVariantMap metadataRecord()
{
    return QVariantMap{
        {"id", QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
        {"info", QVariantMap{{"dummy", QStringLiteral("dummy")}}},
        {"metadataType", 3},
        {"relPath", QStringLiteral("folder 17/file 1017.txt")},
        {"shareId", QStringLiteral("4B3A2C1D-0000-4000-8000-00000000ABCD")},
        {"transaction", QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0")},
    };
}

// The record sent back with its one-time URL, one element a line as the appliance writes.
const QByteArray& smallAnswer()
{
    static const QByteArray text = [] {
        QVariantMap answer = metadataRecord();
        answer.insert("liaisonUrl", QStringLiteral("http://10.0.1.1/metadata/3f2a9c0e1b7d4c55a8e6f0d2b4c6e8a0"));
        QByteArray call = KRXREncoder().encodeMethod(QStringLiteral("m"), QVariantList{answer});
        call.replace("<?xml version=\"1.0\" encoding=\"utf-8\"?><methodCall><methodName>m</methodName>",
                     "<?xml version='1.0'?>\n<methodResponse>\n");
        call.replace("</methodCall>", "</methodResponse>\n");
        for (const char* tag : {"<params>", "<param>", "<member>", "</name>", "</value>", "</member>", "<struct>",
                                "</param>", "</params>"})
            call.replace(tag, QByteArray(tag) + "\n");
        return call;
    }();
    return text;
}

void BM_EncodeSmallCall(benchmark::State& state)
{
    const QVariantList params{metadataRecord()};
    for (auto _ : state) {
        const QByteArray text = KRXREncoder().encodeMethod(QStringLiteral("client.requestSetMetadataStream"), params);
        benchmark::DoNotOptimize(text.constData());
    }
}

template <QVariant (KRXRDecoder::*decode)(const QByteArray&)>
void decodeSmallAnswer(benchmark::State& state)
{
    const QByteArray& text = smallAnswer();
    for (auto _ : state) {
        KRXRDecoder decoder;
        const QVariant value = (decoder.*decode)(text);
        if (value.toMap().size() != 7)
            throw std::runtime_error("decoded the wrong answer");
        benchmark::DoNotOptimize(value.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void BM_DecodeSmallAnswer(benchmark::State& state)
{
    decodeSmallAnswer<&KRXRDecoder::parse>(state);
}

void BM_DecodeSmallAnswerWithReader(benchmark::State& state)
{
    decodeSmallAnswer<&KRXRDecoder::parseWithReader>(state);
}

// A servlet signing its calls, as the service's are.
class SigningServlet : public ServletObject {
public:
    QString computePasswordUsingData(const QByteArray& data) const override { return signRequest(data); }
    QVariant call(const QVariantMap& record) const
    {
        return invoke(QStringLiteral("client.requestSetMetadataStream"), QVariantList{record});
    }
};

void BM_SmallCallThroughService(benchmark::State& state)
{
    const QByteArray key = "bench session key";
    QVariantMap answer = metadataRecord();
    answer.insert("liaisonUrl", QStringLiteral("http://10.0.1.1/metadata/3f2a9c0e1b7d4c55a8e6f0d2b4c6e8a0"));
    ApplianceSimulator simulator;
    if (!simulator.start(ApplianceSimulator::answering(answer, key))) {
        state.SkipWithError("the appliance simulator needs root (port 80)");
        return;
    }
    SigningServlet servlet;
    servlet.setServerIP(simulator.address());
    servlet.setResourcePath(QStringLiteral("/ClientSession42"));
    servlet.setUserName(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    servlet.setKey(key);
    const QVariantMap record = metadataRecord();
    for (auto _ : state) {
        const QVariant value = servlet.call(record);
        if (value.toMap().size() != 7)
            throw std::runtime_error("the call failed");
    }
}

}

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWithReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeXmlrpcC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSmallCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSmallAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSmallAnswerWithReader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallCallThroughService)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
