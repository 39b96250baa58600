/*
 * Makes a fake server's accepted connection the server end of a TLS handshake, using a certificate
 * and key read from fixtures, and reports whether the client completed it.
 */
#include "tests/support/FakeTls.h"

#include "tests/support/FakePeer.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <unistd.h>

namespace mirl::test {

bool offerUntrustedTls(Peer& peer, QString* why) {
    QFile cert(fixture(QStringLiteral("tls/untrusted.crt")));
    QFile key(fixture(QStringLiteral("tls/untrusted.key")));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        if (why) *why = QStringLiteral("no certificate fixture");
        return false;
    }
    QSslSocket tls;
    // The socket closes what it is given: a copy, the peer keeps its own.
    if (!tls.setSocketDescriptor(::dup(peer.socket()))) {
        if (why) *why = tls.errorString();
        return false;
    }
    tls.setLocalCertificate(QSslCertificate(cert.readAll()));
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.startServerEncryption();
    // Waits up to ten seconds; a client that refuses the certificate ends the handshake, so false
    // comes back with the socket's error text.
    const bool done = tls.waitForEncrypted(10000);
    if (!done && why) *why = tls.errorString();
    return done;
}

} // namespace mirl::test
