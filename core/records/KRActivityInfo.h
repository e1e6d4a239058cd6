/*
 * Defines the activity log entry, its dictionary keys and the identifiers of the activity classes.
 * An entry pairs a class identifier with arguments, a time, an id and a displayable flag. It is
 * made by a factory or read from a dictionary or a decoder, and can be written back to either
 * form. Absence is part of its state: null texts, an invalid date and an invalid argument variant
 * mean "not set", and the dictionary form leaves them out.
 */
#pragma once

#include "platform/Codable.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// initWithHashtable and hashtable share these five keys, so a changed text affects reading and
// writing at once.
inline const QString ActivityInfo_ClassId = QStringLiteral("classId");
inline const QString ActivityInfo_Id = QStringLiteral("id");
inline const QString ActivityInfo_Arguments = QStringLiteral("arguments");
// The key is all lower case, while the member and the decoder's label are spelled "timeStamp".
inline const QString ActivityInfo_TimeStamp = QStringLiteral("timestamp");
inline const QString ActivityInfo_Displayable = QStringLiteral("displayable");

// Activity classes: the client's texts for each are found under these identifiers.
inline const QString ConnectionError_AuthenticationFailed = QStringLiteral("ConnectionError.AuthenticationFailed");
// This is the class connectionErrorActivity uses, with the caller's text as the argument.
inline const QString ConnectionError_GenericError = QStringLiteral("ConnectionError.GenericError");
inline const QString ConnectionError_UnknownError = QStringLiteral("ConnectionError.UnknownError");
inline const QString ConnectionError_UpgradeRequired = QStringLiteral("ConnectionError.UpgradeRequired");
// Here as above, each value is the constant's name with the underscore turned into a dot. Keep the
// two in step when adding one, and add the client's text under the same identifier.
inline const QString Activity_AddedFolderToBackupContinuously = QStringLiteral("Activity.AddedFolderToBackupContinuously");
inline const QString Activity_AddedFolderToBackupWithTimeInterval = QStringLiteral("Activity.AddedFolderToBackupWithTimeInterval");
inline const QString Activity_BackupRemoved = QStringLiteral("Activity.BackupRemoved");
inline const QString Activity_FailedToAddBackup = QStringLiteral("Activity.FailedToAddBackup");
inline const QString Activity_FailedToCreateShare = QStringLiteral("Activity.FailedToCreateShare");
inline const QString Activity_FailedToDeleteBackup = QStringLiteral("Activity.FailedToDeleteBackup");
inline const QString Activity_FailedToDeleteMonitor = QStringLiteral("Activity.FailedToDeleteMonitor");
inline const QString Activity_FailedToDownloadFiles = QStringLiteral("Activity.FailedToDownloadFiles");
inline const QString Activity_FailedToDownloadFolder = QStringLiteral("Activity.FailedToDownloadFolder");
inline const QString Activity_FailedToModifyShare = QStringLiteral("Activity.FailedToModifyShare");
inline const QString Activity_FailedToPurgeDeleted = QStringLiteral("Activity.FailedToPurgeDeleted");
inline const QString Activity_FailedToPurgeFileVersions = QStringLiteral("Activity.FailedToPurgeFileVersions");
inline const QString Activity_FailedToPurgeFolderVersions = QStringLiteral("Activity.FailedToPurgeFolderVersions");
inline const QString Activity_FailedToRemoveShare = QStringLiteral("Activity.FailedToRemoveShare");
inline const QString Activity_FailedToRevertFile = QStringLiteral("Activity.FailedToRevertFile");
// Also the beginning of the identifier on the next line, so compare identifiers whole and not by
// prefix.
inline const QString Activity_FailedToSynchronize = QStringLiteral("Activity.FailedToSynchronize");
inline const QString Activity_FailedToSynchronizeBecauseAlreadyAdded = QStringLiteral("Activity.FailedToSynchronizeBecauseAlreadyAdded");
inline const QString Activity_FailedToUndelete = QStringLiteral("Activity.FailedToUndelete");
inline const QString Activity_FailedToUnsubscribe = QStringLiteral("Activity.FailedToUnsubscribe");
// "Activity.FileBackedUpFailed" and its longer forms start with this text, so a prefix test would
// count failed backups as done.
inline const QString Activity_FileBackedUp = QStringLiteral("Activity.FileBackedUp");
inline const QString Activity_FileBackedUpFailed = QStringLiteral("Activity.FileBackedUpFailed");
// The spelling "Insuficient" is part of the identifier. Correcting it in the value alone would
// stop it matching texts and stored entries that use the present one.
inline const QString Activity_FileBackedUpFailedBecauseInsuficientDiskSpace = QStringLiteral("Activity.FileBackedUpFailedBecauseInsuficientDiskSpace");
inline const QString Activity_FileBackedUpFailedFileCannotBeOpen = QStringLiteral("Activity.FileBackedUpFailedFileCannotBeOpen");
inline const QString Activity_FileBackedUpFailedFileChanged = QStringLiteral("Activity.FileBackedUpFailedFileChanged");
inline const QString Activity_FileBackedUpFailedFileNotPresent = QStringLiteral("Activity.FileBackedUpFailedFileNotPresent");
inline const QString Activity_FileBackedUpFailedKavroCommError = QStringLiteral("Activity.FileBackedUpFailedKavroCommError");
inline const QString Activity_FileBackedUpFailedKavroDiskFull = QStringLiteral("Activity.FileBackedUpFailedKavroDiskFull");
inline const QString Activity_FileBackedUpFailedKavroLocNotFound = QStringLiteral("Activity.FileBackedUpFailedKavroLocNotFound");
inline const QString Activity_FileBackedUpFailedOfNetworkError = QStringLiteral("Activity.FileBackedUpFailedOfNetworkError");
inline const QString Activity_FileBackedUpFailedOperationTimedOut = QStringLiteral("Activity.FileBackedUpFailedOperationTimedOut");
inline const QString Activity_FileBackingUp = QStringLiteral("Activity.FileBackingUp");
inline const QString Activity_FileBackupCompleted = QStringLiteral("Activity.FileBackupCompleted");
inline const QString Activity_FileBackupRetry = QStringLiteral("Activity.FileBackupRetry");
inline const QString Activity_FileChangedAttributes = QStringLiteral("Activity.FileChangedAttributes");
inline const QString Activity_FileDeleted = QStringLiteral("Activity.FileDeleted");
// Both "Activity.FileRestoreFailed" and "Activity.FileRestoredAsLinkText" begin with this text, so
// it too needs an exact comparison.
inline const QString Activity_FileRestore = QStringLiteral("Activity.FileRestore");
inline const QString Activity_FileRestoreFailed = QStringLiteral("Activity.FileRestoreFailed");
inline const QString Activity_FileRestoreFailedBecauseInsuficientDiskSpace = QStringLiteral("Activity.FileRestoreFailedBecauseInsuficientDiskSpace");
inline const QString Activity_FileRestoreFailedBecauseOfPendingChanges = QStringLiteral("Activity.FileRestoreFailedBecauseOfPendingChanges");
inline const QString Activity_FileRestoreFailedDestinationDoesntExist = QStringLiteral("Activity.FileRestoreFailedDestinationDoesntExist");
inline const QString Activity_FileRestoredAsLinkText = QStringLiteral("Activity.FileRestoredAsLinkText");
inline const QString Activity_FileTooLarge = QStringLiteral("Activity.FileTooLarge");
inline const QString Activity_FolderAlreadyAdded = QStringLiteral("Activity.FolderAlreadyAdded");
inline const QString Activity_FolderBackedUp = QStringLiteral("Activity.FolderBackedUp");
inline const QString Activity_FolderRestored = QStringLiteral("Activity.FolderRestored");
inline const QString Activity_FolderRestoredWithLinksAsFiles = QStringLiteral("Activity.FolderRestoredWithLinksAsFiles");
inline const QString Activity_FolderWillBeRestored = QStringLiteral("Activity.FolderWillBeRestored");
inline const QString Activity_NotEnoughSpaceForFolder = QStringLiteral("Activity.NotEnoughSpaceForFolder");
inline const QString Activity_Scan = QStringLiteral("Activity.Scan");
inline const QString Activity_ShareNoLongerAvailableDownloadState = QStringLiteral("Activity.ShareNoLongerAvailableDownloadState");
inline const QString Activity_ShareNoLongerAvailableSyncState = QStringLiteral("Activity.ShareNoLongerAvailableSyncState");
inline const QString Activity_SynchronizationForced = QStringLiteral("Activity.SynchronizationForced");
inline const QString Activity_SynchronizationStopped = QStringLiteral("Activity.SynchronizationStopped");
inline const QString Activity_UnableToDisableBackup = QStringLiteral("Activity.UnableToDisableBackup");
inline const QString Activity_UnableToDisableShare = QStringLiteral("Activity.UnableToDisableShare");
inline const QString Activity_UnableToEnableBackup = QStringLiteral("Activity.UnableToEnableBackup");
inline const QString Activity_UnableToEnableShare = QStringLiteral("Activity.UnableToEnableShare");
inline const QString Activity_UnableToStopRestoring = QStringLiteral("Activity.UnableToStopRestoring");

