#pragma once

#include <QString>

// The record the installer leaves behind ("Installer.plist" in the installer folder) and the
// product folder it names: "installFolder" holds the folder that the product folder
// ("kavro") was installed into. The installer writes it; every program that asks whether
// the suite is installed reads it here.
namespace KRInstallationRecord {

inline const QString kRecordName = QStringLiteral("Installer.plist");
inline const QString kProductFolderName = QStringLiteral("kavro");

QString recordFile();
// The product folder inside an install folder.
QString productFolder(const QString& installFolder);
// The record's "installFolder"; null without a record or when it holds no text.
QString installFolder();
// The product folder the record names, when it is there as a folder; null otherwise.
QString installedProductFolder();

}
