/*
 * Supplies the texts and orderings for a table of problem files. Each comparison first derives a
 * value from both records (name, path or description), then passes the pair through
 * compareWithNulls, so missing values are handled in one place and the comparers below it receive
 * two non-null strings. A column identifier is turned into one of these comparisons by name, which
 * lets the table choose its order at run time.
 */
#include "client/dialogs/KRProblemFileInfoSorting.h"

#include "core/util/NSCatString.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Null first; two nulls are equal.
template <class Compare>
int compareWithNulls(const QString& self, const QString& other, Compare compare)
{
    // With self null and other "a" the result is -1, the other way round 1. The test is for null,
    // not for empty: an empty string goes on to the comparer.
    if (self.isNull() || other.isNull())
        return self.isNull() == other.isNull() ? 0 : self.isNull() ? -1 : 1;
    return compare(self, other);
}

int plainCompare(const QString& self, const QString& other)
{
    const int order = QString::compare(self, other, Qt::CaseSensitive);
    // QString::compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

QString nameOf(const KRProblemFileInfo& info)
{
    const QString path = info.getFilePath();
    // A null path stays null, so that the record sorts as a missing name; "/a/b.txt" gives
    // "b.txt".
    return path.isNull() ? QString() : QFileInfo(path).fileName();
}

}

QString KRProblemFileInfoSorting::getProblemDescription(const KRProblemFileInfo& self)
{
    // Tested for null, so an empty description is returned as it is and the problem type is not
    // consulted.
    if (!self.getBackupFailedDescription().isNull())
        return self.getBackupFailedDescription();
    // The key is looked up at run time, which is why the literals below are wrapped in
    // QT_TRANSLATE_NOOP: it lets the translation tools find them. A key without a translation is
    // shown as it is.
    const auto text = [](const char* key) { return QCoreApplication::translate("KRProblemFileInfoSorting", key); };
    switch (self.getProblemType()) {
    case KRProblemFileInfo::ProblemNone:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemNone"));
    case KRProblemFileInfo::FileNameTooLong:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemFileNameTooLong"));
    case KRProblemFileInfo::FileConvertedTooLong:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemFileConvertedTooLong"));
    case KRProblemFileInfo::FolderNameTooLong:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemFolderNameTooLong"));
    case KRProblemFileInfo::FolderConvertedTooLong:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemFolderConvertedTooLong"));
    case KRProblemFileInfo::PathTooLong:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemPathTooLong"));
    case KRProblemFileInfo::UnsupportedCharacters:
    case KRProblemFileInfo::UnsupportedCharactersComposition:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemUnsupportedCharacters"));
    case KRProblemFileInfo::NoReadPermissionsOnFile:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemNoReadPermissionsOnFile"));
    case KRProblemFileInfo::NoReadPermissionsOnFolder:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemNoReadPermissionsOnFolder"));
    // Reached when the record carries no failure description of its own.
    case KRProblemFileInfo::BackupFailed:
        return QStringLiteral("Backup failed");
    default:
        return text(QT_TRANSLATE_NOOP("KRProblemFileInfoSorting", "KRProblemUnknown"));
    }
}

bool KRProblemFileInfoSorting::isFolder(const KRProblemFileInfo& self)
{
    // FolderNameTooLong and FolderConvertedTooLong answer false too; callers use the answer to
    // choose the icon and to decide whether a failed reveal raises an alert.
    return self.getProblemType() == KRProblemFileInfo::NoReadPermissionsOnFolder;
}

int KRProblemFileInfoSorting::nameComparison(const KRProblemFileInfo& self, const KRProblemFileInfo& other)
{
    return compareWithNulls(nameOf(self), nameOf(other), &NSCatString::finderCompare);
}

int KRProblemFileInfoSorting::pathComparison(const KRProblemFileInfo& self, const KRProblemFileInfo& other)
{
    return compareWithNulls(self.getFilePath(), other.getFilePath(), &plainCompare);
}

int KRProblemFileInfoSorting::problemComparison(const KRProblemFileInfo& self, const KRProblemFileInfo& other)
{
    // Compares the displayed text, not the type number, so the order of the kinds varies with the
    // interface language.
    return compareWithNulls(getProblemDescription(self), getProblemDescription(other), &plainCompare);
}

KRProblemFileInfoSorting::Comparison KRProblemFileInfoSorting::comparisonForColumn(const QString& identifier)
{
    // "path" becomes "pathComparison:" and finds pathComparison; an empty or unknown identifier
    // matches nothing and gives null, which callers must check before using it.
    const QString selector = identifier + QStringLiteral("Comparison:");
    if (selector == QLatin1String("nameComparison:"))
        return &nameComparison;
    if (selector == QLatin1String("pathComparison:"))
        return &pathComparison;
    if (selector == QLatin1String("problemComparison:"))
        return &problemComparison;
    return nullptr;
}
