#pragma once
// Error numbers the database layer raises, in the classic provider numbering
// the windows branch on (missing table, provider failure, deleted or changed
// row, permission); the others give error boxes a stable number.

namespace mirl::db::err {

constexpr long TableNotFound = -2147217865;      // the queried table does not exist
constexpr long ProviderFailure = -2147467259;    // general failure: connection, file, lock
constexpr long RowDeleted = -2147217885;         // the current row has been deleted
constexpr long RowChanged = -2147217864;         // the row was changed by another user meanwhile
constexpr long PermissionDenied = -2147217911;   // the login lacks the right (server kind)
constexpr long LoginFailed = -2147217843;        // the server refused the login name or password
constexpr long CommandError = -2147217900;       // the statement text was refused (syntax, unknown column)
constexpr long IntegrityViolation = -2147217873; // a value broke a column rule (length, NOT NULL)
constexpr long ItemNotFound = 3265;              // no field of that name or position
constexpr long NoCurrentRow = 3021;              // BOF or EOF is true
constexpr long ObjectClosed = 3704;              // the connection or recordset is closed
constexpr long InvalidName = 5;                  // an identifier that cannot be quoted safely

} // namespace mirl::db::err
