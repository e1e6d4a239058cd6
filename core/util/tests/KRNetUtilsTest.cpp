/*
 * Checks the echo, reachability and address lookups of KRNetUtils against the real kernel instead
 * of mocks. Tests that need a particular network fork a child into its own namespace, shape it
 * there with `ip` commands or ipv4 settings, and hand back an exit status that the parent compares
 * with 0. Statuses 1 to 5 name a failed check, 10 to 12 a failed setup step, 100 and 101 a failure
 * to build the namespace. The checks return codes because a gtest expectation that fails in the
 * child would not be recorded in the parent.
 */
#include <gtest/gtest.h>

#include "core/util/KRNetUtils.h"

#include <QElapsedTimer>
#include <QFile>

#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool isRoot()
{
    return geteuid() == 0;
}

// Runs the check in a child process inside a network namespace of its own, where only
// the loopback interface exists (down until `loopbackUp`), and answers its exit status.
int inFreshNetwork(bool loopbackUp, const std::function<int()>& check)
{
    // unshare() moves the calling process, so the fork keeps the test runner itself in the
    // machine's normal network.
    const pid_t child = fork();
    if (child == 0) {
        // A new network namespace needs administrator rights, which is why the callers test
        // isRoot() first.
        if (unshare(CLONE_NEWNET) != 0)
            _exit(100);
        if (loopbackUp && system("ip link set lo up") != 0)
            _exit(101);
        // _exit() skips the exit handlers and stdio buffers inherited from the runner, which would
        // otherwise run or print twice. Just the low 8 bits reach the parent, so a check's codes
        // must stay within 0..255.
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, so a crash also fails the comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets a network setting of the (test's own) namespace.
bool setNetworkSetting(const char* name, const QByteArray& value)
{
    // /proc/sys/net shows the namespace of the process that opens it. Called outside an
    // inFreshNetwork() check, this would change the machine's own setting.
    QFile setting(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(name));
    return setting.open(QIODevice::WriteOnly) && setting.write(value) == value.size();
}

} // namespace

TEST(KRNetUtils, EchoOfLoopbackIsAnswered)
{
    if (!isRoot())
        GTEST_SKIP() << "ICMP echo needs root or a ping socket";
    int received = -1;
    EXPECT_EQ(KRNetUtils::SimplePing("127.0.0.1", 3, 2, true, &received), 0);
    EXPECT_EQ(received, 3);
    EXPECT_TRUE(KRNetUtils::checkDromo(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(KRNetUtils::checkDromo(QStringLiteral("localhost")));
}

TEST(KRNetUtils, EchoThroughAPingSocketWithoutRawAccess)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root for a network namespace";
    EXPECT_EQ(inFreshNetwork(true, [] {
                  // The range names the groups that may open ICMP datagram sockets; "0 0" admits
                  // group 0 alone. A new namespace starts with an empty range, so without this
                  // line neither way of pinging would be left.
                  if (!setNetworkSetting("ping_group_range", "0 0"))
                      return 10;
                  // Give up the right to raw sockets, as an ordinary user has none.
                  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
                  // Version 3 of the capability interface spreads 64 bits over two 32-bit
                  // elements, so the kernel fills two entries. CAP_NET_RAW is bit 13 and therefore
                  // lies in data[0].
                  __user_cap_data_struct data[2] = {};
                  if (syscall(SYS_capget, &header, data) != 0)
                      return 11;
                  // The effective set is what the kernel consults when a socket is opened.
                  // Starting from the sets just read leaves the other capabilities as they were.
                  data[0].effective &= ~(1u << CAP_NET_RAW);
                  if (syscall(SYS_capset, &header, data) != 0)
                      return 12;
                  int received = -1;
                  return KRNetUtils::SimplePing("127.0.0.1", 2, 2, true, &received) == 0 && received == 2
                             ? 0 : 1;
              }),
              0);
}

TEST(KRNetUtils, BadArgumentsSendNothing)
{
    struct Case {
        const char* host;
        int count;
        int timeout;
    };
    // Every case spoils one argument and keeps the others valid, so a failure points to the check
    // for that argument.
    for (const Case& c : {Case{nullptr, 1, 1}, Case{"", 1, 1}, Case{"127.0.0.1", 0, 1}, Case{"127.0.0.1", 1, 0}}) {
        int received = -1;
        // A refusal also sets the count to 0, so a caller that looks at the count alone sees no
        // replies.
        EXPECT_EQ(KRNetUtils::SimplePing(c.host, c.count, c.timeout, true, &received), 22);
        EXPECT_EQ(received, 0);
    }
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(KRNetUtils::checkDromo(QString()));
    // The shortest ping timeout used here is 1 s, so ending within 100 ms shows that a null
    // address is refused without waiting for an answer.
    EXPECT_LT(timer.elapsed(), 100);
}

TEST(KRNetUtils, WithoutNetworkThereIsNoAddressAndNoEcho)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root for a network namespace";
    EXPECT_EQ(inFreshNetwork(false, [] {
                  if (KRNetUtils::getComputerIPAddress() != QLatin1String("0.0.0.0"))
                      return 1;
                  if (!KRNetUtils::getRouterAddress().isNull())
                      return 2;
                  if (KRNetUtils::checkLocalhost())
                      return 3;
                  int received = -1;
                  // The .invalid domain is reserved and never resolves. A name that cannot be
                  // resolved has its own code, 65, apart from the 22 for bad arguments.
                  if (KRNetUtils::SimplePing("no-such-host.invalid", 1, 1, true, &received) != 65)
                      return 4;
                  return 0;
              }),
              0);
}

TEST(KRNetUtils, UnansweredEchoCountsNothing)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root for a network namespace";
    EXPECT_EQ(inFreshNetwork(true, [] {
                  if (!setNetworkSetting("icmp_echo_ignore_all", "1"))
                      return 10;
                  int received = -1;
                  // The result is 0 although no reply came, so callers must read the count to
                  // learn whether the host answered.
                  return KRNetUtils::SimplePing("127.0.0.1", 1, 1, true, &received) == 0 && received == 0
                             ? 0 : 1;
              }),
              0);
}

TEST(KRNetUtils, AnApplianceAnsweringOnlyTheThirdRequestIsReachable)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root for a network namespace";
    EXPECT_EQ(inFreshNetwork(true, [] {
                  if (!setNetworkSetting("icmp_echo_ignore_all", "1"))
                      return 10;
                  // Answers the third echo request only, in the kernel's place.
                  const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
                  if (fd < 0)
                      return 11;
                  std::thread responder([fd] {
                      // The thread ends after four echo requests, so the join below relies on
                      // SimplePing sending all four, even though the third is answered.
                      for (int requests = 0; requests < 4;) {
                          unsigned char packet[1500];
                          sockaddr_in from{};
                          socklen_t fromLength = sizeof from;
                          const ssize_t length = recvfrom(fd, packet, sizeof packet, 0,
                                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
                          if (length <= 0)
                              return;
                          // A raw socket delivers the IP header too, and its length field counts
                          // 32-bit words: 5 means 20 bytes. On sending the kernel adds that header
                          // itself, so the reply starts at icmp.
                          const size_t header = size_t(reinterpret_cast<iphdr*>(packet)->ihl) * 4;
                          unsigned char* icmp = packet + header;
                          // On loopback this socket also receives the reply it sent, which must
                          // not count as a request.
                          if (icmp[0] != ICMP_ECHO)
                              continue;
                          // The old value is compared: requests one and two see 0 and 1, the third
                          // sees 2 and is answered, the fourth sees 3 and ends the loop.
                          if (requests++ != 2)
                              continue;
                          icmp[0] = ICMP_ECHOREPLY;
                          // The checksum field has to be zero while the sum is taken. Identifier,
                          // sequence number and payload stay untouched, since a ping matches
                          // replies by them.
                          icmp[2] = icmp[3] = 0;
                          quint32 sum = 0;
                          const size_t icmpLength = size_t(length) - header;
                          for (size_t i = 0; i + 1 < icmpLength; i += 2)
                              sum += quint32(icmp[i]) << 8 | icmp[i + 1];
                          // An odd last byte counts as the high half of a word padded with zero.
                          if (icmpLength & 1)
                              sum += quint32(icmp[icmpLength - 1]) << 8;
                          // Folding can carry again, hence a loop: 0x2FFFF becomes 0xFFFF + 2 =
                          // 0x10001, then 1 + 1 = 2, whose complement 0xFFFD is stored as FF FD.
                          while (sum >> 16)
                              sum = (sum & 0xFFFF) + (sum >> 16);
                          icmp[2] = quint8(~sum >> 8);
                          icmp[3] = quint8(~sum & 0xFF);
                          sendto(fd, icmp, icmpLength, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
                      }
                  });
                  int received = -1;
                  // The appliance check's own arguments: 4 requests, 2 s, return after a reply.
                  const int code = KRNetUtils::SimplePing("127.0.0.1", 4, 2, true, &received);
                  responder.join();
                  return code == 0 && received == 1 ? 0 : 1;
              }),
              0);
}

TEST(KRNetUtils, AnApplianceDroppingEchoIsReachableWhenItsHttpPortTakesAConnection)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root for a network namespace";
    EXPECT_EQ(inFreshNetwork(true, [] {
                  if (!setNetworkSetting("icmp_echo_ignore_all", "1"))
                      return 10;
                  const QString appliance = QStringLiteral("127.0.0.1");
                  // Nothing listens: neither echo nor connection.
                  if (KRNetUtils::isDromoReachable(appliance) || KRNetUtils::canConnect(appliance, 80, 2000))
                      return 1;
                  // No accept() is needed, because the kernel completes connections into the
                  // backlog of a listening socket.
                  const int listener = socket(AF_INET, SOCK_STREAM, 0);
                  sockaddr_in address{};
                  address.sin_family = AF_INET;
                  address.sin_port = htons(80);
                  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
                      || listen(listener, 4) != 0)
                      return 11;
                  // Echo is still ignored here, so reachability can come from the connection
                  // alone.
                  if (!KRNetUtils::canConnect(appliance, 80, 2000) || !KRNetUtils::isDromoReachable(appliance))
                      return 2;
                  // The port is the HTTP port alone; null is never reachable.
                  if (KRNetUtils::canConnect(appliance, 81, 2000) || KRNetUtils::isDromoReachable(QString()))
                      return 3;
                  close(listener);
                  return 0;
              }),
              0);
}