// One entry of the activity log.
class KRActivityInfo : public Codable {
public:
    // Leaves the entry blank: null texts, no argument list, no time and displayable false.
    KRActivityInfo() = default;

    // Gives the blank entry without reading the clock, so its dictionary form holds just the
    // displayable flag, as false.
    static KRActivityInfo activityInfo() { return {}; }
    // The factories below date the entry now and leave its id nil.
    static KRActivityInfo activityInfoWithClassId(const QString& classId);
    // An empty list passed here is kept as a list, so getArguments returns a valid variant, unlike
    // after the factory that takes the class id alone.
    static KRActivityInfo activityInfoWithClassId(const QString& classId, const QVariantList& arguments,
                                                  bool displayable = false);
    // The value as the only argument; nil gives an empty argument list.
    static KRActivityInfo activityInfoWithClassId(const QString& classId, const QString& stringArgument,
                                                  bool displayable = false);
    // Takes time and id from the caller instead of the clock, as when an entry is rebuilt from
    // known values. The time is stored in UTC, and an invalid one leaves the entry undated.
    static KRActivityInfo activityInfoWithClassId(const QString& classId, const QDateTime& timeStamp,
                                                  const QVariantList& arguments, const QString& id,
                                                  bool displayable);
    // Wraps the text as the shorter form does, then behaves like the factory above: a null text
    // gives an empty list, any other text a list of one.
    static KRActivityInfo activityInfoWithClassId(const QString& classId, const QDateTime& timeStamp,
                                                  const QString& stringArgument, const QString& id,
                                                  bool displayable);
    // "ConnectionError.GenericError" with the text as its only argument.
    static KRActivityInfo connectionErrorActivity(const QString& text);

