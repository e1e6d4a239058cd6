#pragma once

// Loads the English texts of the installer's and the uninstaller's keys into the
// application; without them each key shows as itself.
void loadInstallerTexts();
