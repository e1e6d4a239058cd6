/*
 * Gives the code that queues a job and the code that handles it one spelling to share. A job
 * carries its name as plain text, and the worker drops a name it does not know, such as "GetFiles"
 * for "getFiles", without a log line; with a constant such a slip fails to compile instead. Being
 * inline, each constant is one object however many files include the header.
 */
#pragma once

#include <QString>

// The job names of the client worker, shared by the code that queues jobs and the
// dispatcher. Compared exactly, case included.
inline const QString kMethodRequestFileList = QStringLiteral("requestFileList");
inline const QString kMethodSetMetadata = QStringLiteral("setMetadata");
inline const QString kMethodDeleteMonitor = QStringLiteral("deleteMonitor");
inline const QString kMethodSetUserInfo = QStringLiteral("setUserInfo");
inline const QString kMethodGetFiles = QStringLiteral("getFiles");
inline const QString kMethodConfirmFileOp = QStringLiteral("confirmFileOp");
inline const QString kMethodPurgeDeleted = QStringLiteral("purgeDeleted");
inline const QString kMethodPurgeVersions = QStringLiteral("purgeVersions");
inline const QString kMethodRevertFile = QStringLiteral("revertFile");
inline const QString kMethodUndelete = QStringLiteral("undelete");
inline const QString kMethodPostShare = QStringLiteral("postShare");
inline const QString kMethodDeleteShare = QStringLiteral("deleteShare");
inline const QString kMethodUnsubscribe = QStringLiteral("unsubscribe");
inline const QString kMethodRequestSynchronization = QStringLiteral("requestSynchronization");
inline const QString kMethodSetSubscriptionInfo = QStringLiteral("setSubscriptionInfo");
// One such job makes several calls in turn: user.createMonitor, user.subscribe and, when web
// access calls for it, user.postShare.
inline const QString kMethodAddBackup = QStringLiteral("custom.addBackup");
inline const QString kMethodDeleteBackup = QStringLiteral("custom.deleteBackup");
inline const QString kMethodDownloadFolder = QStringLiteral("custom.downloadFolder");
inline const QString kMethodEnableWebAccess = QStringLiteral("custom.enableWebAccess");
inline const QString kMethodSynchronize = QStringLiteral("custom.synchronize");
inline const QString kMethodStopRestoring = QStringLiteral("custom.stopRestoring");
