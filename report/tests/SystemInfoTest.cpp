// The system sections from fixtures of their sources: each parser on the text its source
// gives, and what each section writes when a source is there or missing.
#include "report/CatCommand.h"
#include "report/SystemInfo.h"
#include "report/tests/FixtureSources.h"
#include "report/tests/WrittenReport.h"
#include "core/util/KRLoggerCfg.h"
#include "testing/FakeConsoleUser.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

#include <unistd.h>

using report::SystemInfo;

namespace {

// What a section writes through a fresh report file.
QString written(const FixtureSources& sources, const std::function<void(SystemInfo&)>& section)
{
    // The section writes through the CatCommand that writtenReport opened; the text is read back
    // after that file is closed, so buffered output is in it too.
    return writtenReport([&](CatCommand& cat) {
        SystemInfo info(&cat, &sources);
        section(info);
    });
}

// Two processor blocks with the same model name: the model has to come out once, while the count
// gives 2.
const QByteArray kCpuinfo = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5 CPU\n\n"
                            "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i5 CPU\n\n";

// Calls the static parsers straight on text, with no sources and no report file, so a failure here
// lies in the parsing and not in the reading.
TEST(SystemInfoParsers, ReadTheirSourcesText)
{
    EXPECT_EQ(SystemInfo::cpuModel(kCpuinfo), "Intel(R) Core(TM) i5 CPU");
    EXPECT_EQ(SystemInfo::processorCount(kCpuinfo), 2);
    // No text counts as 0 processors, and a text without a MemTotal line gives an empty string;
    // MemFree is not taken in its place.
    EXPECT_EQ(SystemInfo::processorCount(""), 0);
    EXPECT_EQ(SystemInfo::memoryTotal("MemTotal:       16314444 kB\nMemFree:         1000 kB\n"), "16314444 kB");
    EXPECT_EQ(SystemInfo::memoryTotal("MemFree: 1 kB\n"), "");

    // PRETTY_NAME is read with double quotes, single quotes or none. NAME is no fallback: a file
    // that has just NAME gives an empty string.
    struct Case {
        QByteArray osRelease;
        QString name;
    };
    for (const Case& c : {Case{"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
                          Case{"PRETTY_NAME=Plain\n", "Plain"}, Case{"PRETTY_NAME='Quoted'\n", "Quoted"},
                          Case{"NAME=Other\n", ""}})
        EXPECT_EQ(SystemInfo::osReleaseName(c.osRelease), c.name) << c.osRelease.constData();

    // Seconds are cut off, not rounded: 3725.99 is 1 hour, 2 minutes and 5.99 seconds, shown as
    // 1:02. Days appear from the first full one: 266400 is 3 times 86400 plus 7200, so "3 days
    // 2:00". 3155760000 is exactly 36525 days and is still accepted.
    struct Uptime {
        QByteArray text;
        QString shown;
    };
    // An uptime no machine can have gives no line, as an unreadable one does.
    for (const Uptime& c : {Uptime{"12.50 40.00\n", "0:00"}, Uptime{"3725.99 1.0\n", "1:02"},
                            Uptime{"266400.00 1.0\n", "3 days 2:00"}, Uptime{"3155760000.00 1.0\n", "36525 days 0:00"},
                            Uptime{"garbage", ""}, Uptime{"915008888888888888888888888888888888", ""},
                            Uptime{"1e300 1.0\n", ""}, Uptime{"inf 1.0\n", ""}, Uptime{"nan 1.0\n", ""},
                            Uptime{"-1.0 1.0\n", ""}})
        EXPECT_EQ(SystemInfo::uptimeText(c.text), c.shown) << c.text.constData();

    const QByteArray route = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                             "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n"
                             "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\n"
                             "wlan0\t00000000\t0101000A\t0003\t0\t0\t600\t00000000\n";
    EXPECT_EQ(SystemInfo::defaultGateways(route),
              (QMap<QString, QString>{{"eth0", "192.168.2.1"}, {"wlan0", "10.0.1.1"}}));

    // The Uid line holds the real, effective, saved and file system ids, and the second one
    // counts: started by 1000 but running as 0, this process is root's.
    EXPECT_EQ(SystemInfo::processFromStatus("Name:\tKavroService\nUmask:\t0022\nPPid:\t1\nUid:\t1000\t0\t0\t0\nKthread:\t0\n"),
              (SystemInfo::ProcessEntry{"KavroService", 0}));
    EXPECT_EQ(SystemInfo::processFromStatus("Name:\tbash\nUid:\t1000\t1000\t1000\t1000\n"),
              (SystemInfo::ProcessEntry{"bash", 1000}));
    // The kernel's threads: by their own line, or as kthreadd's children where it is missing.
    EXPECT_EQ(SystemInfo::processFromStatus("Name:\tkworker/0:1\nPPid:\t2\nUid:\t0\t0\t0\t0\nKthread:\t1\n"),
              (SystemInfo::ProcessEntry{"kworker/0:1", 0, true}));
    // The parent of kthreadd is 0 and not 2, so here the Kthread line alone marks the kernel
    // thread.
    EXPECT_EQ(SystemInfo::processFromStatus("Name:\tkthreadd\nPPid:\t0\nUid:\t0\t0\t0\t0\nKthread:\t1\n"),
              (SystemInfo::ProcessEntry{"kthreadd", 0, true}));
    // No Kthread line, so PPid 2 decides.
    EXPECT_EQ(SystemInfo::processFromStatus("Name:\tksoftirqd/0\nPPid:\t2\nUid:\t0\t0\t0\t0\n"),
              (SystemInfo::ProcessEntry{"ksoftirqd/0", 0, true}));
    // Where the Kthread line is there it wins: its 0 makes this an ordinary process in spite of
    // PPid 2.
    EXPECT_EQ(SystemInfo::processFromStatus("Name:\tchild\nPPid:\t2\nUid:\t0\t0\t0\t0\nKthread:\t0\n"),
              (SystemInfo::ProcessEntry{"child", 0, false}));
    // Without a Uid line there is no entry at all; one with id 0 by default would be listed as
    // root's.
    EXPECT_FALSE(SystemInfo::processFromStatus("Name:\tno ids\n"));
}

TEST(SystemInfoParsers, CrashListGivesTheNewestThreeOfAProgramOldestFirst)
{
    // The times are out of order, so the result cannot just follow the list. The last object has
    // no time and a string for its pid: it is dropped without spoiling the rest, which leaves 8 of
    // 9.
    const QByteArray list =
        R"([{"time":5000,"pid":15,"uid":0,"sig":11,"corefile":"present","exe":"/opt/kavro/bin/KavroMonitor","size":1},
            {"time":1000,"pid":11,"exe":"/opt/kavro/bin/KavroMonitor"},
            {"time":4000,"pid":14,"exe":"/opt/kavro/bin/KavroMonitor"},
            {"time":2000,"pid":12,"exe":"/opt/kavro/bin/KavroMonitor"},
            {"time":3000,"pid":13,"exe":"/opt/kavro/bin/KavroMonitor"},
            {"time":2500,"pid":21,"exe":"/opt/kavro/bin/KavroService"},
            {"time":4500,"pid":31,"exe":"/opt/kavro/bin/KavroStatusItem"},
            {"time":2700,"pid":41,"exe":"/usr/bin/MyKavroTool"},
            {"pid":"not a number","exe":"/x"}])";
    const std::optional<QList<SystemInfo::CrashEntry>> crashes = SystemInfo::crashesFromList(list);
    // ASSERT and not EXPECT: the lines below dereference the optional, which is undefined when it
    // is empty.
    ASSERT_TRUE(crashes);
    EXPECT_EQ(crashes->size(), 8);
    // Gives the pids in the order newestCrashes returns them, so one comparison checks both the
    // choice and the order.
    auto pids = [&](const QString& program) {
        QList<qint64> found;
        for (const SystemInfo::CrashEntry& crash : SystemInfo::newestCrashes(*crashes, program))
            found << crash.pid;
        return found;
    };
    // Five crashes at times 1000 to 5000: the two oldest, pids 11 and 12, fall away, and the other
    // three run from old to new.
    EXPECT_EQ(pids("KavroMonitor"), (QList<qint64>{13, 14, 15}));
    EXPECT_EQ(pids("KavroService"), (QList<qint64>{21}));
    // A name matched as a prefix: the other programs' crashes come under "Kavro" too.
    EXPECT_EQ(pids("Kavro"), (QList<qint64>{14, 31, 15}));
    EXPECT_EQ(pids("KavroStatusItem"), (QList<qint64>{31}));
    // Text that is not JSON gives no list, which a caller can tell from a list without crashes.
    EXPECT_FALSE(SystemInfo::crashesFromList("No coredumps found.\n"));
    // Numbers past qint64 read as 0 instead of overflowing.
    const auto huge = SystemInfo::crashesFromList(R"([{"time":1e300,"pid":-1e300,"exe":"/x/Kavro"}])");
    ASSERT_TRUE(huge);
    EXPECT_EQ(*huge, (QList<SystemInfo::CrashEntry>{{0, 0, QStringLiteral("/x/Kavro")}}));
}

