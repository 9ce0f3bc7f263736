/*
 * Turns a caught exception into the reason shown under a message. Exceptions that are not server
 * errors go to ExceptionText. A server error gets a fixed sentence, picked from its error codes,
 * followed by the server's own text. An unreachable server may instead give ServerWatch's verdict
 * alone. WithReason joins a message and such a reason.
 */
#include "failurereason.h"

#include "dbthread.h"

#include "dbclient/iberror.h"
#include "dbclient/serverwatch.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The checks run in order and the first match wins, so an unreachable error that also carries
// isc_login reads as no connection. An error that matches none gets the generic refusal.
QString serverSentence(const EIBInterBaseError &error)
{
    if (error.isUnreachable())
        return u"Нет связи с сервером."_s;
    if (error.hasErrorCode(isc_login))
        return u"Сервер не принял имя пользователя или пароль."_s;
    if (error.hasErrorCode(isc_usrname_not_found))
        return u"Такой учетной записи на сервере нет."_s;
    // Both codes must be present; a unique key violation alone falls through to the later checks.
    if (error.hasErrorCode(isc_error_adding_sec_record) &&
        error.hasErrorCode(isc_unique_key_violation))
        return u"Учетная запись с таким именем на сервере уже есть."_s;
    if (error.hasErrorCode(isc_no_priv))
        return u"Не хватает прав на это действие."_s;
    if (error.hasErrorCode(isc_io_error) || error.hasErrorCode(isc_bad_db_format))
        return u"Сервер не может открыть файл базы данных."_s;
    if (error.hasErrorCode(isc_lock_conflict) || error.hasErrorCode(isc_deadlock))
        return u"Данные заняты другим подключением."_s;
    if (error.hasErrorCode(isc_dyn_gen_not_found) || error.hasErrorCode(isc_gennotdef))
        return u"Такого генератора в базе данных нет."_s;
    return u"Сервер отказал."_s;
}

} // namespace

QString FailureReason(const std::exception &error)
{
    const auto *server = dynamic_cast<const EIBInterBaseError *>(&error);
    if (!server)
        return ExceptionText(error);
    // A connection lost because its server stopped answering (its
    // connections were shut, or not tried): that is the reason.
    if (server->isUnreachable()) {
        // An empty answer from ServerWatch falls through to the sentence plus the server's text.
        if (const QString silent = ServerWatch::anySilence(); !silent.isEmpty())
            return silent;
    }
    return serverSentence(*server) + u"\nОтвет сервера: "_s + server->message();
}

QString WithReason(const QString &message, const QString &reason)
{
    // An empty reason adds no trailing line break.
    return reason.isEmpty() ? message : message + u'\n' + reason;
}
