#pragma once
// An LDAP directory of the tests' own on a fake server (FakePeer.h): it
// speaks just enough LDAP (any bind is taken, then one search is answered
// by the test's script, as a broken, slow or malicious server would), and
// the BER pieces to build what it sends.

#include "tests/support/FakePeer.h"

#include <QByteArray>

#include <functional>

namespace mirl::test::ldap {

// BER: tag, definite length, value.
QByteArray tlv(uchar tag, const QByteArray& value);
QByteArray integer(int v);
// An LDAP message with id `id` around operation `op`.
QByteArray message(int id, const QByteArray& op);
// A result of type `tag` (0x61 bind, 0x65 search done) with success.
QByteArray result(uchar tag);
// A search entry: its "uid" and "description", and its "displayName" when given.
QByteArray entry(int id, const QByteArray& uid, const QByteArray& description = "x",
                 const QByteArray& displayName = {});

// A directory that takes any bind and answers the search through `answer`
// (given the search's message id).
FakeServer::Script directory(std::function<void(Peer&, int)> answer);

} // namespace mirl::test::ldap
