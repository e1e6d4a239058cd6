// The codec against Python's xmlrpc.client, an implementation written elsewhere: what we
// write Python reads, and what Python writes we read, value for value.
#include <gtest/gtest.h>

#include "core/records/KRErrorInfo.h"
#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXREncoder.h"
#include "testing/ApplianceSimulator.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Case values are compared in this JSON form, which keeps a value's kind beside its content: a
// list, for one, becomes the word "list" followed by an array of its tagged elements.
QJsonValue tagged(const QVariant& value)
{
    return ApplianceSimulator::tagged(value);
}

// The name is both the stem of the case's XML file, by which each test finds the case again, and
// the label in failure messages. Names must therefore be unique and usable as file names.
struct InteropCase {
    const char* name;
    QVariant value;
};

QList<InteropCase> interopCases()
{
    // Both characters lie above U+FFFF, so each takes two UTF-16 units: 5 units in the QString for
    // 3 characters. An encoder that went unit by unit would split them.
    const QString astral = QString::fromUtf16(u"\U0001F600 \U00010348");
    // The doubles are exact in binary, so they can be compared without a tolerance. int_min is
    // written as a subtraction because 2147483648 does not fit an int before the minus applies.
    // The bytes case passes its length, since a plain C string would end at the leading zero byte.
    return {
        {"true", true},
        {"false", false},
        {"int", 42},
        {"int_min", qint32(-2147483647 - 1)},
        {"int_max", qint32(2147483647)},
        {"double", 2.5},
        {"double_negative", -1024.125},
        {"empty_string", QString("")},
        {"space", QString(" ")},
        {"markup", QStringLiteral("a b<c>&d\"e'f")},
        {"tab_lf", QStringLiteral("x\ty\nz\n")},
        {"latin_cjk", QStringLiteral("\u00e9t\u00e9 \u65e5\u672c \u00ff\u0100")},
        {"astral", astral},
        {"private_use", QStringLiteral("\ue001\uffeb")},
        {"long_string", QString(70000, QChar(u'\u00e9'))},
        {"date", QDateTime(QDate(2008, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {"bytes", QByteArray("\0\x01\xfe\xff binary", 12)},
        {"long_bytes", QByteArray(1000, '\x7f')},
        {"empty_list", QVariantList()},
        {"empty_struct", QVariantMap()},
        {"file_list",
         QVariantList{QVariantMap{{"relpath", QStringLiteral("Docs/r\u00e9sum\u00e9.txt")},
                                  {"size", 123456},
                                  {"isFolder", false},
                                  {"modified", QDateTime(QDate(2007, 12, 31), QTime(23, 59, 59), Qt::UTC)},
                                  {"tags", QVariantList{QStringLiteral("a"), 1, 0.5}},
                                  {"key name \u00e9", QVariantMap{{"inner", QVariantList{QVariantMap()}}}}},
                      QVariantList{QVariantList{QVariantList{}}}}},
    };
}

QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

QString interopScript()
{
    return QStringLiteral(KAVRO_SOURCE_DIR "/testing/appliance/interop.py");
}

QByteArray runPython(const QStringList& arguments)
{
    // Its standard error goes to the test's own.
    QByteArray output;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one. After a failed run the caller still gets whatever output was caught.
    EXPECT_EQ(ChildProcess::run(python(), QStringList{interopScript()} + arguments, testBudget(60000), &output), 0);
    return output;
}

}

TEST(XmlRpcInterop, PythonReadsWhatWeWrite)
{
    // Not UTC: what goes out must not depend on the process's zone.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QTemporaryDir folder;
    const QList<InteropCase> cases = interopCases();
    for (const InteropCase& c : cases) {
        // Destroyed at the end of each pass, which flushes and closes the file before Python is
        // started on the folder.
        QFile file(folder.filePath(QString::fromLatin1(c.name) + ".xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The 7 behind the value shows that the end of the value is found and the next parameter
        // is still read.
        file.write(KRXREncoder().encodeMethod(QStringLiteral("user.put\u00e9"), QVariantList{c.value, 7}));
    }
    QMap<QString, QJsonObject> results;
    for (const QByteArray& line : runPython({"loads", folder.path()}).split('\n')) {
        if (!line.isEmpty()) {
            // A line that is not a JSON object gives an empty result here; its case is then missed
            // by the ASSERT_FALSE in the next loop.
            const QJsonObject result = QJsonDocument::fromJson(line).object();
            // Keyed by file name, so the order in which the results are printed does not matter.
            results.insert(result.value("file").toString(), result);
        }
    }
    for (const InteropCase& c : cases) {
        const QJsonObject result = results.value(QString::fromLatin1(c.name) + ".xml");
        ASSERT_FALSE(result.isEmpty()) << c.name;
        EXPECT_FALSE(result.contains("error")) << c.name << ": " << result.value("error").toString().toStdString();
        EXPECT_EQ(result.value("method").toString(), QStringLiteral("user.put\u00e9"));
        EXPECT_EQ(result.value("params"), QJsonValue(QJsonArray{"list", QJsonArray{tagged(c.value), tagged(7)}}))
            << c.name << ": " << QJsonDocument(result).toJson().toStdString();
    }
}

TEST(XmlRpcInterop, WeReadWhatPythonWrites)
{
    QTemporaryDir folder;
    const QList<InteropCase> cases = interopCases();
    QJsonArray requests;
    for (const InteropCase& c : cases)
        requests.append(QJsonObject{{"name", c.name}, {"value", tagged(c.value)}});
    requests.append(QJsonObject{{"name", "fault"}, {"fault", QJsonArray{4, QStringLiteral("Too many parameters. \u00e9<&>")}}});
    requests.append(QJsonObject{{"name", "fault_negative"}, {"fault", QJsonArray{-32601, ""}}});
    QFile requestFile(folder.filePath("cases.json"));
    ASSERT_TRUE(requestFile.open(QIODevice::WriteOnly));
    requestFile.write(QJsonDocument(requests).toJson());
    // Closed by hand because the object outlives the Python run, which needs the buffered bytes on
    // disk.
    requestFile.close();
    QDir(folder.path()).mkdir("out");
    runPython({"dumps", requestFile.fileName(), folder.filePath("out")});

    auto read = [&](const QString& name) {
        QFile file(folder.filePath("out/" + name + ".xml"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return KRXRDecoder().parse(file.readAll());
    };
    for (const InteropCase& c : cases) {
        const QVariant value = read(QString::fromLatin1(c.name));
        EXPECT_EQ(tagged(value), tagged(c.value)) << c.name;
    }
    // The braced list needs both tuples to deduce to one type, here const char*, int and QString,
    // so the empty text is a QStringLiteral as well.
    for (auto [name, code, text] : {std::tuple{"fault", 4, QStringLiteral("Too many parameters. \u00e9<&>")},
                                    std::tuple{"fault_negative", -32601, QStringLiteral("")}}) {
        // The record lives in the variant: keep it while the pointer is used.
        const QVariant decoded = read(name);
        const KRErrorInfo* fault = codableFromVariant<KRErrorInfo>(decoded);
        ASSERT_NE(fault, nullptr) << name;
        EXPECT_EQ(fault->getXMLRPCFaultCode(), code);
        EXPECT_EQ(fault->getXMLRPCFaultString(), text);
        // QString's == takes null and empty as equal, so the comparison above cannot tell them
        // apart.
        EXPECT_EQ(fault->getXMLRPCFaultString().isNull(), text.isNull()) << name;
        EXPECT_EQ(fault->getWhatErrors(), ErrorXMLRPC);
    }
}
