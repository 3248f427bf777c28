/*
 * Lets the user pick one of three fixed scales for a group of buttons, stores the choice and
 * reports it to the caller. Both public entry points only supply texts and a key, then share one
 * coroutine that opens the modal and awaits its value. A tapped row starts a second coroutine,
 * which waits for the preference write and then pops the route with the size; that pop is what
 * lets the first coroutine go on to the callback. A modal closed without a value never reaches the
 * callback.
 */
#include "widgets/pay_button_size_dialog.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace button_size {

bool isSelected(double current, double rowSize)
{
    // The rows lie 0.5 apart, so at most one can match: 1.495 selects the 1.5 row, while 1.25
    // selects none.
    return std::abs(current - rowSize) < 0.01;
}

} // namespace button_size

namespace {

struct SizeRowText {
    QString name;
    double size;
    QString payDescription;
    QString otherDescription;
};

const QList<SizeRowText>& sizeRows()
{
    static const QList<SizeRowText> rows{
        {QStringLiteral("Normal"), 1.0, QStringLiteral("Classic compact buttons"),
         QStringLiteral("Current size (default)")},
        {QStringLiteral("Large"), 1.5, QStringLiteral("1.5× taller with bigger text (recommended)"),
         QStringLiteral("1.5× taller with bigger text")},
        {QStringLiteral("Extra Large"), 2.0,
         QStringLiteral("Double height — maximum visibility"),
         QStringLiteral("Double height — maximum visibility")},
    };
    return rows;
}

// A row was chosen: the size is written and waited for, then the modal closes with it.
QCoro::Task<void> chooseSize(QPointer<QWidget> row, QString key, double size)
{
    // The modal closes with the chosen size whatever the write answers, so the caller still gets
    // to apply it.
    const bool written = co_await platform::preferences().setDouble(key, size);
    (void)written;
    // The modal can close and take the row with it during the write. Key and size live in the
    // coroutine's own frame, but the row is only reachable through the guarded pointer.
    if (!row) {
        co_return;
    }
    if (ModalRoute* route = ModalRoute::of(row.data())) {
        route->pop(QVariant(size));
    }
}

QWidget* buildSizePicker(const QString& key, const QString& title, const QString& subtitle,
                         double current, bool payment)
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    for (const SizeRowText& r : sizeRows()) {
        // The flag picks which of the two descriptions a row shows; names and sizes are the same
        // for both kinds of picker.
        auto* row = new SizeOptionRow(r.name, payment ? r.payDescription : r.otherDescription,
                                      r.size, button_size::isSelected(current, r.size), body);
        // The row is also the context object, so the connection ends with it and the raw pointer
        // captured here cannot outlive the row.
        QObject::connect(row, &SizeOptionRow::chosen, row, [row, key](double size) {
            diagnostics::safeRun([guard = QPointer<QWidget>(row), key, size] {
                return chooseSize(guard, key, size);
            });
        });
        col->addWidget(row);
    }
    ModalScaffold::Fields f;
    f.icon = asset_icons::icon(QStringLiteral("height"), ThemeApplier::current().primary, 24);
    f.title = title;
    f.subtitle = subtitle;
    f.body = body;
    f.maxWidth = 520;
    f.scrollable = true;
    return new ModalScaffold(std::move(f));
}

QCoro::Task<void> runSizePicker(QPointer<QWidget> context, SizeChanged onChanged, QString key,
                                QString title, QString subtitle, double current, bool payment)
{
    // A context destroyed before this point ends the task without a modal and without a callback.
    if (!context) {
        co_return;
    }
    const QVariant chosen = co_await showResponsiveModalValue(
        context.data(), [key, title, subtitle, current, payment] {
            return buildSizePicker(key, title, subtitle, current, payment);
        });
    // An invalid value means the modal was dismissed. The second test matters because calling an
    // empty std::function throws.
    if (chosen.isValid() && onChanged) {
        onChanged(chosen.toDouble());
    }
}

} // namespace

