// Our Serpent against libgcrypt's. Our words are loaded from the 4-byte
// groups of a block (and of the key) in reverse order, so:
//   ours(P, K) == G(published(G(P), G(K)))
// where G reverses the order of the 4-byte groups.

#include "cipher/Cp1252.h"
#include "cipher/clsSerpent.h"

#include <QRandomGenerator>

#include <gcrypt.h>
#include <gtest/gtest.h>

using mirl::cipher::clsSerpent;
using mirl::cipher::fromCp1252;

namespace {

QByteArray groupReversed(const QByteArray& in) {
    QByteArray out;
    for (qsizetype g = in.size() / 4 - 1; g >= 0; --g)
        out.append(in.mid(4 * g, 4));
    return out;
}

class Reference {
public:
    explicit Reference(QByteArray key) {
        key.resize(32, '\0');
        EXPECT_EQ(gcry_cipher_open(&h_, GCRY_CIPHER_SERPENT256, GCRY_CIPHER_MODE_ECB, 0), 0u);
        const QByteArray k = groupReversed(key);
        EXPECT_EQ(gcry_cipher_setkey(h_, k.constData(), 32), 0u);
    }
    ~Reference() { gcry_cipher_close(h_); }
    QByteArray encipher(const QByteArray& data) { return run(data, true); }
    QByteArray decipher(const QByteArray& data) { return run(data, false); }

private:
    QByteArray run(const QByteArray& data, bool enc) {
        QByteArray out;
        for (qsizetype i = 0; i < data.size(); i += 16) {
            const QByteArray in = groupReversed(data.mid(i, 16));
            QByteArray block(16, '\0');
            const gcry_error_t e = enc ? gcry_cipher_encrypt(h_, block.data(), 16, in.constData(), 16)
                                       : gcry_cipher_decrypt(h_, block.data(), 16, in.constData(), 16);
            EXPECT_EQ(e, 0u);
            out.append(groupReversed(block));
        }
        return out;
    }
    gcry_cipher_hd_t h_ = nullptr;
};

QByteArray randomBytes(QRandomGenerator& rng, int n) {
    QByteArray b(n, '\0');
    for (char& c : b)
        c = static_cast<char>(rng.bounded(256));
    return b;
}

QByteArray padded(QByteArray b) {
    b.resize(b.isEmpty() ? 16 : (b.size() + 15) / 16 * 16, '\0');
    return b;
}

class GcryptCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gcry_check_version(nullptr)); }
};

} // namespace

TEST_F(GcryptCheck, RandomTextsAndPassPhrases) {
    QRandomGenerator rng(20040101u);
    clsSerpent s;
    for (int round = 0; round < 1200; ++round) {
        const QByteArray text = randomBytes(rng, rng.bounded(0, 65));
        const QByteArray key = randomBytes(rng, rng.bounded(0, 41)); // also beyond 32
        Reference ref(key.left(32));
        const QByteArray expected = ref.encipher(padded(text));
        const QString hex = s.EncryptString(fromCp1252(text), fromCp1252(key), true);
        ASSERT_EQ(hex, QString::fromLatin1(expected.toHex().toUpper())) << "round " << round;
        ASSERT_EQ(s.DecryptString(hex, fromCp1252(key), true), fromCp1252(padded(text))) << "round " << round;
    }
}

// Enciphered text that is not whole blocks: the short last block borrows the
// enciphered bytes of the block before it (zeros for a first block), and only
// its own bytes are kept. An odd last digit is a byte of its own.
TEST_F(GcryptCheck, ShortBlocksAndOddDigits) {
    const QString pass = QStringLiteral("mulberry64");
    Reference ref(pass.toLatin1());
    QRandomGenerator rng(7u);
    const QByteArray c = randomBytes(rng, 36); // two blocks and 4 bytes
    clsSerpent s;

    struct Case {
        QString hex;
        QByteArray expected;
    };
    const QByteArray tail = c.mid(32, 4) + c.mid(20, 12);
    const QByteArray oddFirst = QByteArray::fromHex("AB") + QByteArray(1, '\x0C') + QByteArray(14, '\0');
    const Case cases[] = {
        {QString::fromLatin1(c.toHex()), ref.decipher(c.left(32)) + ref.decipher(tail).left(4)},
        {QString::fromLatin1(c.left(5).toHex()), ref.decipher(c.left(5) + QByteArray(11, '\0')).left(5)},
        {QStringLiteral("abC"), ref.decipher(oddFirst).left(2)},
    };
    for (const Case& k : cases) {
        const QString out = s.DecryptString(k.hex, pass, true);
        EXPECT_EQ(out, fromCp1252(k.expected)) << k.hex.toStdString();
    }
}
