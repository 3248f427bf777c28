/*
 * Builds three alert dialogs from the same title row, text column and button helpers. The two
 * awaited ones wire their buttons to pop the route with an index, suspend until the overlay closes
 * and turn the result into that index or -1. The forced one is pushed without waiting, hands its
 * presses to a callback and returns the dialog widget. Colours that must follow the theme are
 * passed as functions that read the current theme when called.
 */
#include "ui_widgets/service_dialogs.h"

#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/painted_glyph.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kReadingWidth = 400;
constexpr int kTitleGlyphSide = 28;
constexpr int kButtonGlyphSide = 18;

// The text column of these dialogs: it asks for a comfortable reading width, and the alert holds
// it inside a narrower window.
class ServiceDialogBody : public QWidget {
public:
    explicit ServiceDialogBody(const char* name)
    {
        setObjectName(QString::fromLatin1(name));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
    }
    // The cast holds because the constructor installs a QVBoxLayout; replacing the layout with
    // another kind would break it.
    QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }
    // Fixes the preferred width alone; the height still comes from the layout.
    QSize sizeHint() const override { return {kReadingWidth, QWidget::sizeHint().height()}; }
};

// The icon (when it names a known glyph) and the bold title beside it.
QWidget* serviceDialogTitle(const QString& iconName, std::function<QColor()> iconColour,
                            const QString& title)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("kb_service_dialog_title_row"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    // An unknown name leaves the icon out, and the title then starts at the row's left edge.
    if (const std::optional<Glyph> glyph = glyphNamed(iconName)) {
        auto* icon = new GlyphView(*glyph, kTitleGlyphSide, std::move(iconColour), row);
        icon->setObjectName(QStringLiteral("kb_service_dialog_icon"));
        h->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* label = new ThemedLabel(title, [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    }, row);
    label->setObjectName(QStringLiteral("kb_service_dialog_title"));
    label->setWordWrap(true);
    h->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

ThemedLabel* serviceDialogMessage(const QString& message, QWidget* parent)
{
    auto* label = new ThemedLabel(message, [](const AppTheme& t) { return DialogTextStyles::getBody(t); },
                                  parent);
    label->setObjectName(QStringLiteral("kb_service_dialog_message"));
    label->setWordWrap(true);
    // Lets the user select the message with the mouse, for instance to copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Closes the dialog holding `button` with the button's index.
void closeWithIndex(KitButton* button, int index)
{
    // The route is looked up at press time because the button is not inside a dialog yet when this
    // runs.
    button->setAction([button, index] {
        if (auto* route = ModalRoute::of(button)) {
            route->pop(index);
        }
    });
}

// Accepts just an int, the type closeWithIndex pops: 1 stays 1, while an invalid value from a
// dismissed dialog or a value of another type becomes -1.
int pressedIndex(const QVariant& v)
{
    return v.isValid() && v.typeId() == QMetaType::Int ? v.toInt() : -1;
}

} // namespace

QCoro::Task<int> showSessionEndedDialog(QWidget* context, SessionEndedDialogSpec spec)
{
    const QColor accent = spec.accent;
    // Captures the colour by value and reads the theme on each call, so a repaint after a theme
    // change gets a matching tone. An invalid accent falls back to the theme's primary.
    const auto accentNow = [accent] {
        const AppTheme& t = ThemeApplier::current();
        return toneTextOnSurfaces(t, accent.isValid() ? accent : t.primary);
    };

    auto* body = new ServiceDialogBody("kb_session_ended_body");
    body->column()->addWidget(serviceDialogMessage(spec.message, body));
    if (!spec.note.isEmpty()) {
        auto* note = new ThemedLabel(spec.note, [](const AppTheme& t) {
            TextStyle s = DialogTextStyles::getSubtitle(t);
            s.font.setItalic(true);
            return s;
        }, body);
        note->setObjectName(QStringLiteral("kb_service_dialog_note"));
        note->setWordWrap(true);
        body->column()->addSpacing(12);
        body->column()->addWidget(note);
    }

    ButtonOptions buttonOptions;
    buttonOptions.isPrimary = true;
    // Created without an action, since closeWithIndex needs the finished button to find its route.
    KitButton* button = DialogComponents::button({}, spec.button, buttonOptions);
    button->setAccent(accent);
    closeWithIndex(button, 0);

    RAlertDialog::Fields f;
    f.title = serviceDialogTitle(spec.icon, accentNow, spec.title);
    f.content = body;
    f.actions = {button};
    auto* dialog = new RAlertDialog(f);
    ModalOptions options;
    options.dismissible = spec.dismissOnTapOutside;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    co_return pressedIndex(v);
}

QCoro::Task<int> showOptionalUpdateDialog(QWidget* context, OptionalUpdateDialogSpec spec)
{
    auto* body = new ServiceDialogBody("kb_optional_update_body");
    body->column()->addWidget(serviceDialogMessage(spec.message, body));

    // Across the column: side by side in halves on a wide window, stacked with "Update" on top
    // below 600.
    ButtonRow* row = DialogComponents::buttonRow(spec.buttons.value(0), spec.buttons.value(1), {}, {});
    // The indices follow the order of spec.buttons: its first label is on the cancel button and
    // answers 0, its second on the confirm button and answers 1.
    closeWithIndex(row->cancelButton(), 0);
    closeWithIndex(row->confirmButton(), 1);
    body->column()->addSpacing(20);
    body->column()->addWidget(row);

    RAlertDialog::Fields f;
    f.title = serviceDialogTitle(QString(), {}, spec.title);
    f.content = body;
    auto* dialog = new RAlertDialog(f);
    ModalOptions options;
    options.dismissible = spec.dismissOnTapOutside;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    co_return pressedIndex(v);
}

QWidget* showForcedUpdateDialog(QWidget* context, ForcedUpdateDialogSpec spec)
{
    // Checked before anything is built, so without a layer there are no parentless widgets to
    // clean up.
    OverlayLayer* layer = OverlayLayer::of(context);
    if (!layer) {
        return nullptr;
    }
    auto* body = new ServiceDialogBody("kb_forced_update_body");
    body->column()->addWidget(serviceDialogMessage(spec.message, body));
    body->column()->addSpacing(20);

    ButtonOptions buttonOptions;
    buttonOptions.isPrimary = true;
    if (spec.fullWidthButton) {
        buttonOptions.width = DialogComponents::kInfinite;
    }
    // Every press asks again; the dialog itself never closes.
    KitButton* button = DialogComponents::button(
        [onPress = spec.onPress] {
            if (onPress) {
                onPress();
            }
        },
        spec.button, buttonOptions);
    if (const std::optional<Glyph> glyph = glyphNamed(spec.buttonIcon)) {
        // The icon is painted in the label colour of the moment, so it has to be made again after
        // a theme is applied. Using the button as the connection's context drops the connection
        // when the button is destroyed.
        const auto paintIcon = [button, g = *glyph] {
            button->setLeadingIcon(glyphIcon(g, button->labelColor(), kButtonGlyphSide));
        };
        paintIcon();
        QObject::connect(&ThemeApplier::instance(), &ThemeApplier::applied, button, paintIcon);
    }
    body->column()->addWidget(button);

    RAlertDialog::Fields f;
    f.title = serviceDialogTitle(spec.icon, [] { return textRoles(ThemeApplier::current()).accent; }, spec.title);
    f.content = body;
    auto* dialog = new RAlertDialog(f);
    // Neither a tap outside nor Escape closes it.
    ModalOptions options;
    options.dismissible = false;
    options.escapeMaybePops = false;
    layer->push(dialog, options);
    return dialog;
}
