/*
 * Manages the server's user accounts through the service manager. AddUser, ModifyUser and
 * DeleteUser store the action and start the service, and StartRequest checks the user name and
 * turns the account fields into a request block. The display calls skip that path: they send a
 * display-user request themselves and then read the account list through repeated queries.
 * FetchUsers first gathers the whole reply stream and then decodes it into TUserInfo records. Each
 * user-name item opens a new record, and the items after it fill that record.
 */
#include "ibservicesecurity.h"

#include "iberror.h"
#include "ibserviceblock.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// True when any character is whitespace by Unicode's rules, so a tab counts as well as a space.
bool holdsBlank(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

// An empty text is left out of the request entirely, not sent as a zero-length item.
void addText(TServiceRequestBlock &request, unsigned char tag, const QString &text)
{
    if (!text.isEmpty())
        request.addString(tag, text);
}

} // namespace

TIBSecurityService::TIBSecurityService(QObject *parent)
    : TIBCustomService(parent)
{
}

TIBSecurityService::~TIBSecurityService() = default;

QByteArray TIBSecurityService::StartRequest() const
{
    const QString &name = m_user.UserName;
    // Only add rejects blanks in the name, so a modify or delete may still name an account whose
    // name holds a blank.
    switch (m_action) {
    case TSecurityAction::ActionAddUser:
        if (name.isEmpty())
            throw EIBError(u"Не задано имя пользователя"_s);
        if (holdsBlank(name))
            throw EIBError(u"Имя пользователя \"%1\" не может содержать пробелы"_s.arg(name));
        break;
    case TSecurityAction::ActionModifyUser:
        if (name.isEmpty())
            throw EIBError(u"Не задано имя пользователя"_s);
        break;
    case TSecurityAction::ActionDeleteUser:
        if (name.isEmpty())
            throw EIBError(u"Не задано имя пользователя"_s);
        // Delete returns early with only the user name: no numbers and no texts.
        TServiceRequestBlock request(isc_action_svc_delete_user);
        request.addString(isc_spb_sec_username, name);
        return request.bytes();
    }

    // Only add and modify reach this point, so the ternary needs just these two actions.
    TServiceRequestBlock request(m_action == TSecurityAction::ActionAddUser
                                     ? isc_action_svc_add_user
                                     : isc_action_svc_modify_user);
    request.addString(isc_spb_sec_username, name);
    // The ids go out as unsigned 32-bit words, so an id of -1 is sent as 0xFFFFFFFF.
    request.addInt(isc_spb_sec_userid, static_cast<quint32>(m_user.UserID));
    request.addInt(isc_spb_sec_groupid, static_cast<quint32>(m_user.GroupID));
    addText(request, isc_spb_sec_password, m_password);
    addText(request, isc_spb_sec_firstname, m_user.FirstName);
    addText(request, isc_spb_sec_middlename, m_user.MiddleName);
    addText(request, isc_spb_sec_lastname, m_user.LastName);
    return request.bytes();
}

void TIBSecurityService::Run(TSecurityAction action)
{
    RequireActive(u"учётные записи"_s);
    // ServiceStart sends the request that StartRequest builds from m_action, so the action has to
    // be stored first.
    m_action = action;
    ServiceStart();
    WaitForEnd();
}

void TIBSecurityService::AddUser()
{
    Run(TSecurityAction::ActionAddUser);
}

void TIBSecurityService::ModifyUser()
{
    Run(TSecurityAction::ActionModifyUser);
}

void TIBSecurityService::DeleteUser()
{
    Run(TSecurityAction::ActionDeleteUser);
}

void TIBSecurityService::DisplayUsers()
{
    DisplayUser(QString());
}

void TIBSecurityService::DisplayUser(const QString &userName)
{
    RequireActive(u"учётные записи"_s);
    // The old list is cleared before anything is sent, so a failed start leaves it empty and does
    // not show stale accounts.
    m_users.clear();
    TServiceRequestBlock request(isc_action_svc_display_user);
    // With no name the request has no username item, and the server lists every account.
    if (!userName.isEmpty())
        request.addString(isc_spb_sec_username, userName);
    StartRaw(request.bytes());
    FetchUsers();
}

void TIBSecurityService::FetchUsers()
{
    // The list comes as a byte stream that may be cut anywhere between two
    // replies; gather it whole before reading it.
    QByteArray stream;
    for (;;) {
        // Each query asks only for the user list; the gathering stops as soon as Query returns
        // false.
        if (!Query(QByteArray(1, static_cast<char>(isc_info_svc_get_users))))
            break;
        bool more = false;
        qsizetype received = 0;
        for (const TServiceReplyItem &item :
             parseServiceReply(Reply(), ReplySize(), {}, {isc_info_svc_get_users})) {
            if (item.tag == isc_info_svc_get_users) {
                stream += item.data;
                received += item.data.size();
            } else if (item.tag == isc_info_truncated || item.tag == isc_info_svc_timeout
                       || item.tag == isc_info_data_not_ready) {
                // These tags mean more may follow, so the loop queries again even when this reply
                // brought no bytes.
                more = true;
            }
        }
        // The loop ends only when a reply brings no user bytes and no sign of more; any reply that
        // holds data leads to another query.
        if (!more && received == 0)
            break;
    }

    const char *data = stream.constData();
    const qsizetype size = stream.size();
    const auto malformed = [] { return EIBError(u"Список пользователей от сервера искажён"_s); };
    qsizetype pos = 0;
    // Decoding starts only once the stream is complete, because an item can be split between two
    // replies.
    while (pos < size) {
        const auto tag = static_cast<unsigned char>(data[pos++]);
        switch (tag) {
        case isc_spb_sec_username:
        case isc_spb_sec_firstname:
        case isc_spb_sec_middlename:
        case isc_spb_sec_lastname:
        case isc_spb_sec_groupname: {
            if (pos + 2 > size)
                throw malformed();
            const qsizetype length = serviceInt16(data + pos);
            pos += 2;
            if (pos + length > size)
                throw malformed();
            const QString text = QString::fromLocal8Bit(data + pos, length);
            pos += length;
            // A user-name item opens a new record, and the name, number and id items that follow
            // fill the last record opened.
            if (tag == isc_spb_sec_username) {
                m_users.append(TUserInfo());
                m_users.last().UserName = text;
            } else if (m_users.isEmpty()) {
                // A name item that comes before any user name has no record to go into, so the
                // stream is treated as broken.
                throw malformed();
            } else if (tag == isc_spb_sec_firstname) {
                m_users.last().FirstName = text;
            } else if (tag == isc_spb_sec_middlename) {
                m_users.last().MiddleName = text;
            } else if (tag == isc_spb_sec_lastname) {
                m_users.last().LastName = text;
            }
            break;
        }
        case isc_spb_sec_userid:
        case isc_spb_sec_groupid:
        case isc_spb_sec_admin: {
            // Each four-byte item needs both its bytes and an open record; if either is missing it
            // throws.
            if (pos + 4 > size || m_users.isEmpty())
                throw malformed();
            const auto value = static_cast<int>(serviceInt32(data + pos));
            pos += 4;
            if (tag == isc_spb_sec_userid)
                m_users.last().UserID = value;
            else if (tag == isc_spb_sec_groupid)
                m_users.last().GroupID = value;
            break;
        }
        default:
            // An unknown tag throws, because its length cannot be known and the rest of the stream
            // could not be read in step.
            throw malformed();
        }
    }
}
