// The trace of the editor's lines over the books stand-in: a typed serial is checked once and
// written onto its cart line, a sold serial stops the charge and the split naming the line, an
// unreachable check does not, a second serial is refused without asking, and the batch, warranty
// and class pickers write what was picked (and "Clear batch" / "Follow the invoice" remove it).
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "editor_fixture.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/invoice_serial_field.h"
#include "retail/sales/line_trace_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/line_trace_controls.h"
#include "retail/widgets/r_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using books::Answer;

namespace {

const QString kInStock = QString::fromLatin1(books::BooksBackend::kDemoPhoneInStock);
const QString kSold = QString::fromLatin1(books::BooksBackend::kDemoPhoneSold);

class TraceScreen : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The T-shirt (variations 141 and 142) is tracked by serial number.
        LocalDB db;
        ASSERT_FALSE(
            kbtest::wait(db.updateTable(QStringLiteral("UPDATE products SET enable_sr_no = 1 WHERE id = 14")))
                .failed);
        openEditor();
    }

    // Adds a line of that variation; its serial.
    qint64 add(qint64 variation)
    {
        const std::optional<CatalogRow> row = editor->_catalogRowFor(variation);
        EXPECT_TRUE(row);
        if (!row) {
            return -1;
        }
        const int before = editor->_lines.size();
        kbtest::wait(editor->_addLine(*row));
        EXPECT_EQ(editor->_lines.size(), before + 1);
        return editor->_lines.isEmpty() ? -1 : editor->_lines.last().serial;
    }

    InvoiceSerialField* fieldOf(qint64 serial)
    {
        for (InvoiceSerialField* f : editor->findChildren<InvoiceSerialField*>()) {
            if (f->lineSerial() == serial) {
                return f;
            }
        }
        return nullptr;
    }

    void commit(qint64 serial, const QString& text)
    {
        editor->_serialEdited(serial, text);
        kbtest::wait(editor->_commitSerials(serial));
    }

    // The legacy cart map of that line.
    static QJsonObject cartLine(qint64 serial)
    {
        const QString text = kbtest::prefs().getString(QStringLiteral("products")).value_or(QString());
        for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) {
            if (v.toObject().value(QStringLiteral("product_sr_no")).toVariant().toLongLong() == serial) {
                return v.toObject();
            }
        }
        ADD_FAILURE() << "no cart line " << serial;
        return {};
    }

    static std::optional<CartLine> canonical(qint64 serial)
    {
        const CartState state = kbtest::wait(CartRuntime::service().loadState());
        for (const CartLine& l : state.lines) {
            if (l.cartLineId == serial) {
                return l;
            }
        }
        return std::nullopt;
    }

    QList<books::Exchange> checks() const
    {
        return backend->exchanges(QStringLiteral("serial-availability"));
    }

    // Runs `pick` (a picker of the editor) and, once its dialog is `ready`, `answer` on it.
    void whilePicking(const std::function<QCoro::Task<void>()>& pick,
                      const std::function<bool()>& ready, const std::function<void()>& answer)
    {
        bool done = false;
        [](std::function<QCoro::Task<void>()> run, bool* flag) -> QCoro::Task<void> {
            co_await run();
            *flag = true;
        }(pick, &done);
        ASSERT_TRUE(kbtest::waitUntil(ready));
        answer();
        ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    }

    RButton* button(const QString& label) const
    {
        for (RButton* b : editor->findChildren<RButton*>()) {
            if (b->label() == label && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }
    void press(const QString& label)
    {
        RButton* b = button(label);
        ASSERT_TRUE(b) << "no button " << label.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    template <typename T>
    std::function<bool()> shows(const QString& name = {})
    {
        return [this, name] {
            for (T* w : editor->findChildren<T*>(name)) {
                if (w->isVisible()) {
                    return true;
                }
            }
            return false;
        };
    }
};

} // namespace

TEST_F(TraceScreen, ATypedSerialIsCheckedOnceAndWrittenOntoItsLine)
{
    const qint64 serial = add(141);
    InvoiceSerialField* field = fieldOf(serial);
    ASSERT_TRUE(field);
    // A line that is not serial-tracked has no field.
    const qint64 burger = add(101);
    EXPECT_FALSE(fieldOf(burger));

    field = fieldOf(serial);
    ASSERT_TRUE(field);
    field->field()->setFocus();
    QTest::keyClicks(field->field(), kInStock);
    QTest::keyClick(field->field(), Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return editor->_traces.value(serial).serialStatus == QLatin1String("available"); }));

    ASSERT_EQ(checks().size(), 1);
    const QUrlQuery query(checks().first().query);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("serial")), kInStock);
    // The till's location goes to the check even when it is 0 (the register's tables set none).
    EXPECT_EQ(query.queryItemValue(QStringLiteral("location_id")), QStringLiteral("0"));
    const LineTrace trace = editor->_traces.value(serial);
    EXPECT_EQ(trace.serialMsg, QStringLiteral("Matched a unit held at Main."));
    EXPECT_EQ(trace.lotLineId, 8801);
    ASSERT_TRUE(fieldOf(serial));
    EXPECT_EQ(fieldOf(serial)->look().end, line_trace::End::verified);

    // The serial and the matched unit's purchase line travel on the cart line, both stores.
    ASSERT_TRUE(kbtest::waitUntil([&] { return cartLine(serial).contains("lot_no_line_id"); }));
    EXPECT_EQ(cartLine(serial).value("note").toString(), kInStock);
    EXPECT_EQ(cartLine(serial).value("lot_no_line_id").toInteger(), 8801);
    const std::optional<CartLine> line = canonical(serial);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->lotNoLineId, 8801);
    EXPECT_EQ(line->note, kInStock);

    // Scanning the same unit again sends nothing.
    kbtest::wait(editor->_commitSerials(serial));
    EXPECT_EQ(checks().size(), 1);
    EXPECT_TRUE(editor->_unresolvedSerialLines().isEmpty());

    // Emptying the field forgets the unit and empties the note.
    commit(serial, QString());
    EXPECT_TRUE(cartLine(serial).value("note").toString().isEmpty());
    EXPECT_FALSE(cartLine(serial).contains("lot_no_line_id"));
    EXPECT_FALSE(canonical(serial)->lotNoLineId);
    EXPECT_EQ(checks().size(), 1);
}

