// The support report reads what other programs write: /proc files, coredumpctl's listing
// and top's sample, whose program names any local user chooses. No input may crash a
// parser.
#include "report/SystemInfo.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    using report::SystemInfo;
    SystemInfo::cpuModel(input);
    SystemInfo::processorCount(input);
    SystemInfo::memoryTotal(input);
    SystemInfo::osReleaseName(input);
    SystemInfo::uptimeText(input);
    SystemInfo::defaultGateways(input);
    SystemInfo::processFromStatus(input);
    SystemInfo::snapshotOfProcesses(input, {1, 42});
    if (const auto crashes = SystemInfo::crashesFromList(input)) {
        for (const auto& crash : *crashes)
            SystemInfo::newestCrashes(*crashes, crash.exe.section(QLatin1Char('/'), -1));
    }
    return 0;
}
