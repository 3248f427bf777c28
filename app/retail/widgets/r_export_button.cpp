/*
 * Lets a user save an on-screen table in one of three formats, or open an e-mail dialog for it,
 * from two push buttons. A click starts a coroutine that asks for the export right, then builds
 * the table with the owner's builder and hands it on. Either button can be destroyed while its
 * coroutine waits, so each coroutine keeps a guarded pointer to the button and tests it before it
 * touches members again.
 */
#include "retail/widgets/r_export_button.h"

#include "retail/reports/report_email_dialog.h"
#include "retail/services/books_access.h"
#include "retail/theme/retail_theme.h"
#include "ui_widgets/asset_icon.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// The table to export or send: none when the export action is refused, the button is gone or
// the builder gives nothing.
QCoro::Task<std::optional<RetailExportTable>> tableIfAllowed(QPointer<QWidget> context,
                                                             RExportTableBuilder build)
{
    // The three parts spell the same right as kReportExportRight, which decides whether the
    // buttons show; change the two together.
    const QString module = QStringLiteral("reports");
    const QString subTab = QStringLiteral("report_centre");
    const QString action = QStringLiteral("export");
    const bool ok = co_await BooksAccess::instance().ensureAction(context, module, subTab, action);
    // The order of the tests matters: a refusal never runs the builder, and context is looked at
    // again because the widget may have gone during the wait. With the right granted but the
    // button destroyed, the result is empty and both callers stop.
    const std::optional<RetailExportTable> table =
        ok && context && build ? build() : std::optional<RetailExportTable>();
    co_return table;
}

// One entry of the format menu: a file icon, the format's name and under it what it is for.
// A click picks it, as a plain menu entry does.
class RExportMenuEntry : public QWidget {
public:
    RExportMenuEntry(QAction* action, const QString& title, const QString& line, QMenu* menu)
        : QWidget(menu), m_action(action), m_menu(menu)
    {
        setObjectName(QStringLiteral("rexport-entry"));
        setAttribute(Qt::WA_Hover);
        // A QWidget subclass paints its style sheet background only with this set. The rules below
        // go by object name, so the hover colour does not spread to the labels inside.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#rexport-entry{background:transparent;border-radius:6px;}"
                                     "#rexport-entry:hover{background:%1;}")
                          .arg(RetailTheme::primary50().name()));
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(10, 6, 14, 6);
        h->setSpacing(10);
        auto* icon = new QLabel(this);
        icon->setPixmap(asset_icons::icon(QStringLiteral("download"), RetailTheme::primary(), 20).pixmap(20, 20));
        h->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new QLabel(title, this);
        name->setStyleSheet(QStringLiteral("font-weight:600;color:#111827;"));
        texts->addWidget(name);
        auto* what = new QLabel(line, this);
        what->setStyleSheet(QStringLiteral("font-size:11px;color:#6B7280;"));
        texts->addWidget(what);
        h->addLayout(texts, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
            // Closing the menu schedules its deletion through the aboutToHide connection made in
            // RExportButton. deleteLater waits for the event loop, so the action, a child of the
            // menu, is still alive for the trigger; an immediate delete there would leave m_action
            // dangling.
            m_menu->close();
            m_action->trigger();
        }
    }

private:
    QAction* m_action;
    QMenu* m_menu;
};

} // namespace

RExportButton::RExportButton(RExportTableBuilder build, bool compact, QWidget* parent)
    : QPushButton(parent), m_build(std::move(build)), m_compact(compact)
{
    setObjectName(QStringLiteral("rexport-button"));
    setIcon(asset_icons::icon(QStringLiteral("download"), QColor(0x1F, 0x29, 0x37), 18));
    setText(compact ? QStringLiteral(" \u25BE") : QStringLiteral(" Export  \u25BE"));
    setToolTip(QStringLiteral("Export what is on screen"));
    setFixedHeight(compact ? 30 : 32);
    setStyleSheet(QStringLiteral("QPushButton{background:white;border:1px solid #D1D5DB;border-radius:7px;"
                                 "padding:0 8px;font-weight:600;}"));
    // The right is read once, at construction; a later change of rights does not show or hide this
    // button.
    setVisible(BooksAccess::instance().canView(kReportExportRight));
    connect(this, &QPushButton::clicked, this, [this] {
        QMenu* menu = buildMenu();
        if (!menu) {
            return;
        }
        // Each click that gets a menu gets a new one, and this frees it. popup returns at once, so
        // the menu cannot be deleted straight after that call.
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

// Only fades the button and sets the flag: it still takes clicks, and buildMenu answers them with
// null. Installing an effect deletes the one before, so repeated calls do not pile up.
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
        // A copy for the lambda, which outlives the entries array.
        const RetailExportFormat format = e.format;
        auto* a = new QWidgetAction(menu);
        a->setText(QString::fromUtf8(e.title));
        a->setData(int(format));
        a->setDefaultWidget(new RExportMenuEntry(a, QString::fromUtf8(e.title), QString::fromUtf8(e.line), menu));
        connect(a, &QAction::triggered, this, [self, format] {
            if (self) {
                // A QCoro task starts at once and runs on after its handle is dropped, so the
                // export is not cut short when this lambda returns.
                auto task = self->_run(format);
            }
        });
        menu->addAction(a);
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
    : RButton(QStringLiteral("Email"), QString(), RButton::Style{false, false, false}, parent),
      m_build(std::move(build)), m_title(std::move(title)), m_subtitle(std::move(subtitle)),
      m_compact(compact)
{
    setObjectName(QStringLiteral("remail-button"));
    setIcon(asset_icons::icon(QStringLiteral("mail"), QColor(0x1F, 0x29, 0x37), 18));
    if (compact) {
        // The icon alone.
        setText(QString());
        setToolTip(QStringLiteral("Email this"));
        setFixedHeight(30);
    }
    setVisible(BooksAccess::instance().canView(kReportExportRight));
    connect(this, &QPushButton::clicked, this, [this] { auto task = _open(); });
}

void REmailButton::setEmailEnabled(bool enabled)
{
    // Unlike the export button's flag, this disables the widget itself, so no click reaches _open.
    setEnabled(enabled);
}

QCoro::Task<void> REmailButton::_open()
{
    QPointer<QWidget> self(this);
    const RExportTableBuilder build = m_build;
    const std::optional<RetailExportTable> table = co_await tableIfAllowed(self, build);
    // The fallback title and subtitle are members, so this test must come before they are read. A
    // missing table also ends here, with no dialog.
    if (!table || !self) {
        co_return;
    }
    // The dialog itself prefers the table's own title and period; the button's are the fallback.
    const QString title = table->title.isEmpty() ? m_title.value_or(QString()) : table->title;
    const QString subtitle = table->subtitle.isEmpty() ? m_subtitle.value_or(QString()) : table->subtitle;
    co_await showReportEmailDialog(self, subtitle, title, build);
}
