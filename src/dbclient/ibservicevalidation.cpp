#include "ibservicevalidation.h"

#include "iberror.h"
#include "ibserviceblock.h"

using namespace Qt::Literals::StringLiterals;

QList<quint32> validationOptionWords(TValidateOptions options)
{
    QList<quint32> words;

    quint32 first = 0;
    if (options & TValidateOption::SweepDB)
        first |= isc_spb_rpr_sweep_db;
    if (options & TValidateOption::ValidateDB)
        first |= isc_spb_rpr_validate_db;
    if (first)
        words.append(first);

    quint32 second = 0;
    if (options & TValidateOption::LimboTransactions)
        second |= isc_spb_rpr_list_limbo_trans;
    if (options & TValidateOption::CheckDB)
        second |= isc_spb_rpr_check_db;
    if (options & TValidateOption::IgnoreChecksum)
        second |= isc_spb_rpr_ignore_checksum;
    if (options & TValidateOption::KillShadows)
        second |= isc_spb_rpr_kill_shadows;
    if (options & TValidateOption::MendDB)
        second |= isc_spb_rpr_mend_db;
    if (options & TValidateOption::ValidateFull) {
        second |= isc_spb_rpr_full;
        if (!(options & TValidateOption::MendDB))
            second |= isc_spb_rpr_validate_db;
    }
    if (second)
        words.append(second);
    return words;
}

namespace {

// gfix's "Summary of validation errors" and the counts that follow it
// ("Number of record level errors" to "Number of database page errors"): the
// server ends a validation that found damage with these as its status. They
// are the validation's result, so they reach the reader as output, like any
// other text the validation sends.
constexpr long ValidationSummary = 335740952L;
constexpr long FirstErrorCount = 335740983L;
constexpr long LastErrorCount = 335740989L;

QList<long> validationReportCodes()
{
    QList<long> codes = {ValidationSummary};
    for (long code = FirstErrorCount; code <= LastErrorCount; ++code)
        codes.append(code);
    return codes;
}

} // namespace

TIBValidationService::TIBValidationService(QObject *parent)
    : TIBCustomService(parent)
{
    SetReportCodes(validationReportCodes());
}

TIBValidationService::~TIBValidationService() = default;

QByteArray TIBValidationService::StartRequest() const
{
    if (m_databaseName.trimmed().isEmpty())
        throw EIBError(u"Не задано имя базы данных"_s);
    TServiceRequestBlock request(isc_action_svc_repair);
    request.addString(isc_spb_dbname, m_databaseName);
    for (const quint32 word : validationOptionWords(m_options))
        request.addInt(isc_spb_options, word);
    return request.bytes();
}
