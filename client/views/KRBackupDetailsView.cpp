/*
 * Shows the state of one backup as lines of text, created hidden and revealed as data arrives. The
 * setters turn their values into strings and pass them with a translated format to fill(), which
 * sets the text, shows the line and repaints it. The backup state and the start of a new backup
 * share one line, so the later call wins.
 */
#include "client/views/KRBackupDetailsView.h"

#include "client/controls/KRTextField.h"
#include "client/shell/KRLocalizedFormat.h"
#include "core/util/KRConversionUtilities.h"

namespace {
const QString kDelimiter = QStringLiteral(":^");
}

KRBackupDetailsView::KRBackupDetailsView(QWidget* parent)
    : KRCommonShareDetailsView(parent),
      m_lblBackUpState(makeLabel(0, QStringLiteral("backup state"))),
      m_lblFolderState(makeLabel(1, QStringLiteral("folder state"))),
      m_lblSyncState(makeLabel(2, QStringLiteral("synchronisation state"))),
      m_lblSharedState(makeLabel(5, QStringLiteral("sharing state"))),
      m_lblLocalPathState(makeLabel(3, QStringLiteral("local path"))),
      m_lblExcludingFoldersState(makeLabel(4, QStringLiteral("excluded folders"))),
      m_lblNewBackUpState(makeLabel(6, QStringLiteral("new backup state"))),
      m_folderStatusFormatter(tr("KRBckFolderStatusFormat")),
      m_backupStatusFormatter(tr("KRBckBackupStatusFormat")),
      m_localPathFormatter(tr("KRBckLocalPathFormat")),
      m_excludingFoldersFormatter(tr("KRBckExcludingFoldersFormat")),
      m_syncronizedFormatter(tr("KRBckSyncronizedFormat")),
      m_notSyncronizedFormatter(tr("KRBckNotSyncronizedFormat")),
      m_sharedFormatter(tr("KRBckSharedFormat")),
      m_notSharedFormatter(tr("KRBckNotSharedFormat")),
      m_newBackupFormatter(tr("KRBckNewBackupFormat"))
{
    resizeControls();
}

KRTextField* KRBackupDetailsView::makeLabel(int tag, const QString& accessibleName)
{
    // Runs from the constructor's initialiser list, before the format strings exist, so it may use
    // only its arguments and the base class.
    auto* label = new KRTextField(this);
    label->resize(300, int(KRTextField::defaultLineHeight(label->boldFont())) + 2);
    label->setAccessibleName(accessibleName);
    setTag(label, tag);
    label->hide();
    return label;
}

void KRBackupDetailsView::fill(KRTextField* label, const QString& format, const QStringList& arguments)
{
    label->setStringValue(KRLocalizedFormat::fill(format, arguments), kDelimiter);
    unhideControlIfHidden(label);
    label->update();
}

void KRBackupDetailsView::setBackUpState(unsigned percent, const QDateTime& date)
{
    // The percentage is unsigned, so a negative number converted by a caller becomes huge and
    // shows as 0, as 101 does; 100 stays 100.
    fill(m_lblBackUpState, m_backupStatusFormatter,
         {QString::number(percent > 100 ? 0 : percent), KRConversionUtilities::convertDateToString(date)});
}

void KRBackupDetailsView::setFolderState(int sizeKB, unsigned, unsigned)
{
    fill(m_lblFolderState, m_folderStatusFormatter,
         {KRConversionUtilities::convertKBytesToAproperlyWithMeasureUnit(QVariant(sizeKB)).trimmed()});
}

void KRBackupDetailsView::setSyncState(bool synchronised, const QString& path)
{
    // A null path counts as not synchronised even when the flag is set, while an empty but
    // non-null path passes the test.
    if (synchronised && !path.isNull())
        fill(m_lblSyncState, m_syncronizedFormatter, {path});
    else
        fill(m_lblSyncState, m_notSyncronizedFormatter, {});
}

void KRBackupDetailsView::setSharedState(bool shared)
{
    fill(m_lblSharedState, shared ? m_sharedFormatter : m_notSharedFormatter, {});
}

void KRBackupDetailsView::setLocalPathState(const QString& path)
{
    // Returning here leaves the line as it was, including text from an earlier path.
    if (path.isNull())
        return;
    fill(m_lblLocalPathState, m_localPathFormatter, {path});
}

void KRBackupDetailsView::setExcludingFoldersState(const QVariantList& exclusions)
{
    QStringList paths;
    for (const QVariant& entry : exclusions)
        paths.append(entry.toMap().value(QStringLiteral("excludedRelpath")).toString());
    if (paths.isEmpty()) {
        // isHidden() reads the label's own flag, so this works while the row itself is off screen.
        // The lines are laid out again only when this one really disappears.
        if (!m_lblExcludingFoldersState->isHidden()) {
            m_lblExcludingFoldersState->hide();
            resizeControls();
        }
        return;
    }
    fill(m_lblExcludingFoldersState, m_excludingFoldersFormatter, {paths.join(QStringLiteral(", "))});
}

void KRBackupDetailsView::setNewBackupState(const QDateTime& date)
{
    if (date.isNull())
        return;
    fill(m_lblBackUpState, m_newBackupFormatter, {KRConversionUtilities::convertDateToBackupInProgressString(date)});
}

void KRBackupDetailsView::showSizeAlone()
{
    // The size line is left as it is, so it shows only if setFolderState() has filled it; a later
    // setter brings its own line back.
    for (KRTextField* label : {m_lblBackUpState, m_lblSyncState, m_lblSharedState, m_lblLocalPathState,
                               m_lblExcludingFoldersState, m_lblNewBackUpState})
        label->hide();
    resizeControls();
}