TEST(SystemInfoSections, OverviewsFromTheirSourcesOrNoInfo)
{
    FixtureSources sources;
    // lo has no address file, no mtu file and no route, so its block must leave those lines out
    // instead of showing them empty. The route row stops after its flags and must still give eth0
    // its gateway.
    sources.files = {{"/proc/cpuinfo", kCpuinfo},
                     {"/proc/meminfo", "MemTotal:       16314444 kB\n"},
                     {"/sys/class/dmi/id/product_name", "ThinkPad X1\n"},
                     {"/sys/class/dmi/id/sys_vendor", "LENOVO\n"},
                     {"/etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"},
                     {"/proc/sys/kernel/osrelease", "6.1.0-13-amd64\n"},
                     {"/proc/sys/kernel/hostname", "annsbox\n"},
                     {"/proc/uptime", "266400.00 1.0\n"},
                     {"/sys/class/net/eth0/operstate", "up\n"},
                     {"/sys/class/net/eth0/address", "52:54:00:12:34:56\n"},
                     {"/sys/class/net/eth0/mtu", "1500\n"},
                     {"/sys/class/net/lo/operstate", "unknown\n"},
                     {"/proc/net/route", "Iface\tDestination\tGateway\neth0\t00000000\t0102A8C0\t0003\n"}};
    sources.folders = {{"/sys/class/net/", {"eth0", "lo"}}};
    sources.addresses = {{"eth0", {"192.168.2.20", "192.168.2.21"}}, {"lo", {"127.0.0.1"}}};

    // A filled overview ends without a line break, while "no info" brings its own.
    EXPECT_EQ(written(sources, [](SystemInfo& s) { s.appendHardwareOverviewToKavroReport(); }),
              "      Model Name: ThinkPad X1\n      Manufacturer: LENOVO\n"
              "      Processor Name: Intel(R) Core(TM) i5 CPU\n      Number Of Processors: 2\n"
              "      Memory: 16314444 kB");
    // "Linux " is put in front of the osrelease text; the trailing line breaks of the source files
    // must not get into the report.
    EXPECT_EQ(written(sources, [](SystemInfo& s) { s.appendSoftwareOverviewToKavroReport(); }),
              "      System Version: Debian GNU/Linux 12 (bookworm)\n      Kernel Version: Linux 6.1.0-13-amd64\n"
              "      Computer Name: annsbox\n      User Name: ann\n      Time since boot: 3 days 2:00");
    // An empty line parts the interfaces, and the addresses of one interface are joined by commas.
    // The router is found by interface name, so it stands under eth0 and not under lo.
    EXPECT_EQ(written(sources, [](SystemInfo& s) { s.appendNetworkOverviewToKavroReport(); }),
              "    eth0:\n      State: up\n      MAC Address: 52:54:00:12:34:56\n      MTU: 1500\n"
              "      IPv4 Addresses: 192.168.2.20, 192.168.2.21\n      Router: 192.168.2.1\n\n"
              "    lo:\n      State: unknown\n      IPv4 Addresses: 127.0.0.1");

    FixtureSources empty;
    EXPECT_EQ(written(empty, [](SystemInfo& s) { s.appendHardwareOverviewToKavroReport(); }), "no info\n");
    EXPECT_EQ(written(empty, [](SystemInfo& s) { s.appendNetworkOverviewToKavroReport(); }), "no info\n");
    // The user's name is always known; the software overview has at least that.
    EXPECT_EQ(written(empty, [](SystemInfo& s) { s.appendSoftwareOverviewToKavroReport(); }), "      User Name: ann");
}