    // Starts from a blank entry and reads the dictionary into it with initWithHashtable.
    static KRActivityInfo activityInfoWithHashtable(const QVariantMap& dictionary);
    // Replaces the whole entry and does not merge: a dictionary without "id" clears an id set
    // earlier.
    void initWithHashtable(const QVariantMap& dictionary);
    // Puts the time in as a QDateTime and the arguments as a list, not as text. The displayable
    // flag is the one key present in every result.
    QVariantMap hashtable() const;

    QString getClassId() const { return m_classId; }
    void setClassId(const QString& classId) { m_classId = classId; }
    QString getId() const { return m_id; }
    // An empty but non-null id counts as set: isEqual compares it and hashtable writes it. Pass a
    // null QString to clear the id.
    void setId(const QString& id) { m_id = id; }
    // The argument list, or nil when the entry has none.
    QVariant getArguments() const { return m_arguments; }
    // Takes a QVariant because the value may come straight from a dictionary and need not be a
    // list.
    void setArguments(const QVariant& arguments);
    QDateTime getTimeStamp() const { return m_timeStamp; }
    // Converts to UTC, so 12:00 at an offset of two hours east is kept as 10:00 UTC. An invalid
    // time becomes a null date, which hashtable leaves out.
    void setTimeStamp(const QDateTime& timeStamp) { m_timeStamp = timeStamp.isValid() ? timeStamp.toUTC() : QDateTime(); }
    bool getDisplayable() const { return m_displayable; }
    void setDisplayable(bool displayable) { m_displayable = displayable; }
    // Appends the value (nil appends nothing), making the list first when there is none.
    void addArgument(const QVariant& argument);

    // Same entry: both ids set and equal.
    bool isEqual(const KRActivityInfo& other) const;
    // The activity log shows entries through their class texts, so this is empty.
    QString description() const { return QStringLiteral(""); }

    // Spelled exactly as the class name given to KAVRO_REGISTER_CODABLE.
    QString className() const override { return QStringLiteral("KRActivityInfo"); }
    // Writes five values in a fixed order without keys, so adding, dropping or moving one makes
    // data coded earlier unreadable by the matching decoder.
    void encodeWithCoder(SequentialEncoder& coder) const override;
    // Must be given a decoder standing at the start of an entry, since values are taken by
    // position. The old contents are replaced after the last value has been read.
    void initWithCoder(SequentialDecoder& coder) override;
    // The copy keeps the id, so isEqual holds between it and the original when that id is set.
    CodablePtr clone() const override { return std::make_shared<KRActivityInfo>(*this); }

private:
    // Null until set, and then left out of the dictionary form.
    QString m_classId;
    QString m_id;
    // A QVariant and not a QVariantList, so that "no list" (invalid) stays distinct from an empty
    // list.
    QVariant m_arguments;
    // In UTC when set by a factory or setTimeStamp. The two readers store the date as their
    // conversion returns it, without passing through the setter.
    QDateTime m_timeStamp;
    // False unless a caller asks otherwise, so an entry made from a class id alone is not
    // displayable.
    bool m_displayable = false;
};
