#pragma once
// The data sources and drivers the ODBC driver manager knows on this machine
// (the user's and the system's odbc.ini, and odbcinst.ini), in the order it
// lists them.

#include <QList>
#include <QString>
#include <QStringList>

namespace mirl::odbc {

struct DataSource {
    QString name;
    QString description;
};

// Every listed data source. *ok is false when no ODBC environment could be
// made; a failure part-way ends the list where it stopped.
QList<DataSource> dataSources(bool* ok = nullptr);

// The names of the installed drivers ("PostgreSQL Unicode"), with the same
// meaning of *ok.
QStringList drivers(bool* ok = nullptr);

} // namespace mirl::odbc