TEST(SystemInfoSections, FirewallProcessesAndMemory)
{
    struct Case {
        QMap<QString, QByteArray> tools;
        QString firewall;
    };
    // The tools' answers are keyed by the whole command line. The output is closed with a line
    // break if it lacks one, and two more follow: "}" and ufw's line both end in three. An empty
    // answer from nft is still an answer, unlike no answer from either tool, which gives "no
    // info".
    const Case cases[] = {
        {{{"nft list ruleset", "table inet filter {\n}"}}, "table inet filter {\n}\n\n\n"},
        // A rule set without any rule: two empty lines.
        {{{"nft list ruleset", ""}}, "\n\n"},
        {{{"ufw status verbose", "Status: inactive\n"}}, "Status: inactive\n\n\n"},
        {{}, "no info\n"},
    };
    for (const Case& c : cases) {
        FixtureSources sources;
        sources.tools = c.tools;
        EXPECT_EQ(written(sources, [](SystemInfo& s) { s.appendFirewallInfoToKavroReport(); }), c.firewall);
    }

    // The report is ann's (1000): bob's processes and the kernel's threads stay out of it.
    FixtureSources sources;
    sources.user = {1000, 1000};
    // "self" is no process number, and 99 has no status file, like a process that ended after the
    // folder was listed. Neither may add a line or stop the listing.
    sources.folders = {{"/proc", {"1", "12", "2", "3", "30", "40", "self", "99"}}};
    sources.files = {{"/proc/1/status", "Name:\tsystemd\nUid:\t0\t0\t0\t0\n"},
                     {"/proc/2/status", "Name:\tbash\nUid:\t1000\t1000\t1000\t1000\n"},
                     {"/proc/3/status", "Name:\tkworker/0:1\nUid:\t0\t0\t0\t0\nKthread:\t1\n"},
                     {"/proc/12/status", "Name:\tsudo\nUid:\t1000\t0\t0\t0\n"},
                     {"/proc/30/status", "Name:\tbobs-editor\nUid:\t1001\t1001\t1001\t1001\n"},
                     {"/proc/40/status", "Name:\tsu\nUid:\t1001\t0\t0\t0\n"},
                     {"/proc/self/status", "Name:\tself\nUid:\t5\t5\t5\t5\n"}};
    // No CatCommand is needed, as the methods called here return their text instead of appending
    // it. The object is given the address of sources, so the changes made to sources further down
    // count for the next call.
    SystemInfo info(nullptr, &sources);
    // The effective id decides: sudo (1000, running as 0) and bob's su (1001, running as 0) are
    // listed with root's processes. kworker has id 0 too but is a kernel thread.
    EXPECT_EQ(info.listRootProcesses(), "      systemd\n      sudo\n      su\n");
    EXPECT_EQ(info.listNonRootProcesses(), "      bash\n");
    // When the report is root's own, ann is just another user, and her bash is left out as well.
    sources.user = {0, 0};
    EXPECT_EQ(info.listNonRootProcesses(), "");
    sources.user = {1000, 1000};

    // No answer for top is set yet.
    EXPECT_EQ(info.getMemorySnapshot(), "no info\n");
    const QByteArray summary = "top - 10:00:00 up 1 day,  2 users,  load average: 0.00, 0.01, 0.05\n"
                               "Tasks:   7 total,   1 running\n\n";
    const QByteArray heading = "    PID USER      PR  NI    VIRT    RES    SHR S  %CPU  %MEM     TIME+ COMMAND\n";
    // Three rows have to go: 3 is a kernel thread, 30 belongs to id 1001, and 77 has no status
    // file, like a process started after /proc was listed. Rows 1, 2 and 12 are root's or ann's
    // and stay.
    sources.tools = {{"top -b -n 1", summary + heading
                                         + "      1 root      20   0  167000  12000   9000 S   0.0   0.1   0:01.00 systemd\n"
                                           "      2 ann       20   0   10000   5000   3000 S   0.0   0.0   0:00.10 bash\n"
                                           "      3 root      20   0       0      0      0 I   0.0   0.0   0:00.00 kworker/0:1\n"
                                           "     30 bob       20   0   90000  40000  20000 S   0.0   0.3   0:09.00 bobs-editor\n"
                                           "     77 bob       20   0   90000  40000  20000 S   0.0   0.3   0:09.00 bobs-new\n"
                                           "     12 root      20   0   10000   5000   3000 S   0.0   0.0   0:00.10 sudo\n"}};
    // The summary, its empty line and the heading pass through as top wrote them: it still says 7
    // tasks, though three rows are shown.
    EXPECT_EQ(info.getMemorySnapshot(),
              summary + heading
                  + "      1 root      20   0  167000  12000   9000 S   0.0   0.1   0:01.00 systemd\n"
                    "      2 ann       20   0   10000   5000   3000 S   0.0   0.0   0:00.10 bash\n"
                    "     12 root      20   0   10000   5000   3000 S   0.0   0.0   0:00.10 sudo\n");
    // Without the column heading no row can be told from another: nothing of it is shown.
    sources.tools = {{"top -b -n 1", "     30 bob  20   0 bobs-editor\n"}};
    EXPECT_EQ(info.getMemorySnapshot(), "no info\n");
}

