/*
 * Reads a texts file in one forward pass of an XML stream reader and returns an entry for each
 * source element, joined with the last name read before it and the translation that follows it.
 */
#pragma once

// The messages of a Qt texts file (.ts), in the file's order.
#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

struct TextsMessage {
    QString context;
    QString source;
    QString translation;
};

inline QList<TextsMessage> messagesOfTextsFile(const QString& path)
{
    QList<TextsMessage> messages;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // A name stays in force for the sources after it until the next name replaces it.
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            messages.append({context, xml.readElementText(), QString()});
        else if (xml.name() == QLatin1String("translation") && !messages.isEmpty())
            messages.last().translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    // A parse error also ends the loop, so without this check a file cut short would pass for a
    // shorter list.
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return messages;
}
