#pragma once

// What the tests of the two payment forms share: the reads answered from memory, the window the
// form sits in, the user's steps on it (find, type, click), and the look check at two widths.

#include "harness.h"
#include "look_check.h"
#include "retail/payments/payment_accounts.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_result.h"
#include "widgets/overlay_layer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace paytest {

inline QCoro::Task<RetailResult<QJsonArray>> listOf(QJsonArray rows)
{
    co_return RetailResult<QJsonArray>::success(rows);
}
inline QCoro::Task<QJsonArray> rowsOf(QJsonArray rows)
{
    co_return rows;
}
inline QCoro::Task<RetailResult<QJsonObject>> mapOf(QJsonObject map)
{
    co_return RetailResult<QJsonObject>::success(map);
}
inline QCoro::Task<std::optional<double>> rateOf(std::optional<double> rate)
{
    co_return rate;
}
inline QCoro::Task<QList<PayMethod>> methodsOf(QList<PayMethod> methods)
{
    co_return methods;
}
inline QCoro::Task<std::optional<PaymentAccountsData>>
accountsOf(std::optional<PaymentAccountsData> a)
{
    co_return a;
}
inline QCoro::Task<std::optional<qint64>> noAccount()
{
    co_return std::nullopt;
}

// A form of type `Page` in a window of its own; the test makes `page` and the fixture deletes it.
template <typename Page> class FormPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RetailFmt::symbol = RetailFmt::kDefaultSymbol;
        window.resize(1280, 820);
        new QVBoxLayout(&window);
        OverlayLayer::attach(&window);
    }
    void TearDown() override { delete page; }

    // Puts `page` in the window, shows it and waits for its first load.
    void showLoaded()
    {
        window.layout()->addWidget(page);
        window.show();
        ASSERT_TRUE(kbtest::waitUntil([&] { return !page->state()->loading; }));
    }

    template <typename T = QWidget> T* find(const QString& key) const
    {
        kbtest::processEvents();
        return page->template findChild<T*>(key);
    }
    QString label(const QString& key) const
    {
        auto* l = find<QLabel>(key);
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Replaces a field's text by typing, as the user does.
    void type(const QString& key, const QString& keys)
    {
        auto* field = find<QLineEdit>(key);
        ASSERT_TRUE(field) << key.toStdString();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, keys);
        kbtest::processEvents();
    }
    void click(const QString& key)
    {
        auto* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
        kbtest::processEvents();
    }

    // At each width the window keeps it and every child stays inside; on the widest the texts
    // read against what is behind them. With KB_SHOT_DIR set, each look is saved as
    // `<shotName>_<width>.png` there.
    void expectReadsAndFits(std::initializer_list<int> widths, const QString& shotName)
    {
        const int widest = std::max(widths);
        for (const int width : widths) {
            window.resize(width, 900);
            for (int pass = 0; pass < 4; ++pass) {
                kbtest::processEvents();
            }
            EXPECT_EQ(window.width(), width);
            const QImage shot = window.grab().toImage();
            if (const QByteArray dir = qgetenv("KB_SHOT_DIR"); !dir.isEmpty()) {
                shot.save(QString::fromLocal8Bit(dir) +
                          QStringLiteral("/%1_%2.png").arg(shotName).arg(width));
            }
            // On a narrow window the grids scroll sideways, so a column heading may be half
            // shown there; the texts are read on the wide one.
            if (width == widest) {
                QStringList low;
                for (const lookcheck::TextContrast& t :
                     lookcheck::lowContrastTexts(&window, shot)) {
                    low << t.widget +
                               QStringLiteral(" %1/%2").arg(t.ratio, 0, 'f', 1).arg(t.needed);
                }
                EXPECT_TRUE(low.isEmpty()) << low.join(", ").toStdString();
            }
            const QStringList outside = lookcheck::outsideWindow(&window);
            EXPECT_TRUE(outside.isEmpty()) << width << ": " << outside.join(", ").toStdString();
        }
    }

    QWidget window;
    Page* page = nullptr;
};

} // namespace paytest