TEST(SystemInfoSections, CrashLogsOfEachProgramUnderTheirHeadings)
{
    FixtureSources sources;
    // The list names the crashes, and a second command fetches the log of one pid. Time 3 comes
    // before time 1 here, so the expected text, with pid 5 first, also shows the sorting.
    sources.tools = {{"coredumpctl --no-pager --json=short list",
                      R"([{"time":3,"pid":7,"exe":"/opt/kavro/bin/KavroMonitor"},{"time":1,"pid":5,"exe":"/opt/kavro/bin/KavroMonitor"}])"},
                     {"coredumpctl --no-pager info 5", "PID: 5 (KavroMonitor)\n"},
                     {"coredumpctl --no-pager info 7", "PID: 7 (KavroMonitor)\n"}};
    // Both crashes appear twice, under KavroMonitor and again under Kavro, because a program's
    // name is matched as a prefix.
    EXPECT_EQ(written(sources, [](SystemInfo& s) { s.appendCrashLogsToKavroReport(); }),
              "------------------------ KavroMonitor Crash log from /opt/kavro/bin/KavroMonitor (process 5) -------------------\n\n"
              "PID: 5 (KavroMonitor)\n"
              "------------------------ KavroMonitor Crash log from /opt/kavro/bin/KavroMonitor (process 7) -------------------\n\n"
              "PID: 7 (KavroMonitor)\n"
              "------------------------ Kavro Crash log from /opt/kavro/bin/KavroMonitor (process 5) -------------------\n\n"
              "PID: 5 (KavroMonitor)\n"
              "------------------------ Kavro Crash log from /opt/kavro/bin/KavroMonitor (process 7) -------------------\n\n"
              "PID: 7 (KavroMonitor)\n"
              "\n\n\n\n\n\n");
    // Without an answer from coredumpctl there is no "no info" line, just the six line breaks that
    // also close the filled text above.
    FixtureSources none;
    EXPECT_EQ(written(none, [](SystemInfo& s) { s.appendCrashLogsToKavroReport(); }), "\n\n\n\n\n\n");
}

