#pragma once
// Keys of the server tree's nodes: the window's counter, "DSKEY" and the
// item's handle ("12DSKEYCollection-40"); the root's key is "Server".

#include <QString>
#include <QtGlobal>

#include <optional>

namespace mirl::docushare {

inline constexpr const char* kRootKey = "Server";

QString nodeKey(qint64 counter, const QString& handle);
// The text after the first "DSKEY" (found without case); for a key without
// one, the key from its fifth character on.
QString GetDSHandle(const QString& key);
// The collection number a node key names ("Collection-" and digits after
// "DSKEY"); nothing for the root, a document or any other key.
std::optional<qint64> collectionNumber(const QString& key);

} // namespace mirl::docushare
