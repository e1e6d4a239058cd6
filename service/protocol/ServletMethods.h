#pragma once

#include "core/util/KRException.h"
#include "service/protocol/ServletObject.h"
#include "service/protocol/XmlRpc/KRXRException.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <optional>

// The method pattern of the configuration, client and user servlets: check the required
// arguments (a missing one raises "<servlet> Exception", "NULL param", before anything is
// built or sent), build the parameters, make the one call, read the reply; any failure
// becomes the error record in outError and no result. A reply of another shape than the
// method expects is refused like an unreadable answer (other error -1), never read as an
// empty record.
class ServletMethods : public ServletObject {
protected:
    explicit ServletMethods(QString exceptionName) : m_exceptionName(std::move(exceptionName)) {}

    void requireParams(std::initializer_list<bool> present) const
    {
        for (bool p : present) {
            if (!p)
                throw KRException(m_exceptionName, QStringLiteral("NULL param"));
        }
    }

    // params() gives the parameter list, or a null QVariant for a method without any.
    template <class Params>
    QVariant call(const QString& method, std::initializer_list<bool> present, Params&& params) const
    {
        requireParams(present);
        return invoke(method, params());
    }

    template <class Params>
    void callDroppingReply(const QString& method, std::initializer_list<bool> present, Params&& params,
                           KRErrorInfo* outError) const
    {
        guarded(outError, [&] { call(method, present, params); });
    }

    // The reply as it stands.
    template <class Params>
    QVariant callForValue(const QString& method, std::initializer_list<bool> present, Params&& params,
                          KRErrorInfo* outError) const
    {
        return guarded(outError, [&] { return call(method, present, params); });
    }

    template <class R, class Params>
    std::optional<R> callForRecord(const QString& method, std::initializer_list<bool> present, Params&& params,
                                   KRErrorInfo* outError) const
    {
        return guarded(outError, [&] { return std::optional(recordFromReply<R>(call(method, present, params))); });
    }

    template <class R, class Params>
    std::optional<QList<R>> callForRecords(const QString& method, std::initializer_list<bool> present,
                                           Params&& params, KRErrorInfo* outError) const
    {
        return guarded(outError, [&] {
            const QVariant reply = call(method, present, params);
            if (reply.typeId() != QMetaType::QVariantList)
                throw KRXRException(KRErrorInfo::errorInfoWithOtherError(-1), QStringLiteral("The reply is not an array"));
            QList<R> records;
            for (const QVariant& element : reply.toList())
                records.append(recordFromReply<R>(element));
            return std::optional(records);
        });
    }

    template <class R>
    static QVariantList dictionaryForms(const QList<R>& records)
    {
        QVariantList forms;
        for (const R& record : records)
            forms.append(record.hashtable());
        return forms;
    }

    static QVariant noParams() { return QVariant(); }

    template <class R>
    static R recordFromReply(const QVariant& reply)
    {
        if (reply.typeId() != QMetaType::QVariantMap)
            throw KRXRException(KRErrorInfo::errorInfoWithOtherError(-1), QStringLiteral("The reply is not a struct"));
        R record;
        record.initWithDictionary(reply.toMap());
        return record;
    }

private:
    QString m_exceptionName;
};
