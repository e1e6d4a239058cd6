/*
 * Tests the text field formatters, alone and chained, and the email validator. The formatter tests
 * share a fixture that counts beeps instead of sounding them, and its ask helper shows which
 * outputs a check wrote. Together they fix one contract: a refusal beeps once, nulls the edited
 * text and sets an error, while acceptance hands the text back and leaves the error alone.
 */
#include "client/controls/KRChainFormatter.h"
#include "client/controls/KREmailValidator.h"
#include "client/controls/KRExcludeCharactersFormatter.h"
#include "client/controls/KRInvalidCharactersFormatter.h"
#include "client/controls/KRTextLengthFormatter.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

namespace {

// GoogleTest builds a new fixture for each test, so the beep count starts at 0 every time.
class FormatterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler is set for the whole class and captures this fixture, so TearDown has to
        // remove it before the fixture is destroyed.
        KRFormatter::setBeepHandler([this] { ++beeps; });
    }
    void TearDown() override { KRFormatter::setBeepHandler(nullptr); }

    struct Answer {
        bool valid;
        QString editing;
        QString error;
    };
    static Answer ask(const KRFormatter& f, const QString& text)
    {
        // Both outputs start with a marker text, which tells an output left alone from one that
        // was set to null or empty.
        Answer a{false, QStringLiteral("untouched"), QStringLiteral("untouched")};
        a.valid = f.isPartialStringValid(text, &a.editing, &a.error);
        return a;
    }

    int beeps = 0;
};

}

TEST_F(FormatterTest, LengthFormatterRefusesTheKeystrokeBeyondTheMaximum)
{
    QLineEdit field;
    auto* formatter = KRTextLengthFormatter::textLengthFormatter(&field);
    formatter->setMaxLength(5);
    field.setValidator(formatter);
    // Six keys typed one by one: the first five are taken, and the sixth would make the text
    // longer than 5, so it is dropped with a single beep.
    QTest::keyClicks(&field, QStringLiteral("abcdef"));
    EXPECT_EQ(field.text(), QStringLiteral("abcde"));
    EXPECT_EQ(beeps, 1);

    const Answer refused = ask(*formatter, QStringLiteral("abcdef"));
    EXPECT_FALSE(refused.valid);
    EXPECT_TRUE(refused.editing.isNull());
    EXPECT_EQ(refused.error, QStringLiteral("String too long."));
    const Answer accepted = ask(*formatter, QStringLiteral("abcde"));
    EXPECT_TRUE(accepted.valid);
    EXPECT_EQ(accepted.editing, QStringLiteral("abcde"));
    EXPECT_EQ(accepted.error, QStringLiteral("untouched"));
}

TEST_F(FormatterTest, FreshLengthFormatterRefusesAnyText)
{
    KRTextLengthFormatter formatter;
    // No maximum was set, and even one character is too many; the empty text still passes, so just
    // one beep is counted.
    EXPECT_FALSE(ask(formatter, QStringLiteral("a")).valid);
    EXPECT_TRUE(ask(formatter, QStringLiteral("")).valid);
    EXPECT_EQ(beeps, 1);
}

TEST_F(FormatterTest, CharacterFormattersRefuseTheirCharactersWithTheirOwnText)
{
    KRExcludeCharactersFormatter exclude;
    exclude.addExcludedChar(u'/');
    exclude.addExcludedChar(u':');
    KRInvalidCharactersFormatter invalid;
    invalid.addInvalidChar(u'\\');
    struct Case {
        const KRFormatter* formatter;
        QString text;
        bool valid;
        QString error;
    };
    const Case cases[] = {
        {&exclude, QStringLiteral("Backups"), true, QStringLiteral("untouched")},
        {&exclude, QStringLiteral("a/b"), false, QStringLiteral("Excluded character")},
        {&exclude, QStringLiteral("x:"), false, QStringLiteral("Excluded character")},
        {&exclude, QStringLiteral(""), true, QStringLiteral("untouched")},
        {&invalid, QStringLiteral("C:\\dir"), false, QStringLiteral("Invalid character")},
        {&invalid, QStringLiteral("a/b"), true, QStringLiteral("untouched")},
    };
    // Counts the expected refusals in the table, three here, to compare with the beeps after the
    // loop.
    int refusals = 0;
    for (const Case& c : cases) {
        const Answer a = ask(*c.formatter, c.text);
        EXPECT_EQ(a.valid, c.valid) << c.text.toStdString();
        EXPECT_EQ(a.error, c.error) << c.text.toStdString();
        EXPECT_EQ(a.editing, c.valid ? c.text : QString()) << c.text.toStdString();
        refusals += c.valid ? 0 : 1;
    }
    EXPECT_EQ(beeps, refusals);
    // A value that is not a string gives a null string, not the number as text.
    EXPECT_TRUE(exclude.stringForObjectValue(QVariant(42)).isNull());
    EXPECT_EQ(exclude.stringForObjectValue(QVariant(QStringLiteral("t"))), QStringLiteral("t"));
}

