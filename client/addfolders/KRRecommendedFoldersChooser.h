#pragma once

#include "client/shell/KRSetupFoldersChooser.h"

#include <memory>

class KRRecommendedFoldersViewController;

// The setup wizard's folders step: the recommended-folders list, whose table the wizard
// embeds (and then owns).
class KRRecommendedFoldersChooser : public KRSetupFoldersChooser {
public:
    explicit KRRecommendedFoldersChooser(const QString& applicationFolder);
    ~KRRecommendedFoldersChooser() override;

    QWidget* view() override;
    QStringList getSelectedFolders() const override;
    void updateWithAlreadyAddedFolders(const QStringList& paths) override;

    static std::unique_ptr<KRSetupFoldersChooser> make(const QString& applicationFolder);

private:
    std::unique_ptr<KRRecommendedFoldersViewController> m_controller;
};
