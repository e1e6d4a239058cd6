#pragma once

#include "client/dialogs/KRSaveAsAlertHelper.h"

#include <QFileDialog>

// The panel that chooses the name and folder of one restored file (an item or a version).
// Confirming checks the folder and what already stands at the name; a refusal is an
// alert and the panel stays open.
class KRSaveFilePanel : public QFileDialog {
    Q_OBJECT
public:
    static KRSaveFilePanel* savePanel(QWidget* parent = nullptr);
    explicit KRSaveFilePanel(QWidget* parent = nullptr);

    void setFileSize(qint32 kilobytes) { m_fileSize = kilobytes; }
    qint32 fileSize() const { return m_fileSize; }
    // The display name of the folder that holds a path.
    static QString parentAtPath(const QString& path);

    // What confirming the path would show: a refusal, the already-exists question for a
    // dangling link (FileAlreadyExists, to be answered), or nothing.
    KRSaveAsAlertHelper::Refusal checkPath(const QString& chosen) const;
    bool ok();

public slots:
    void accept() override;

private:
    qint32 m_fileSize = 0;
};
