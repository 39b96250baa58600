#pragma once
// The document-management server of our own: a root directory holding one
// directory per server. A server directory holds "server.sqlite" (its users,
// with salted password hashes and the operating-system account a trusted
// log-in maps to, and the list of its databases in order) and, under
// "databases", one SQLite file per database ("<name>.sqlite": fields,
// classes and subclasses with their required fields, types, custom values,
// folders, documents, their profiles and filing) with the imported files
// copied beside it ("<name>.files/<number>.<ext>").
//
// Several accounts of one machine share a server through a root folder of
// their group; a root on a network share is not supported, as SQLite files
// are not shared over one. Every writer works inside a transaction of its
// database file.

#include "platform/imanage/ImObjects.h"
#include "imserver/ServerContent.h"

#include <QString>

#include <memory>

namespace mirl::imanage::dirserver {

// $MIRL_IMANAGE_ROOT, else "<user data>/Mirl 2004/iManage".
QString defaultRoot();

// A session manager over the servers under `root`.
std::shared_ptr<SessionManager> sessionManager(const QString& root);

// Creates the server `content.name` under `root` with its users, databases,
// catalogs and folders. A server that exists already is refused
// (MirlError imerr::ServerFailed), as is a server or database name that
// cannot be a file name.
void create(const QString& root, const ServerContent& content);

// The documents a database holds, in number order.
QList<StoredDocument> documents(const QString& root, const QString& server, const QString& database);

} // namespace mirl::imanage::dirserver
