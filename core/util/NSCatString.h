#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Catalogue name record: a 16-bit length and up to 255 UTF-16 units.
struct HFSUniStr255 {
    quint16 length = 0;
    char16_t unicode[255] = {};
};

// Text helpers shared by every program: XML escaping of values sent to the appliance,
// record description lines, the path comparisons that define "inside a backed-up
// folder", and Finder-order comparison. The receiver comes first.
class NSCatString {
public:
    // Search option of stringByRemovingCharactersInSet: remove both cases of a letter.
    static constexpr unsigned NSCaseInsensitiveSearch = 1;
    static constexpr unsigned NSBackwardsSearch = 4;

    static QString escapedString(const QString& self);
    static QString fromEscapedString(const QString& self);
    // One element per line, indented by nesting level; for log output only.
    static QString formatXML(const QString& self);
    // Text between the first "<name>" and the first "</name>"; null when either is
    // missing or the closing tag does not follow the opening one.
    static QString getXMLNodeValue(const QString& self, const QString& name);

    // Description lines of records: "key = value\n"; a null value gives "<nil>".
    static QString buildDescription(const QString& key, const QString& value);
    static QString buildDescription(const QString& key, qint32 intValue);
    static QString buildDescription(const QString& key, quint32 uintValue);
    static QString buildDescription(const QString& key, const QDateTime& dateValue);
    // The standard description of a date: "2008-03-10 09:05:00 +0000" (UTC).
    static QString dateDescription(const QDateTime& date);

    // Fills each "%@" of the format with the next element's text ("(null)" for a null
    // element or when the elements run out); "%%" gives "%".
    static QString stringWithFormat(const QString& format, const QVariantList& objects);
    // The name of the record with every "/" turned into ":"; the record is changed too.
    static QString stringFromHFSUniStr(HFSUniStr255& name);

    static bool caseInsensitiveEqual(const QString& self, const QString& other);
    static bool isEmpty(const QString& self);

    // Path components: "/" first for an absolute path, then the non-empty names
    // ("/a//b/" gives "/", "a", "b").
    static QStringList pathComponents(const QString& path);
    // One path lies inside the other or equals it (components without regard to case).
    static bool isChildOrParent(const QString& self, const QString& path);
    // self is the folder or lies inside it (components without regard to case).
    static bool isChildFolder(const QString& self, const QString& folder);
    // self is the path or contains it (components compared exactly).
    static bool isParentFolder(const QString& self, const QString& path);
    // self relative to the base, cut by the base's length only, without a leading "/".
    static QString relativePathTo(const QString& self, const QString& base);
    static QString normalizedRelativePath(const QString& self);
    // Components other than "/", each followed by "/": "/Users/ann" gives "Users/ann/".
    static QString resolvedPathString(const QString& self);
    // The same without the final "/": "/Users/ann/f" gives "Users/ann/f".
    static QString filePathResolvedString(const QString& self);

    static QString stringByRemovingCharacter(const QString& self, QChar character);
    // The set is given as a text holding its characters.
    static QString stringByRemovingCharactersInSet(const QString& self, const QString& set,
                                                   unsigned options = 0);
    static QString folderPathStringForDisplay(const QString& self);
    static bool contains32BitUTFChar(const QString& self);

    // Finder order of two names: -1, 0 or 1. Digit runs compare as numbers, case and
    // width are ignored; texts longer than 1024 units compare equal. A null other
    // raises NSInvalidArgumentException.
    static int finderCompare(const QString& self, const QString& other);

    // YES when the local path exists; a missing one is first created as an empty file
    // when createFileIfNecessary is set.
    static bool getFSRef(const QString& self, bool createFileIfNecessary);
};
