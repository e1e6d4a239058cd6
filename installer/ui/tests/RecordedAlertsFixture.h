#pragma once

#include "installer/tests/InstallTestSupport.h"

#include "installer/ui/KRAlertPanel.h"

// An install fixture whose alerts are recorded ("title | message") and answered from
// m_answers (1 once they run out).
class RecordedAlertsFixture : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        if (IsSkipped())
            return;
        setAlertPanelHandler([this](const KRAlertRequest& alert) {
            m_alerts << alert.title + QStringLiteral(" | ") + alert.message;
            return m_answers.isEmpty() ? 1 : m_answers.takeFirst();
        });
    }
    void TearDown() override
    {
        setAlertPanelHandler(nullptr);
        InstallFixture::TearDown();
    }

    QStringList m_alerts;
    QList<int> m_answers;
};
