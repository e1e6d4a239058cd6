#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// One value being built by the decoder: its type, its converted value, and for
// containers the members or elements received so far.
class XMLRPCValue {
public:
    enum Type { String = 0, Int = 1, Boolean = 2, Double = 3, Date = 4, Base64 = 5, Struct = 6, Array = 7 };

    int getType() const { return m_type; }
    // A struct or array type starts an empty container.
    void setType(int type);
    // The value; a container is handed over (moved out), since it is read once, when done.
    QVariant takeValue();
    bool hasValue() const;
    void setNextMemberName(const QString& name) { m_nextMemberName = name; }
    const QString& getNextMemberName() const { return m_nextMemberName; }
    // The elements an array holds so far.
    qsizetype elementCount() const { return m_array.size(); }

    // Converts the collected text by the type; KRXRException when it does not convert.
    void characterData(const QString& text);
    // Receives a finished child value: a struct stores it under the next member name,
    // an array appends it, other types ignore it.
    void endElement(XMLRPCValue& child);
    // A struct member that had no value: its name is dropped.
    void dropMember();

    static QVariant createInteger(const QString& text);
    static QVariant createBoolean(const QString& text);
    static QVariant createDouble(const QString& text);
    static QVariant createDate(const QString& text);
    static QVariant createBase64(const QString& text);

private:
    int m_type = String;
    QVariant m_value;
    QString m_nextMemberName;
    QVariantMap m_struct;
    QVariantList m_array;
};
