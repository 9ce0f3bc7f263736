/*
 * Builds the request blocks of the backup and restore services: each StartRequest checks its
 * names, then writes the action, option word, optional flags and sizes, and one entry per file
 * into a TServiceRequestBlock, whose bytes ServiceStart sends. The option-word helpers keep the
 * low seven bits of an option set; the restore word moves them up one byte.
 */
#include "ibservicebackup.h"

#include "iberror.h"
#include "ibserviceblock.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// `what` is an "имя …": both refusals agree with it.
void requireNames(const QStringList &names, const QString &what)
{
    if (names.isEmpty())
        throw EIBError(u"Не задано %1"_s.arg(what));
    // A name made only of spaces counts as empty and is refused too.
    for (const QString &name : names) {
        if (name.trimmed().isEmpty())
            throw EIBError(u"Пустое %1"_s.arg(what));
    }
}

} // namespace

quint32 backupOptionWord(TBackupOptions options)
{
    return static_cast<quint32>(options.toInt()) & 0x7F;
}

quint32 restoreOptionWord(TRestoreOptions options)
{
    // Example: options of value 0x85 keep 0x05 after the mask and become 0x0500.
    return (static_cast<quint32>(options.toInt()) & 0x7F) << 8;
}

TIBBackupService::TIBBackupService(QObject *parent)
    : TIBCustomService(parent)
{
}

TIBBackupService::~TIBBackupService() = default;

QByteArray TIBBackupService::StartRequest() const
{
    // The single database name is wrapped in a one-element list so that the same empty and blank
    // checks apply.
    requireNames({m_databaseName}, u"имя базы данных"_s);
    requireNames(m_backupFile, u"имя файла копии"_s);

    TServiceRequestBlock request(isc_action_svc_backup);
    request.addString(isc_spb_dbname, m_databaseName);
    request.addInt(isc_spb_options, backupOptionWord(m_options));
    if (m_verbose)
        request.addFlag(isc_spb_verbose);
    for (const QString &file : m_backupFile)
        request.addString(isc_spb_bkp_file, file);
    // Zero or a negative factor adds no entry.
    if (m_blockingFactor > 0)
        request.addInt(isc_spb_bkp_factor, static_cast<quint32>(m_blockingFactor));
    return request.bytes();
}

TIBRestoreService::TIBRestoreService(QObject *parent)
    : TIBCustomService(parent)
{
}

TIBRestoreService::~TIBRestoreService() = default;

QByteArray TIBRestoreService::StartRequest() const
{
    requireNames(m_backupFile, u"имя файла копии"_s);
    // Backup files are checked first, so with both lists empty the error names the backup file.
    requireNames(m_databaseName, u"имя базы данных"_s);

    TServiceRequestBlock request(isc_action_svc_restore);
    request.addInt(isc_spb_options, restoreOptionWord(m_options));
    if (m_verbose)
        request.addFlag(isc_spb_verbose);
    if (m_pageSize > 0)
        request.addInt(isc_spb_res_page_size, static_cast<quint32>(m_pageSize));
    if (m_pageBuffers > 0)
        request.addInt(isc_spb_res_buffers, static_cast<quint32>(m_pageBuffers));
    for (const QString &file : m_backupFile)
        request.addString(isc_spb_bkp_file, file);
    for (const QString &name : m_databaseName)
        request.addString(isc_spb_dbname, name);
    return request.bytes();
}
