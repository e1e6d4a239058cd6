#pragma once

#include <QFileDialog>
#include <QStringList>

#include <functional>

// The open panel that picks a folder to exclude: it starts in the backed-up folder and
// shows only what its filter lets through (the editor's rule).
class KRExclusionOpenPanel : public QFileDialog {
    Q_OBJECT
public:
    static KRExclusionOpenPanel* exclusionPanelWithBasePath(const QString& basePath, const QStringList& excludedFolders);
    KRExclusionOpenPanel(const QString& basePath, const QStringList& excludedFolders);

    void setFilter(std::function<bool(const QString& path)> shows);
    QString basePath() const { return m_basePath; }
    QStringList excludedFolders() const { return m_excludedFolders; }

private:
    QStringList m_excludedFolders;
    QString m_basePath;
};
