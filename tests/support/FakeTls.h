#pragma once
// The server's side of a TLS handshake on a fake server's connection, with
// a certificate of tests/fixtures/tls that no client trusts (self-signed,
// for 127.0.0.1): a client that checks certificates ends the handshake.

#include <QString>

namespace mirl::test {

class Peer;

// True when the client went through with the handshake; `why` gets how it
// ended otherwise.
bool offerUntrustedTls(Peer& peer, QString* why = nullptr);

} // namespace mirl::test
