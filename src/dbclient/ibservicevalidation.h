#pragma once

#include "ibservice.h"

#include <QFlags>
#include <QList>

// Validation flags; each value is its bit in the option byte the callers keep.
enum class TValidateOption : unsigned {
    LimboTransactions = 0x01,
    CheckDB = 0x02,
    IgnoreChecksum = 0x04,
    KillShadows = 0x08,
    MendDB = 0x10,
    SweepDB = 0x20,
    ValidateDB = 0x40,
    ValidateFull = 0x80,
};
Q_DECLARE_FLAGS(TValidateOptions, TValidateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TValidateOptions)

// What a repair does with limbo transactions; kept as a setting, no request
// of this program resolves limbo transactions.
enum class TGlobalAction { CommitGlobal, RollbackGlobal, RecoverTwoPhaseGlobal, NoGlobalAction };

// The repair request's option words, in the order they are sent: first sweep
// and validate, then the other flags (full validation implies validate unless
// it mends). A zero word is not sent, so the list may be empty or short.
QList<quint32> validationOptionWords(TValidateOptions options);

// Validation, repair and sweep of DatabaseName through the repair request.
class TIBValidationService : public TIBCustomService
{
    Q_OBJECT

public:
    explicit TIBValidationService(QObject *parent = nullptr);
    ~TIBValidationService() override;

    const QString &DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &name) { m_databaseName = name; }
    TValidateOptions Options() const { return m_options; }
    void SetOptions(TValidateOptions options) { m_options = options; }
    TGlobalAction GlobalAction() const { return m_globalAction; }
    void SetGlobalAction(TGlobalAction action) { m_globalAction = action; }

    // isc_action_svc_repair: the database and the option words. Throws
    // EIBError without a database.
    QByteArray StartRequest() const override;

private:
    QString m_databaseName;
    TValidateOptions m_options;
    TGlobalAction m_globalAction = TGlobalAction::CommitGlobal;
};
