/*
 * Reduces each path to its last component and joins them; a path without components still takes
 * its place, as an empty name.
 */
#include "core/util/NSCatArray.h"

#include "core/util/NSCatString.h"

QString NSCatArray::commaSeparatedFileNames(const QStringList& self)
{
    QStringList names;
    names.reserve(self.size());
    for (const QString& path : self) {
        const QStringList components = NSCatString::pathComponents(path);
        names << (components.isEmpty() ? QString() : components.last());
    }
    return names.join(QLatin1String(", "));
}
