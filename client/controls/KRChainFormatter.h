#pragma once

#include "client/controls/KRFormatter.h"

#include <QList>

// Runs its formatters in turn; the first that refuses decides, with its own error text.
// The chain owns its members.
class KRChainFormatter : public KRFormatter {
    Q_OBJECT
public:
    using KRFormatter::KRFormatter;
    static KRChainFormatter* chainFormatter(QObject* parent = nullptr);

    void addFormatter(KRFormatter* formatter);

    bool isPartialStringValid(const QString& partialString, QString* newEditingString,
                              QString* error) const override;

private:
    QList<KRFormatter*> m_formatters;
};
