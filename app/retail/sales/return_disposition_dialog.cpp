/*
 * Asks what happens to returned goods and waits for the answer. Each button closes the dialog's
 * route with its own value, and the awaiting function turns that value into "restart-free" plain
 * text: "restock", "damaged" or nothing. Keeping the line and closing the dialog in another way
 * both arrive as an invalid value, so the caller handles them as one case.
 */
#include "retail/sales/return_disposition_dialog.h"

#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QVariant>

namespace {

KitButton* dispositionButton(const QString& label, KitButton::Variant variant,
                             KitButton::Tone tone, const QString& value, const QString& name)
{
    auto* b = new KitButton(label, variant, tone);
    b->setObjectName(name);
    // The route is looked up at the click, because the button is not yet inside a dialog when it
    // is built.
    b->setAction([b, value] {
        if (auto* route = ModalRoute::of(b)) {
            // An empty value closes with an invalid QVariant, which is how "Keep on invoice"
            // becomes no answer.
            route->pop(value.isEmpty() ? QVariant() : QVariant(value));
        }
    });
    return b;
}

} // namespace

namespace return_disposition {
QString title(const QString& lineName)
{
    return QStringLiteral("Returning \"") + lineName + QLatin1Char('"');
}
} // namespace return_disposition

QCoro::Task<std::optional<QString>> showReturnDispositionDialog(QWidget* context,
                                                                QString lineName)
{
    using namespace return_disposition;
    auto* titleLabel = new ThemedLabel(title(lineName), [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    });
    titleLabel->setObjectName(QStringLiteral("kb_alert_title"));
    auto* text = new ThemedLabel(kText, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 14, 400), textRoles(t).onSurface, 0, 0};
    });
    text->setObjectName(QStringLiteral("kb_return_disposition_text"));
    RAlertDialog::Fields f;
    f.title = titleLabel;
    f.content = text;
    f.actions = {
        dispositionButton(kKeep, KitButton::Variant::Text, KitButton::Tone::Primary, QString(),
                          QStringLiteral("kb_return_keep")),
        dispositionButton(QStringLiteral("⚠ ") + kDamaged, KitButton::Variant::Outlined,
                          KitButton::Tone::Primary, QStringLiteral("damaged"),
                          QStringLiteral("kb_return_damaged")),
        dispositionButton(kRestock, KitButton::Variant::Filled, KitButton::Tone::Primary,
                          QStringLiteral("restock"), QStringLiteral("kb_return_restock")),
    };
    auto* dialog = new RAlertDialog(f);
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    if (!v.isValid()) {
        co_return std::nullopt;
    }
    const QString answer = v.toString();
    // Accepts the two known words alone, so an unexpected value leaves the line on the invoice.
    // These texts must match the button values above.
    if (answer != QStringLiteral("restock") && answer != QStringLiteral("damaged")) {
        co_return std::nullopt;
    }
    co_return answer;
}
