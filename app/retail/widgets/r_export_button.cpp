#include "retail/widgets/r_export_button.h"

#include "retail/reports/report_email_dialog.h"
#include "retail/services/books_access.h"

#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPointer>

namespace {

// The table to export or send: none when the export action is refused, the button is gone or
// the builder gives nothing.
QCoro::Task<std::optional<RetailExportTable>> tableIfAllowed(QPointer<QWidget> context,
                                                             RExportTableBuilder build)
{
    const QString module = QStringLiteral("reports");
    const QString subTab = QStringLiteral("report_centre");
    const QString action = QStringLiteral("export");
    const bool ok = co_await BooksAccess::instance().ensureAction(context, module, subTab, action);
    const std::optional<RetailExportTable> table =
        ok && context && build ? build() : std::optional<RetailExportTable>();
    co_return table;
}

} // namespace

RExportButton::RExportButton(RExportTableBuilder build, bool compact, QWidget* parent)
    : QPushButton(parent), m_build(std::move(build)), m_compact(compact)
{
    setObjectName(QStringLiteral("rexport-button"));
    setText(compact ? QStringLiteral("\u2B73 \u25BE") : QStringLiteral("\u2B73 Export \u25BE"));
    setToolTip(QStringLiteral("Export what is on screen"));
    setFixedHeight(compact ? 30 : 32);
    setStyleSheet(QStringLiteral("QPushButton{background:white;border:1px solid #D1D5DB;border-radius:7px;"
                                 "padding:0 8px;font-weight:600;}"));
    setVisible(BooksAccess::instance().canView(kReportExportRight));
    connect(this, &QPushButton::clicked, this, [this] {
        QMenu* menu = buildMenu();
        if (!menu) {
            return;
        }
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

void RExportButton::setExportEnabled(bool enabled)
{
    m_enabled = enabled;
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(enabled ? 1.0 : 0.55);
    setGraphicsEffect(fade);
}

QMenu* RExportButton::buildMenu()
{
    if (!m_enabled) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rexport-menu"));
    const struct {
        RetailExportFormat format;
        const char* title;
        const char* line;
    } entries[] = {{RetailExportFormat::csv, "CSV", "Any spreadsheet or accounting import"},
                   {RetailExportFormat::excel, "Excel", ".xlsx with real numbers you can total"},
                   {RetailExportFormat::pdf, "PDF", "Print or email as it looks here"}};
    QPointer<RExportButton> self(this);
    for (const auto& e : entries) {
        const RetailExportFormat format = e.format;
        QAction* a = menu->addAction(QString::fromUtf8(e.title) + QLatin1Char('\n') + QString::fromUtf8(e.line));
        a->setData(int(format));
        connect(a, &QAction::triggered, this, [self, format] {
            if (self) {
                auto task = self->_run(format);
            }
        });
    }
    return menu;
}

QCoro::Task<void> RExportButton::_run(RetailExportFormat format)
{
    QPointer<QWidget> self(this);
    const RExportTableBuilder build = m_build;
    const std::optional<RetailExportTable> table = co_await tableIfAllowed(self, build);
    if (!table || !self) {
        co_return;
    }
    const RetailExportTable copy = *table;
    co_await RetailExport::run(self, format, copy);
}

REmailButton::REmailButton(RExportTableBuilder build, std::optional<QString> title,
                           std::optional<QString> subtitle, bool compact, QWidget* parent)
    : RButton(QStringLiteral("Email"), QStringLiteral("\u2709"), RButton::Style{false, false, false}, parent),
      m_build(std::move(build)), m_title(std::move(title)), m_subtitle(std::move(subtitle)),
      m_compact(compact)
{
    setObjectName(QStringLiteral("remail-button"));
    if (compact) {
        // The icon alone.
        setText(QStringLiteral("\u2709"));
        setToolTip(QStringLiteral("Email this"));
        setFixedHeight(30);
    }
    setVisible(BooksAccess::instance().canView(kReportExportRight));
    connect(this, &QPushButton::clicked, this, [this] { auto task = _open(); });
}

void REmailButton::setEmailEnabled(bool enabled)
{
    setEnabled(enabled);
}

QCoro::Task<void> REmailButton::_open()
{
    QPointer<QWidget> self(this);
    const RExportTableBuilder build = m_build;
    const std::optional<RetailExportTable> table = co_await tableIfAllowed(self, build);
    if (!table || !self) {
        co_return;
    }
    // The dialog itself prefers the table's own title and period; the button's are the fallback.
    const QString title = table->title.isEmpty() ? m_title.value_or(QString()) : table->title;
    const QString subtitle = table->subtitle.isEmpty() ? m_subtitle.value_or(QString()) : table->subtitle;
    co_await showReportEmailDialog(self, subtitle, title, build);
}
