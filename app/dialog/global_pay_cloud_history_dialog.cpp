/*
 * Turns cloud card commands into a scrolling history list, and opens the relay's raw answer for a
 * row that has a command id. The first show starts load, which awaits the commands and passes them
 * to setRows; GpCloudHistoryRow::of maps a result to plain text, tones and an icon, and
 * CloudHistoryRowButton draws that. A stack of three pages, in the order loading, empty, list,
 * holds the view, and setRows picks the page. The fetches are coroutines that can outlive the
 * dialog, so they hold it through a QPointer and test that after waiting. Clicking a row runs
 * showRaw, then runShowRaw, which fetches and shows the indented JSON.
 */
#include "dialog/global_pay_cloud_history_dialog.h"

#include "diagnostics/safe_run.h"
#include "platform/pasteboard.h"
#include "platform/platform_services.h"
#include "services/global_pay_cloud_service.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using Tone = GpCloudHistoryRow::Tone;

namespace {

const QString kSeparator = QStringLiteral("  ·  ");

// Callers pass an empty string for a part that does not apply, so no stray separator appears: an
// invoice, an empty auth code and a time give two parts with one separator. All parts empty gives
// an empty string, which the callers take as "no detail line".
QString joinedNonEmpty(const QStringList& parts)
{
    QStringList kept;
    for (const QString& p : parts) {
        if (!p.isEmpty()) {
            kept << p;
        }
    }
    return kept.join(kSeparator);
}

// The label followed by the card as the terminal named it.
QString cardTitle(QString label, const GpCloudResult& r)
{
    // Brand and card number are tested separately, so either may be missing; the number follows
    // the brand after a plain space, not a separator.
    if (!r.cardBrand.isEmpty()) {
        label += kSeparator + r.cardBrand;
    }
    if (!r.maskedPan.isEmpty()) {
        label += QLatin1Char(' ') + r.maskedPan;
    }
    return label;
}

QString utilityLabel(const QString& actionType)
{
    if (actionType == QLatin1String("PING")) {
        return QStringLiteral("Terminal test");
    }
    if (actionType == QLatin1String("BATCH_CLOSE")) {
        return QStringLiteral("Batch close");
    }
    if (actionType == QLatin1String("PARAMETER_DOWNLOAD")) {
        return QStringLiteral("Terminal update");
    }
    if (actionType == QLatin1String("LAST_TRANSACTION")) {
        return QStringLiteral("Last transaction lookup");
    }
    // An action without wording here is shown by its raw name, so a new kind of command still gets
    // a title.
    return actionType;
}

// The fixed green and orange shades go through toneTextOnSurfaces with the current theme, while
// the error, muted and normal tones come from the theme's own text roles.
QColor toneColour(const AppTheme& theme, Tone tone)
{
    const ThemeTextRoles roles = textRoles(theme);
    switch (tone) {
    case Tone::Green:
        return toneTextOnSurfaces(theme, QColor(0x2E, 0x7D, 0x32));
    case Tone::Orange:
        return toneTextOnSurfaces(theme, QColor(0xEF, 0x6C, 0x00));
    case Tone::DarkOrange:
        return toneTextOnSurfaces(theme, QColor(0xBF, 0x36, 0x0C));
    case Tone::Error:
        return roles.errorText;
    case Tone::Muted:
        return roles.onSurfaceMuted;
    case Tone::Normal:
        // Leaves the switch for the normal text colour below, which also covers a value outside
        // the enum.
        break;
    }
    return roles.onSurface;
}

// The label keeps the tone, not a finished colour: the style function works the colour out from
// whichever theme it is handed. The label lets mouse events through, so a press on the text of a
// history row reaches the button underneath.
ThemedLabel* toneLabel(const QString& text, Tone tone, double px, int weight,
                       const QString& family = QString())
{
    auto* label = new ThemedLabel(text, [tone, px, weight, family](const AppTheme& theme) {
        return TextStyle{kitFont(family, px, weight), toneColour(theme, tone)};
    });
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Appends v to out, two spaces per level. The caller has already written the indent of the opening
// bracket, so only the members and the closing bracket are padded here: at depth 0 members get 2
// spaces and the closing bracket none; at depth 1 they get 4 and 2. It recurses once per nesting
// level.
void writeIndented(const OrderedJson& v, int depth, QString& out)
{
    const QString pad(2 * (depth + 1), QLatin1Char(' '));
    const QString closePad(2 * depth, QLatin1Char(' '));
    if (v.isObject() && v.size() > 0) {
        out += QLatin1String("{\n");
        bool first = true;
        for (const auto& [key, value] : v.members()) {
            // The comma is written before every member but the first, so none trails after the
            // last one.
            out += first ? QString() : QStringLiteral(",\n");
            first = false;
            // The key is wrapped as a JSON value so that it comes out quoted and escaped like any
            // other string.
            out += pad + OrderedJson(key).toJson() + QStringLiteral(": ");
            writeIndented(value, depth + 1, out);
        }
        out += QLatin1Char('\n') + closePad + QLatin1Char('}');
    } else if (v.isArray() && v.size() > 0) {
        out += QLatin1String("[\n");
        bool first = true;
        for (const OrderedJson& item : v.items()) {
            out += first ? QString() : QStringLiteral(",\n");
            first = false;
            out += pad;
            writeIndented(item, depth + 1, out);
        }
        out += QLatin1Char('\n') + closePad + QLatin1Char(']');
    } else {
        // Plain values land here, and so do empty objects and arrays, which stay on one line
        // instead of opening an indented block.
        v.writeJson(out);
    }
}

// One tappable row of the history list.
class CloudHistoryRowButton final : public QAbstractButton {
public:
    // Builds the row once from the finished description and keeps no reference to it. The pointing
    // hand appears only where a click will open something.
    CloudHistoryRowButton(const GpCloudHistoryRow& row, QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setCursor(row.opensRaw ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setMinimumHeight(kMinTouchHeight);
        setAccessibleName(row.title);
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(12, 8, 12, 8);
        outer->setSpacing(12);
        auto* icon = new QLabel;
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The pixmap is coloured here with the theme of the moment, unlike the labels, which carry
        // a style function.
        icon->setPixmap(asset_icons::icon(row.icon, toneColour(ThemeApplier::current(), row.tone), 24)
                            .pixmap(24, 24));
        outer->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* top = new QHBoxLayout;
        auto* title = toneLabel(row.title, row.titleTone, 14, 600);
        title->setObjectName(QStringLiteral("title"));
        title->setWordWrap(true);
        top->addWidget(title, 1);
        if (!row.amount.isEmpty()) {
            auto* amount = toneLabel(row.amount, row.tone, 14, 700);
            amount->setObjectName(QStringLiteral("amount"));
            top->addWidget(amount, 0, Qt::AlignTop | Qt::AlignRight);
        }
        column->addLayout(top);
        for (const GpCloudHistoryRow::Line& line : row.lines) {
            auto* l = toneLabel(line.text, line.tone, 12, 400);
            l->setObjectName(QStringLiteral("line"));
            l->setWordWrap(true);
            column->addWidget(l);
        }
        outer->addLayout(column, 1);
    }

protected:
    // QAbstractButton leaves painting to its subclass. The child labels draw themselves, so only
    // the faint pressed shade is painted here, behind them.
    void paintEvent(QPaintEvent*) override
    {
        if (isDown()) {
            QPainter p(this);
            p.fillRect(rect(), withOpacity(textRoles(ThemeApplier::current()).onSurface, 0.06));
        }
    }
};

QWidget* thinDivider()
{
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, withOpacity(ThemeApplier::current().divider(), 0.12));
    line->setPalette(pal);
    return line;
}

} // namespace

// The order of the cases matters: non-financial commands leave first, then corrections that moved
// money, and everything else is described as a payment by its outcome.
GpCloudHistoryRow GpCloudHistoryRow::of(const GpCloudResult& r)
{
    GpCloudHistoryRow row;
    // The raw answer is fetched by dvcId, so a row without one cannot be opened.
    row.opensRaw = !r.dvcId.isEmpty();
    const QString when = shortTime(r.completedAt);
    if (!r.isFinancial()) {
        row.kind = Kind::Utility;
        // Only APPROVED counts as done. Otherwise a finished command reads "Failed" and an
        // unfinished one "Waiting", both in orange with the error icon.
        const bool done = r.outcome == QLatin1String("APPROVED");
        row.title = utilityLabel(r.actionType) + kSeparator +
                    (done ? QStringLiteral("OK")
                          : (r.finished ? QStringLiteral("Failed") : QStringLiteral("Waiting")));
        row.tone = done ? Tone::Muted : Tone::Orange;
        row.titleTone = row.tone;
        row.icon = done ? QStringLiteral("task_alt") : QStringLiteral("error_outline");
        const QString detail =
            joinedNonEmpty({done ? QString() : r.errorMessage, when});
        if (!detail.isEmpty()) {
            row.lines.append({detail, Tone::Muted});
        }
        return row;
    }
    // A correction that took no money falls through to the payment branch, so a declined refund
    // reads "Declined" and is not listed as money returned.
    if (r.isCorrection() && r.tookMoney) {
        row.kind = Kind::Correction;
        const bool reverse = r.actionType == QLatin1String("REVERSE");
        row.icon = reverse ? QStringLiteral("undo") : QStringLiteral("replay");
        row.tone = Tone::Error;
        row.title = cardTitle(reverse ? QStringLiteral("Voided") : QStringLiteral("Refunded"), r);
        // The tip goes back with the sale amount: 1000 approved cents and 200 gratuity cents are
        // shown as 1200 cents behind a minus sign.
        row.amount = QLatin1Char('-') + GpCloudResult::centsText(r.approvedCents + r.gratuityCents);
        const QString detail = joinedNonEmpty(
            {r.invoiceNo.isEmpty() ? QString() : QStringLiteral("Invoice ") + r.invoiceNo,
             r.authCode, when});
        if (!detail.isEmpty()) {
            row.lines.append({detail, Tone::Muted});
        }
        return row;
    }
    row.kind = Kind::Payment;
    QString label;
    if (r.outcome == QLatin1String("APPROVED")) {
        row.icon = QStringLiteral("check_circle");
        row.tone = Tone::Green;
        label = QStringLiteral("Approved");
    } else if (r.outcome == QLatin1String("PARTIAL")) {
        row.icon = QStringLiteral("pie_chart");
        row.tone = Tone::Orange;
        label = QStringLiteral("Partial");
    } else if (r.outcome == QLatin1String("DECLINED")) {
        row.icon = QStringLiteral("cancel");
        row.tone = Tone::Error;
        label = QStringLiteral("Declined");
    } else if (r.outcome == QLatin1String("CANCELLED")) {
        row.icon = QStringLiteral("do_not_disturb");
        row.tone = Tone::Muted;
        label = QStringLiteral("Cancelled");
    } else if (r.outcome == QLatin1String("ERROR")) {
        row.icon = QStringLiteral("signal_off");
        row.tone = Tone::Orange;
        label = QStringLiteral("Terminal error");
    } else {
        // Catches an empty or unknown outcome, such as a command still running; the relay's status
        // text is used as the label when there is one.
        row.icon = QStringLiteral("hourglass");
        row.tone = Tone::Muted;
        label = r.status.isEmpty() ? QStringLiteral("In progress") : r.status;
    }
    row.title = cardTitle(label, r);
    // Shows what was really taken once money moved, otherwise what was asked for. With 5000
    // requested, 3000 approved and a 200 tip the row shows 3200 cents; a decline of the same sale
    // shows 5000.
    row.amount = GpCloudResult::centsText(r.tookMoney ? r.approvedCents + r.gratuityCents
                                                      : r.requestedCents);
    // The approved figure on this line leaves the tip out, so it can be lower than the row's
    // amount.
    if (r.isPartial()) {
        row.lines.append({QStringLiteral("Approved %1 of %2 — %3 was owed")
                              .arg(GpCloudResult::centsText(r.approvedCents),
                                   GpCloudResult::centsText(r.requestedCents),
                                   GpCloudResult::centsText(r.balanceCents)),
                          Tone::DarkOrange});
    }
    const QString detail = joinedNonEmpty(
        {r.invoiceNo.isEmpty() ? QString() : QStringLiteral("Invoice ") + r.invoiceNo,
         r.authCode.isEmpty() ? QString() : QStringLiteral("Auth ") + r.authCode, r.entryMode,
         when});
    if (!detail.isEmpty()) {
        row.lines.append({detail, Tone::Muted});
    }
    if (!r.errorMessage.isEmpty()) {
        row.lines.append({r.errorMessage, Tone::Error});
    }
    return row;
}

// Gives month, day and time in the till's local zone: 14:07 UTC reads 10:07 on a till four hours
// behind. Text that parses in neither ISO form gives an empty string, which joinedNonEmpty then
// drops from the detail line.
QString GpCloudHistoryRow::shortTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!t.isValid()) {
        t = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    }
    if (!t.isValid()) {
        return {};
    }
    return t.toLocalTime().toString(QStringLiteral("MM/dd HH:mm"));
}

