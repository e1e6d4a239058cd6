#pragma once

#include "installer/tests/InstallTestSupport.h"

#include "installer/ui/KRAlertPanel.h"

#include "testing/WindowWaits.h"

#include <QMessageBox>
#include <QTest>

// An install fixture whose alerts are recorded ("title | message") and answered from
// m_answers (1 once they run out). While m_alertShots holds paths, each alert is also shown
// as the very box a user gets, and its screenshot saved to the next path.
class RecordedAlertsFixture : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        if (IsSkipped())
            return;
        setAlertPanelHandler([this](const KRAlertRequest& alert) {
            m_alerts << alert.title + QStringLiteral(" | ") + alert.message;
            if (!m_alertShots.isEmpty())
                saveAlertScreenshot(alert, m_alertShots.takeFirst());
            return m_answers.isEmpty() ? 1 : m_answers.takeFirst();
        });
    }
    void TearDown() override
    {
        setAlertPanelHandler(nullptr);
        InstallFixture::TearDown();
    }

    static void saveAlertScreenshot(const KRAlertRequest& alert, const QString& path)
    {
        const std::unique_ptr<QMessageBox> box = makeAlertBox(alert);
        box->show();
        EXPECT_TRUE(waitForWindowExposed(box.get()));
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(box->grab().save(path)) << path.toStdString();
        box->close();
    }

    QStringList m_alerts;
    QList<int> m_answers;
    QStringList m_alertShots;
};
