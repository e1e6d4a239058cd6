/*
 * Ties a share's members to their dictionary keys and answers who the share goes to. The field
 * table hands relpath to setRelpath, so a value that is read in follows the same rules as one set
 * by a caller. The membership tests work directly on the QVariant lists: containsUserId asks
 * containsClientId first, and the searches for a single id or address end in listContains, which
 * ignores case. An absent list holds nobody.
 */
#include "core/records/ShareInfo.h"

#include "core/util/NSCatString.h"

KAVRO_REGISTER_CODABLE(ShareInfo)

const RecordTable<ShareInfo>& ShareInfo::table()
{
    using F = RecordField<ShareInfo>;
    // The second list names the same keys as the rows above, but in an order of its own:
    // remoteCreatorId comes before remoteUsers there, and isDeleted after size. A key added,
    // renamed or dropped in one list has to be matched in the other to keep them in step.
    static const RecordTable<ShareInfo> fields{{
        F::date<&ShareInfo::m_lastChange>(SHAREINFO_LAST_CHANGE),
        F::object<&ShareInfo::m_localClients>(SHAREINFO_LOCAL_CLIENTS),
        F::text<&ShareInfo::m_localCreatorId>(SHAREINFO_LOCAL_CREATOR_ID),
        F::object<&ShareInfo::m_localUsers>(SHAREINFO_LOCAL_USERS),
        F::text<&ShareInfo::m_message>(SHAREINFO_MESSAGE),
        F::text<&ShareInfo::m_monitorId>(SHAREINFO_MONITOR_ID),
        F::text<&ShareInfo::m_name>(SHAREINFO_NAME),
        F::text<&ShareInfo::m_relpath>(SHAREINFO_RELPATH).readBy([](ShareInfo& r, const QVariant& v) {
            // Going through the setter turns a null value into the empty text and a value of
            // another type into a null one.
            r.setRelpath(v);
        }),
        F::object<&ShareInfo::m_remoteUsers>(SHAREINFO_REMOTE_USERS),
        F::object<&ShareInfo::m_remoteCreatorId>(SHAREINFO_REMOTE_CREATOR_ID),
        F::flag<&ShareInfo::m_isDeleted>(SHAREINFO_IS_DELETED),
        F::integer<&ShareInfo::m_sharePermission>(SHAREINFO_SHARE_PERMISSION),
        F::integer<&ShareInfo::m_shareType, &ShareInfo::getShareTypeAsString>(SHAREINFO_SHARE_TYPE),
        F::count<&ShareInfo::m_size>(SHAREINFO_SIZE),
        F::object<&ShareInfo::m_creator>(SHAREINFO_CREATOR),
        F::object<&ShareInfo::m_kelpoId>(SHAREINFO_KELPO_ID),
        F::text<&ShareInfo::m_filename>(SHAREINFO_FILENAME),
        F::text<&ShareInfo::m_dromoId>(SHAREINFO_DROMO_ID),
        F::text<&ShareInfo::m_dirId>(SHAREINFO_DIR_ID),
        F::object<&ShareInfo::m_recipients>(SHAREINFO_RECIPIENTS),
        F::text<&ShareInfo::m_creatorEmail>(SHAREINFO_CREATOR_EMAIL),
        F::object<&ShareInfo::m_dromoStamp>(SHAREINFO_DROMO_STAMP),
        F::text<&ShareInfo::m_fortyId>(SHAREINFO_FORTY_ID),
        F::object<&ShareInfo::m_mirrorKpShareId>(SHAREINFO_MIRROR_KPSHARE_ID),
        F::object<&ShareInfo::m_juiceId>(SHAREINFO_JUICE_ID),
        F::text<&ShareInfo::m_subject>(SHAREINFO_SUBJECT),
    }, {SHAREINFO_LAST_CHANGE, SHAREINFO_LOCAL_CLIENTS, SHAREINFO_LOCAL_CREATOR_ID, SHAREINFO_LOCAL_USERS, SHAREINFO_MESSAGE, SHAREINFO_MONITOR_ID, SHAREINFO_NAME, SHAREINFO_RELPATH, SHAREINFO_REMOTE_CREATOR_ID, SHAREINFO_REMOTE_USERS, SHAREINFO_SHARE_PERMISSION, SHAREINFO_SHARE_TYPE, SHAREINFO_SIZE, SHAREINFO_IS_DELETED, SHAREINFO_CREATOR, SHAREINFO_KELPO_ID, SHAREINFO_FILENAME, SHAREINFO_DROMO_ID, SHAREINFO_DIR_ID, SHAREINFO_RECIPIENTS, SHAREINFO_CREATOR_EMAIL, SHAREINFO_DROMO_STAMP, SHAREINFO_FORTY_ID, SHAREINFO_MIRROR_KPSHARE_ID, SHAREINFO_JUICE_ID, SHAREINFO_SUBJECT}};
    return fields;
}

namespace {

// Walks a list of texts and answers YES at the first one equal to the given text
// without regard to case; an absent list answers NO.
bool listContains(const QVariant& list, const QString& text)
{
    // toList() on an invalid variant gives an empty list, so the body never runs and no separate
    // null test is needed.
    for (const QVariant& element : list.toList())
        if (NSCatString::caseInsensitiveEqual(RecordValue::textValue(element), text))
            return true;
    return false;
}

}

QString ShareInfo::getShareTypeAsString() const
{
    // The position in the list is the type number, counted from 0, so a label inserted in the
    // middle would rename the types after it. Type 1 gives "Local Share" and type 7 the fallback.
    return RecordValue::displayText(m_shareType, {"Local Backup", "Local Share", "Remote Share", "Mapped Share", "Temporary"},
                                    "Unknown Share");
}

void ShareInfo::setIsDeleted(const QVariant& value)
{
    if (value.isValid() && !value.isNull())
        m_isDeleted = RecordValue::boolValue(value);
}

void ShareInfo::setRelpath(const QVariant& value)
{
    // The string case needs its own isNull() test because in Qt 6 a QVariant holding a null
    // QString is not itself null. Thus a null string gives "", "a/b" is kept as it is, and the
    // number 5 gives a null QString.
    if (!value.isValid() || value.isNull() || (value.metaType().id() == QMetaType::QString && value.toString().isNull()))
        m_relpath = QStringLiteral("");
    else if (value.metaType().id() == QMetaType::QString)
        m_relpath = value.toString();
    else
        m_relpath = QString();
}

bool ShareInfo::isUserCreator(const QString& userId) const
{
    // The test is for a null id, not an empty one: a creator id of "" counts as present and is
    // compared.
    return m_localCreatorId.isNull() || NSCatString::caseInsensitiveEqual(m_localCreatorId, userId);
}

bool ShareInfo::containsClientId(const QString& clientId) const
{
    // This comparison is exact, so "$allclients" in the list is not the wildcard and can only
    // match as an ordinary client id below.
    if (m_localClients.toList().contains(QVariant(kAllClients)))
        return true;
    return listContains(m_localClients, clientId);
}

bool ShareInfo::containsUserId(const QString& userId, const QString& clientId) const
{
    // Either match is enough: with "$AllClients" in the client list the answer is true whatever
    // the user id, and the user list is not searched.
    return containsClientId(clientId) || listContains(m_localUsers, userId);
}

bool ShareInfo::containsRemoteUser(const QString& email) const
{
    return listContains(m_remoteUsers, email);
}

bool ShareInfo::containsRecipient(const QString& email) const
{
    return listContains(m_recipients, email);
}
