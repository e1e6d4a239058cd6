#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Named parameters with their order. Calls pass their parameters as a plain list;
// this remains for callers that build them by name.
class XmlRpcParameters {
public:
    XmlRpcParameters() = default;
    XmlRpcParameters(QVariantMap parameters, QStringList order)
        : m_parameters(std::move(parameters)), m_order(std::move(order))
    {
    }
    static XmlRpcParameters xmlRpcParameters(const QVariantMap& parameters, const QStringList& order)
    {
        return XmlRpcParameters(parameters, order);
    }

    const QVariantMap& getParameters() const { return m_parameters; }
    void setParameters(const QVariantMap& parameters) { m_parameters = parameters; }
    const QStringList& getOrder() const { return m_order; }
    void setOrder(const QStringList& order) { m_order = order; }

private:
    QVariantMap m_parameters;
    QStringList m_order;
};