GlobalPayCloudHistoryDialog::GlobalPayCloudHistoryDialog(QWidget* parent) : QWidget(parent)
{
    // 460 high where the window allows; a short window shrinks the list, which scrolls.
    setMinimumHeight(kMinHeight);
    setMaximumHeight(kBodyHeight);
    // The pages are added as 0 loading, 1 empty and 2 list; setRows selects them by these numbers,
    // so the order must stay.
    m_stack = new QStackedLayout(this);
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(32, 3, [] { return ThemeApplier::current().primary; }), 0,
                             Qt::AlignCenter);
    m_stack->addWidget(loading);

    auto* empty = toneLabel(QStringLiteral("No card transactions yet."), Tone::Muted, 14, 400);
    empty->setObjectName(QStringLiteral("empty"));
    empty->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(empty);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listHolder = new QWidget;
    m_list = new QVBoxLayout(m_listHolder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(m_listHolder);
    m_stack->addWidget(scroll);
    m_stack->setCurrentIndex(0);
}

// Keeps the layout's preferred width but asks for the full body height, whatever page is showing.
QSize GlobalPayCloudHistoryDialog::sizeHint() const
{
    return {QWidget::sizeHint().width(), kBodyHeight};
}

QCoro::Task<void> GlobalPayCloudHistoryDialog::open(QWidget* context)
{
    auto* dialog = new GlobalPayCloudHistoryDialog;
    auto* frame = new ResponsiveDialog(dialog, QStringLiteral("Card Transaction History"), 620.0,
                                       true);
    const QVariant closed = co_await showOverlayDialog(context, frame);
    (void)closed;
}

