/*
 * Builds the open/close form and runs its request. The constructor puts two pages in a stack, the
 * scrolling form first and a loading page second, and setBusy switches between them by index.
 * Typing copies the field texts into m_amount and m_note; either button starts submit, which takes
 * those copies, shows the loading page, waits for DrawerProvider and then empties the form. The
 * widget may be destroyed during that wait, so submit is static and reaches it through a QPointer
 * that it tests again afterwards.
 */
#include "drawer/open_close_register.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "provider/drawer_provider.h"
#include "provider/theme_provider.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/app_bar_widget.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kOpenCloseMaxWidth = 560;

QWidget* openCloseCard(QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("openCloseCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // QColor::name() gives the colour as #rrggbb without its alpha, so a translucent card colour
    // is painted opaque. The selector names the object, which keeps the background and rounded
    // corners off the labels and fields inside. The colour is read once, when the card is built.
    card->setStyleSheet(QStringLiteral("#openCloseCard { background: %1; border-radius: 12px; }")
                            .arg(ThemeApplier::current().cardColor().name()));
    return card;
}

} // namespace

OpenAndCloseRegister::OpenAndCloseRegister(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OpenAndCloseRegister"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = AppBarWidget::widget(this, QStringLiteral("open_close_register"));
    // Without a bar the stack fills the whole column and appBar() returns null.
    if (m_bar) {
        column->addWidget(m_bar);
    }
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    auto* scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* centre = new QHBoxLayout(page);
    auto* form = new QWidget(page);
    form->setMaximumWidth(kOpenCloseMaxWidth);
    // The stretches share the width 1:10:1 until the form reaches its maximum. Leaving margins and
    // spacing aside, a 480 px page gives the form 400, while a 1200 px page would give it 1000, so
    // it stops at 560 and the two sides take 320 each.
    centre->addStretch(1);
    centre->addWidget(form, 10);
    centre->addStretch(1);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setSpacing(16);

    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    auto* header = openCloseCard(form);
    auto* headerRow = new QHBoxLayout(header);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(asset_icons::icon(QStringLiteral("till"), theme.primary, 36).pixmap(36, 36));
    headerRow->addWidget(symbol);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->addWidget(new ThemedLabel(
        QStringLiteral("Open / Close Register"),
        [](const AppTheme& t) { return DialogTextStyles::getTitle(t); }, header));
    auto* line = new ThemedLabel(
        QStringLiteral("Open a shift with the cash float, or close it with the counted total."),
        [](const AppTheme& t) { return DialogTextStyles::getBody(t); }, header);
    line->setWordWrap(true);
    headerTexts->addWidget(line);
    headerRow->addLayout(headerTexts, 1);
    formColumn->addWidget(header);

    auto* card = openCloseCard(form);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setSpacing(12);
    InputFieldOptions amountOptions;
    amountOptions.keyboardType = KeyboardType::Decimal;
    m_amountField = DialogComponents::inputField(
        QStringLiteral("Opening float or closing count"), QStringLiteral("Amount"),
        asset_icons::icon(QStringLiteral("money"), theme.primary, 20), amountOptions);
    m_amountField->setObjectName(QStringLiteral("amountField"));
    // The numeric keyboard is only a hint: any text is taken.
    m_noteField =
        DialogComponents::inputField(QStringLiteral("e.g. reason for a cash difference"),
                                     QStringLiteral("Closing note (optional)"),
                                     asset_icons::icon(QStringLiteral("note"), theme.primary, 20));
    m_noteField->setObjectName(QStringLiteral("noteField"));
    cardColumn->addWidget(m_amountField);
    cardColumn->addWidget(m_noteField);
    // textChanged also fires when code changes the text, so the copies follow clear() and
    // setText() as well as typing.
    connect(m_amountField->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { m_amount = text; });
    connect(m_noteField->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { m_note = text; });

    auto* buttons = new QHBoxLayout;
    m_open = new KitButton(QStringLiteral("OPEN"), KitButton::Variant::Filled,
                           KitButton::Tone::Primary, card);
    m_open->setObjectName(QStringLiteral("openRegister"));
    m_open->setLeadingIcon(asset_icons::icon(QStringLiteral("lock"), Qt::white, 18));
    m_close = new KitButton(QStringLiteral("CLOSE"), KitButton::Variant::Outlined,
                            KitButton::Tone::Primary, card);
    m_close->setObjectName(QStringLiteral("closeRegister"));
    m_close->setLeadingIcon(asset_icons::icon(QStringLiteral("lock"), theme.primary, 18));
    // The actions hold the QPointer by value and submit takes its own copy, so a button or screen
    // that goes away during the request leaves nothing dangling.
    QPointer<OpenAndCloseRegister> self(this);
    m_open->setAction([self] { diagnostics::safeRun([self] { return submit(self, true); }); });
    m_close->setAction([self] { diagnostics::safeRun([self] { return submit(self, false); }); });
    buttons->addWidget(m_open, 1);
    buttons->addWidget(m_close, 1);
    cardColumn->addLayout(buttons);
    formColumn->addWidget(card);
    formColumn->addStretch(1);
    scroll->setWidget(page);
    // Added first, so it has index 0; setBusy depends on this order.
    m_stack->addWidget(scroll);

    auto* busy = new QWidget(m_stack);
    busy->setObjectName(QStringLiteral("openCloseBusy"));
    auto* busyColumn = new QVBoxLayout(busy);
    busyColumn->addStretch(1);
    busyColumn->addWidget(DialogComponents::loadingIndicator(), 0, Qt::AlignCenter);
    busyColumn->addStretch(1);
    m_stack->addWidget(busy);
}

void OpenAndCloseRegister::setBusy(bool busy)
{
    m_busy = busy;
    m_stack->setCurrentIndex(busy ? 1 : 0);
}

QCoro::Task<void> OpenAndCloseRegister::submit(QPointer<OpenAndCloseRegister> self, bool opening)
{
    // A press while a request is running is ignored, so one screen has at most one request out.
    if (!self || self->m_busy) {
        co_return;
    }
    const QString location =
        QString::number(platform::preferences().getInt(QStringLiteral("location_id")).value_or(0));
    // Copied into the coroutine's frame, so the texts stay valid if the widget is destroyed while
    // the provider works.
    const QString amount = self->m_amount;
    const QString note = self->m_note;
    self->setBusy(true);
    DrawerProvider& provider = DrawerProvider::instance();
    if (opening) {
        co_await provider.registerIn(location, amount, self.data());
    } else {
        // The note goes out with a closing only; one typed before OPEN is not sent and is cleared
        // with the amount below.
        co_await provider.registerOut(location, amount, note, self.data());
    }
    if (!self) {
        co_return;
    }
    // The form comes back empty, and what it held goes with it: nothing unseen is sent again.
    self->m_amountField->lineEdit()->clear();
    self->m_noteField->lineEdit()->clear();
    self->m_amount.clear();
    self->m_note.clear();
    // Done last, so the form shows again only once it is empty.
    self->setBusy(false);
}
