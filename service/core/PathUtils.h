#pragma once

#include <QString>

// Knows the folder that holds the running executable, taken from argv[0] at start.
class PathUtils {
public:
    static PathUtils* getInstance();

    // Stores argv[0] without its last component: "/opt/kavro/bin/KavroService" gives
    // "/opt/kavro/bin"; a bare name gives an empty path.
    void doInit(char** argv);
    QString getApplicationPath() const;

private:
    PathUtils() = default;
    QString m_path;
};
