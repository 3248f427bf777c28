#pragma once

// A report viewer over the books stand-in, signed in as the demo's admin (who may export), with
// the buttons at the top, no location chosen and no catalogue read: what the strip and control row
// tests share.

#include "../ledger/ledger_books_fixture.h"
#include "retail/qb/qb_prefs.h"
#include "retail/reports/report_buttons_pref.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_format.h"
#include "retail/reports/report_viewer.h"
#include "retail/services/retail_locations.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <memory>

namespace viewerfix {

// A run's answer with a name and an amount column.
inline books::Answer runAnswer(const QJsonArray& rows, const QString& title = "Figures")
{
    const QJsonArray columns{
        QJsonObject{{"key", "name"}, {"label", "Name"}, {"format", "text"}},
        QJsonObject{{"key", "total"}, {"label", "Total"}, {"format", "money"}}};
    return books::Answer::json(
        200,
        QJsonObject{{"success", 1},
                    {"data", QJsonObject{{"title", title}, {"columns", columns}, {"rows", rows}}}});
}

inline QJsonObject detail(const QString& name, double amount, int depth = 0)
{
    return {{"kind", "detail"}, {"depth", depth}, {"cells", QJsonArray{name, amount}}};
}

inline ReportInfo infoOf(const QString& id, ReportDateMode mode, QStringList filters = {})
{
    ReportInfo info;
    info.id = id;
    info.name = id;
    info.dateMode = mode;
    info.filters = std::move(filters);
    return info;
}

class ViewerControlsTest : public ledgertest::SignedInBooksTest {
protected:
    void SetUp() override
    {
        SignedInBooksTest::SetUp();
        QbPrefs::forget();
        ReportFormat::current().setValue(ReportFormat());
        ReportButtonsPref::place().setValue(ReportButtonPlace::top);
        RetailLocationScope::instance().reset();
        ReportCentreCache::instance().setAll({});
    }

    void TearDown() override
    {
        viewer.reset();
        kbtest::processEvents();
        ReportButtonsPref::place().setValue(ReportButtonPlace::top);
        RetailLocationScope::instance().reset();
        // A statement's viewer fills the session's catalogue; other tests expect it empty.
        ReportCentreCache::instance().setAll({});
        SignedInBooksTest::TearDown();
    }

    // Opened in the test window; with `wait`, once its first run has ended.
    ReportViewer& open(const ReportInfo& info, const QJsonObject& params = {},
                       std::optional<ReportRange> range = {},
                       ReportViewer::LayoutSwitch layoutSwitch = {}, bool wait = true)
    {
        viewer =
            std::make_unique<ReportViewer>(info, params, range, std::move(layoutSwitch), &window);
        viewer->resize(1000, 650);
        viewer->show();
        if (wait) {
            EXPECT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
            kbtest::processEvents();
        }
        return *viewer;
    }

    QList<QUrlQuery> sent(const QString& id) const
    {
        QList<QUrlQuery> out;
        for (const auto& e : backend->exchanges(QStringLiteral("reports/run/") + id)) {
            out << QUrlQuery(e.query);
        }
        return out;
    }

    // The widget of that name the viewer shows now (the rows are rebuilt with the state).
    template <typename T> T* control(const QString& name) const
    {
        for (T* w : viewer->findChildren<T*>(name)) {
            if (w->isVisibleTo(viewer.get())) {
                return w;
            }
        }
        return nullptr;
    }

    // The strip's face now on screen.
    ReportStripFace* face(const QString& id) const
    {
        ReportButtonStrip* strip = ReportButtonsPref::place().value() == ReportButtonPlace::left
                                       ? viewer->_buttonColumn()
                                       : viewer->_qbToolbar();
        return strip->face(QStringLiteral("report-strip-") + id);
    }

    std::unique_ptr<ReportViewer> viewer;
};

} // namespace viewerfix
