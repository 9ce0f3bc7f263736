/*
 * Prepare and ExecSQL close the data set first, then drive its statement directly.
 */
#include "ibquery.h"

TIBQuery::TIBQuery(QObject *parent)
    : TIBDataSet(parent)
{
}

TIBQuery::~TIBQuery() = default;

void TIBQuery::Prepare()
{
    Close();
    Statement().Prepare();
}

void TIBQuery::ExecSQL()
{
    Close();
    Statement().ExecQuery();
    Statement().Close();
}
