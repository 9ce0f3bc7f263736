#include "validatethread.h"

#include <algorithm>

TValidateDBThread::TValidateDBThread(QObject *parent)
    : TDBThread(parent)
    , m_service(new TIBValidationService)
{
    m_service->SetLoginPrompt(false);
}

TValidateDBThread::~TValidateDBThread()
{
    StopAndWait();
    delete m_service;
}

void TValidateDBThread::SetOptions(const TValidateOptions &options)
{
    if (m_service)
        m_service->SetOptions(options);
    // A sweep holds an attachment of its own that can be ended; a validation
    // or repair works while it attaches, out of reach until it is done.
    SetServerStop(options == TValidateOptions(TValidateOption::SweepDB) ? TServerStop::EndAttachment
                                                                        : TServerStop::None);
}

void TValidateDBThread::Execute()
{
    RunServiceOperation(m_service, [this] {
        m_service->SetDatabaseName(DatabaseName);
        StartService(m_service);
        ReadServiceOutput(m_service, [this](const QStringList &lines) {
            // Blank lines alone report nothing: they neither count as found
            // errors nor go to the report.
            const bool said = std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
                return !line.trimmed().isEmpty();
            });
            if (said)
                SetReturnValue(2);
            for (const QString &line : lines) {
                if (!line.trimmed().isEmpty())
                    m_findings.append(line);
            }
            return said;
        });
    });
}
