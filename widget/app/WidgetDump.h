#pragma once

class QQuickWindow;
class QString;

// What the widget shows, for process tests: with KAVRO_WIDGET_DUMP_DIR set, each SIGUSR1
// writes that folder's state-N.json (the window's geometry, visibility and whether it has
// the focus, and every item with an accessible name: its text and whether it is visible)
// and state-N.png (the window), N counting from 1; state-0 is written at the start, once
// the signal is handled.
// The JSON file is renamed into place last.
class WidgetDump {
public:
    static constexpr const char* kFolderVariable = "KAVRO_WIDGET_DUMP_DIR";

    static void installFromEnvironment(QQuickWindow* window);
    static bool write(QQuickWindow* window, const QString& folder, int n);
};