// The list also holds dividers and a closing stretch. The stretch has no widget, and qobject_cast
// turns that null and the dividers into null, so just the row buttons remain.
QList<QWidget*> GlobalPayCloudHistoryDialog::rowWidgets() const
{
    QList<QWidget*> out;
    for (int i = 0; i < m_list->count(); ++i) {
        QWidget* w = m_list->itemAt(i)->widget();
        if (qobject_cast<QAbstractButton*>(w) != nullptr) {
            out << w;
        }
    }
    return out;
}

void GlobalPayCloudHistoryDialog::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A widget gets a show event each time it is shown again; the flag keeps the fetch to the
    // first one.
    if (m_started) {
        return;
    }
    m_started = true;
    diagnostics::safeRun([self = QPointer<GlobalPayCloudHistoryDialog>(this)] { return load(self); });
}

// Touches the dialog only through the guarded pointer, because it may be closed and deleted while
// the commands are being fetched.
QCoro::Task<void> GlobalPayCloudHistoryDialog::load(QPointer<GlobalPayCloudHistoryDialog> self)
{
    const QList<GpCloudResult> rows = co_await GlobalPayCloudService::commands();
    if (!self) {
        co_return;
    }
    self->setRows(rows);
}

void GlobalPayCloudHistoryDialog::presetRows(const QList<GpCloudResult>& rows)
{
    // Marks the dialog as started before it is shown, so the show event does not fetch and add a
    // second set of rows.
    m_started = true;
    setRows(rows);
}