TEST(SystemInfoSections, ProductLogsWithTheirNotFoundLines)
{
    // The logs are real files in the folders KRLoggerCfg names, not entries of the fixture: the
    // sources used below are given no files.
    const QString daemons = KRLoggerCfg::loggingFolderFor(QStringLiteral("KavroService"));
    const QString user = KRLoggerCfg::loggingFolderFor(QStringLiteral("Kavro"));
    ASSERT_TRUE(QDir().mkpath(daemons));
    ASSERT_TRUE(QDir().mkpath(user));
    // Must return void, as ASSERT_TRUE needs. A failure leaves the lambda and is recorded, but the
    // test itself goes on.
    auto put = [](const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    // KavroService has a current log and no rolled one, KavroMonitor the reverse. A missing
    // current log gives a "not found" line, a missing rolled one nothing below its heading.
    put(daemons + "/KavroService.log", "service line\n");
    put(daemons + "/KavroMonitor.log.1", "rolled monitor line\n");
    put(user + "/Kavro.log", "client line\n");
    // The user's folder gives only the user's own files: another owner's file is left out. The
    // report is root's own here, so root's link is followed (a link of another user's is not:
    // GetKavroInfoProcess).
    ASSERT_EQ(::symlink(QFile::encodeName(daemons + "/KavroService.log").constData(),
                        QFile::encodeName(user + "/Kavro.log.1").constData()),
              0);
    put(user + "/KavroStatusItem.log", "someone else's line\n");
    // Giving a file to another owner takes root's rights, so this test has to run as root.
    ASSERT_EQ(::chown(QFile::encodeName(user + "/KavroStatusItem.log").constData(), 4711, 4711), 0);

    FixtureSources sources;
    // These headings bring three line breaks before them, the first one included; those of the
    // crash logs bring none.
    auto section = [](const char* heading) {
        return QStringLiteral("\n\n\n------------------------ %1 -------------------\n\n").arg(QLatin1String(heading));
    };
    // "service line" appears a second time under Kavro Client 1 Log, read through the link. The
    // file of the other owner is named, but its text must not show up.
    EXPECT_EQ(written(sources, [](SystemInfo& s) { s.appendKavroLogsToKavroReport(); }),
              section("Kavro Service Log") + "service line\n" + section("Kavro Service 1 Log")
                  + section("Kavro Monitor Log") + daemons + "/KavroMonitor.log not found.\n"
                  + section("Kavro Monitor 1 Log") + "rolled monitor line\n" + section("Kavro Client Log")
                  + "client line\n" + section("Kavro Client 1 Log") + "service line\n" + section("KavroStatusItem Log")
                  + user + "/KavroStatusItem.log is left out: it is a link or not the user's own file.\n"
                  + section("KavroStatusItem 1 Log"));
}

TEST(SystemInfoSections, JournalsOfTheSystemAndOfTheConsoleUser)
{
    // The 4321 given here comes back in two places: the _UID= filter of the journalctl command and
    // the last heading.
    FakeConsoleUser console("ann", 4321, 4321);
    FixtureSources sources;
    // Two of the four journals get an answer; the other two must keep their headings and say "no
    // info".
    sources.tools = {{"journalctl --no-pager -q -n 1000 --system", "system line\n"},
                     {"journalctl --no-pager -q -n 1000 _UID=4321", "ann's line\n"}};
    // The kernel's journal cannot be read here; ann's own journal is not this process's.
    EXPECT_EQ(written(sources, [](SystemInfo& s) { s.appendSystemLogToKavroReport(); }),
              "------------------------ system.log -------------------\n\nsystem line\n"
              "------------------------ console.log -------------------\n\nno info\n"
              "\n\n------------------------ ann/console.log -------------------\n\nno info\n"
              "\n\n------------------------ 4321/console.log -------------------\n\nann's line\n");
}

} // namespace
