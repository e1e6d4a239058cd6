#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class QWidget;

// What a confirmation panel asks of the exclusion editor: the excluded folders of the
// proposed backup, relative to its folder, edited in a sheet over the panel. The program
// sets the dialogs' exclusion editor as the factory at start (tests may replace it);
// without a factory the panel keeps its default exclusions and offers no editing.
class KRExclusionEditing {
public:
    virtual ~KRExclusionEditing() = default;
    virtual void setExclusionMessage(const QString& message) = 0;
    virtual void setExcludedRelpaths(const QStringList& relpaths, const QString& basePath) = 0;
    virtual QStringList excludedRelpaths() const = 0;
    // 1 when the user chose Done; on 0 the list is as it was before the sheet.
    virtual int runSheetModalForWindow(QWidget* window) = 0;

    using Factory = std::function<std::unique_ptr<KRExclusionEditing>()>;
    static Factory& editorFactory();

    // Exclusion entries ({"excludedRelpath", "wasPurgedFlag"}) to relative paths and back.
    static QStringList excludedDictionaryArrayToRelpathsArray(const QVariantList& entries);
    static QVariantList excludedRelpathsArrayToDictionaryArray(const QStringList& relpaths);
};
