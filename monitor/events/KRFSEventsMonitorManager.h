#pragma once

#include "monitor/events/KRFSEventsMonitorProtocol.h"

// The one front-end through which the daemon talks to its file-system event monitor.
// It chooses the monitor once by the system version: the loadable monitor for 10.4 or
// 10.5 from the plug-ins folder, the built-in per-folder monitor for 10.3 and whenever a
// plug-in cannot be used. A plug-in is loaded only when root owns it and nobody else may
// write it (under a test root: the test root's owner). Every protocol message goes
// unchanged to the chosen monitor; without one it answers 0, false or none.
class KRFSEventsMonitorManager : public KRFSEventsMonitorProtocol {
public:
    enum PluginVersion { Panther = 0, Tiger = 1, Leopard = 2, None = 4 };

    // The single instance, made on first use; none (and another try next time) when no
    // monitor could be chosen.
    static KRFSEventsMonitorManager* getInstance();

    KRFSEventsMonitorManager() = default;
    // Chooses and loads the monitor; false when none of the choices applies.
    bool init();
    // version in the form 0x10X0
    bool loadPluginForOSVersion(unsigned version);
    int getVersion() const { return _pluginVersion; }

    // The plug-in files, by the names the loader looks for.
    static QString pluginPath(const QString& bundleName);
    static QString tigerPluginName();
    static QString leopardPluginName();

    int addPath(const QString& path, void* userData, bool* isMonitorFull) override;
    void removePath(const QString& path) override;
    std::optional<KRFSChangeInfo> pollForChanges() override;
    void removeFileDescriptor(int descriptor) override;
    bool isFileDescriptorAdded(int descriptor) override;
    bool isPathAdded(const QString& path) override;
    bool implementsKQueue() override;
    void reset(double latency) override;
    void destroy() override;

private:
    static KRFSEventsMonitorProtocol* loadPlugin(const QString& path, const QString& className);

    KRFSEventsMonitorProtocol* _pluginObject = nullptr; // not owned: the monitor's single instance
    [[maybe_unused]] int error = 0;
    int _pluginVersion = None;
};
