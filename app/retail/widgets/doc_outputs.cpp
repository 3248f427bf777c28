/*
 * Builds a document's PDF once and passes the same bytes to the chosen outputs: opening it for
 * printing, saving it, emailing it or sending it over WhatsApp. runDocOutputs awaits the outputs
 * one after another, each behind a guard that turns an exception into a message at the bottom of
 * the screen. Two widgets lead to it: the picker only switches flags in the caller's DocOutputs,
 * while the buttons run a single output at once. Both rely on one index order shared by the name
 * table, the icon table and flagOf. The screen is held by QPointer throughout, since it can
 * disappear during any wait.
 */
#include "retail/widgets/doc_outputs.h"

#include "diagnostics/safe_run.h"
#include "platform/reset_value.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/services/retail_share_service.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <exception>

namespace {

const QColor kGreen(0x0B, 0x8A, 0x5C);
const QColor kRed(0xC2, 0x2F, 0x2F);

// One slot serves the whole process. Keeping it inside a function means it is created on first
// use, whatever the start-up order of other static objects.
std::function<void(const QString&, bool)>& watcher()
{
    static ResetValue<std::function<void(const QString&, bool)>> w;
    return *w;
}

bool shown(const QPointer<QWidget>& context)
{
    return !context.isNull() && context->isVisible();
}

// A message at the bottom of the screen, only while the screen is still shown.
void tell(const QPointer<QWidget>& context, const QString& text, bool good)
{
    if (!shown(context)) {
        return;
    }
    // The watcher hears only messages that are really shown: a hidden or destroyed screen has
    // already returned above.
    if (watcher()) {
        watcher()(text, good);
    }
    showSnackBar(context.data(), text, std::chrono::seconds(4), good ? kGreen : kRed);
}

// The result must not be empty, because guarded() takes an empty failure text to mean that the
// output succeeded.
QString errorText(const std::exception& e)
{
    const QString t = QString::fromUtf8(e.what());
    return t.isEmpty() ? QStringLiteral("unknown error") : t;
}

// The bytes and the file name every output of one run shares.
struct Built {
    QByteArray bytes;
    // Kept without an extension; the email and WhatsApp outputs add ".pdf" themselves.
    QString name;
};

// Opens the PDF and leaves the printing to the user, as the message says. Nothing is awaited, but
// the closing co_return makes this a coroutine, so it fits the Output signature like the others.
QCoro::Task<void> printOutput(QPointer<QWidget> context, DocSpec doc, Built built)
{
    if (retail_pdf_open::openPdfDocument(built.bytes, built.name)) {
        tell(context, doc.noun + QStringLiteral(" opened — press Ctrl+P to print."), true);
    } else {
        tell(context, QStringLiteral("Could not open the PDF."), false);
    }
    co_return;
}

// Needs no visible screen to do its work: if the screen has gone, the file is still saved and only
// the message is dropped.
QCoro::Task<void> saveOutput(QPointer<QWidget> context, DocSpec doc, Built built)
{
    if (retail_pdf_open::savePdfDocument(built.bytes, built.name)) {
        tell(context, doc.noun + QStringLiteral(" saved to your Downloads."), true);
    } else {
        tell(context, QStringLiteral("Could not save."), false);
    }
    co_return;
}

QCoro::Task<void> emailOutput(QPointer<QWidget> context, DocSpec doc, Built built)
{
    // The question needs a screen to stand on, and this one may have closed during an earlier
    // output. The output is then skipped silently.
    if (!shown(context)) {
        co_return;
    }
    const QString title = QStringLiteral("Email the ") + doc.noun.toLower() + QStringLiteral(" to");
    const std::optional<QString> answer = co_await askOneField(context.data(), title, doc.emailTo);
    // Cancelling or leaving the address blank is a choice and not a failure, so no message
    // appears.
    if (!answer || answer->trimmed().isEmpty()) {
        co_return;
    }
    RetailEmailOptions options;
    options.pdf = built.bytes;
    options.filename = built.name + QStringLiteral(".pdf");
    options.docType = doc.docType;
    if (doc.transactionId) {
        options.transactionId = QString::number(*doc.transactionId);
    }
    options.url = doc.url;
    options.ctaLabel = doc.ctaLabel;
    const QString to = answer->trimmed();
    // The optional carries the error, so an empty one means the mail was accepted.
    const std::optional<QString> error =
        co_await RetailShareService::instance().serverEmail(doc.body, doc.subject, to, options);
    if (error) {
        tell(context, QStringLiteral("Email failed: ") + *error, false);
    } else {
        tell(context, doc.noun + QStringLiteral(" emailed to ") + *answer + QLatin1Char('.'), true);
    }
}

// Follows the same path as emailOutput: ask, stop quietly on a blank answer, send, then tell. The
// question starts from the document's WhatsApp number, and the outcome is read from the error
// member of the result.
QCoro::Task<void> whatsAppOutput(QPointer<QWidget> context, DocSpec doc, Built built)
{
    if (!shown(context)) {
        co_return;
    }
    const QString title = QStringLiteral("WhatsApp number");
    const std::optional<QString> answer =
        co_await askOneField(context.data(), title, doc.whatsAppTo);
    if (!answer || answer->trimmed().isEmpty()) {
        co_return;
    }
    RetailWhatsAppOptions options;
    options.docType = doc.docType;
    if (doc.transactionId) {
        options.transactionId = QString::number(*doc.transactionId);
    }
    const QString fileName = built.name + QStringLiteral(".pdf");
    const std::optional<QByteArray> pdf = built.bytes;
    const QString to = answer->trimmed();
    const RetailWhatsAppResult result = co_await RetailShareService::instance().serverWhatsApp(
        fileName, doc.whatsAppMessage, pdf, to, options);
    if (result.error) {
        tell(context, QStringLiteral("WhatsApp: ") + *result.error, false);
    } else {
        tell(context, doc.noun + QStringLiteral(" sent to ") + *answer + QLatin1Char('.'), true);
    }
}

using Output = QCoro::Task<void> (*)(QPointer<QWidget>, DocSpec, Built);

// One output inside its guard: an error it raises is told, and the next output still runs.
QCoro::Task<void> guarded(QPointer<QWidget> context, QString label, Output output, DocSpec doc,
                          Built built)
{
    // Stays empty on success. Both handlers must put some text in it, or the failure would go
    // unreported.
    QString failure;
    try {
        co_await output(context, doc, built);
    } catch (const std::exception& e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty()) {
        tell(context, label + QStringLiteral(" failed: ") + failure, false);
    }
}

// Brings a missing builder, an exception and a failure reported by the builder into the same
// DocPdf form, so the caller has one check to make. The spec is taken by value, which keeps its
// builder function and whatever that captured alive while the build is awaited.
QCoro::Task<DocPdf> buildPdf(DocSpec doc)
{
    // Calling an empty std::function would throw, and this gives a clearer message than that
    // exception would.
    if (!doc.pdf) {
        co_return DocPdf::failed(QStringLiteral("no document to build"));
    }
    DocPdf pdf;
    try {
        pdf = co_await doc.pdf();
    } catch (const std::exception& e) {
        pdf = DocPdf::failed(errorText(e));
    } catch (...) {
        pdf = DocPdf::failed(QStringLiteral("unknown error"));
    }
    co_return pdf;
}

} // namespace

