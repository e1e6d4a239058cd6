#pragma once

#include "platform/Authorization.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The daemons' systemd units, controlled with systemctl through the root runner.
// "Load" and "unload" of a job are enable --now and disable --now of its unit, after a
// daemon-reload; starting and stopping are systemctl start and stop. Every call authorises
// first when the process has no runner yet.
class LaunchControl {
public:
    static constexpr const char* kSystemctl = "/usr/bin/systemctl";

    // ResetFailed: systemd forgets that the units failed (units removed stay listed otherwise).
    // IsFailed: status 0 when a unit is loaded and failed, printing nothing either way.
    enum Action { Start, Stop, Enable, Disable, DaemonReload, ResetFailed, IsFailed };

    // The unit of a job: named after its Label.
    static QString unitName(const QString& label);
    // A daemon's unit file: a simple service as root that systemd restarts a second after
    // it ends, with the job's nice value, described for people, and hardened as far as a
    // daemon that works on every user's files allows. A daemon that talks on the network
    // starts once the network is up and stops before it goes down.
    static QByteArray unitText(const QString& description, const QString& programPath, int nice,
                               bool usesNetwork = false);

    // systemctl's arguments for an action; unit names follow "--".
    static QList<QByteArray> arguments(Action action, const QStringList& units = {});
    static Authorization::RunStatus perform(Action action, const QStringList& units = {});

    static bool start(const QStringList& units);
    static bool stop(const QStringList& units);
    // daemon-reload, then enable --now.
    static bool load(const QString& unit);
    static bool unload(const QString& unit);
    // Resets the units that systemd holds as failed, and only those: systemctl complains of
    // every unit it has not loaded, which a removed unit that ended cleanly no longer is.
    // False when a reset failed.
    static bool resetFailed(const QStringList& units);
};
