/*
 * Tests the field validators on text. Dates are month first as mm/dd/yyyy, with an optional time,
 * and numbers may have a sign, three-digit thousands groups, a decimal point and an exponent. CInt
 * converts to a 16-bit whole number and throws MirlError 6 when the value is out of range or 13
 * when the text is not a number. The validators trim the caller's string in place and ignore the
 * default locale.
 */
#include "core/fields/Validators.h"
#include "platform/base/MirlError.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace mirl::core;

// The year must be after 1800, and the month needs two digits while the day may have one.
// Two-digit years are accepted. A time may add seconds and AM/PM, but a 24-hour hour such as 13
// with PM is refused.
TEST(Validators, Dates) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"01/15/2004", true},
        {"12/31/1801", true},
        {"01/15/1801", true},
        {"01/15/1800", false}, // the year must be above 1800
        {"1/15/2004", false},  // the month needs two digits
        {"02/30/2004", false}, // no such day
        {"02/29/2004", true},
        {"02/29/2003", false},
        {"13/01/2004", false}, // month first, never swapped
        {"00/10/2004", false},
        {"01/5/2004", true},
        {"01/15/04", true}, // what the windows write back as "mm/dd/yy"
        {"01/15/2004 10:30", true},
        {"01/15/2004 10:30:15 PM", true},
        {"01/15/2004 13:30 PM", false},
        {"01/15/2004 25:00", false},
        {"01-15-2004", false},
        {"01/15/2004x", false},
        {"2004/01/15", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) {
        QString t = QString::fromLatin1(c.text);
        EXPECT_EQ(IsValidDate(t), c.valid) << c.text;
    }
}

// Every group after a comma needs three digits, so "1,00" fails. An exponent needs digits on both
// sides, and a lone sign or point is refused.
TEST(Validators, Numbers) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"12", true},   {"-3", true},    {"+7", true},         {"1.5", true},    {".5", true},
        {"1.", true},   {"1,000", true}, {"-12,345.75", true}, {"1.5E-3", true}, {"2e10", true},
        {"0", true},    {"12a", false},  {"1,00", false},      {"1 000", false}, {"", false},
        {"  ", false},  {"-", false},    {".", false},         {"e5", false},    {"1e", false},
        {"--1", false}, {"0x1F", false},
    };
    for (const auto& c : cases) {
        QString t = QString::fromLatin1(c.text);
        EXPECT_EQ(IsValidNumber(t), c.valid) << c.text;
    }
    // NumberFromText drops the group commas before it converts.
    EXPECT_EQ(NumberFromText(QStringLiteral("-12,345.75")), -12345.75);
}

TEST(Validators, SixteenBitWholeNumbers) {
    const struct {
        const char* text;
        long error; // 0: converts to `value`
        int value;
    } cases[] = {
        {" 1", 0, 1},      {"1 ", 0, 1},   {"-32768", 0, -32768}, {"32767", 0, 32767}, {"2.5", 0, 2},
        {"3.5", 0, 4},     {"-0.5", 0, 0}, {"1,000", 0, 1000},    {"32768", 6, 0},     {"-32769", 6, 0},
        {"32767.5", 6, 0}, {"abc", 13, 0}, {"", 13, 0},           {" ", 13, 0},        {"1 2", 13, 0},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(CInt(QString::fromLatin1(c.text), QStringLiteral("Test")), c.value) << c.text;
            EXPECT_EQ(c.error, 0) << c.text;
        } catch (const mirl::MirlError& e) {
            EXPECT_EQ(e.number(), c.error) << c.text;
            EXPECT_EQ(e.source(), QStringLiteral("Test"));
        }
    }
}

TEST(Validators, TrimTheCallersTextAndIgnoreTheLocale) {
    // A German locale would read a comma as the decimal mark, so equal results show that the
    // locale is ignored.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QString date = QStringLiteral("  01/15/2004  ");
    EXPECT_TRUE(IsValidDate(date));
    EXPECT_EQ(date, QStringLiteral("01/15/2004"));
    EXPECT_EQ(DateFromText(date)->date(), QDate(2004, 1, 15));

    QString number = QStringLiteral(" 1,000 ");
    EXPECT_TRUE(IsValidNumber(number));
    EXPECT_EQ(number, QStringLiteral("1,000"));
    QString blank = QStringLiteral("   ");
    EXPECT_FALSE(IsValidNumber(blank));
    // Blank text is trimmed all the way to empty.
    EXPECT_EQ(blank, QString());
    // Puts the C locale back so that later tests are not affected.
    QLocale::setDefault(QLocale::c());
}
