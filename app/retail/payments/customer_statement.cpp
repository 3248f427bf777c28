/*
 * Builds a customer's statement of account on request and delivers it the way the user picks. run
 * leads the flow: it asks for the right, shows a spinner while the data loads, then opens
 * choiceDialog, whose tiles close it with a number that run switches on. The PDF is drawn from the
 * loaded data; the two messages take their summary text from it and find the recipient in the
 * local contacts through contactField. The screen may go away during any wait, so it is held by a
 * QPointer and tested again before it is used.
 */
#include "retail/payments/customer_statement.h"

#include "Local_db/local_db.h"
#include "retail/nav/retail_nav.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/print/statement_pdf.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_share_service.h"
#include "retail/widgets/doc_outputs.h"
#include "retail/widgets/escape_owner.h"
#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace customer_statement {

namespace {

// The numbers travel through the dialog's result as a QVariant. They start at 1, so 0, which toInt
// gives for a value that is no number, matches no choice.
enum Choice { kPdf = 1, kEmail, kWhatsApp };

// One choice of the dialog: the icon in a rounded box, a bold title and a small grey subtitle.
// A click closes the dialog with the choice.
class ChoiceTile : public QWidget {
public:
    ChoiceTile(const QString& icon, const QString& title, const QString& subtitle, Choice choice)
        : m_choice(choice)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedWidth(360);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(12);
        auto* box = new ThemedLabel(icon, [](const AppTheme& t) {
            return TextStyle{kitFont(QString(), 18, 400), t.primary, 0, 0};
        });
        box->setObjectName(QStringLiteral("kb_statement_choice_icon"));
        box->setFixedSize(36, 36);
        box->setAlignment(Qt::AlignCenter);
        row->addWidget(box);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* head = new ThemedLabel(title, [](const AppTheme& t) {
            return TextStyle{kitFont(QString(), 14, 700), textRoles(t).onSurface, 0, 0};
        });
        auto* sub = new ThemedLabel(subtitle, [](const AppTheme& t) {
            return TextStyle{kitFont(QString(), 12, 400), textRoles(t).onSurfaceMuted, 0, 0};
        });
        sub->setWordWrap(true);
        texts->addWidget(head);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        // Kept because paintEvent needs the place the layout gave the icon.
        m_box = box;
    }

protected:
    // A parent paints before its children, so the tint lies under the icon label. The colour is
    // read at each paint, so a repaint after a theme change picks up the new one.
    void paintEvent(QPaintEvent*) override
    {
        // The icon's box: the light tint of the primary colour behind it.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = ThemeApplier::current().primary;
        tint.setAlphaF(0.12);
        QPainterPath path;
        path.addRoundedRect(QRectF(m_box->geometry()), 8, 8);
        p.fillPath(path, tint);
    }

    // Acts on the release, and only inside the tile, so a press can be taken back by dragging off
    // before letting go.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
            if (auto* route = ModalRoute::of(this)) {
                route->pop(static_cast<int>(m_choice));
            }
        }
    }

private:
    Choice m_choice;
    QWidget* m_box = nullptr;
};

QWidget* choiceDialog(const StatementData& data)
{
    auto* heading = new QWidget;
    auto* col = new QVBoxLayout(heading);
    col->setContentsMargins(0, 0, 0, 0);
    auto* title = new ThemedLabel(QStringLiteral("Statement of Account"), [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    });
    title->setObjectName(QStringLiteral("kb_alert_title"));
    auto* sub = new ThemedLabel(choiceSubtitle(data), [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12, 400), textRoles(t).onSurfaceMuted, 0, 0};
    });
    sub->setObjectName(QStringLiteral("kb_statement_subtitle"));
    col->addWidget(title);
    col->addWidget(sub);

    auto* body = new QWidget;
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    // One row for each tile, in the order shown. A new choice needs a row here, a value in Choice
    // and a case in run.
    const struct {
        const char* icon;
        const char* title;
        const char* subtitle;
        Choice choice;
        const char* name;
    } choices[] = {
        {"🖨", "Open PDF — print or save",
         "The statement opens in your PDF viewer (Ctrl+P to print)", kPdf, "kb_statement_pdf"},
        {"✉", "Email summary", "Drafts the statement text in your mail app", kEmail,
         "kb_statement_email"},
        {"💬", "WhatsApp summary", "Opens WhatsApp with the statement text", kWhatsApp,
         "kb_statement_whatsapp"},
    };
    for (const auto& c : choices) {
        auto* tile = new ChoiceTile(QString::fromUtf8(c.icon), QString::fromUtf8(c.title),
                                    QString::fromUtf8(c.subtitle), c.choice);
        tile->setObjectName(QString::fromLatin1(c.name));
        list->addWidget(tile);
    }

    auto* close =
        new KitButton(QStringLiteral("Close"), KitButton::Variant::Text, KitButton::Tone::Primary);
    close->setObjectName(QStringLiteral("kb_statement_close"));
    // Closes without a value; run takes a result that is not valid as no choice and stops.
    close->setAction([close] {
        if (auto* route = ModalRoute::of(close)) {
            route->pop();
        }
    });
    RAlertDialog::Fields f;
    f.title = heading;
    f.content = body;
    f.actions = {close};
    return new RAlertDialog(f);
}

