// Phone numbers rewritten into the North-American form as they are typed: when a number is
// complete, what is never shown on the way, and what the formatter leaves to the user.
#include "harness.h"
#include "retail/contacts/create_customer_sheet.h"
#include "retail/services/phone_format.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

PhoneFieldValue caretAtEnd(const QString& text)
{
    return PhoneFieldValue{text, int(text.size()), int(text.size())};
}

// Types `keys` one character at a time at the end of `start`, as the field would after each
// keystroke; every text the field showed on the way, the last one included.
QStringList typeAtEnd(const QString& start, const QString& keys)
{
    const NaPhoneInputFormatter formatter;
    QStringList shown;
    PhoneFieldValue value = caretAtEnd(start);
    for (const QChar key : keys) {
        const PhoneFieldValue typed = caretAtEnd(value.text + key);
        value = formatter.formatEditUpdate(value, typed);
        EXPECT_EQ(value.selectionBase, value.text.size());
        EXPECT_EQ(value.selectionExtent, value.text.size());
        shown << value.text;
    }
    return shown;
}

struct TypingCase {
    const char* start;
    const char* keys;
    const char* finalText;
    const char* neverShown; // "" when nothing is ruled out
    // The field shows exactly what was typed on every keystroke but the last.
    bool typedUntilLast;
};

class PhoneTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(PhoneTyping, ShowsTheNumberOnlyWhenItIsComplete)
{
    const TypingCase c = GetParam();
    const QString start = QString::fromUtf8(c.start);
    const QString keys = QString::fromUtf8(c.keys);
    const QStringList shown = typeAtEnd(start, keys);
    ASSERT_EQ(shown.size(), keys.size());
    EXPECT_EQ(shown.last(), QString::fromUtf8(c.finalText));
    if (*c.neverShown) {
        EXPECT_FALSE(shown.contains(QString::fromUtf8(c.neverShown)))
            << shown.join(" | ").toStdString();
    }
    if (c.typedUntilLast) {
        for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
            EXPECT_EQ(shown[i], start + keys.left(i + 1)) << "after key " << i + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneTyping,
    ::testing::Values(
        // The tenth digit completes the number.
        TypingCase{"", "4165551234", "(416) 555-1234", "", true},
        // A leading 1 is a country code: nothing is grouped until the eleventh digit.
        TypingCase{"", "14165551234", "(416) 555-1234", "(141) 655-5123", true},
        TypingCase{"", "+14165551234", "(416) 555-1234", "(141) 655-5123", true},
        // Eleven digits that do not begin with 1 are not a number: left as typed.
        TypingCase{"(416) 555-1234", "5", "(416) 555-12345", "", true},
        // Another country's number is never rewritten, spaces included.
        TypingCase{"", "+44 20 7946 0958", "+44 20 7946 0958", "", true},
        // An extension typed after a number stays as typed, marker and all.
        TypingCase{"(416) 555-1234", " x22", "(416) 555-1234 x22", "", true},
        TypingCase{"(416) 555-1234", " ext. 5", "(416) 555-1234 ext. 5", "", true},
        TypingCase{"(416) 555-1234", "#3", "(416) 555-1234 #3", "", true},
        // A number typed with its own spacing keeps it until it is complete.
        TypingCase{"", "416 555 1234", "(416) 555-1234", "", true}));

TEST(PhoneFormatter, APastedNumberWithAnExtensionIsFormattedWithTheCaretAtItsEnd)
{
    const NaPhoneInputFormatter formatter;
    const PhoneFieldValue out =
        formatter.formatEditUpdate({}, caretAtEnd(QStringLiteral("416.555.1234 ext. 22")));
    EXPECT_EQ(out, caretAtEnd(QStringLiteral("(416) 555-1234 ext. 22")));
}

TEST(PhoneFormatter, AnEditAwayFromTheEndChangesNothing)
{
    const NaPhoneInputFormatter formatter;
    const QString text = QStringLiteral("4165551234");
    struct Case {
        int base;
        int extent;
    };
    // A caret inside the text, at its start, and a selection that starts inside and runs to the
    // end: none is at the end, so even a complete number stays as it is.
    for (const Case c : {Case{4, 4}, Case{0, 0}, Case{3, 10}}) {
        const PhoneFieldValue in{text, c.base, c.extent};
        EXPECT_EQ(formatter.formatEditUpdate({}, in), in) << c.base << ".." << c.extent;
    }
    // A selection that starts at the end (made backwards) counts as at the end.
    EXPECT_EQ(formatter.formatEditUpdate({}, PhoneFieldValue{text, 10, 3}),
              caretAtEnd(QStringLiteral("(416) 555-1234")));
}

TEST(PhoneFormatter, AFieldFormatsWhatIsTypedAndDropsWhatAPhoneCannotHold)
{
    QLineEdit field;
    NaPhoneInputFormatter::attach(&field);

    QTest::keyClicks(&field, QStringLiteral("416,555/123"));
    EXPECT_EQ(field.text(), QStringLiteral("416555123"));
    QTest::keyClicks(&field, QStringLiteral("4"));
    EXPECT_EQ(field.text(), QStringLiteral("(416) 555-1234"));
    EXPECT_EQ(field.cursorPosition(), field.text().size());

    // A digit changed in the middle of the number is left exactly where it was typed.
    field.setCursorPosition(2);
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClicks(&field, QStringLiteral("9"));
    EXPECT_EQ(field.text(), QStringLiteral("(916) 555-1234"));
    EXPECT_EQ(field.cursorPosition(), 2);

    // A stored number the program sets is shown as it was kept.
    field.setText(QStringLiteral("6045551234"));
    EXPECT_EQ(field.text(), QStringLiteral("6045551234"));
}

TEST(PhoneFormatter, TheContactFormsMobileFieldFormatsAsItIsTyped)
{
    create_customer_sheet::ContactForm form;
    form.type = QStringLiteral("customer");
    std::unique_ptr<QWidget> sheet(create_customer_sheet::buildContactForm(form, std::nullopt));
    auto* mobile = sheet->findChild<QLineEdit*>(QStringLiteral("contactMobile"));
    ASSERT_NE(mobile, nullptr);
    QTest::keyClicks(mobile, QStringLiteral("16045551234"));
    EXPECT_EQ(mobile->text(), QStringLiteral("(604) 555-1234"));
    EXPECT_EQ(create_customer_sheet::readContactForm(sheet.get()).mobile,
              QStringLiteral("(604) 555-1234"));
    // The other fields take what is typed.
    auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("contactName"));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QStringLiteral("4165551234"));
    EXPECT_EQ(name->text(), QStringLiteral("4165551234"));
}

} // namespace
