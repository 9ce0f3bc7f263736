#pragma once

#include "dbthread.h"

#include "dbclient/ibservicevalidation.h"

// Validation, repair and sweep through the server's repair request. These
// requests normally say nothing; whatever the server does say (for a
// validation, the errors it found) goes to the report window and makes the
// result 2.
class TValidateDBThread : public TDBThread
{
    Q_OBJECT

public:
    explicit TValidateDBThread(QObject *parent = nullptr);
    ~TValidateDBThread() override;

    TIBValidationService *Service() const { return m_service; }
    void SetOptions(const TValidateOptions &options);
    // Every line the server said that was not blank, once the worker has
    // ended.
    QStringList Findings() const { return m_findings; }

protected:
    void Execute() override;

private:
    TIBValidationService *m_service;
    QStringList m_findings;
};
