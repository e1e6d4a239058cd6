#pragma once

#include "client/views/KRCommonShareController.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

class KRShareDetailsView;

// The row of one share in the Sharing tab's folders panel: the common header (icon, name,
// progress) above the share's status lines.
class KRShareController : public KRCommonShareController {
    Q_OBJECT
public:
    static std::shared_ptr<KRShareController> controller();

    void setFolderStatus(int sizeKB);
    void setEnclosingFolderOn(const QString& path);
    void setShareUserList(const QStringList& names);
    void setLastChanged(const QDateTime& date);
    void setSynchronizedStatus(const QString& path);
    // The row of a share the user may not look into: its name and its size, no progress.
    void showNameAndSizeAlone();

    // The common row measures its lines in bold after sizing them in the regular font, so a
    // second change to the same size would take a line off the header: the same size again
    // changes nothing.
    void setFontSize(int size);

    void refreshDetailsView() override;
    KRShareDetailsView* shareDetailsView() const;

private:
    KRShareController() = default;
    int m_fontSize = 0;
};
