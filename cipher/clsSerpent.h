#pragma once
// The suite's string cipher: Serpent-256 in electronic codebook over text
// taken as Windows-1252 bytes, zero-padded to 16-byte blocks, written as
// upper-case hexadecimal. Every stored value (passwords, connection strings,
// image-store roots, the authentication domain) is in this form, and every
// program must read what the others wrote, so the format is fixed byte for
// byte.
//
// Callers normally go through PassPhrase.h, which supplies the machine's
// pass phrase and cuts the padding.

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

namespace mirl::cipher {

class clsSerpent : public QObject {
    Q_OBJECT
public:
    explicit clsSerpent(QObject* parent = nullptr);

    // Hexadecimal text (OutputInHex) or the enciphered bytes as text, one
    // character per byte. An empty text still gives one block.
    QString EncryptString(const QString& Text, const QString& Key, bool OutputInHex);
    // The deciphered text with its NUL padding; cut at the first NUL for the
    // stored value. Hexadecimal input is read leniently (either case, an odd
    // last digit alone).
    QString DecryptString(const QString& Text, const QString& Key, bool IsTextInHex);

signals:
    // After each block, 0 to 100.
    void Progress(int Percent);

private:
    using Block = std::array<std::uint8_t, 16>;

    void setKey(const QString& key);
    Block encipherBlock(const Block& in) const;
    Block decipherBlock(const Block& in) const;

    // Index 0-7 the key words w(-8)..w(-1), then the 33 round keys, four
    // words each, from index 8.
    std::array<std::uint32_t, 140> expandedKey_{};
};

} // namespace mirl::cipher
