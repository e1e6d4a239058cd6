#pragma once

#include <QString>

// A temporary folder of a test, removed with everything in it when the object goes, also
// entries whose names are not UTF-8 and folders a test mounted a file system on (detached
// first), which QTemporaryDir leaves behind. The template is QTemporaryDir's; by default
// the program's name in the temporary folder.
class TemporaryFolder {
public:
    TemporaryFolder();
    explicit TemporaryFolder(const QString& templatePath);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    // Detaches every mount at or below the folder, then removes it; what a test can call
    // where it must end before the object goes.
    static void removeTree(const QString& path);

private:
    QString m_path;
};
