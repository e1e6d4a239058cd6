#pragma once

#include <QIcon>

// The marks of a step list, the installer's and the uninstaller's alike: a check mark for a
// step reached, and an empty mark of the same size for one still to come.
namespace KRStepIcons {

QIcon checkmark();
QIcon empty();

}