TEST_F(TraceScreen, ASoldSerialStopsTheChargeAndTheSplitNamingTheLine)
{
    const qint64 serial = add(141);
    editor->_method = QStringLiteral("cash");
    commit(serial, kSold);
    const LineTrace trace = editor->_traces.value(serial);
    EXPECT_EQ(trace.serialStatus, QStringLiteral("sold"));
    EXPECT_EQ(editor->lastSnack, kSold + QStringLiteral(" — Sold on INV-1043."));
    EXPECT_EQ(editor->lastSnackMs, 5000);
    EXPECT_EQ(editor->lastSnackAccent, QColor(0xC2, 0x2F, 0x2F));
    ASSERT_TRUE(fieldOf(serial));
    EXPECT_EQ(fieldOf(serial)->look().end, line_trace::End::blocked);

    const QString name = editor->_lines.last().name;
    const QString stop =
        charge_rules::serialStopText(name, QStringLiteral("Sold on INV-1043."));
    kbtest::wait(editor->_charge());
    EXPECT_EQ(editor->lastToast(), stop);
    EXPECT_EQ(editor->_serialFocus, QSet<qint64>{serial});
    EXPECT_FALSE(editor->_saving);
    editor->_toast(QString());
    kbtest::wait(editor->_splitPay());
    EXPECT_EQ(editor->lastToast(), stop);
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sell")).isEmpty());
    EXPECT_EQ(editor->_lines.size(), 1);
}

TEST_F(TraceScreen, AnUnreachableCheckIsOfflineAndASecondSerialIsRefusedUnasked)
{
    const qint64 serial = add(141);
    backend->setAnswer(QStringLiteral("serial-availability"),
                       Answer::json(500, QJsonObject{{"message", "Server Error"}}));
    commit(serial, kInStock);
    EXPECT_EQ(editor->_traces.value(serial).serialStatus, QStringLiteral("offline"));
    EXPECT_EQ(editor->_traces.value(serial).serialMsg, line_trace::kOfflineText);
    EXPECT_EQ(fieldOf(serial)->look().end, line_trace::End::cloudOff);
    EXPECT_TRUE(kbtest::wait(editor->_lineChecksPass()));

    // Two serials on one line: refused with the field's message, nothing asked, the charge stops.
    const int asked = checks().size();
    const qint64 second = add(142);
    commit(second, QStringLiteral("356000000000011, 356000000000029"));
    EXPECT_EQ(checks().size(), asked);
    EXPECT_EQ(editor->_traces.value(second).serialMsg, line_trace::kOneSerialText);
    ASSERT_EQ(editor->_unresolvedSerialLines().size(), 1);
    EXPECT_EQ(editor->_unresolvedSerialLines().first().serial, second);
    EXPECT_FALSE(kbtest::wait(editor->_lineChecksPass()));
}