TEST_F(FormatterTest, ChainReportsTheFirstMemberThatRefuses)
{
    auto* chain = KRChainFormatter::chainFormatter();
    auto* length = KRTextLengthFormatter::textLengthFormatter();
    length->setMaxLength(3);
    auto* invalid = KRInvalidCharactersFormatter::invalidCharactersFormatter();
    invalid->addInvalidChar(u'x');
    chain->addFormatter(length);
    chain->addFormatter(invalid);
    // "abcx" breaks both rules, being 4 long and holding an x. The length formatter was added
    // first, so its error is the one reported, and the second member adds no beep. "ax" is short
    // enough and gets as far as the character rule.
    EXPECT_EQ(ask(*chain, QStringLiteral("abcx")).error, QStringLiteral("String too long."));
    EXPECT_EQ(beeps, 1) << "one beep for one refusal";
    EXPECT_EQ(ask(*chain, QStringLiteral("ax")).error, QStringLiteral("Invalid character"));
    const Answer ok = ask(*chain, QStringLiteral("abc"));
    EXPECT_TRUE(ok.valid);
    EXPECT_EQ(ok.editing, QStringLiteral("abc"));
    delete chain; // owns its members

    // With no member there is nothing to refuse, so any text passes.
    KRChainFormatter empty;
    EXPECT_TRUE(ask(empty, QStringLiteral("anything")).valid);
}

TEST(KREmailValidator, AcceptsRealAddressesAndRefusesTheRest)
{
    const KREmailValidator validator;
    struct Case {
        QString address;
        bool valid;
    };
    const Case cases[] = {
        {QStringLiteral("ann@example.de"), true},
        {QStringLiteral("ANN.SMITH@EXAMPLE.COM"), true},
        {QStringLiteral("ann_smith-1@mail.example.org"), true},
        {QStringLiteral("ann+backup@example.com"), true},    // tags in the local part
        {QStringLiteral("ann@example.museum"), true},        // long top-level domains
        {QStringLiteral("ann@example.photography"), true},
        {QStringLiteral("_ann@example.com"), true},
        {QStringLiteral(".ann@example.com"), false},
        {QStringLiteral("+ann@example.com"), false},
        {QStringLiteral("ann\\smith@example.com"), false},   // a backslash never
        {QStringLiteral("ann@exa\\mple.com"), false},
        {QStringLiteral("ann@example.c"), false},
        {QStringLiteral("ann@example"), false},
        {QStringLiteral("ann@example.c0m"), false},
        {QStringLiteral("ann@@example.com"), false},
        {QStringLiteral("ann@example..com"), false},
        {QStringLiteral("ann@.example.com"), false},
        {QStringLiteral("ann smith@example.com"), false},
        {QStringLiteral("ann@example.com\n"), false},
        {QStringLiteral("ann@example.com "), false},
        {QStringLiteral("ann@b\u212Aexample.com"), false},   // no letters beyond ASCII
        {QStringLiteral("@example.com"), false},
        {QStringLiteral(""), false},
        {QString(), false},
    };
    // The address is printed with a failure, since all cases share this one check.
    for (const Case& c : cases)
        EXPECT_EQ(validator.isValid(c.address), c.valid) << c.address.toStdString();
}
