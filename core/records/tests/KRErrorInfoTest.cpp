/*
 * Pins how an error record's values relate to its flag word. A factory for a single kind sets that
 * kind's flag even for a neutral value, whereas the setters and copy() work the flags out from the
 * values. Dictionaries and archives carry the word as stored, so a record can come back with flags
 * its values would not give.
 */
#include <gtest/gtest.h>

#include "core/records/KRErrorInfo.h"
#include "platform/SequentialCoder.h"

TEST(KRErrorInfo, FactoriesSetTheirFlagsAndKeepOtherFieldsFresh)
{
    const KRErrorInfo fresh = KRErrorInfo::errorInfo();
    EXPECT_EQ(fresh.getHTTPErrorCode(), 200);
    // A fresh record has no flag set and still answers true to hasError(), so that call does not
    // mean that some flag is set. isError() tests the flags, and 15 is all four together.
    EXPECT_EQ(fresh.getWhatErrors(), 0);
    EXPECT_TRUE(fresh.hasError());
    for (qint32 mask : {ErrorOther, ErrorCURL, ErrorHTTP, ErrorXMLRPC, 15})
        EXPECT_FALSE(fresh.isError(mask)) << mask;

    struct Case {
        KRErrorInfo info;
        // The bits are 1 for other, 2 for CURL, 4 for HTTP and 8 for XML-RPC. Values 5, 7 and 404
        // with fault code 0 therefore give 1 + 2 + 4 = 7. The neutral values are 0, or 200 for
        // HTTP, and the five-value factory sets no bit for them.
        qint32 flags;
    } cases[] = {
        {KRErrorInfo::errorInfoWithOtherError(0), 1},
        {KRErrorInfo::errorInfoWithCURLErrorCode(0), 2},
        {KRErrorInfo::errorInfoWithHTTPErrorCode(200), 4},
        {KRErrorInfo::errorInfoWithCURLErrorCode(7, 0), 6},
        {KRErrorInfo::errorInfoWithXMLRPCFaultCode(0, QString()), 8},
        {KRErrorInfo::errorInfoWithOtherError(0, 0, 200, 0, QString()), 0},
        {KRErrorInfo::errorInfoWithOtherError(5, 7, 404, 0, QString()), 7},
        {KRErrorInfo::errorInfoWithOtherError(0, 0, 200, 3, QStringLiteral("x")), 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.info.getWhatErrors(), c.flags) << c.info.description().toStdString();

    const KRErrorInfo curl = KRErrorInfo::errorInfoWithCURLErrorCode(7, 0);
    // Status 0 differs from the neutral 200, so it counts as an HTTP error and the flags are 2 + 4
    // = 6.
    EXPECT_EQ(curl.getHTTPErrorCode(), 0);
    EXPECT_EQ(curl.getCURLErrorCode(), 7);
    EXPECT_TRUE(curl.isError(ErrorHTTP));
    EXPECT_FALSE(curl.isError(ErrorOther | ErrorXMLRPC));
}

TEST(KRErrorInfo, SettersAndCopyDeriveFlagsFromValues)
{
    KRErrorInfo info;
    info.setHTTPErrorCode(0);
    EXPECT_EQ(info.getWhatErrors(), ErrorHTTP);
    info.setOtherError(-1);
    info.setXMLRPCFaultCode(3);
    EXPECT_EQ(info.getWhatErrors(), ErrorHTTP | ErrorOther | ErrorXMLRPC);
    // Going back to a neutral value clears that kind's flag and no other. The fault string has no
    // say, so it is the fault code 3 that keeps the last flag set.
    info.setHTTPErrorCode(200);
    info.setOtherError(0);
    info.setXMLRPCFaultString(QStringLiteral("left alone"));
    EXPECT_EQ(info.getWhatErrors(), ErrorXMLRPC);

    // A single-kind record whose value is 0 loses its flag when copied.
    const KRErrorInfo other = KRErrorInfo::errorInfoWithOtherError(0);
    EXPECT_EQ(other.getWhatErrors(), 1);
    EXPECT_EQ(other.copy().getWhatErrors(), 0);
    const KRErrorInfo fault = KRErrorInfo::errorInfoWithXMLRPCFaultCode(4, QStringLiteral("Too many parameters."));
    EXPECT_EQ(fault.copy(), fault);
}

TEST(KRErrorInfo, DictionaryFormRoundTripsAndKeepsStoredFlags)
{
    const KRErrorInfo plain = KRErrorInfo::errorInfoWithCURLErrorCode(22, 401);
    QVariantMap dictionary = plain.hashtable();
    // A null fault string is left out of the dictionary, hence five entries here and six for the
    // record with a fault text.
    EXPECT_EQ(dictionary.size(), 5);
    EXPECT_EQ(dictionary.value(ERRORINFO_HTTPERRORCODE).toInt(), 401);
    EXPECT_EQ(KRErrorInfo::errorInfoFromDictionary(dictionary), plain);

    const KRErrorInfo fault = KRErrorInfo::errorInfoWithXMLRPCFaultCode(4, QStringLiteral("Too many parameters."));
    dictionary = fault.hashtable();
    EXPECT_EQ(dictionary.size(), 6);
    EXPECT_EQ(dictionary.value(ERRORINFO_XMLRPCFAULTSTRING).toString(), "Too many parameters.");
    EXPECT_EQ(KRErrorInfo::errorInfoFromDictionary(dictionary), fault);

    // Only what is stored counts: no "whatErrors" means no flags at all.
    const KRErrorInfo partial = KRErrorInfo::errorInfoFromDictionary({{ERRORINFO_OTHERERROR, 2}});
    EXPECT_EQ(partial.getOtherError(), 2);
    // Fields missing from the dictionary take the values of a fresh record, which for the HTTP
    // code is 200 and not 0.
    EXPECT_EQ(partial.getHTTPErrorCode(), 200);
    EXPECT_EQ(partial.getWhatErrors(), 0);
    EXPECT_TRUE(partial.getXMLRPCFaultString().isNull());
}

TEST(KRErrorInfo, DescriptionPrintsStatusAndFaultCodeUnsigned)
{
    // The fault code -1 prints as 2^32 - 1 = 4294967295, while the other error keeps its sign.
    KRErrorInfo info = KRErrorInfo::errorInfoWithXMLRPCFaultCode(-1, QString());
    info.setOtherError(-1);
    EXPECT_EQ(info.description(),
              "\totherError = -1\n\tCURLErrorCode = 0\n\tHTTPCode = 200\n"
              "\tXMLRPCFaultCode = 4294967295\n\tXMLRPCFaultString = ");
    info.setXMLRPCFaultString(QStringLiteral("boom"));
    EXPECT_TRUE(info.description().endsWith("\tXMLRPCFaultString = boom"));
}

TEST(KRErrorInfo, SequentialCodingKeepsFieldsAndFlagWord)
{
    for (const KRErrorInfo& original :
         {KRErrorInfo::errorInfoWithOtherError(0), // flag word not derivable from the values
          KRErrorInfo::errorInfoWithXMLRPCFaultCode(2, QStringLiteral("bad\u00e9")),
          KRErrorInfo::errorInfoWithOtherError(-1, 28, 0, 0, QString())}) {
        const QByteArray archive = SequentialArchive::archivedDataWithRootObject(codableVariant(original));
        const QVariant back = SequentialArchive::unarchiveObjectWithData(archive);
        const KRErrorInfo* decoded = codableFromVariant<KRErrorInfo>(back);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(*decoded, original);
        // QString compares null and empty as equal, so nullness is checked on its own.
        EXPECT_EQ(decoded->getXMLRPCFaultString().isNull(), original.getXMLRPCFaultString().isNull());
    }
}
