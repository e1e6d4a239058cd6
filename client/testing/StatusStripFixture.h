/*
 * Gives each test one strip controller of its own and finds the strip's labels by their translated
 * accessible names. A test calls showStrip() before field(), which needs the controller's view;
 * appliance() and backedUp() build input, and messageOf() takes the wording to expect from the
 * formatter.
 */
#pragma once

#include "client/shell/KRActivityFormatterBuilder.h"
#include "client/shell/KRStatusBarViewController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include <memory>

// The status strip shown at a fixed size, with the helpers its tests read it by.
class StatusStripFixture : public ::testing::Test {
protected:
    static QString text(const char* key) { return QCoreApplication::translate("KRStatusBarViewController", key); }

    static ApplianceInfo appliance(qint64 free, qint64 used)
    {
        ApplianceInfo info;
        info.setDiskFree(free);
        info.setDiskUsed(used);
        return info;
    }

    static KRActivityInfo backedUp(const QString& path, bool displayable = false)
    {
        return KRActivityInfo::activityInfoWithClassId(Activity_FileBackedUp, path, displayable);
    }

    static QString messageOf(const KRActivityInfo& activity)
    {
        return KRActivityFormatterBuilder::getInstance()->activityFormatterForActivity(activity)->getMessage();
    }

    // ASSERT_TRUE leaves only this function, so after a missing controller the test itself goes on
    // with strip null.
    void showStrip()
    {
        strip.reset(KRStatusBarViewController::controller());
        ASSERT_TRUE(strip);
        strip->getView()->resize(640, 24);
        strip->getView()->show();
    }

    // The strip's label of that accessible name.
    QLabel* field(const char* accessibleKey) const
    {
        // Names are compared in translation, not by key; the first match is returned.
        for (QLabel* label : strip->getView()->findChildren<QLabel*>())
            if (label->accessibleName() == text(accessibleKey))
                return label;
        return nullptr;
    }

    std::unique_ptr<KRStatusBarViewController> strip;
};
