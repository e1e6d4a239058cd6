#pragma once

#include "installer/ui/tests/RecordedAlertsFixture.h"

#include "installer/ui/InstallerController.h"

#include <QAbstractButton>
#include <QTest>

// An install kit with its documents, the wizard's alerts recorded, and its controls driven.
class WizardFixture : public RecordedAlertsFixture {
protected:
    void SetUp() override
    {
        RecordedAlertsFixture::SetUp();
        if (IsSkipped())
            return;
        // A Debian system that systemd runs, as the installer checks first.
        QDir().mkpath(Paths::machinePath(QStringLiteral("/run/systemd/system")));
        for (const char* document : {"EULA/Kavro EULA.html", "Help/Release Notes 2.2.html"}) {
            const QString name = QString::fromUtf8(document);
            writeFile(m_kit + QStringLiteral("/share/doc/") + name,
                      readFile(QStringLiteral(KAVRO_SOURCE_DIR "/installer/kit/doc/") + name));
        }
    }

    template <class T>
    static T* control(QWidget* window, const QString& accessibleName)
    {
        for (T* widget : window->findChildren<T*>()) {
            if (widget->accessibleName() == accessibleName && widget->isVisible())
                return widget;
        }
        ADD_FAILURE() << "no visible control " << accessibleName.toStdString();
        return nullptr;
    }

    void click(QWidget* window, const QString& name)
    {
        auto* button = control<QAbstractButton>(window, name);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        // Near the left edge: a check box takes clicks on its box and its text only.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }

    // Shows the controller's window, accepts the licence on the way to the summary and installs.
    void installWithDefaults(InstallerController& controller)
    {
        QWidget* window = controller.window();
        window->show();
        for (int page = 0; page < InstallerController::Summary; ++page) {
            if (page == InstallerController::License)
                click(window, "Accept the licence");
            click(window, "Continue");
        }
        click(window, "Install");
    }
};
