#pragma once

// kavro-cmi-helper as the file manager's module runs it: as the user, with the user's
// environment, while the rig's events are read.
#include "client/testing/KavroProgramFixture.h"

namespace {

// The helper's exit status (-1 when it did not start or end), its output in *output when given.
inline int runFileManagerHelper(BackupRig& rig, const QMap<QByteArray, QByteArray>& environment,
                                const QStringList& arguments, QByteArray* output = nullptr)
{
    ChildProcess::Options options;
    options.environment = environment;
    options.dropUid = kUser;
    options.input = false;
    ChildProcess helper;
    if (!helper.start(QStringLiteral(KAVRO_BINARY_DIR "/contextmenu/kavro-cmi-helper"), arguments, options))
        return -1;
    QByteArray read;
    rig.waitUntil(
        [&] {
            read += helper.readAvailable();
            return !helper.isRunning();
        },
        testBudget(60000));
    read += helper.readAvailable();
    if (output)
        *output = read;
    return helper.exitCode().value_or(-1);
}

} // namespace
