#include "testing/TemporaryRoot.h"

#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>

TemporaryRoot::TemporaryRoot()
{
    // A death test's child, started again from main, ends without unwinding: it works in
    // its parent's root, its temporary folders too, and the parent removes them.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && qEnvironmentVariableIsSet("KAVRO_ROOT")) {
        m_path = qEnvironmentVariable("KAVRO_ROOT");
        const QString temporary = m_path + QStringLiteral("/tmp");
        QDir(m_path).mkpath(QStringLiteral("tmp"));
        qputenv("TMPDIR", QFile::encodeName(temporary));
        return;
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kavro-test-XXXXXX"));
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary root");
    dir.setAutoRemove(false);
    m_path = dir.path();
    m_owned = true;
    QDir(m_path).mkpath(QStringLiteral("home"));
}

TemporaryRoot::~TemporaryRoot()
{
    if (m_owned && !qEnvironmentVariableIsSet("KAVRO_KEEP_TEST_ROOT"))
        TemporaryFolder::removeTree(m_path);
}

QString TemporaryRoot::home() const
{
    return m_path + QStringLiteral("/home");
}

void TemporaryRoot::install() const
{
    const QByteArray home = this->home().toLocal8Bit();
    ::setenv("KAVRO_ROOT", m_path.toLocal8Bit().constData(), 1);
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    ::setenv("XDG_STATE_HOME", (home + "/.local/state").constData(), 1);
    // A session bus address where no bus listens: no test reaches the user's session bus, and
    // libdbus does not try to start one for the test's X display (dbus-launch), an attempt
    // that also leaks a block of its own. A test that needs a session bus starts its own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_path.toLocal8Bit() + "/no-session-bus").constData(), 1);
}

bool TemporaryRoot::openDownTo(const QString& folder)
{
    const QString root = qEnvironmentVariable("KAVRO_ROOT");
    if (root.isEmpty())
        return false;
    for (QString current = folder; current.startsWith(root); current = QFileInfo(current).absolutePath())
        if (::chmod(QFile::encodeName(current).constData(), 0755) != 0)
            return false;
    return true;
}
