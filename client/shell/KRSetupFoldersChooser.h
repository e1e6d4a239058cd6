#pragma once

#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// What the setup wizard needs of the recommended-folders list that the Add Folder
// component provides: its view, the folders the user ticked, and the folders already
// backed up (shown as such). The wizard asks the factory for one; without a factory (that
// component not in the build) its folders step offers none.
class KRSetupFoldersChooser {
public:
    virtual ~KRSetupFoldersChooser() = default;
    virtual QWidget* view() = 0;
    virtual QStringList getSelectedFolders() const = 0;
    virtual void updateWithAlreadyAddedFolders(const QStringList& paths) = 0;

    // Given the folder that holds the application (where the folders list is found).
    using Factory = std::function<std::unique_ptr<KRSetupFoldersChooser>(const QString& applicationFolder)>;
    static Factory& factory()
    {
        static Factory made;
        return made;
    }
};