// The spinner shown while the books build the statement; neither a click outside nor Escape
// closes it, so a second statement cannot start meanwhile.
QPointer<ModalRoute> showWait(QWidget* screen)
{
    // Without an overlay layer there is no spinner and the caller gets a null pointer; run then
    // builds the statement all the same.
    OverlayLayer* layer = OverlayLayer::of(screen);
    if (!layer) {
        return {};
    }
    auto* spinner = new Spinner(36, 3, [] { return ThemeApplier::current().primary; });
    RAlertDialog::Fields f;
    f.content = spinner;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("kb_statement_wait"));
    setRouteName(dialog, kEscapeKeepsOpen);
    ModalOptions options;
    options.dismissible = false;
    return layer->push(dialog, options);
}

} // namespace

QString noMobileText(const QString& name)
{
    return QStringLiteral("No mobile number on file for ") + name + QLatin1Char('.');
}

QCoro::Task<std::optional<QString>> contactField(QString contactId, QString column)
{
    // The column is one of two fixed words, never outside text; the id is bound.
    if (column != QLatin1String("mobile") && column != QLatin1String("email")) {
        co_return std::nullopt;
    }
    LocalDB db;
    // A column name cannot be bound like a value, so it is joined into the text, which is why the
    // check above must stay ahead of this line. For "mobile" the query reads SELECT mobile FROM
    // contacts WHERE id = ? LIMIT 1.
    const QString sql =
        QStringLiteral("SELECT ") + column + QStringLiteral(" FROM contacts WHERE id = ? LIMIT 1");
    const QVariantList args{contactId};
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    if (r.failed || r.value.isEmpty()) {
        co_return std::nullopt;
    }
    const QVariant v = r.value.first().value(column);
    // SQL NULL, blanks and the literal text "null" all end as none, so a caller that gets a value
    // can use it without testing for empty.
    const QString text = v.isNull() ? QString() : v.toString().trimmed();
    if (text.isEmpty() || text == QLatin1String("null")) {
        co_return std::nullopt;
    }
    co_return text;
}

// With three rows the text after the name reads " · 3 open invoices · balance " followed by the
// amount due as money.
QString choiceSubtitle(const StatementData& data)
{
    return data.contactName + QStringLiteral(" · ") + QString::number(data.rows.size()) +
           QStringLiteral(" open invoices · balance ") + RetailFmt::money(data.amountDue);
}

// The parameters are taken by value because the coroutine's frame must own them across the waits;
// a reference could outlive the caller's strings.
QCoro::Task<void> run(QPointer<QWidget> screen, QString contactId, QString name,
                      std::function<void(const QString&)> toast)
{
    auto allowed = BooksAccess::instance().ensureAction(
        screen, RetailModule::payments, QStringLiteral("receivables"), QStringLiteral("statement"));
    const bool ok = co_await std::move(allowed);
    if (!ok || !screen) {
        co_return;
    }
    // Held by a QPointer, since the route may be gone, or may not have been made, by the time the
    // data arrives.
    QPointer<ModalRoute> wait = showWait(screen.data());
    auto building = loadStatementData(contactId, name);
    const RetailResult<StatementData> built = co_await std::move(building);
    if (!screen) {
        // The screen went away meanwhile: only its wait dialog is taken down.
        if (wait) {
            wait->pop();
        }
        co_return;
    }
    // The spinner goes before the failure message or the choice dialog appears, so neither has it
    // on top.
    if (wait) {
        wait->pop();
    }
    // An ok reply that carries no data is treated like a failed one, because the next step reads
    // the data directly.
    if (!built.ok() || !built.data()) {
        toast(kUnreachable);
        co_return;
    }
    const StatementData data = *built.data();
    const QVariant picked = co_await showOverlayDialog(screen.data(), choiceDialog(data));
    // Covers both ways out: the screen went away while the dialog was open, or the dialog closed
    // without a choice.
    if (!screen || !picked.isValid()) {
        co_return;
    }
    switch (picked.toInt()) {
    case kPdf: {
        auto drawing = buildStatementPdf(data);
        const QByteArray bytes = co_await std::move(drawing);
        // Drawing is a wait too, so the screen is tested again before the viewer opens or toast is
        // called.
        if (!screen) {
            co_return;
        }
        // The contact's name becomes part of a document name, so it goes through safeDocFileName
        // first.
        const QString title = safeDocFileName(QStringLiteral("Statement - ") + data.contactName);
        if (!retail_pdf_open::openPdfDocument(bytes, title)) {
            toast(kNoViewer);
        }
        break;
    }
    case kEmail: {
        auto reading = contactField(contactId, QStringLiteral("email"));
        const std::optional<QString> email = co_await std::move(reading);
        // A missing address does not stop the draft: the recipient is passed as an empty string.
        // This branch uses neither the screen nor toast after its wait.
        RetailShareService::instance().email(statementSummaryText(data),
                                             QStringLiteral("Statement of Account — ") +
                                                 data.businessName,
                                             email.value_or(QString()));
        break;
    }
    case kWhatsApp: {
        auto reading = contactField(contactId, QStringLiteral("mobile"));
        const std::optional<QString> mobile = co_await std::move(reading);
        if (!screen) {
            co_return;
        }
        // Unlike the e-mail, this needs a recipient: without a number the user is told whose is
        // missing and WhatsApp is not opened.
        if (!mobile) {
            toast(noMobileText(name));
            co_return;
        }
        RetailShareService::instance().whatsApp(statementSummaryText(data), *mobile);
        break;
    }
    default:
        break;
    }
}

} // namespace customer_statement