QCoro::Task<void> showPayButtonSizeDialog(QWidget* context, SizeChanged onChanged,
                                          double current)
{
    return runSizePicker(QPointer<QWidget>(context), std::move(onChanged),
                         button_size::kPayButtonKey, QStringLiteral("Payment Button Size"),
                         QStringLiteral("Applies to Cash, Debit, Credit and other payment buttons"),
                         current, true);
}

// Takes the subtitle before the title, the reverse of the shared coroutine's order; both are
// QString, so the compiler would not notice a swap.
QCoro::Task<void> showButtonSizeDialog(QWidget* context, SizeChanged onChanged, QString prefKey,
                                       QString subtitle, QString title, double current)
{
    return runSizePicker(QPointer<QWidget>(context), std::move(onChanged), std::move(prefKey),
                         std::move(title), std::move(subtitle), current, false);
}

double loadPayButtonScale()
{
    const auto stored = platform::preferences().getNumber(button_size::kPayButtonKey);
    // NaN compares false with both bounds and would pass the range test, hence the separate
    // finiteness check. A stored 2.5 gives 1.5, while 1.25 is returned as it is although no row
    // matches it.
    if (!stored || !std::isfinite(*stored) || *stored < 1.0 || *stored > 2.0) {
        return 1.5;
    }
    return *stored;
}

SizeOptionRow::SizeOptionRow(const QString& name, const QString& description, double size,
                             bool selected, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size), m_selected(selected)
{
    setObjectName(QStringLiteral("sizeOption"));
    setCursor(Qt::PointingHandCursor);
    const AppTheme& theme = ThemeApplier::current();
    auto* col = new QVBoxLayout(this);
    // Inner spacing 14 across and 12 down; the radio mark (22) and a gap of 12 come first.
    col->setContentsMargins(14 + 22 + 12, 12, 14, 12);
    col->setSpacing(2);
    auto* title = new QLabel(name, this);
    title->setObjectName(QStringLiteral("sizeName"));
    // The name is set at the row's own scale, 14, 21 or 28, so the list previews the effect; the
    // description keeps one size.
    title->setFont(kitFont(QStringLiteral("PTSans"), 14 * size, 700));
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(textRoles(theme).onSurface.name()));
    auto* desc = new QLabel(description, this);
    desc->setObjectName(QStringLiteral("sizeDescription"));
    desc->setWordWrap(true);
    desc->setFont(kitFont(QStringLiteral("PTSans"), 12.5, 400));
    desc->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                            .arg(textRoles(theme).onSurfaceMuted.name()));
    col->addWidget(title);
    col->addWidget(desc);
}

void SizeOptionRow::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = ThemeApplier::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2-wide pen of a selected row reaches 1 beyond its path on both sides, so the inset keeps
    // the border from being cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_selected) {
        p.setPen(QPen(theme.primary, 2));
        p.setBrush(blendOver(withOpacity(theme.primary, 0.10), theme.surface));
    } else {
        p.setPen(QPen(withOpacity(theme.outline, 0.25), 1));
        p.setBrush(theme.surface);
    }
    p.drawRoundedRect(r, 12, 12);
    // The radio mark, centred on the row's height.
    const QRectF mark(14, height() / 2.0 - 11, 22, 22);
    const QColor markColour = m_selected ? theme.primary : theme.outline;
    p.setPen(QPen(markColour, 2));
    p.setBrush(Qt::NoBrush);
    // The 22 box shrinks to a 20 ring whose pen fills it out to 22 again. The dot below is inset
    // by 6, which leaves a diameter of 10.
    p.drawEllipse(mark.adjusted(1, 1, -1, -1));
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(markColour);
        p.drawEllipse(mark.adjusted(6, 6, -6, -6));
    }
}

void SizeOptionRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // sliding off the row before letting go cancels the choice.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit chosen(m_size);
    }
}
