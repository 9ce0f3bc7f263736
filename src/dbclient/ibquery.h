#pragma once

#include "ibdataset.h"

// A data set whose statement may also be run without opening it: ExecSQL for
// INSERT, UPDATE, DELETE, DDL and procedures, Open for rows.
class TIBQuery : public TIBDataSet
{
    Q_OBJECT

public:
    explicit TIBQuery(QObject *parent = nullptr);
    ~TIBQuery() override;

    QString SQL() const { return SelectSQL(); }
    void SetSQL(const QString &sql) { SetSelectSQL(sql); }

    void Prepare();
    bool Prepared() { return Statement().Prepared(); }
    // Runs the statement (preparing it when needed); the data set stays
    // closed, and a SELECT's cursor is closed again at once.
    void ExecSQL();
    // Rows inserted, updated and deleted by the last ExecSQL.
    qint64 RowsAffected() { return Statement().RowsAffected(); }
};