TEST_F(TraceScreen, BatchWarrantyAndClassPickersWriteOntoTheLine)
{
    backend->setLots(101, QJsonArray{QJsonObject{{"purchase_line_id", 9101},
                                                 {"lot_number", "B-1"},
                                                 {"qty_available", 3},
                                                 {"exp_date", "2099-01-01"}},
                                     QJsonObject{{"purchase_line_id", 9102},
                                                 {"lot_number", "B-2"},
                                                 {"qty_available", 40},
                                                 {"exp_date", "2099-06-01"}}});
    const qint64 serial = add(101);
    kbtest::wait(editor->_setQty(editor->_lines.last(), 5));
    kbtest::wait(editor->_setLineNote(serial, QStringLiteral("Gift wrap")));

    // A batch holding less than the line sells: picked, with the warning.
    whilePicking([&] { return editor->_pickLot(editor->_lines.last()); }, shows<LotRow>(),
                 [&] {
                     QList<LotRow*> rows;
                     for (LotRow* r : editor->findChildren<LotRow*>()) {
                         if (r->isVisible()) {
                             rows << r;
                         }
                     }
                     ASSERT_EQ(rows.size(), 2);
                     QTest::mouseClick(rows.first(), Qt::LeftButton);
                 });
    const QUrlQuery asked(backend->exchanges(QStringLiteral("lots")).last().query);
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("variation_id")), QStringLiteral("101"));
    // A location of 0 is not sent for batches.
    EXPECT_FALSE(asked.hasQueryItem(QStringLiteral("location_id")));
    EXPECT_FALSE(asked.hasQueryItem(QStringLiteral("include_expired")));
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("Batch B-1 only has 3 — selling 5. Split the line across batches if "
                             "needed."));
    EXPECT_EQ(cartLine(serial).value("lot_no_line_id").toInteger(), 9101);
    // A line that is not serial-tracked keeps its own note.
    EXPECT_EQ(cartLine(serial).value("note").toString(), QStringLiteral("Gift wrap"));

    // One warranty plan per line: ticking the second unticks the first.
    whilePicking([&] { return editor->_pickWarranty(editor->_lines.last()); },
                 shows<QCheckBox>(QStringLiteral("warrantyTick")),
                 [&] {
                     QList<QCheckBox*> ticks;
                     for (QCheckBox* t : editor->findChildren<QCheckBox*>("warrantyTick")) {
                         if (t->isVisible()) {
                             ticks << t;
                         }
                     }
                     ASSERT_EQ(ticks.size(), 2);
                     ticks.at(0)->click();
                     ticks.at(1)->click();
                     press(QStringLiteral("Apply"));
                 });
    EXPECT_EQ(editor->_traces.value(serial).warrantyIds, QList<qint64>{2});
    EXPECT_EQ(cartLine(serial).value("warranty_id").toInteger(), 2);
    EXPECT_EQ(canonical(serial)->warrantyId, 2);

    // "Clear batch" removes the batch from both stores.
    whilePicking([&] { return editor->_pickLot(editor->_lines.last()); },
                 [&] { return button(QStringLiteral("Clear batch")) != nullptr; },
                 [&] { press(QStringLiteral("Clear batch")); });
    EXPECT_FALSE(editor->_traces.value(serial).lotLineId);
    EXPECT_FALSE(cartLine(serial).contains("lot_no_line_id"));
    EXPECT_FALSE(canonical(serial)->lotNoLineId);
    EXPECT_EQ(cartLine(serial).value("warranty_id").toInteger(), 2);

    // The line's class: picked, kept on "Cancel", removed by "Follow the invoice".
    editor->_classes = {RetailClass{3, QStringLiteral("Retail"), QStringLiteral("R1"), QString()},
                        RetailClass{4, QStringLiteral("Online"), QString(), QString()}};
    const auto chooseClass = [&](int index) {
        whilePicking([&] { return editor->_pickLineClass(editor->_lines.last()); },
                     shows<RetailClassPicker>(),
                     [&] {
                         RetailClassPicker* picker = nullptr;
                         for (RetailClassPicker* p : editor->findChildren<RetailClassPicker*>()) {
                             picker = p->isVisible() ? p : picker;
                         }
                         ASSERT_TRUE(picker);
                         picker->box()->setCurrentIndex(index);
                         emit picker->box()->activated(index);
                     });
    };
    chooseClass(1);
    EXPECT_EQ(cartLine(serial).value("class_id").toInteger(), 3);
    EXPECT_EQ(editor->_lines.last().classId, 3);
    whilePicking([&] { return editor->_pickLineClass(editor->_lines.last()); },
                 shows<RetailClassPicker>(), [&] { press(QStringLiteral("Cancel")); });
    EXPECT_EQ(cartLine(serial).value("class_id").toInteger(), 3);
    chooseClass(0);
    EXPECT_FALSE(cartLine(serial).contains("class_id"));
}

TEST_F(TraceScreen, TheDemoBooksKnowAUnitHeldElsewhereAndTwoBatchesOneExpired)
{
    const RetailResult<QJsonObject> elsewhere = kbtest::wait(RetailApi::instance().serialAvailability(
        QString::fromLatin1(books::BooksBackend::kDemoPhoneElsewhere), 2));
    ASSERT_TRUE(elsewhere.ok());
    EXPECT_EQ(elsewhere.data()->value("status").toString(), QStringLiteral("out_of_scope"));
    EXPECT_EQ(elsewhere.data()->value("msg").toString(),
              QStringLiteral("Held at Warehouse — transfer it here first."));

    backend->addDemoTrace();
    const qint64 croissants = backend->demoBatchVariation();
    ASSERT_GT(croissants, 0);
    const RetailResult<QJsonArray> lots = kbtest::wait(RetailApi::instance().lots(croissants, 2));
    ASSERT_TRUE(lots.ok());
    ASSERT_EQ(lots.data()->size(), 2);
    EXPECT_TRUE(RetailLot(lots.data()->at(0).toObject()).isExpired());
    EXPECT_FALSE(RetailLot(lots.data()->at(1).toObject()).isExpired());
}