// Adds to the list without clearing it, so it expects to be called once on an empty list. Three
// rows give three buttons, two dividers and the stretch.
void GlobalPayCloudHistoryDialog::setRows(const QList<GpCloudResult>& rows)
{
    m_rows = rows;
    m_loading = false;
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            m_list->addWidget(thinDivider());
        }
        const GpCloudHistoryRow row = GpCloudHistoryRow::of(rows[i]);
        auto* button = new CloudHistoryRowButton(row);
        if (row.opensRaw) {
            // The click handler outlives the list passed in, so it captures its own copy of the
            // result.
            const GpCloudResult result = rows[i];
            connect(button, &QAbstractButton::clicked, this, [this, result] { showRaw(result); });
        }
        m_list->addWidget(button);
    }
    // Takes up the spare height, keeping a short list at the top.
    m_list->addStretch(1);
    m_stack->setCurrentIndex(rows.isEmpty() ? 1 : 2);
}

void GlobalPayCloudHistoryDialog::showRaw(const GpCloudResult& result)
{
    if (result.dvcId.isEmpty()) {
        return;
    }
    diagnostics::safeRun([self = QPointer<GlobalPayCloudHistoryDialog>(this), result] {
        return runShowRaw(self, result);
    });
}

// No value means the fetch gave nothing, and the message names the command so it can still be
// looked up; any JSON value, even an empty object, is printed as it is.
QString GlobalPayCloudHistoryDialog::rawText(const QString& dvcId,
                                             const std::optional<OrderedJson>& raw)
{
    if (!raw) {
        return QStringLiteral("Could not load the raw response for ") + dvcId + QLatin1Char('.');
    }
    QString out;
    writeIndented(*raw, 0, out);
    return out;
}

