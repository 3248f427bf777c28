/*
 * Shows the time-and-costs sheet with sample billables. The sheet takes a loader function; one
 * loader here answers three rows and the other none, both marked ok, so the second picture shows
 * an empty result and not a failed load. A shared helper frames the sheet, waits for the load and
 * saves the picture.
 */
#include "sales_time_and_costs.h"

#include "retail/sales/add_time_and_costs_sheet.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

QCoro::Task<AddTimeAndCostsSheet::Loaded> galleryBillables(qint64)
{
    AddTimeAndCostsSheet::Loaded out;
    out.ok = true;
    const QJsonValue none = QJsonValue::Null;
    // The rows differ in what they leave out: the second has an empty description, the third has
    // null for variation, hours and project.
    out.billables = QJsonArray{
        QJsonObject{{"id", 1}, {"variation_id", 11}, {"description", "Menu consultation"},
                    {"kind", "time"}, {"entry_date", "2025-03-03"}, {"hours", 1.5},
                    {"project_name", "Kitchen refit"}, {"amount", 60.0}},
        QJsonObject{{"id", 2}, {"variation_id", 11}, {"description", ""}, {"kind", "time"},
                    {"entry_date", "2025-03-05"}, {"hours", 1}, {"project_name", "Kitchen refit"},
                    {"amount", 40.0}},
        QJsonObject{{"id", 3}, {"variation_id", none}, {"description", "Parking"},
                    {"kind", "expense"}, {"entry_date", "2025-03-06"}, {"hours", none},
                    {"project_name", none}, {"amount", 12.5}},
    };
    co_return out;
}

QCoro::Task<AddTimeAndCostsSheet::Loaded> galleryNothing(qint64)
{
    AddTimeAndCostsSheet::Loaded out;
    out.ok = true;
    co_return out;
}

bool grabSheet(AddTimeAndCostsSheet::Loader loader, const QString& file)
{
    auto frame = std::make_unique<QWidget>();
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Qt::white);
    frame->setPalette(palette);
    frame->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(frame.get());
    auto* title = new QLabel(QStringLiteral("<b>Time &amp; costs</b><br>Waiting to be charged to Avery Chen"));
    auto* sheet = new AddTimeAndCostsSheet(2, QStringLiteral("Avery Chen"), {}, std::move(loader));
    column->addWidget(title);
    column->addWidget(sheet, 1);
    // The summary label and the buttons come from the sheet but are placed by its host, so this
    // frame lays them out in a footer.
    auto* footer = new QHBoxLayout;
    footer->addWidget(sheet->summaryLabel());
    footer->addStretch(1);
    footer->addWidget(sheet->cancelButton());
    footer->addWidget(sheet->addButton());
    column->addLayout(footer);
    // Runs the event loop until the loader has answered; grabbing earlier could show the sheet
    // without its rows.
    QCoro::waitFor(sheet->load());
    frame->resize(680, 420);
    frame->show();
    QApplication::processEvents();
    return frame->grab().save(file);
}

} // namespace

int renderSalesTimeAndCosts(const QString& folder)
{
    const QDir dir(folder);
    int failures = grabSheet(&galleryBillables, dir.filePath(QStringLiteral("sales_time_and_costs.png"))) ? 0 : 1;
    failures += grabSheet(&galleryNothing, dir.filePath(QStringLiteral("sales_time_and_costs_empty.png"))) ? 0 : 1;
    return failures;
}
