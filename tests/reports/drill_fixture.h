/*
 * Scripts report answers, shows a report viewer in a real window and turns every drill target it
 * hooks into a recorded line of text. A test calls open() with an answer built from col, line and
 * runAnswer, clicks cells through the helpers, then compares opened and navs with what it expects.
 * The click helpers work on the current viewer, so open() has to come first. Openers, report
 * format, catalogue cache and clock are shared by the whole process, which is why SetUp puts them
 * in a known state before a viewer exists and TearDown takes the openers away again.
 */
#pragma once

// A report viewer inside a workspace of its own, against the books stand-in, with every drill
// target's opener recording what it was asked to open.

#include "../retail/books_fixture.h"
#include "platform/fake_clock.h"
#include "retail/accounting/journal_entry_open.h"
#include "retail/inventory/catalogue_page_open.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/qb/qb_prefs.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_drill.h"
#include "retail/reports/report_format.h"
#include "retail/reports/report_table.h"
#include "retail/reports/report_viewer.h"
#include "retail/sales/invoice_open.h"
#include "widgets/overlay_layer.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace drilltest {

// The key is the label in lower case: col("Amount", "money") gives key "amount", label "Amount".
inline QJsonObject col(const QString& label, const QString& format = QStringLiteral("text"))
{
    return {{QStringLiteral("key"), label.toLower()},
            {QStringLiteral("label"), label},
            {QStringLiteral("format"), format}};
}

// A default-built QJsonValue is null, not undefined, so a row made from cells alone carries both
// drill keys with null. Passing QJsonValue::Undefined leaves a key out.
inline QJsonObject line(const QJsonArray& cells, const QJsonValue& drill = QJsonValue(),
                        const QJsonValue& cellDrills = QJsonValue())
{
    QJsonObject row{{QStringLiteral("kind"), QStringLiteral("detail")},
                    {QStringLiteral("cells"), cells}};
    if (!drill.isUndefined()) {
        row.insert(QStringLiteral("drill"), drill);
    }
    if (!cellDrills.isUndefined()) {
        row.insert(QStringLiteral("cell_drills"), cellDrills);
    }
    return row;
}

// A run's answer: a title, columns, rows and meta.
inline books::Answer runAnswer(const QJsonArray& columns, const QJsonArray& rows,
                               const QJsonObject& meta = {})
{
    return books::Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1},
                         {QStringLiteral("data"),
                          QJsonObject{{QStringLiteral("title"), QStringLiteral("Drills")},
                                      {QStringLiteral("columns"), columns},
                                      {QStringLiteral("rows"), rows},
                                      {QStringLiteral("meta"), meta}}}});
}

// The id doubles as the name and also ends the path that open() scripts, so two reports in one
// test need different ids.
inline ReportInfo infoOf(const QString& id, ReportDateMode mode = ReportDateMode::range,
                         const QString& category = QStringLiteral("Sales"))
{
    ReportInfo info;
    info.id = id;
    info.name = id;
    info.category = category;
    info.dateMode = mode;
    return info;
}

class DrillTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // These settings outlive a single test, so they are reset before the viewer can read them.
        QbPrefs::forget();
        ReportFormat::current().setValue(ReportFormat());
        ReportCentreCache::instance().setAll({});
        // A fixed clock keeps periods and dates derived from it the same on every run.
        kbtest::clock().setWallTime(QDateTime(QDate(2024, 3, 31), QTime(10, 30)));
        window.resize(1000, 700);
        // A layout built with the window as parent installs itself there; open() reaches it
        // through window.layout(), which would be null without this line.
        new QVBoxLayout(&window);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
        RetailNavScope::attach(&window, &nav);
        // Makes an opener that remembers its label: "document" opened with id 42 records "document
        // 42". The label is captured by value because the opener runs long after record has
        // returned.
        const auto record = [this](const QString& what) {
            return [this, what](QWidget*, qint64 id, RetailNavState* n) {
                opened << what + QStringLiteral(" %1").arg(id);
                navs << n;
            };
        };
        setDocumentOpener(record(QStringLiteral("document")));
        setPaymentReceiptOpener(record(QStringLiteral("payment")));
        setJournalEntryOpener(record(QStringLiteral("journal")));
        setPhysicalCountOpener(record(QStringLiteral("count")));
        // This opener gets no navigation state, so it adds to opened but not to navs. The name is
        // appended after arg() has run, so a percent sign in it is left as it is.
        setContactLedgerOpener([this](QWidget*, qint64 id, const QString& name, bool supplier) {
            opened << (supplier ? QStringLiteral("vendor ledger %1 ")
                                : QStringLiteral("customer ledger %1 "))
                              .arg(id) +
                          name;
        });
        // A missing location is written as -1, as in "stock card 5 at -1 · Bread · Main".
        setStockCardOpener([this](QWidget*, const StockCardPage& page, RetailNavState* n) {
            opened << QStringLiteral("stock card %1 at %2 · %3 · %4")
                          .arg(page.variationId)
                          .arg(page.locationId.value_or(-1))
                          .arg(page.itemName, page.locationLabel);
            navs << n;
        });
    }

    void TearDown() override
    {
        // Only the pointer is dropped here; the viewer is a child of the window and goes in the
        // loop below.
        viewer = nullptr;
        nav.popAllDrill();
        // The list is a copy, so deleting while walking it is fine. Deeper widgets are left out
        // because they go with their parents and would otherwise be deleted twice.
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            delete child;
        }
        // The installed openers capture this fixture, so they must not stay behind once it is
        // gone.
        setDocumentOpener({});
        setPaymentReceiptOpener({});
        setJournalEntryOpener({});
        setPhysicalCountOpener({});
        setContactLedgerOpener({});
        setStockCardOpener({});
        ReportCentreCache::instance().setAll({});
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    // A viewer of `info` in the window, once its first run has answered with `answer`.
    ReportViewer& open(const books::Answer& answer,
                       const ReportInfo& info = infoOf(QStringLiteral("drills")),
                       std::optional<ReportRange> range = std::nullopt)
    {
        // A second open() in one test replaces the first viewer; on the first call the pointer is
        // null and delete does nothing.
        delete viewer;
        // The answer is in place before the viewer exists, so its first run finds it.
        backend->script(QStringLiteral("reports/run/") + info.id, {answer});
        viewer = new ReportViewer(info, {}, range, {}, &window);
        window.layout()->addWidget(viewer);
        viewer->show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
        kbtest::processEvents();
        return *viewer;
    }

    // The point is in viewport coordinates, which is why the helpers below send their events to
    // the viewport and not to the table itself.
    QPoint cellAt(int row, int column) const
    {
        return viewer->tableView()->visualRect(viewer->tableModel()->index(row, column)).center();
    }

    void click(int row, int column = 0)
    {
        QTest::mouseClick(viewer->tableView()->viewport(), Qt::LeftButton, {}, cellAt(row, column));
        kbtest::processEvents();
    }

    // The cell is located afresh for each event, in case the first click moves the rows.
    void doubleClick(int row, int column = 0)
    {
        // As a pointer does it: press and release, then the second press and its release.
        QWidget* port = viewer->tableView()->viewport();
        QTest::mousePress(port, Qt::LeftButton, {}, cellAt(row, column));
        QTest::mouseRelease(port, Qt::LeftButton, {}, cellAt(row, column));
        QTest::mouseDClick(port, Qt::LeftButton, {}, cellAt(row, column));
        QTest::mouseRelease(port, Qt::LeftButton, {}, cellAt(row, column));
        kbtest::processEvents();
    }

    // No snack bar, no label and a blank label all read as an empty string.
    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }

    QWidget window;
    RetailNavState nav;
    // Owned by the window through its parent link, not by this pointer.
    ReportViewer* viewer = nullptr;
    // One entry for each opener call, in call order.
    QStringList opened;
    QList<RetailNavState*> navs;
};

} // namespace drilltest
