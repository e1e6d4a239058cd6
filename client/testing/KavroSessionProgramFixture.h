#pragma once

// The Kavro program with the daemons' session with the simulator running from the start,
// the user's contacts holding one vCard, and the gestures the sharing and web-access
// process tests make: Tasks-menu items, rows, clicks and typing in any window, the
// requests the appliance received, and the web account made through the Web Access tab.
#include "client/testing/KavroProgramFixture.h"
#include "core/records/ShareInfo.h"
#include "testing/QtPrinters.h"

#include <QJsonArray>

namespace {

// The Backup and Restore, Web Access and Sharing segments of the connected set.
constexpr int kBackupSegment = 1;
constexpr int kWebAccessSegment = 2;
constexpr int kSharingSegment = 3;

const QString kOk = QStringLiteral("#2bbc8f");
const QString kWarning = QStringLiteral("#bdb76b");
const QString kError = QStringLiteral("#bc8f8f");

class KavroSessionProgram : public KavroProgram {
protected:
    void SetUp() override
    {
        prepareUser(true);
        if (IsSkipped() || HasFatalFailure())
            return;
        // One contact in the user's contacts folder, for the address-book picker.
        const QString contacts = m_home + QStringLiteral("/.local/share/contacts");
        ASSERT_TRUE(QDir().mkpath(contacts));
        QFile card(contacts + QStringLiteral("/bo.vcf"));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bo\r\nN:Berg;Bo;;;\r\nFN:Bo Berg\r\n"
                   "EMAIL;TYPE=INTERNET:bo@example.com\r\nEND:VCARD\r\n");
        card.close();
        ASSERT_TRUE(giveToUser(m_home));
        startRigSession();
        if (IsSkipped() || HasFatalFailure())
            return;
        startProgram();
        if (HasFatalFailure())
            return;
        QJsonObject shown;
        ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown, 120000)) << QJsonDocument(shown).toJson().toStdString();
    }

    void writeDumpFile(const QString& name, const QByteArray& text)
    {
        QFile file(m_dumps.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Carries out the gestures ({"window", "name", "text"/"click"[, "row", "column"]}) and dumps.
    QJsonObject perform(const QJsonArray& actions)
    {
        writeDumpFile(QStringLiteral("do"), QJsonDocument(actions).toJson());
        return dump();
    }
    // A Tasks-menu item chosen; the next dump shows what it opened.
    void chooseMenuItem(int tag)
    {
        writeDumpFile(QStringLiteral("menu"), QByteArray::number(tag));
        dump();
    }
    QJsonObject chooseRow(const QString& view, int row)
    {
        writeDumpFile(QStringLiteral("row"), QStringLiteral("%1\n%2").arg(view).arg(row).toUtf8());
        return dump();
    }

    static QJsonObject windowIn(const QJsonObject& dump, const QString& name)
    {
        for (const QJsonValue& window : dump.value("windows").toArray())
            if (window.toObject().value("name").toString() == name)
                return window.toObject();
        return {};
    }
    // A widget of a window of the dump (the main window's when the window is empty).
    static QJsonObject widgetIn(const QJsonObject& dump, const QString& window, const QString& name)
    {
        const QJsonArray widgets = window.isEmpty() ? dump.value("widgets").toArray()
                                                    : windowIn(dump, window).value("widgets").toArray();
        for (const QJsonValue& widget : widgets)
            if (widget.toObject().value("name").toString() == name)
                return widget.toObject();
        return {};
    }
    // The index of the first shown row of a view whose first cell holds the text, or -1.
    static int rowHolding(const QJsonObject& view, const QString& text)
    {
        const QJsonArray rows = view.value("rows").toArray();
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).toArray().at(0).toString().contains(text))
                return i;
        return -1;
    }
    void keepWindow(const QJsonObject& shown, const QString& window, const QString& name)
    {
        EXPECT_TRUE(keepArtefact(m_dumps.filePath(windowIn(shown, window).value("image").toString()), name))
            << name.toStdString();
    }

    // The parameters of each request of that method the appliance received, oldest first.
    QList<QVariantList> requestsOf(const QString& method)
    {
        QList<QVariantList> found;
        for (const QJsonObject& request : m_rig.simulator().requests())
            if (request.value("method").toString() == method)
                found << ApplianceSimulator::untagged(request.value("params")).toList();
        return found;
    }
    // Waits for the count-th request of the method; its parameters, or nothing.
    QVariantList waitForRequest(const QString& method, int count = 1)
    {
        m_rig.waitUntil([&] { return requestsOf(method).size() >= count; }, testBudget(60000));
        const QList<QVariantList> found = requestsOf(method);
        return found.size() >= count ? found.at(count - 1) : QVariantList();
    }

    // A folder of the user's backed up; its backup share's id.
    QString backUp(const QString& name)
    {
        const QString folder = m_home + QLatin1Char('/') + name;
        BackupRig::makeSampleFolder(folder, 1, false);
        EXPECT_TRUE(giveToUser(folder));
        EXPECT_EQ(m_rig.runClient({"register", "add-folder", folder}), 0);
        const bool known = m_rig.waitUntil([&] { return !m_rig.backupOf(folder).shareId.isEmpty(); }, testBudget(60000));
        EXPECT_TRUE(known) << "no backup of " << name.toStdString() << " on the appliance; "
                           << m_rig.serviceLogExcerpt(name).toStdString();
        return m_rig.backupOf(folder).shareId;
    }

    // The appliance's web connection in that state from now on.
    void setServiceState(const QString& state)
    {
        m_rig.simulator().setApplianceInfo(QJsonObject{{"name", "Basement"}, {"numClients", 1}, {"serviceState", state}});
    }

    // Until the Web Access tab's three status fields show those texts.
    bool waitForWebStatus(const QString& connection, const QString& status, const QString& email, QJsonObject* shown)
    {
        return waitForProgram(
            [&](const QJsonObject& d) {
                // The account lines end in an ellipsis when they do not fit: their whole texts.
                const auto whole = [&](const QString& name) {
                    const QJsonObject field = widgetIn(d, {}, name);
                    return field.value(field.contains("fullText") ? "fullText" : "text").toString();
                };
                return whole(QStringLiteral("Web connection")) == connection
                       && whole(QStringLiteral("Account status")) == status
                       && whole(QStringLiteral("Account e-mail")) == email;
            },
            60000, shown);
    }
    static QStringList webColours(const QJsonObject& shown)
    {
        QStringList colours;
        for (const char* name : {"Web connection", "Account status", "Account e-mail"})
            colours << widgetIn(shown, {}, name).value("background").toString();
        return colours;
    }

    // The web account asked for through the Web Access tab's account sheet; the
    // userCreateRemote request's record.
    QVariantMap askForWebAccount(const QString& email, QJsonObject* shown)
    {
        dump(QString::number(kWebAccessSegment));
        perform({QJsonObject{{"window", "Kavro main window"}, {"name", "Change or Create Account"}, {"click", true}}});
        if (!waitForProgram([](const QJsonObject& d) { return !windowIn(d, QStringLiteral("Web account")).isEmpty(); },
                            30000, shown))
            return {};
        perform({QJsonObject{{"window", "Web account"}, {"name", "E-mail address"}, {"text", email}}});
        // A dump taken under load may come before the typed address shows: wait for it.
        if (!waitForProgram(
                [&](const QJsonObject& d) {
                    return widgetIn(d, QStringLiteral("Web account"), QStringLiteral("E-mail address"))
                               .value("text")
                               .toString()
                           == email;
                },
                30000, shown))
            return {};
        keepWindow(*shown, QStringLiteral("Web account"), QStringLiteral("WebAccess-account-sheet"));
        perform({QJsonObject{{"window", "Web account"}, {"name", "OK"}, {"click", true}}});
        return waitForRequest(QStringLiteral("user.userCreateRemote")).value(0).toMap();
    }
    // A web account made and active, the appliance's web connection working.
    bool makeWebAccount(const QString& email, qint64 accountId, QJsonObject* shown)
    {
        setServiceState(QStringLiteral("ServiceOK"));
        // The account button works once the connection is reported working.
        dump(QString::number(kWebAccessSegment));
        const QString reachable = QStringLiteral("The appliance is reachable from the web.");
        if (!waitForProgram(
                [&](const QJsonObject& d) {
                    return widgetIn(d, {}, QStringLiteral("Web connection")).value("text").toString() == reachable;
                },
                60000, shown))
            return false;
        if (askForWebAccount(email, shown).value("email").toString() != email)
            return false;
        confirmWebAccount(email, accountId);
        return waitForWebStatus(reachable, QStringLiteral("Your web account is active."), email, shown);
    }
    // The appliance tells that the account was created.
    void confirmWebAccount(const QString& email, qint64 accountId)
    {
        m_rig.simulator().announce(
            QJsonObject{{"remoteUsers", QJsonArray{QJsonObject{{"id", QStringLiteral("W-%1").arg(accountId)},
                                                                {"email", email},
                                                                {"serviceAccountId", accountId}}}}});
    }
};

} // namespace
