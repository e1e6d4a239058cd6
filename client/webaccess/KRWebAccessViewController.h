#pragma once

#include "client/views/KRCommonShareController.h"

#include <memory>

class KRWebAccessDetailsView;

// The row of one backed-up folder in the Web Access tab: its icon and name, and whether
// web access is enabled for it.
class KRWebAccessViewController : public KRCommonShareController {
    Q_OBJECT
public:
    static std::shared_ptr<KRWebAccessViewController> controller();

    // A null image leaves the icon as it is.
    void setWebAccessImage(const QImage& image);
    void setShareEnabled(bool enabled);
    // The access sentence as shown.
    QString accessText() const { return m_accessText; }

    void refreshDetailsView() override;
    KRWebAccessDetailsView* webAccessDetailsView() const;

private:
    KRWebAccessViewController();
    QString m_webAccessStatusFormat;
    QString m_accessText;
};