TEST(KRNetUtils, PrimaryAddressIsThatOfTheDefaultRoute)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root for a network namespace";
    // Two interfaces of a namespace of the test's own: without a default route the first
    // one that is up counts; with one, the interface of the route.
    EXPECT_EQ(inFreshNetwork(true, [] {
                  // The first interface holds the numerically higher address, so choosing the
                  // lowest address instead of the first interface would fail check 1.
                  const char* interfaces =
                      "ip link add first type bridge && ip link set first up && "
                      "ip addr add 10.9.8.7/24 dev first && "
                      "ip link add second type bridge && ip link set second up && "
                      "ip addr add 10.1.2.3/24 dev second";
                  if (system(interfaces) != 0)
                      return 10;
                  if (KRNetUtils::getComputerIPAddress() != QLatin1String("10.9.8.7"))
                      return 1;
                  if (!KRNetUtils::getRouterAddress().isNull())
                      return 2;
                  if (system("ip route add default via 10.1.2.1 dev second onlink") != 0)
                      return 11;
                  if (KRNetUtils::getComputerIPAddress() != QLatin1String("10.1.2.3"))
                      return 3;
                  if (KRNetUtils::getRouterAddress() != QLatin1String("10.1.2.1"))
                      return 4;
                  return KRNetUtils::checkLocalhost() ? 0 : 5;
              }),
              0);
}
