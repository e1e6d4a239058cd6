#pragma once

#include "core/records/KRKavroConfiguration.h"

#include <QByteArray>
#include <QMap>
#include <QString>

class NSExXMLParser;

// Told of every start element of a parse.
class NSExXMLParserDelegate {
public:
    virtual ~NSExXMLParserDelegate() = default;
    virtual void parser(NSExXMLParser& parser, const QString& elementName, const QString& namespaceURI,
                        const QString& qualifiedName, const QMap<QString, QString>& attributes) = 0;
};

// An event-driven parser of one discovery datagram (namespace processing off, no external
// entities) that carries the appliance description the parse fills and the reply type.
// An attribute value longer than kMaxAttributeLength characters makes the parse fail.
class NSExXMLParser {
public:
    static constexpr int kMaxAttributeLength = 4096;

    NSExXMLParser() = default;
    explicit NSExXMLParser(const QByteArray& data);

    void setDelegate(NSExXMLParserDelegate* delegate) { m_delegate = delegate; }
    // Runs the parse; false on an error, described by parserError.
    bool parse();
    QString parserError() const { return m_parserError; }

    KRKavroConfiguration& getConfiguration() { return m_configuration; }
    QString getRespType() const { return m_respType; }
    void setRespType(const QString& respType) { m_respType = respType; }

private:
    QByteArray m_data;
    NSExXMLParserDelegate* m_delegate = nullptr;
    QString m_parserError;
    KRKavroConfiguration m_configuration;
    QString m_respType;
};