// Replaces the previous watcher; passing an empty function turns watching off.
void setDocOutputsWatcher(std::function<void(const QString&, bool)> w)
{
    watcher() = std::move(w);
}

QCoro::Task<void> runDocOutputs(QWidget* context, DocOutputs outputs, DocSpec doc)
{
    // With nothing chosen, the PDF is not built at all.
    if (!outputs.any()) {
        co_return;
    }
    // Taken before the first wait, since the raw pointer may dangle by the time the build
    // finishes.
    const QPointer<QWidget> ctx(context);
    Built built;
    built.name = safeDocFileName(doc.fileName);
    const DocPdf pdf = co_await buildPdf(doc);
    // A failed build ends the whole run, unlike a failed output, which ends only itself.
    if (!pdf.bytes) {
        tell(ctx, QStringLiteral("Could not build the ") + doc.noun.toLower() +
                      QStringLiteral(": ") + pdf.error,
             false);
        co_return;
    }
    built.bytes = *pdf.bytes;
    // One fixed order, each finished before the next starts.
    const struct {
        // Each row ties a flag to the function that serves it; the label appears only in the
        // message guarded() gives on an exception.
        bool on;
        const char* label;
        Output output;
    } steps[] = {{outputs.print, "Print", &printOutput},
                 {outputs.savePdf, "Save PDF", &saveOutput},
                 {outputs.email, "Email", &emailOutput},
                 {outputs.whatsApp, "WhatsApp", &whatsAppOutput}};
    for (const auto& step : steps) {
        if (step.on) {
            const QString label = QString::fromLatin1(step.label);
            // There is no check of the screen between steps. If it closes midway, printing and
            // saving still take place, while email and WhatsApp stop before asking their question.
            co_await guarded(ctx, label, step.output, doc, built);
        }
    }
}

