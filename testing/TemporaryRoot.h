#pragma once

#include <QByteArray>
#include <QString>

// A temporary folder that stands in for the machine: KAVRO_ROOT prefixes every
// machine-wide path, HOME and the XDG variables point inside it. Removed on destruction,
// mounts and names that are not UTF-8 included.
class TemporaryRoot {
public:
    TemporaryRoot();
    ~TemporaryRoot();
    TemporaryRoot(const TemporaryRoot&) = delete;
    TemporaryRoot& operator=(const TemporaryRoot&) = delete;

    // Sets KAVRO_ROOT, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and a session
    // bus address where no bus listens, for this process and the processes it starts.
    void install() const;

    // Makes every folder from the installed root down to folder 0755, so that another
    // user may reach it; whether all of them were changed.
    static bool openDownTo(const QString& folder);

    QString path() const { return m_path; }
    QString home() const;

private:
    QString m_path;
    bool m_owned = false;
};
