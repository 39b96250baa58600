#include "cipher/Cp1252.h"
#include "cipher/PassPhrase.h"
#include "cipher/clsSerpent.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using mirl::cipher::clsSerpent;
using mirl::cipher::cutAtNul;

namespace {

const QString kPass = QStringLiteral("mulberry64");

QString nuls(int n) {
    return QString(n, QChar(u'\0'));
}

std::vector<int> progressOf(clsSerpent& c, const std::function<void()>& run) {
    std::vector<int> seen;
    auto conn = QObject::connect(&c, &clsSerpent::Progress, [&](int p) { seen.push_back(p); });
    run();
    QObject::disconnect(conn);
    return seen;
}

} // namespace

// Values whose stored form other programs already hold.
TEST(Serpent, KnownValues) {
    struct Case {
        QString text, key;
        const char* hex;
    };
    const Case cases[] = {
        {QString(), kPass, "04C016BDF02211A951BB833D7CE20865"},
        {QStringLiteral("kqz7"), kPass, "7FD6C52CC054CBC6BB43D2A62D2E8423"},
        {QStringLiteral("abcdefghijklmnop"), kPass, "633224DFA8736B9A6F43C3A5C5C049C4"},
        // Electronic codebook: the first block is the same as above.
        {QStringLiteral("abcdefghijklmnopq"), kPass,
         "633224DFA8736B9A6F43C3A5C5C049C4CE79EAA496EAB548221E886F6FB09256"},
        // All-zero key and block: no 1 bit is appended to the key.
        {nuls(16), QString(), "454910895019180498D98DF949672BA8"},
        // The published variable-key vector (key 80 00..00, zero block), in
        // this cipher's byte order; byte 0x80 of the key is the euro sign.
        {nuls(16), QString(3, QChar(u'\0')) + QChar(0x20AC), "E796EDABCB28BF661AD2EBC01908EF82"},
    };
    for (const Case& c : cases) {
        clsSerpent s;
        const QString hex = s.EncryptString(c.text, c.key, true);
        EXPECT_EQ(hex, QLatin1String(c.hex)) << c.text.toStdString();
        EXPECT_EQ(cutAtNul(s.DecryptString(hex, c.key, true)), cutAtNul(c.text));
    }
}

TEST(Serpent, LengthsPaddingAndRoundTrip) {
    const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]*$"));
    for (int len : {0, 1, 15, 16, 17, 31, 32, 33, 48, 49}) {
        const QString text = QStringLiteral("O'Neil \u00E9\u20AC ").repeated(10).left(len);
        const int blocks = len == 0 ? 1 : (len + 15) / 16;
        clsSerpent s;
        const QString hex = s.EncryptString(text, kPass, true);
        EXPECT_EQ(hex.size(), 32 * blocks) << len;
        EXPECT_TRUE(upperHex.match(hex).hasMatch()) << hex.toStdString();
        EXPECT_EQ(s.EncryptString(text, kPass, true), hex) << "deterministic";
        const QString back = s.DecryptString(hex, kPass, true);
        EXPECT_EQ(back, len == 0 ? nuls(16) : text + nuls(16 * blocks - len)) << len;
        EXPECT_EQ(s.DecryptString(hex.toLower(), kPass, true), back) << "lower-case digits";
        // The raw form (one character per byte) round-trips as well.
        EXPECT_EQ(s.DecryptString(s.EncryptString(text, kPass, false), kPass, false), back);
    }
    clsSerpent s;
    EXPECT_EQ(s.DecryptString(QString(), kPass, true), QString());
}

TEST(Serpent, PassPhraseBytes) {
    clsSerpent s;
    const QString text = QStringLiteral("Provider=SQLite;Data Source=/srv/mirl/db/Mirl.db");
    const QString first32 = QStringLiteral("0123456789abcdefghijklmnopqrstuv");
    EXPECT_EQ(s.EncryptString(text, first32 + QStringLiteral("wxyz"), true),
              s.EncryptString(text, first32, true));
    // A short pass phrase is zero-filled: an empty one is the all-zero key.
    EXPECT_EQ(s.EncryptString(text, QString(), true), s.EncryptString(text, nuls(32), true));
    EXPECT_EQ(s.EncryptString(text, kPass, true), s.EncryptString(text, kPass + nuls(5), true));
    EXPECT_NE(s.EncryptString(text, kPass, true), s.EncryptString(text, QStringLiteral("mulberry65"), true));
}

TEST(Serpent, ProgressSequences) {
    clsSerpent s;
    const QString text(40, QChar(u'a')); // 33 to 48 characters: three blocks
    QString hex;
    EXPECT_EQ(progressOf(s, [&] { hex = s.EncryptString(text, kPass, true); }),
              (std::vector<int>{0, 33, 100}));
    EXPECT_EQ(progressOf(s, [&] { s.DecryptString(hex, kPass, true); }), (std::vector<int>{0, 33, 67}));
    // One block: the last-block rule when enciphering, none when deciphering.
    EXPECT_EQ(progressOf(s, [&] { hex = s.EncryptString(QString(), kPass, true); }), (std::vector<int>{100}));
    EXPECT_EQ(progressOf(s, [&] { s.DecryptString(hex, kPass, true); }), (std::vector<int>{0}));
    // Halves go to the even neighbour: 8 blocks give 12.5 -> 12, 37.5 -> 38.
    EXPECT_EQ(progressOf(s, [&] { hex = s.EncryptString(QString(128, QChar(u'a')), kPass, true); }),
              (std::vector<int>{0, 12, 25, 38, 50, 62, 75, 100}));
}

TEST(Cp1252, BytesAndCharacters) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(mirl::cipher::toCp1252(mirl::cipher::fromCp1252(all)), all);

    struct Case {
        char32_t ch;
        unsigned char byte;
    };
    const Case cases[] = {{U'A', 0x41},   {0x20AC, 0x80}, {0x0178, 0x9F}, {0x2122, 0x99}, {0x00E9, 0xE9},
                          {0x00A0, 0xA0}, {0x0100, '?'},  {0x0416, '?'},  {0x1F600, '?'}};
    for (const Case& c : cases) {
        const QString s = QString::fromUcs4(&c.ch, 1);
        EXPECT_EQ(mirl::cipher::toCp1252(s), QByteArray(1, static_cast<char>(c.byte))) << unsigned(c.ch);
    }
}