QString safeDocFileName(const QString& text)
{
    // These characters are not allowed in Windows file names. Each becomes "-" and runs of blanks
    // shrink to one space, so "INV/12:  A" gives "INV-12- A". Text that is empty or all blanks
    // falls back to "Document".
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(forbidden, QStringLiteral("-"));
    out.replace(blanks, QStringLiteral(" "));
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("Document") : out;
}

QCoro::Task<std::optional<QString>> askOneField(QWidget* context, QString title, QString initial)
{
    QString start = initial.trimmed();
    // A missing value that was turned into the text "null" on its way here must not appear as a
    // suggested address.
    if (start == QLatin1String("null")) {
        start.clear();
    }
    auto* field = new QLineEdit(start);
    field->setObjectName(QStringLiteral("ask_one_field"));
    field->setFixedWidth(360);
    field->setProperty("kbAutofocus", true);
    QObject::connect(field, &QLineEdit::returnPressed, field, [field] {
        // The route is looked up when Enter is pressed, since the field belongs to no dialog yet
        // while this is being connected. Enter and "Send" both close with the text as typed, so
        // trimming is up to the caller.
        if (ModalRoute* route = ModalRoute::of(field)) {
            route->pop(field->text());
        }
    });
    auto* send = new KitButton(QStringLiteral("Send"), KitButton::Variant::Filled,
                               KitButton::Tone::Primary);
    send->setAction([send, field] {
        if (ModalRoute* route = ModalRoute::of(send)) {
            route->pop(field->text());
        }
    });
    RAlertDialog::Fields f;
    f.title = rAlertTitle(title);
    f.content = field;
    // "Cancel" closes with an invalid value, which the check after the wait turns into no answer.
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant()),
                 send};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("ask_one_field_dialog"));
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    // An empty field sent with "Send" is still a string and is returned as such; callers that need
    // content must test for blank text.
    if (!v.isValid() || v.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    const QString text = v.toString();
    co_return text;
}

