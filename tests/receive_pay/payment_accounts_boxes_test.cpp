// The header boxes of the payment forms: label over field, and the prefix inside the frame.
#include "retail/payments/payment_accounts.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(PaymentAccountsBoxes, LabelAboveTheFieldAndThePrefixBeforeTheText)
{
    auto* field = new QLineEdit;
    evenBoxDecoration(field, QStringLiteral("0.00"), QStringLiteral("$"));
    const std::unique_ptr<QWidget> box(labelledBox(QStringLiteral("AMOUNT RECEIVED"), field, 180));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));

    EXPECT_EQ(box->width(), 180);
    auto* caption = box->findChild<QLabel*>(QStringLiteral("labelled_box_caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("AMOUNT RECEIVED"));
    EXPECT_EQ(field->y() - (caption->y() + caption->height()), 4);
    EXPECT_EQ(caption->x(), field->x());

    EXPECT_EQ(field->placeholderText(), QStringLiteral("0.00"));
    auto* prefix = field->findChild<QLabel*>(QStringLiteral("even_box_prefix"));
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->text(), QStringLiteral("$"));
    EXPECT_GE(field->textMargins().left(), prefix->width());

    // Decorated again without a prefix: the text starts at the padding.
    evenBoxDecoration(field, QStringLiteral("Reference"));
    EXPECT_EQ(field->findChild<QLabel*>(QStringLiteral("even_box_prefix")), nullptr);
    EXPECT_EQ(field->textMargins().left(), 0);
}
