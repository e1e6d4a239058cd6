#pragma once

#include "core/records/RecordFields.h"
#include "platform/Codable.h"

#include <QString>
#include <QVariantMap>

inline const QString INFOOBJECT_ID = QStringLiteral("id");
inline const QString INFOOBJECT_ACTION = QStringLiteral("action");

// Base of the appliance records: an identifier and the change the record announces
// (0 None, 1 Add, 2 Modify, 3 Delete). Every record has a dictionary form (the
// XML-RPC struct and the client notification payload), a description for the logs and
// a sequential coded form in which it crosses processes and is archived.
class InfoObject : public Codable {
public:
    InfoObject() = default;

    QString className() const override { return QStringLiteral("InfoObject"); }

    KAVRO_TEXT_ACCESSORS(Id, m_Id)
    KAVRO_INT_ACCESSORS(Action, m_action)
    QString getActionAsString() const;

    // Replaces every field with what the dictionary holds: unknown keys are ignored,
    // none is required, a missing key leaves its field absent, 0 or NO.
    virtual void initWithDictionary(const QVariantMap& dictionary);
    // "action" and the integer and flag keys always; "id" and object keys when present.
    virtual QVariantMap hashtable() const;
    // One "key = value" line per field.
    virtual QString description() const;

    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    CodablePtr clone() const override;

    // Identifiers compared exactly; a record without identifier equals nothing.
    virtual bool isEqual(const InfoObject& other) const;
    // Identifiers compared without regard to case; NO when either is absent.
    bool caseInsensitiveEqualsId(const QString& identifier) const;

    static QString buildDescription(const QString& key, const QString& value)
    {
        return NSCatString::buildDescription(key, value);
    }

protected:
    void readBase(const QVariantMap& dictionary);
    void writeBase(QVariantMap& map) const;
    QString describeBase() const;
    void encodeBase(SequentialEncoder& coder) const;
    void decodeBase(SequentialDecoder& coder);

private:
    QString m_Id;
    qint32 m_action = 0;
};