// Takes the result by value because the coroutine runs on after the click handler that started it
// has returned.
QCoro::Task<void> GlobalPayCloudHistoryDialog::runShowRaw(
    QPointer<GlobalPayCloudHistoryDialog> self, GpCloudResult result)
{
    if (!self) {
        co_return;
    }
    ModalOptions waiting;
    // The progress dialog cannot be dismissed by the user; it goes away when the fetch ends.
    waiting.dismissible = false;
    auto* progress = new ResponsiveDialog(DialogComponents::loadingIndicator(), std::nullopt, 200.0);
    QPointer<ModalRoute> progressRoute = OverlayLayer::of(self)->push(progress, waiting);

    const std::optional<OrderedJson> raw = co_await GlobalPayCloudService::rawFor(result.dvcId);
    // Popped before the check on self, so the progress dialog is removed even if the history
    // dialog has gone meanwhile. The route is guarded too, as it may have been closed during the
    // wait.
    if (progressRoute) {
        progressRoute->pop();
    }
    if (!self) {
        co_return;
    }
    const QString text = rawText(result.dvcId, raw);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rawView"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(10);
    auto* title = toneLabel(result.dvcId, Tone::Normal, 13, 600);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title);
    auto* box = new QPlainTextEdit(text);
    box->setObjectName(QStringLiteral("rawText"));
    box->setReadOnly(true);
    // Set after setReadOnly, which resets these flags; the keyboard flag allows selecting the text
    // without a mouse.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    box->setFont(mono);
    box->setMaximumWidth(560);
    box->setMinimumHeight(200);
    box->setFixedHeight(420);
    column->addWidget(box);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    KitButton* copy = DialogComponents::button({}, QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("copy"));
    KitButton* close = DialogComponents::button({}, QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("close"));
    QPointer<QWidget> guard(content);
    // The text is captured by value, so copying does not depend on the view; only the snack bar
    // needs the content widget alive.
    copy->setAction([guard, text] {
        platform::pasteboard().setText(text);
        if (guard) {
            showSnackBar(guard, QStringLiteral("Raw response copied."), std::chrono::seconds(4));
        }
    });
    close->setAction([guard] {
        if (guard) {
            // The route is looked up at click time, because the content belongs to no route yet
            // while the button is being set up.
            if (ModalRoute* route = ModalRoute::of(guard)) {
                route->pop();
            }
        }
    });
    actions->addWidget(copy);
    actions->addWidget(close);
    column->addLayout(actions);

    auto* frame = new ResponsiveDialog(content, std::nullopt, 620.0);
    // Waits until the raw view closes; its result carries nothing the caller needs.
    const QVariant closed = co_await showOverlayDialog(self, frame);
    (void)closed;
}
