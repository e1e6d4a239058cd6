// The XML-RPC codec on a large file list: 10,000 structs of eight members, encoded as
// a call's parameter and decoded as a response; the same response decoded by
// libxmlrpc-c for comparison. Throughput is reported in bytes and structs per second.
#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXREncoder.h"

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

void BM_Decode(benchmark::State& state)
{
    const QByteArray& text = responseText();
    for (auto _ : state) {
        const QVariant value = KRXRDecoder().parse(text);
        if (value.toList().size() != kFiles)
            throw std::runtime_error("decoded the wrong number of files");
        benchmark::DoNotOptimize(value.constData());
    }
    report(state, text.size());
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

}

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeXmlrpcC)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
