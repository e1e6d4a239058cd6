/*
 * Runs small responses through XmlResponseCorrector and compares the whole corrected text.
 * corrected() covers the texts that must parse; refusals are tested on correctors built by hand,
 * which must leave no output.
 */
#include <gtest/gtest.h>

#include "service/protocol/XmlRpc/XmlResponseCorrector.h"

namespace {

// Puts the declaration in front, since parse() fails without it. The replace flag has to be set
// before parse(), which builds the text.
QString corrected(const QString& body, bool replace = false)
{
    XmlResponseCorrector corrector(kXmlTag + body);
    corrector.setReplace(replace);
    EXPECT_TRUE(corrector.parse()) << body.toStdString();
    return corrector.getCorrectedResponse();
}

}

TEST(XmlResponseCorrector, DropsOrReplacesEmptyArrayElementsOnly)
{
    const QString array = "<array><data><value><int>1</int></value><value></value></data></array>";
    EXPECT_EQ(corrected(array), kXmlTag + "<array><data><value><int>1</int></value></data></array>");
    EXPECT_EQ(corrected(array, true),
              kXmlTag + "<array><data><value><int>1</int></value><value><string>/</string></value></data></array>");

    // Only whole array elements are tested; nested arrays are corrected on their own.
    const QString nested = "<methodResponse><params><param><value><array><data>"
                           "<value><struct><member><name>a</name><value></value></member></struct></value>"
                           "<value><array><data><value/><value>x &amp; y</value></data></array></value>"
                           "</data></array></value></param></params></methodResponse>";
    // The empty value of the struct member stays, because it is no array element, while the
    // self-closed one in the inner array is dropped. Spaces in copied text come out as references.
    EXPECT_EQ(corrected(nested),
              kXmlTag + "<methodResponse><params><param><value><array><data>"
                        "<value><struct><member><name>a</name><value></value></member></struct></value>"
                        "<value><array><data><value>x&#32;&amp;&#32;y</value></data></array></value>"
                        "</data></array></value></param></params></methodResponse>");
}

TEST(XmlResponseCorrector, RefusesTextsItCannotRead)
{
    XmlResponseCorrector missing(QStringLiteral("<methodResponse/>"));
    EXPECT_FALSE(missing.parse());
    EXPECT_TRUE(missing.getCorrectedResponse().isEmpty());

    XmlResponseCorrector broken(kXmlTag + "<array><data><value></data>");
    EXPECT_FALSE(broken.parse());
    EXPECT_TRUE(broken.getCorrectedResponse().isEmpty());

    // The encoding name may be in lower case, but the output begins with kXmlTag's own spelling.
    XmlResponseCorrector lowerCase(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>1</a>"));
    EXPECT_TRUE(lowerCase.parse());
    EXPECT_EQ(lowerCase.getCorrectedResponse(), kXmlTag + "<a>1</a>");
}
