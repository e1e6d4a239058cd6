#pragma once

#include <QList>
#include <QString>

#include <mutex>

// The reverts a user confirmed over a file's changes that are not backed up: the appliance
// puts the version back through an ordinary put order, which the service would refuse while
// the local file holds such changes. A confirmed revert lets that one order replace them.
// Each confirmation is used once, and is forgotten after an hour or at the next session.
class KRConfirmedReverts {
public:
    static constexpr double kKeptSeconds = 3600;

    static KRConfirmedReverts* getInstance();

    // The file of the share at that relative path (as the appliance names it).
    void addRevert(const QString& shareId, const QString& relpath);
    // Whether a revert of that file was confirmed; the confirmation is used up.
    bool takeRevert(const QString& shareId, const QString& relpath);
    void clear();

private:
    struct Revert {
        QString shareId;
        QString relpath;
        double confirmedAt;
    };

    std::mutex m_lock;
    QList<Revert> m_reverts;
};
