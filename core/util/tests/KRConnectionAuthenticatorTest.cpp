/*
 * Checks that the signature of a list of message components is one byte, the XOR of the bytes in
 * its data components, and that verification accepts that byte and nothing else. Port components
 * don't enter the sum. A refusal returns false and also leaves a line in the system log with both
 * signatures in hex.
 */
#include <gtest/gtest.h>

#include "core/util/KRConnectionAuthenticator.h"
#include "testing/SystemLogReader.h"

#include <unistd.h>

namespace {

// Takes ints because a byte such as 0xff in a braced list of char would be a narrowing error where
// char is signed; each value is cut to one byte here.
MessageComponent data(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return MessageComponent::dataComponent(out);
}

}

TEST(KRConnectionAuthenticator, SignatureIsTheXorOfAllDataBytes)
{
    auto authenticator = KRConnectionAuthenticator::connectionAuthenticator();
    struct Case {
        QList<MessageComponent> components;
        char signature;
    };
    // 1^2^4 is 7 whether the bytes sit in one component or two. The ports 9 and 3 would give 0x0a
    // if they counted, and a counted port 0xff would turn the 0xf0 of the mixed case into 0x0f. An
    // empty list still gets one zero byte, not an empty signature.
    const Case cases[] = {
        {{data({1, 2, 3})}, 0x00},
        {{data({1, 2, 4})}, 0x07},
        {{data({1}), data({2, 4})}, 0x07},
        {{MessageComponent::portComponent(9, true), MessageComponent::portComponent(3, false)}, 0x00},
        {{data({0xff}), MessageComponent::portComponent(0xff, true), data({0x0f})}, char(0xf0)},
        {{}, 0x00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(authenticator->authenticationDataForComponents(c.components), QByteArray(1, c.signature));
        EXPECT_TRUE(authenticator->authenticateComponents(c.components, QByteArray(1, c.signature)));
    }
}

TEST(KRConnectionAuthenticator, RefusesAnyOtherSignature)
{
    auto authenticator = KRConnectionAuthenticator::connectionAuthenticator();
    const QList<MessageComponent> components{data({1, 2, 4})};
    // The length is passed explicitly and the whole array has to match, so a correct first byte is
    // not enough.
    EXPECT_FALSE(authenticator->authenticateComponents(components, QByteArray("\x07\x07", 2)))
        << "a longer signature whose first byte matches";
    EXPECT_FALSE(authenticator->authenticateComponents(components, QByteArray()));
    EXPECT_FALSE(authenticator->authenticateComponents(components, QByteArray(1, 0x06)));
}

TEST(KRConnectionAuthenticator, RefusalGoesToTheSystemLogOfTheTestRoot)
{
    SystemLogReader systemLog;
    auto authenticator = KRConnectionAuthenticator::connectionAuthenticator();
    EXPECT_FALSE(authenticator->authenticateComponents({data({1, 2, 4, 8, 16})}, QByteArray("\x01\x02", 2)));
    // 1^2^4^8^16 is 0x1f. The search is tied to this process's pid, so the same message from
    // another process can't satisfy it.
    EXPECT_TRUE(systemLog.waitFor(::getpid(),
                                  QStringLiteral("received signature <0102> doesn't match computed signature <1f>")))
        << systemLog.messagesOf(::getpid()).join(QLatin1Char('\n')).toStdString();
}
