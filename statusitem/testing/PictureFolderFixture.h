#pragma once

#include "statusitem/testing/KRTestPictures.h"
#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QSize>
#include <QString>

// A test with a temporary folder of pictures.
class PictureFolderFixture : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes the test pattern as that file of the folder (KRTestPictures::write); its path.
    QString picture(const QString& name, const QSize& size, const char* format, int orientation = 0)
    {
        const QString file = path(name);
        EXPECT_TRUE(KRTestPictures::write(file, size, format, orientation));
        return file;
    }

    TemporaryFolder m_dir;
};