namespace {

// The position is the key: entry i here, icon i below and flagOf(i) must mean the same output, so
// a change of order has to be made in all three.
const char* const kOutputNames[] = {"Print", "Save PDF", "Email", "WhatsApp"};
const char* const kOutputIcons[] = {"till", "note", "mail", "smile"};

// Returns a pointer into the given struct, so it is valid only as long as that struct. Index 3 and
// anything unexpected both land on WhatsApp.
bool* flagOf(DocOutputs* o, int index)
{
    switch (index) {
    case 0:
        return &o->print;
    case 1:
        return &o->savePdf;
    case 2:
        return &o->email;
    default:
        return &o->whatsApp;
    }
}

// One output's chip: a check box mark, the output's icon and its name; tinted when chosen.
class OutputChip : public QAbstractButton {
public:
    OutputChip(const QString& name, const QString& icon, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_icon(icon)
    {
        // The text doubles as the key by which DocOutputsPicker::chip() finds this button.
        setText(name);
        setObjectName(QStringLiteral("doc_output_chip_") + name);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(30);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override
    {
        QFont f = font();
        // Measured in bold although only a chosen chip is drawn bold, so the width does not jump
        // when it is switched. Painting uses 52 pixels before the text and 8 after it; the 78
        // added here leave 18 to spare.
        f.setBold(true);
        return {QFontMetrics(f).horizontalAdvance(text()) + 14 + 16 + 16 + 6 + 6 + 20, 30};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        const QColor primary = RetailTheme::primary();
        QColor border = on ? primary : r_kit::line();
        if (on) {
            border.setAlphaF(0.45);
        }
        QPainterPath box;
        // The half-pixel inset centres the one-pixel border on whole pixels and keeps it sharp.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        p.fillPath(box, on ? RetailTheme::primary50() : QColor(Qt::white));
        // Keyboard focus shows only in the thicker border, independent of whether the chip is
        // chosen.
        p.setPen(QPen(border, hasFocus() ? 2 : 1));
        p.drawPath(box);

        // The left edge of the next piece: 10 for the mark, 30 for the icon and 52 for the text.
        int x = 10;
        const QRectF mark(x, (height() - 14) / 2.0, 14, 14);
        if (on) {
            QPainterPath m;
            m.addRoundedRect(mark, 3, 3);
            p.fillPath(m, primary);
            asset_icons::icon(QStringLiteral("check"), Qt::white, 12).paint(&p, mark.toRect().adjusted(1, 1, -1, -1));
        } else {
            p.setPen(QPen(r_kit::mutedText(), 1.2));
            p.drawRoundedRect(mark.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        x += 14 + 6;
        const QColor ink = on ? primary : r_kit::bodyText();
        asset_icons::icon(m_icon, ink, 16).paint(&p, QRect(x, (height() - 16) / 2, 16, 16));
        x += 16 + 6;
        QFont f = font();
        f.setBold(on);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }

private:
    QString m_icon;
};

// The chips or buttons in the layout have no parent when they arrive; adding the layout to the
// column gives them the inner widget as parent.
QWidget* captionedCard(const QString& title, QLayout* body)
{
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(new RSectionTitle(title));
    col->addLayout(body);
    return new RCard(inner, 14);
}

} // namespace

// The flags are changed in place through the pointer, not copied, so the caller's DocOutputs must
// outlive this widget.
DocOutputsPicker::DocOutputsPicker(DocOutputs* outputs, std::function<void()> onChanged,
                                   const QString& title, QWidget* parent)
    : QWidget(parent), m_outputs(outputs), m_onChanged(std::move(onChanged))
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (int i = 0; i < 4; ++i) {
        auto* chip = new OutputChip(QString::fromLatin1(kOutputNames[i]),
                                    QString::fromLatin1(kOutputIcons[i]));
        // A checkable button has already switched itself when clicked arrives. The flag is flipped
        // separately and refresh() then sets the mark from it, so the flags decide what is shown.
        // setChecked() does not emit clicked, so this cannot loop.
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            bool* flag = flagOf(m_outputs, i);
            *flag = !*flag;
            refresh();
            // Called last, so the callback already finds the new flag and the matching marks.
            if (m_onChanged) {
                m_onChanged();
            }
        });
        m_chips.append(chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(captionedCard(title, row));
    refresh();
}

// The name must match exactly as written in the name table, for example "Save PDF"; anything else
// gives null.
QWidget* DocOutputsPicker::chip(const QString& name) const
{
    for (QWidget* c : m_chips) {
        if (static_cast<QAbstractButton*>(c)->text() == name) {
            return c;
        }
    }
    return nullptr;
}

void DocOutputsPicker::refresh()
{
    for (int i = 0; i < m_chips.size(); ++i) {
        auto* chip = static_cast<QAbstractButton*>(m_chips.at(i));
        // If the caller changes the flags directly, the marks stay as they were until this runs.
        chip->setChecked(*flagOf(m_outputs, i));
        chip->update();
    }
}

namespace {

QCoro::Task<void> pressOutput(QPointer<DocOutputsButtons> owner,
                              std::function<DocSpec()> doc,
                              std::function<QCoro::Task<bool>()> beforeRun, int index)
{
    if (beforeRun) {
        const bool go = co_await beforeRun();
        // A refusal stops the press silently, and so does a screen that was closed or hidden while
        // the question was open.
        if (!go || owner.isNull() || !owner->isVisible()) {
            co_return;
        }
    }
    DocOutputs one;
    *flagOf(&one, index) = true;
    // The spec is made only after beforeRun has finished, so it reflects anything that step
    // changed, such as a document saved just before.
    const DocSpec made = doc();
    co_await runDocOutputs(owner.data(), one, made);
}

} // namespace

DocOutputsButtons::DocOutputsButtons(std::function<DocSpec()> doc, const QString& title,
                                     std::function<QCoro::Task<bool>()> beforeRun,
                                     QWidget* parent)
    : QWidget(parent), m_spec(std::move(doc)), m_beforeRun(std::move(beforeRun))
{
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    for (int i = 0; i < 4; ++i) {
        const QString name = QString::fromLatin1(kOutputNames[i]);
        auto* button = new RButton(
            name,
            [this, i] {
                const QPointer<DocOutputsButtons> self(this);
                // The task gets its own copies of both callbacks and a QPointer to the widget,
                // because it may outlast the widget whose members they are.
                diagnostics::safeRun([self, doc = m_spec, before = m_beforeRun, i] {
                    return pressOutput(self, doc, before, i);
                });
            },
            RButton::Options{QString::fromLatin1(kOutputIcons[i])});
        button->setObjectName(QStringLiteral("doc_output_button_") + name);
        m_buttons.append(button);
        // Fills two rows of two: "Print" and "Save PDF" above, "Email" and "WhatsApp" below. The
        // equal column stretches that follow share the width evenly.
        grid->addWidget(button, i / 2, i % 2);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(captionedCard(title, grid));
}

// Looks a button up by its exact label. The cast holds because the constructor puts nothing but
// RButton objects in the list.
QWidget* DocOutputsButtons::button(const QString& name) const
{
    for (QWidget* b : m_buttons) {
        if (static_cast<RButton*>(b)->label() == name) {
            return b;
        }
    }
    return nullptr;
}
