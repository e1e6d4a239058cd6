#pragma once

#include "client/views/KRCommonShareDetailsView.h"

class KRTextField;

// The status line under a web access row's header: whether the folder can be reached
// from the web.
class KRWebAccessDetailsView : public KRCommonShareDetailsView {
    Q_OBJECT
public:
    explicit KRWebAccessDetailsView(QWidget* parent = nullptr);

    void setAccessText(const QString& text);
    KRTextField* accessTextField() const { return m_webAccessEnabledTextField; }

private:
    KRTextField* m_webAccessEnabledTextField;
};
