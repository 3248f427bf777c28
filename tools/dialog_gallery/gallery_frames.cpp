/*
 * Supplies the gallery with named frames, each a function that puts one dialog, panel or screen on
 * a given window with made-up figures. The usual path is that a sample function fills a form or
 * model, a dialog is built over it, and an opener pushes it onto the window's overlay; controls
 * and whole pages are wrapped in a stage first, so that closing the overlay removes them too. The
 * openers return while their dialog is still open and drop its result. The checkers of the
 * master-data samples, the sample register and the batch close view are static and outlive the
 * frame that made them.
 */
#include "gallery_frames.h"

#include "admin/modal_action_bar.h"
#include "dialog/add.h"
#include "dialog/add_customer_name_dialog.h"
#include "dialog/global_pay_cloud_history_dialog.h"
#include "dialog/global_pay_cloud_menu_dialog.h"
#include "dialog/global_pay_day_end.h"
#include "utils/ordered_json.h"
#include "dialog/adjust_qsr.h"
#include "dialog/discount.h"
#include "dialog/edit_item.h"
#include "dialog/global_pay_history_dialog.h"
#include "dialog/global_pay_dialog.h"
#include "dialog/global_pay_cloud_dialog.h"
#include "dialog/gravity_pay_dialog.h"
#include "dialog/redeem.h"
#include "dialog/shipping.h"
#include "drawer/add/edit_printer/add_printer.h"
#include "drawer/add/edit_printer/edit_printer.h"
#include "drawer/add/edit_printer/printer_list.h"
#include "drawer/add/edit_printer/select_type_dialog.h"
#include "drawer/add/printer_auto_detect_screen.h"
#include "dialog/split_selected_product.h"
#include "dialog/modifier_selection.h"
#include "dialog/moneris_menu_dialog.h"
#include "dialog/moneris_pay_dialog.h"
#include "platform/fake_clock.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/closing_password.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/closing_password_dialog.h"
#include "retail/widgets/master_data_status.h"
#include "services/master_data_completeness.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_movable_dialog.h"
#include "screens/login_dialogs.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/misc_product.h"
#include "ui_widgets/select_variation.h"
#include "ui_widgets/service_dialogs.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "helpers/barcode_scanner_helper.h"
#include "widgets/app_zoom.h"
#include "widgets/draggable_speed_dial.h"
#include "widgets/form_kit.h"
#include "widgets/notification_panel.h"
#include "widgets/overlay_layer.h"
#include "widgets/pay_button_size_dialog.h"
#include "widgets/tab_floating_button.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPainter>
#include <QVBoxLayout>
#include "tab/register_controller.h"
#include "tab/pay_tab.h"
#include "tab/split_pay_tab.h"
#include "tab/qsr_button_style.h"
#include "tab/qsr_edit_item_dialog.h"
#include "admin/admin_embed.h"
#include "screens/qsr_settings_screen.h"
#include "tab/register_hold_print.h"
#include "drawer/clock_in_out.h"
#include "provider/theme_provider.h"
#include "drawer/main_drawer.h"
#include "drawer/daily_sales_report.h"
#include "drawer/open_close_register.h"
#include "retail/reports/report_format.h"
#include "ui_widgets/app_bar_widget.h"
#include "widgets/register_actions.h"

#include <cstdio>

#include <QPainter>

namespace gallery {

SampleScreen::SampleScreen()
{
    // With this attribute the widget can be shown and grabbed without appearing on the desktop.
    // ControlStage clears it again for the screen it holds.
    setAttribute(Qt::WA_DontShowOnScreen);
}

// The colours are read from the current theme at each paint, so after a theme change a repaint is
// enough. The 56 pixel bar drawn here is the height that the sample pages leave free at the top.
void SampleScreen::paintEvent(QPaintEvent*)
{
    const AppTheme& t = ThemeApplier::current();
    QPainter p(this);
    p.fillRect(rect(), t.pageBackground);
    p.fillRect(QRect(0, 0, width(), 56), t.appBarBackground);
    p.setPen(t.appBarForeground);
    p.drawText(QRect(16, 0, width() - 32, 56), Qt::AlignVCenter, QStringLiteral("Register"));
    p.setPen(Qt::NoPen);
    p.setBrush(t.cardColor());
    // Two rows of three cards. At a width of 632 the step is (632 - 32) / 3 = 200, which gives
    // cards 188 wide at x 16, 216 and 416, with rows at y 72 and 192.
    for (int i = 0; i < 6; ++i) {
        p.drawRoundedRect(QRect(16 + (i % 3) * ((width() - 32) / 3), 72 + (i / 3) * 120,
                                (width() - 32) / 3 - 12, 104),
                          8, 8);
    }
}

namespace {


// Stacks one of each dialog part, among them a destructive button and a loading line. The
// callbacks are empty, so a press changes nothing, and the column is returned without a parent for
// the dialog to take in.
QWidget* kitSample()
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    col->addWidget(DialogComponents::infoCard());
    col->addWidget(DialogComponents::inputField(QStringLiteral("0.00"), QStringLiteral("Amount"), QIcon()));
    ButtonOptions destructive;
    destructive.isDestructive = true;
    auto* row = new QHBoxLayout;
    row->addWidget(DialogComponents::button([] {}, QStringLiteral("Remove"), destructive));
    row->addWidget(DialogComponents::loadingIndicator(QStringLiteral("Loading...")));
    col->addLayout(row);
    col->addWidget(DialogComponents::buttonRow(QStringLiteral("Cancel"), QStringLiteral("Cash out"), [] {},
                                               [] {}));
    return body;
}

// Builds a new dialog at each call. It is handed over as a function, not as a widget, so the modal
// code decides when to build it.
QWidget* scaffoldSample()
{
    ModalScaffold::Fields f;
    f.icon = QIcon();
    f.title = QStringLiteral("Button size");
    f.subtitle = QStringLiteral("Pay and utility buttons");
    f.body = kitSample();
    f.footer = new ModalActionBar(QStringLiteral("Cancel"), [] {}, QStringLiteral("Save"), [] {});
    return new ModalScaffold(std::move(f));
}

OptionalUpdateDialogSpec optionalUpdateSample()
{
    OptionalUpdateDialogSpec spec;
    spec.title = QStringLiteral("Update Available");
    spec.message = QStringLiteral("KavroBooks 2.5.0 is available with improvements and fixes.");
    spec.buttons = QStringList{QStringLiteral("Later"), QStringLiteral("Update")};
    return spec;
}

ForcedUpdateDialogSpec forcedUpdateSample()
{
    ForcedUpdateDialogSpec spec;
    spec.icon = QStringLiteral("system_update");
    spec.title = QStringLiteral("Update Required");
    spec.message = QStringLiteral("A new version of KavroBooks (3.0.0) is required to continue. "
                                  "Please update the app to keep using it.");
    spec.button = QStringLiteral("Update Now");
    spec.buttonIcon = QStringLiteral("download");
    return spec;
}

// The modifier dialog with two sets, one option chosen (no database: the options are given).
QWidget* modifierSample()
{
    auto model = std::make_shared<ModifierSelection>(QStringLiteral("16"), QStringLiteral("Margherita pizza"));
    // The set number ties an option to its group: it becomes the pid, and a hundred times it the
    // variation id, so Toppings get 30 and 3000 and Sauces 31 and 3100.
    const auto option = [](const char* name, double price, qint64 id, qint64 set, const char* group) {
        Modifiers m;
        m.name = QString::fromUtf8(name);
        m.sellPrice = price;
        m.modID = id;
        m.pid = set;
        m.variationId = set * 100;
        m.groupName = QString::fromUtf8(group);
        return m;
    };
    model->setOptions({option("Extra cheese", 1.5, 301, 30, "Toppings"), option("Bacon", 2, 302, 30, "Toppings"),
                       option("Mushrooms", 1, 303, 30, "Toppings"), option("Olives, black", 0, 304, 30, "Toppings"),
                       option("Garlic dip", 0.5, 311, 31, "Sauces")});
    // Index 1 is Bacon in the order given above. It is chosen before the dialog is built, so the
    // dialog starts with that choice in the model.
    model->toggle(model->options().at(1));
    return new dialog::add(model, nullptr);
}

DbRows variationSample()
{
    DbRows rows;
    const char* names[] = {"Small", "Medium", "Large", "Extra large"};
    for (int i = 0; i < 4; ++i) {
        rows << DbRow{{QStringLiteral("id"), 141 + i}, {QStringLiteral("var_name"), QString::fromUtf8(names[i])}};
    }
    // The fifth row has an id but no var_name, so the picture also shows how a nameless variation
    // is listed.
    rows << DbRow{{QStringLiteral("id"), 145}};
    return rows;
}

// The cart-line and order dialogs with sample figures (no database: the figures are given).
QWidget* lineEditSample()
{
    // The item, quantity and price go in as inputs, while the amount and the note are set on the
    // fields of the finished dialog.
    auto* dlg = new dialog::edit_item(LineEditInputs{QStringLiteral("Flat white (large)"), QStringLiteral("2"),
                                                     QStringLiteral("5.25"), 0, true},
                                      true);
    dlg->amountField()->lineEdit()->setText(QStringLiteral("10"));
    dlg->noteField()->textEdit()->setPlainText(QStringLiteral("Oat milk, extra hot"));
    return dlg;
}

// Takes the form through a user's steps, from a preset to a tip and then points, before any dialog
// exists. The dialog shares the form and so starts from the filled-in state.
QWidget* adjustSample()
{
    auto form = std::make_shared<AdjustQsrForm>(AdjustQsrInputs{48.30, 42.00, 0, 0, 0});
    form->setLoaded(QStringLiteral("$"));
    form->setLoyalty(120, 0.05);
    form->pressPreset(1);
    form->setTipText(QStringLiteral("5.00"));
    form->setPointsText(QStringLiteral("40"));
    return new AdjustQsr(form);
}

QWidget* discountSample()
{
    auto form = std::make_shared<DiscountForm>(80, 80);
    form->setLoaded(QStringLiteral("$"));
    // The quick choice is pressed first and the amount typed after it, so 25 is the last entry the
    // form receives.
    form->pressQuick(3);
    form->setAmountText(QStringLiteral("25"));
    return new Discount(form);
}

QWidget* shippingSample()
{
    auto form = std::make_shared<ShippingForm>(36.75, 36.75);
    form->setCurrencySymbol(QStringLiteral("$"));
    form->setShippingText(QStringLiteral("8.50"));
    auto* dlg = new Shipping(form);
    // The form already held the 8.50 when the dialog was built over it; the sync comes after
    // construction, once there is a dialog to bring in line.
    dlg->sync();
    return dlg;
}

QWidget* redeemSample()
{
    auto form = std::make_shared<RedeemPointForm>(24.60, 24.60, 120, 0.05);
    auto* dlg = new RedeemPoint(form);
    return dlg;
}

QWidget* splitSample()
{
    // Three rows carry true and a quantity above zero, the last one false and zero, so both kinds
    // of row are in the picture. The list is shared with the dialog, not handed over as a plain
    // copy.
    auto items = std::make_shared<QList<SelectedProducts>>(QList<SelectedProducts>{
        {QStringLiteral("Flat white 1"), 2, true},
        {QStringLiteral("Flat white 2"), 1, true},
        {QStringLiteral("Almond croissant"), 2, true},
        {QStringLiteral("Sparkling water"), 0, false}});
    return new SplitSelectProduct(items, 2);
}

DbRows miscSample()
{
    return {DbRow{{QStringLiteral("id"), 151}, {QStringLiteral("product_name"), QStringLiteral("Miscellaneous")},
                  {QStringLiteral("default_sell_price"), 0}}};
}

// A register screen with a control over it, shown as a full-window frame of the overlay so that
// closing the overlay takes it away like every other frame.
class ControlStage final : public QWidget, public OverlayPlaced {
public:
    ControlStage()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new SampleScreen;
        // SampleScreen keeps itself off the screen for use on its own. Here it is a child of a
        // shown window and has to be drawn with it.
        screen->setAttribute(Qt::WA_DontShowOnScreen, false);
        layout->addWidget(screen);
    }
    QRect placeIn(const QSize& area) override { return QRect(QPoint(0, 0), area); }
    // Owned by the stage through its layout. Openers hang their controls on it, so these are
    // deleted along with the stage.
    SampleScreen* screen;
};

// Puts a register screen on the window's overlay and returns it for an opener to build on. The
// overlay holds the stage from the push onwards, so the caller must not delete it.
ControlStage* pushStage(QWidget* window)
{
    auto* stage = new ControlStage;
    ModalOptions options;
    // The stage plays the part of the window's own content: it is not to be dismissed like a
    // dialog, and nothing behind it is dimmed.
    options.dismissible = false;
    options.barrierOpacity = 0;
    OverlayLayer::of(window)->push(stage, options);
    // Sized straight away, because the openers place their controls as soon as this returns.
    stage->resize(window->size());
    return stage;
}

void openSpeedDialMenu(QWidget* window)
{
    ControlStage* stage = pushStage(window);
    auto* dial = new DraggableSpeedDial(nullptr, 0, stage->screen);
    // Waiting show and layout events are delivered before the menu opens, so that the dial has had
    // the chance to take its place.
    QApplication::processEvents();
    dial->toggleMenu();
}

void openTabFan(QWidget* window)
{
    ControlStage* stage = pushStage(window);
    auto* fab = new TabFloatingButton(nullptr, stage->screen);
    fab->toggleExpand();
    // Brings the fan to its final position at once; otherwise the picture could catch it part-way
    // open.
    fab->finishAnimations();
}

void openNotificationPanel(QWidget* window)
{
    ControlStage* stage = pushStage(window);
    auto* panel = new NotificationPanel(
        {OrderNotification{QStringLiteral("1"), QStringLiteral("Order #1042 — pickup"),
                           QStringLiteral("2 × Flat white, 1 × Almond croissant"), {}},
         OrderNotification{QStringLiteral("2"), QStringLiteral("Order #1043 — delivery"),
                           QStringLiteral("1 × Chicken wrap"), {}}},
        stage->screen);
    // The panel gets the height it wants up to 70 per cent of the window. In a window 800 high the
    // limit is 560: a wish of 300 stays 300, and one of 700 is cut to 560.
    panel->setGeometry(0, 0, window->width(),
                       std::min(panel->wantedHeight(window->width()), int(window->height() * 0.7)));
    // A child added to a parent that is already visible stays hidden until it is shown itself. The
    // other openers that build on a stage call show() for the same reason.
    panel->show();
}

void openFormKit(QWidget* window)
{
    ControlStage* stage = pushStage(window);
    auto* page = new QWidget(stage->screen);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(16, 16, 16, 16);
    col->addWidget(new PageHeaderCard(QStringLiteral("ticket"), QStringLiteral("KOT Mapping"),
                                      QStringLiteral("Route kitchen tickets to the right printer.")));
    // The labels and fields are listed in the order they are to be read, and the picker's callback
    // is empty, so it opens nothing.
    col->addWidget(new FormCard({fieldLabel(page, QStringLiteral("Ticket name")),
                                 new AppTextField(QStringLiteral("e.g. Kitchen, Bar, Pizza"),
                                                  QStringLiteral("label")),
                                 fieldLabel(page, QStringLiteral("Categories")),
                                 new AppPickerField(QStringLiteral("Select categories"),
                                                    QStringLiteral("category"), [] {})}));
    col->addWidget(new AppPrimaryButton(QStringLiteral("SAVE KOT"), QStringLiteral("check_circle"),
                                        [] {}));
    col->addStretch(1);
    // Below the app bar, on the page's own background, as a settings page shows it.
    page->setAutoFillBackground(true);
    // Auto-fill paints with the palette's Window colour, so without this change the page would be
    // filled with the default one.
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ThemeApplier::current().pageBackground);
    page->setPalette(pal);
    // Moves only the top edge: a screen of 1280 by 800 leaves a page of 1280 by 744 that starts
    // under the painted app bar.
    page->setGeometry(stage->screen->rect().adjusted(0, 56, 0, 0));
    page->show();
}

// ---- the master-data chip, notice and no-match bar

// The till's counts as a sample checker sees them; no completeness record is stored.
class SampleCountStore final : public CompletenessStore {
public:
    explicit SampleCountStore(QHash<QString, qint64> counts) : m_counts(std::move(counts)) {}
    QCoro::Task<DbResult<DbRows>> rows(QString statement, QVariantList) override
    {
        DbResult<DbRows> r;
        const QString prefix = QStringLiteral("SELECT COUNT(DISTINCT id) AS n FROM ");
        // Recognises the count query by its exact opening and takes the next word as the table:
        // "... FROM products WHERE ..." yields products. Other statements get no rows, and a table
        // without a count gives 0. If the checker's wording changes, this prefix has to change
        // with it.
        if (statement.startsWith(prefix)) {
            const QString table = statement.mid(prefix.size()).section(QLatin1Char(' '), 0, 0);
            r.value.append(DbRow{{QStringLiteral("n"), m_counts.value(table)}});
        }
        co_return r;
    }
    // Writes are accepted and dropped, which is why a completeness record saved by the checker is
    // not found again later.
    QCoro::Task<DbResult<DbNothing>> exec(QString, QVariantList) override { co_return {}; }
    QCoro::Task<DbResult<int>> batch(QList<DbStatement>) override { co_return {}; }

private:
    QHash<QString, qint64> m_counts;
};

// How the sample backend answers one list's count and pages.
struct SampleList {
    std::optional<qint64> total; // none: the count cannot be reached
    bool countWaits = false;     // the count never arrives
    bool pageWaits = false;      // the first page never arrives
};

// Answers as the server would, from a table of prepared lists. The arguments are taken by value
// because the coroutine may stay suspended long after its caller has gone, and it must own what it
// reads.
QCoro::Task<MasterFetch> sampleFetch(QHash<QString, SampleList> lists, QString path, int size)
{
    // Paths that start with neither word count as variations, so a new kind of list would need its
    // own branch here.
    const QString list = path.startsWith(QStringLiteral("contactapi")) ? QStringLiteral("contacts")
                         : path.startsWith(QStringLiteral("product"))   ? QStringLiteral("products")
                                                                         : QStringLiteral("variations");
    // A list that was not prepared comes back as a default entry, that is, one whose count cannot
    // be reached.
    const SampleList answer = lists.value(list);
    // A request of size 1 asks for the count and any other size for a page of rows, so the two can
    // be held up separately.
    if (size == 1 ? answer.countWaits : answer.pageWaits) {
        // The gallery's clock never moves: the picture shows the wait.
        co_await platform::clock().sleep(std::chrono::hours(24));
    }
    MasterFetch out;
    // Only a count request with a known total gets a page. In the remaining cases the result stays
    // empty: an unknown total reads as a failed fetch, and a request for rows that does not wait
    // brings none.
    if (size == 1 && answer.total) {
        MasterPage page;
        page.total = answer.total;
        out.page = page;
    }
    co_return out;
}

// A checker part-way through its first pass over the sample lists. Kept for the life of the
// process: a pass that waits is never resumed.
MasterDataCompleteness* sampleChecker(QHash<QString, qint64> counts, QHash<QString, SampleList> lists)
{
    // Starts from the normal collaborators and replaces those that would reach a database, a
    // server or the till's own settings. The replacements must be in place before the checker is
    // built from them.
    MasterDataCompleteness::Collaborators c = MasterDataCompleteness::defaults();
    c.store = std::make_shared<SampleCountStore>(std::move(counts));
    // Not a coroutine itself: it passes a copy of the lists to sampleFetch() and returns that
    // task, so the task does not depend on this lambda's captures.
    c.fetch = [lists](QString path, qint64, int size) { return sampleFetch(lists, path, size); };
    c.businessId = [] { return qint64(1); };
    c.isClientTill = []() -> QCoro::Task<bool> { co_return false; };
    // Finishes at once, so pauses the checker makes through it take no time. What holds a sample
    // pass is the sleep in sampleFetch().
    c.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    auto* checker = new MasterDataCompleteness(c);
    checker->checkNow();
    return checker;
}

// Names the state a sample checker is held in. The state is not set directly: it comes from how
// the prepared lists answer, as chipSample() arranges it.
enum class ChipSample { Downloading, Retrying, StillDownloading };

// Makes one checker for each state on first request and hands out the same one afterwards. The
// notice page and the chip frames therefore share checkers, and a second request does not start
// another pass.
MasterDataCompleteness* chipSample(ChipSample which)
{
    static QHash<int, MasterDataCompleteness*> made;
    if (!made.contains(int(which))) {
        const QHash<QString, qint64> counts{{QStringLiteral("contacts"), 310},
                                            {QStringLiteral("products"), 1200}};
        // The starting point is the Retrying case, which needs no branch below: the contacts count
        // cannot be reached, products have 1200 of 5000, and variations have 0 of 0 and so lack
        // nothing.
        QHash<QString, SampleList> lists{{QStringLiteral("contacts"), SampleList{}},
                                         {QStringLiteral("products"), SampleList{5000}},
                                         {QStringLiteral("variations"), SampleList{0}}};
        // The products count arrives as 5000, but the first page does not, so the pass stops with
        // 1200 items on the till.
        if (which == ChipSample::Downloading) {
            lists[QStringLiteral("products")].pageWaits = true;
        } else if (which == ChipSample::StillDownloading) {
            // Contacts are made complete, 310 of 310, and the products count is held back, so
            // there is no total to measure the 1200 items against.
            lists[QStringLiteral("contacts")] = SampleList{310};
            lists[QStringLiteral("products")].countWaits = true;
        }
        made.insert(int(which), sampleChecker(counts, lists));
    }
    return made.value(int(which));
}

// The register home's bottom row, in the navigation colour, with the chip at left.
void openChip(QWidget* window, ChipSample which)
{
    ControlStage* stage = pushStage(window);
    auto* row = new QWidget(stage->screen);
    // The style sheet selects by this name. A rule without a selector would reach the row's
    // children as well and colour the chip.
    row->setObjectName(QStringLiteral("galleryStatusRow"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setStyleSheet(QStringLiteral("#galleryStatusRow { background: %1; }").arg(RetailTheme::nav().name()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->addWidget(new MasterDataStatusChip(12, chipSample(which), row));
    layout->addStretch(1);
    // The bottom 40 pixels of the window: at a height of 800 the row starts at y 760, and its
    // margins of 5 leave 30 for the chip.
    row->setGeometry(0, window->height() - 40, window->width(), 40);
    row->show();
}

// A list page with its regular notice (items still downloading) over a search field with the
// compact one (contacts retrying), and a line search that found nothing.
void openNotice(QWidget* window)
{
    ControlStage* stage = pushStage(window);
    auto* page = new QWidget(stage->screen);
    page->setObjectName(QStringLiteral("galleryNoticePage"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QStringLiteral("#galleryNoticePage { background: #EDF0F7; }"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);
    // The two notices watch different checkers, one stuck on a products page and one whose
    // contacts count fails, so a single picture holds both states.
    col->addWidget(new MasterDataNotice({MasterTable::products, MasterTable::variations}, false,
                                        chipSample(ChipSample::Downloading), page));
    col->addWidget(new MasterDataNotice({MasterTable::contacts}, true,
                                        chipSample(ChipSample::Retrying), page));
    auto* search = new QLineEdit(page);
    search->setPlaceholderText(QStringLiteral("Search customers"));
    col->addWidget(search);
    col->addWidget(new NoItemMatchBar(QStringLiteral("oat milk 2L"), [] {}, page));
    col->addStretch(1);
    page->setGeometry(stage->screen->rect().adjusted(0, 56, 0, 0));
    page->show();
}

void openZoomed(QWidget* window)
{
    ControlStage* stage = pushStage(window);
    // A second SampleScreen goes inside the zoom, over the one that the stage already has.
    auto* zoom = new AppZoom(new SampleScreen, stage->screen);
    // The stage's own layout has not run yet: the window gives the size.
    zoom->setGeometry(QRect(QPoint(0, 0), window->size()));
    zoom->show();
    zoom->apply(1.25);
    QApplication::processEvents();
    // Opened from the zoomed child and not from the window, so the dialog is looked up from inside
    // the zoom, which is what this frame is about. The events before it let the new scale take
    // effect first.
    showResponsiveModal<bool>(zoom->child(), scaffoldSample);
}

// The cloud terminal's history with one row of each kind.
void openCloudHistory(QWidget* window)
{
    // Fixed as local time and stored as UTC, so that it reads 21:07 again in whatever zone the
    // gallery runs. Four hours behind UTC, the stored text says 01:07 on the next day, with a Z at
    // the end.
    const QString evening = QDateTime(QDate(2026, 7, 5), QTime(21, 7)).toUTC().toString(Qt::ISODate);
    const auto row = [&](const char* json) {
        OrderedJson data = *OrderedJson::parse(QString::fromUtf8(json));
        data.insert(QStringLiteral("completed_at"), evening);
        return GpCloudResult::fromMap(data);
    };
    auto* dialog = new GlobalPayCloudHistoryDialog;
    // Amounts are in cents. The partial sale adds up: 5000 asked less 3000 approved leaves the
    // 2000 balance. Rows where no money moved leave out took_money, so the reader of the map has
    // to cope with the missing key.
    dialog->presetRows({
        row(R"({"dvc_id":"DVC-0107","action_type":"SALE","outcome":"APPROVED","finished":true,"took_money":true,"approved_cents":2550,"gratuity_cents":300,"card_brand":"VISA","masked_pan":"**** 4242","invoice_no":"INV-0107","auth_code":"A51234","entry_mode":"CHIP"})"),
        row(R"({"dvc_id":"DVC-0106","action_type":"SALE","outcome":"PARTIAL","finished":true,"took_money":true,"requested_cents":5000,"approved_cents":3000,"balance_cents":2000,"card_brand":"DEBIT","masked_pan":"**** 0119","invoice_no":"INV-0106","entry_mode":"TAP"})"),
        row(R"({"dvc_id":"DVC-0105","action_type":"SALE","outcome":"DECLINED","finished":true,"requested_cents":1251,"invoice_no":"INV-0105","error_message":"Declined by the card issuer"})"),
        row(R"({"dvc_id":"DVC-0104","action_type":"REFUND","outcome":"APPROVED","finished":true,"took_money":true,"approved_cents":1200,"card_brand":"VISA","masked_pan":"**** 4242","invoice_no":"INV-0101","auth_code":"R77120"})"),
        row(R"({"dvc_id":"DVC-0103","action_type":"PING","outcome":"ERROR","finished":true,"error_message":"The terminal did not answer"})"),
        row(R"({"dvc_id":"DVC-0102","action_type":"BATCH_CLOSE","outcome":"APPROVED","finished":true})"),
    });
    showOverlayDialog(window, new ResponsiveDialog(dialog, QStringLiteral("Card Transaction History"),
                                                   620.0, true));
}

// The cloud batch close's question about unrecorded charges, or its progress panel, in the
// window's own close view (kept until the next frame replaces it).
void openCloudClose(QWidget* window, bool orphans)
{
    static std::shared_ptr<DayEndUi> ui;
    ui = GlobalPayDayEnd::windowUi(window);
    // The question and the progress panel are separate pictures, so the first case ends here
    // without opening the panel.
    if (orphans) {
        ui->confirm(GlobalPayCloudMenuDialog::orphanTitle(2), GlobalPayCloudMenuDialog::orphanMessage(2),
                    QStringLiteral("Settle Anyway"), true); // not awaited: the frame closes it
        return;
    }
    // The text is set before the panel opens, so the panel has it from the start.
    ui->setStatus(QStringLiteral("Closing batch (settling)..."));
    ui->openPanel();
}

void openCloudTestOutcome(QWidget* window, bool ok)
{
    // Shows a finished test without running one. The wording comes from the menu dialog's own
    // constants, so the picture follows any change to them.
    CloudTestOutcome outcome;
    outcome.ok = ok;
    outcome.message = ok ? GlobalPayCloudMenuDialog::kTestPassedText : GlobalPayCloudMenuDialog::kTestSilentText;
    GlobalPayCloudMenuDialog::showTestOutcome(window, outcome); // not awaited: the frame closes it
}

} // namespace

// A register whose figures the register notices show.
std::shared_ptr<RegisterController> sampleRegister()
{
    // Built at the first call and shared from then on, so what one frame changes in its state is
    // still there for the next.
    static std::shared_ptr<RegisterController> c = [] {
        auto made = RegisterController::create();
        made->state().currencySymbol = QStringLiteral("$");
        return made;
    }();
    return c;
}

void openCardHistory(QWidget* w)
{
    auto row = [](const char* ts, const char* status, const char* type, const char* total,
                  const char* card, const char* pan, const char* code, const char* text) {
        return CardLogEntry{{QStringLiteral("ts"), QString::fromUtf8(ts)},
                            {QStringLiteral("status"), QString::fromUtf8(status)},
                            {QStringLiteral("transactionType"), QString::fromUtf8(type)},
                            {QStringLiteral("totalAmount"), QString::fromUtf8(total)},
                            {QStringLiteral("cardType"), QString::fromUtf8(card)},
                            {QStringLiteral("maskedPan"), QString::fromUtf8(pan)},
                            {QStringLiteral("approvalCode"), QString::fromUtf8(code)},
                            {QStringLiteral("responseText"), QString::fromUtf8(text)}};
    };
    // Newest first, which is the order the dialog receives. The entries differ in status, type and
    // card, and some have no approval code or response text.
    CardLogEntries rows{
        row("2026-03-04T12:41:09.000", "APPROVED", "Sale", "42.80", "VISA", "************1881", "A1B2C3", ""),
        row("2026-03-04T12:39:55.000", "DECLINED", "Sale", "42.80", "MASTERCARD", "************5454", "",
            "INSUFFICIENT FUNDS"),
        row("2026-03-04T11:02:31.000", "VOIDED", "Sale", "9.50", "AMEX", "***********0005", "Z9", ""),
        row("2026-03-04T10:15:00.000", "APPROVED", "Refund", "12.50", "VISA", "************4242", "", ""),
    };
    // Ten more sales bring the list to fourteen. They have no brand, number or code, so the
    // picture also shows how a row with blank card details is laid out.
    for (int i = 0; i < 10; ++i) {
        rows.append(row("2026-03-04T09:00:00.000", "APPROVED", "Sale", "5.00", "", "", "", ""));
    }
    showOverlayDialog(w, new ResponsiveDialog(new GlobalPayHistoryDialog(rows),
                                              QStringLiteral("Card Transaction History"), 560.0, true));
}

void openGravityStatus(QWidget* w)
{
    GravityPayInputs in;
    in.currencySymbol = QStringLiteral("$");
    in.amount = QStringLiteral("42.80");
    in.transactionType = QStringLiteral("Card");
    in.externalTransId = QStringLiteral("gallery");
    // No gateway address: the sample never asks anything.
    showOverlayDialog(w, GravityPaymentStatus::frame(in));
}

// The LAN card dialog drawn from a state that never reaches a terminal.
void openGlobalPay(QWidget* w, const GlobalPaymentStatusState::Sample& sample)
{
    GlobalPayInputs in;
    in.symbol = QStringLiteral("$");
    in.amount = QStringLiteral("42.80");
    in.transactionType = QStringLiteral("Credit");
    in.requestId = QStringLiteral("123456789");
    auto* state = new GlobalPaymentStatusState(in);
    auto* content = new GlobalPaymentStatus(state);
    // Set after the content has been built on this state and before the dialog is shown, so the
    // first thing drawn is the sample.
    state->presentSample(sample);
    ModalOptions options;
    // As with a payment in progress, the dialog is not to be dismissed by a press beside it.
    options.dismissible = false;
    showOverlayDialog(w, new ResponsiveDialog(content, GlobalPaymentStatus::kTitle), options);
}

// The cloud card dialog showing a relay answer of the gallery's own; it never starts a charge.
void openGlobalPayCloud(QWidget* w, std::optional<GpCloudResult> result, int elapsed)
{
    GlobalPayCloudInputs in;
    in.symbol = QStringLiteral("$");
    in.amount = QStringLiteral("50.00");
    in.transactionType = QStringLiteral("Credit");
    in.requestId = QStringLiteral("123456789");
    auto* content = new GlobalPayCloudStatus(in);
    // No result means the dialog is still waiting, as in gp_cloud_waiting with 24 elapsed; a
    // result given here shows its outcome instead.
    content->showForGallery(std::move(result), false, elapsed);
    ModalOptions options;
    options.dismissible = false;
    showOverlayDialog(w, new ResponsiveDialog(content, GlobalPayCloudStatus::titleFor(false), 460.0),
                      options);
}

GpCloudResult galleryCloudResult(const QString& outcome, bool tookMoney, qint64 approvedCents)
{
    GpCloudResult r;
    r.dvcId = QStringLiteral("DVC-0042");
    r.finished = true;
    r.outcome = outcome;
    r.tookMoney = tookMoney;
    // The same 50.00 that openGlobalPayCloud() shows as the amount, in cents. The two must be
    // changed together, or the balance no longer fits the dialog.
    r.requestedCents = 5000;
    r.approvedCents = approvedCents;
    // What is left to pay after a part approval: 5000 - 3000 = 2000 for the PARTIAL sample. When
    // no money was taken it stays 0, not 5000.
    r.balanceCents = tookMoney ? 5000 - approvedCents : 0;
    r.cardBrand = QStringLiteral("VISA");
    r.maskedPan = QStringLiteral("************4242");
    r.entryMode = QStringLiteral("CHIP");
    // A message is set for the technical failure alone, so the declined picture shows what the
    // dialog says without one.
    if (outcome == QLatin1String("ERROR")) {
        r.errorMessage = QStringLiteral("Terminal offline");
    }
    return r;
}

namespace {

void openQsrButtonStyle(QWidget* w)
{
    // A made-up category takes the place of a stored one. Its button colour is a hex code and its
    // font colour a plain name, so the form has to handle both notations.
    register_seams::CategoryStyleRequest r;
    r.label = QStringLiteral("Hot Coffee");
    r.color = QStringLiteral("#1565C0");
    r.fontColor = QStringLiteral("white");
    r.qsrColumns = 4;
    r.sortOrder = 2;
    r.autoLabelSize = 13;
    QsrButtonStyleDialog::open(w, QsrButtonStyleForm::forCategory(r));
}

// The snack bar over the register. It goes with the frame: left standing (the gallery's clock
// never runs its timer) it would cover the bottom of every later frame.
void openSnackBar(QWidget* window)
{
    ControlStage* stage = pushStage(window);
    // The bar belongs to the window and not to the stage, so closing the overlay does not take it
    // away by itself.
    QWidget* snack = showSnackBar(window, ClosingPassword::kNotedText, std::chrono::seconds(4));
    // The stage's end removes the bar. With the bar as context object the connection disappears if
    // the bar is deleted first, so the lambda cannot run on a dead pointer. It is hidden at once
    // because deleteLater() waits for the event loop.
    QObject::connect(stage, &QObject::destroyed, snack, [snack] {
        snack->hide();
        snack->deleteLater();
    });
}

// A page of the root navigator over the whole window, in the theme's page colour, so that
// closing the overlay takes it away like every other frame.
class PageStage final : public QWidget, public OverlayPlaced {
public:
    explicit PageStage(QWidget* page)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the page a child of the stage, so the two are deleted together.
        layout->addWidget(page);
    }
    QRect placeIn(const QSize& area) override { return QRect(QPoint(0, 0), area); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Fills the area behind pages that paint no background of their own. The colour is looked
        // up at each paint and so follows the theme.
        QPainter(this).fillRect(rect(), ThemeApplier::current().pageBackground);
    }
};

// `page` over the whole window as a page of the root navigator.
void pushPage(QWidget* window, QWidget* page)
{
    // Treats a page as pushStage() treats the register: not dismissible, no dimming, and sized to
    // the window at once. The overlay holds the stage, and the stage the page.
    auto* stage = new PageStage(page);
    ModalOptions options;
    options.dismissible = false;
    options.barrierOpacity = 0;
    OverlayLayer::of(window)->push(stage, options);
    stage->resize(window->size());
}

// The "QSR Settings" admin level as the side menu opens it (the store is empty: the defaults).
void openQsrSettings(QWidget* window)
{
    pushPage(window, new admin_embed::AdminLevelPage(QStringLiteral("QSR Settings"), new QsrSettingsScreen));
}

// The tender screen on a café order of 18.45, its tenders as the demo café has them.
PayTab* openTender(QWidget* window, const std::function<void(PayTabModel&)>& state)
{
    PayTabModel m;
    m.currencySymbol = QStringLiteral("$");
    m.setTenders({QStringLiteral("cash"), QStringLiteral("card"), QStringLiteral("custom_pay_1")},
                 {{QStringLiteral("custom_pay_1"), QStringLiteral("Voucher")}});
    m.balance = 18.45;
    m.amount = 18.45;
    m.creditLimit = 100;
    // Runs after the common figures are in place, so a frame can override any of them, and before
    // the tab is built from the model.
    state(m);
    PayTab* tab = PayTab::preview(m);
    pushPage(window, tab);
    // Returned so that a frame can act on the tab once it is on the window, as the alert and the
    // refusal do.
    return tab;
}

// The split screen on a café order of 30.00, its model set as `state` says.
void openSplit(QWidget* window, const std::function<void(SplitModel&)>& state)
{
    auto* tab = new SplitPayTab({}, 30.0, 30.0,
                                {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("Voucher"),
                                 QStringLiteral("Credit")});
    // The change goes straight into the model, past the tab's own controls, so the tab has to be
    // redrawn before it is shown.
    state(tab->model());
    tab->redraw();
    pushPage(window, tab);
}

void splitEven(SplitModel& m)
{
    // The order matters: the type and the number must be set before the legs are made, and a leg
    // must exist before it is selected and given a tip. An order of 30.00 split three ways comes
    // to 10.00 a leg.
    m.setType(QStringLiteral("Even"));
    m.splitNumberText = QStringLiteral("3");
    m.createLegs();
    m.selectLeg(1);
    m.setTip(QStringLiteral("2.00"));
}

void tenderCalculated(PayTabModel& m)
{
    // An entered 20.00 against the 18.45 due leaves 1.55 in change.
    m.amountCalculated = true;
    m.amountText = QStringLiteral("20.00");
}

// The printer setup pages as the side menu opens them (the printers of the current company
// file, none in a fresh one).
void openPrinterList(QWidget* window)
{
    pushPage(window, new AddEditPrinter);
}

void openAddPrinter(QWidget* window)
{
    pushPage(window, new AddPrinter(QStringLiteral("network")));
}

// Auto-detect while it scans: pointed at a loopback port nobody listens on, so the sample never
// reaches a real network.
void openPrinterAutoDetect(QWidget* window)
{
    (void)platform::preferences().setString(PrinterDiscoveryService::kAddressKey, QStringLiteral("127.0.0.1"));
    (void)platform::preferences().setInt(PrinterDiscoveryService::kPortKey, 9);
    // The address and port are stored before the screen is built, so a scan it starts finds them
    // there. Nothing here puts the earlier values back, so they also hold for later frames.
    pushPage(window, new PrinterAutoDetectScreen);
}

QWidget* printerEditorSample()
{
    // The editor is filled from this row in memory, so the frame does not depend on a printer
    // having been saved.
    const DbRow row{{QStringLiteral("kb_rowid"), 1},
                    {QStringLiteral("id"), 11},
                    {QStringLiteral("name"), QStringLiteral("Front Counter")},
                    {QStringLiteral("connection_type"), QStringLiteral("network")},
                    {QStringLiteral("char_per_line"), QStringLiteral("80mm")},
                    {QStringLiteral("address"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("port"), 9100}};
    return new ResponsiveDialog(new EditPrinter(row), std::nullopt, 560.0, false);
}

// The quick-service line editor for a latte whose milk options are read (no database).
void openQsrEditItem(QWidget* window)
{
    const QVariantMap line{{QStringLiteral("pid"), QStringLiteral("9001")},
                           {QStringLiteral("product_name"), QStringLiteral("Latte")},
                           {QStringLiteral("unit_price"), 4.5},
                           {QStringLiteral("price_inc_tax"), 4.5},
                           {QStringLiteral("for_inline_discount_calculation"), 4.5},
                           {QStringLiteral("product_sr_no"), 1}};
    // The last argument turns true at a window width of 650: 650 passes true and 649 false, so the
    // same frame can differ between window sizes.
    auto* dlg = new QsrEditItemDialog(-1, line, QStringLiteral("Latte"), window->width() >= 650);
    const auto option = [](const char* name, double price, qint64 id) {
        Modifiers m;
        m.name = QString::fromUtf8(name);
        m.sellPrice = price;
        m.modID = id;
        // The options share one set, 900, and its variation id follows the same hundredfold
        // pattern as in modifierSample(), so they form a single Milk group.
        m.pid = 900;
        m.variationId = 90000;
        m.groupName = QStringLiteral("Milk");
        return m;
    };
    // Handed over before the dialog is shown, so it opens with its options already there.
    dlg->takeOptions({option("Oat", 0.5, 901), option("Almond", 0.6, 902), option("Skim", 0, 903)});
    ModalOptions options;
    options.dismissible = false;
    showOverlayDialog(window, dlg, options);
}

} // namespace

// A register page over the whole window, for the frames of whole screens.
class WholeWindow final : public QWidget, public OverlayPlaced {
public:
    WholeWindow()
    {
        setAutoFillBackground(true);
        // The colour is taken once, when the page is built. Unlike PageStage, which looks it up at
        // each paint, an existing page keeps its colour after a theme change.
        QPalette p = palette();
        p.setColor(QPalette::Window, ThemeProvider::instance().currentTheme().pageBackground);
        setPalette(p);
    }
    QRect placeIn(const QSize& area) override { return QRect(QPoint(), area); }
};

void pushWholeWindow(QWidget* window, QWidget* page)
{
    // Leaves the options at their defaults, where pushPage() turns off dismissal and dimming. The
    // page has to be an OverlayPlaced such as WholeWindow to say for itself that it wants the
    // whole area.
    OverlayLayer::of(window)->push(page, ModalOptions{});
}

// The three bars at the window's own width; on a window of 1100 and more also the home bar of
// the medium (1101) and the wide (1401) classes.
void openAppBars(QWidget* window)
{
    auto* page = new WholeWindow;
    page->resize(window->size());
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(AppBarWidget::homeBar({}, {}, window));
    column->addWidget(AppBarWidget::widget(window, QStringLiteral("dsr"), page));
    column->addWidget(AppBarWidget::notificationBar(window, page));
    // A window 1024 wide therefore shows three bars, and one of 1100 or more shows five.
    if (window->width() >= 1100) {
        for (const int width : {1101, 1401}) {
            // Lends the bar a width other than the window's. It lives for one turn of the loop, so
            // the bar must move to the page before the turn ends: a bar left as its child would be
            // deleted with it.
            QWidget sizing;
            sizing.resize(width, window->height());
            AppBarWidget* bar = AppBarWidget::homeBar({}, {}, &sizing);
            bar->setParent(page);
            column->addWidget(bar);
        }
    }
    column->addStretch(1);
    // Pushed last, so the bars are already children of the page and appear together with it.
    pushWholeWindow(window, page);
}

void openSideMenu(QWidget* window)
{
    auto* page = new WholeWindow;
    page->resize(window->size());
    // The page goes onto the overlay before the drawer is made, so that the drawer opens over a
    // page already in place and of full size.
    pushWholeWindow(window, page);
    auto* drawer = new MainDrawer(page);
    drawer->open();
}

// The daily sales report screen; without a books backend it settles on its message state.
void openDailySalesReport(QWidget* window)
{
    auto* page = new WholeWindow;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new DailySalesReport(page));
    pushWholeWindow(window, page);
}

void openOpenCloseRegister(QWidget* window)
{
    auto* page = new WholeWindow;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new OpenAndCloseRegister(page));
    pushWholeWindow(window, page);
}

// Lists the dialogs, panels and single controls, each with a name and the function that opens it.
// Nothing is built until that function is called, so making the list is cheap and a frame can be
// opened on its own or more than once. Names must stay distinct for the frames to be told apart.
QList<Frame> frames()
{
    return {
        {QStringLiteral("responsive_dialog"),
         [](QWidget* w) {
             showOverlayDialog(w, new ResponsiveDialog(kitSample(), QStringLiteral("Line discount"),
                                                       std::nullopt, true));
         }},
        {QStringLiteral("modal_scaffold"), [](QWidget* w) { showResponsiveModal<bool>(w, scaffoldSample); }},
        {QStringLiteral("confirm_modal"),
         [](QWidget* w) {
             showConfirmModal(w, QStringLiteral("Clear & Log out"), QIcon(),
                              QStringLiteral("Every local table is emptied and you are signed out."),
                              QStringLiteral("Clear database & log out?"), QStringLiteral("Cancel"), true);
         }},
        {QStringLiteral("alert_confirm"),
         [](QWidget* w) {
             // The answer is dropped, so the dialog can be pictured without anything being
             // deleted.
             rConfirm(w, QStringLiteral("Delete bill?"), QStringLiteral("The bill and its lines are removed."),
                      QStringLiteral("Delete"));
         }},
        {QStringLiteral("customize_report"), [](QWidget* w) { showCustomizeReport(w); }},
        {QStringLiteral("movable_dialog"),
         [](QWidget* w) {
             showMovableDialog<bool>(w, QStringLiteral("Customer ledger"), QStringLiteral("Acme Ltd"),
                                     QStringLiteral("gallery"), 640, 460,
                                     new QLabel(QStringLiteral("Ledger rows")));
         }},
        {QStringLiteral("closing_password"), [](QWidget* w) { showClosingDatePasswordDialog(w); }},
        {QStringLiteral("session_ended"),
         [](QWidget* w) { showSessionEndedDialog(w, SessionEndedDialogSpec::standard()); }},
        {QStringLiteral("update_optional"), [](QWidget* w) { showOptionalUpdateDialog(w, optionalUpdateSample()); }},
        {QStringLiteral("update_forced"), [](QWidget* w) { showForcedUpdateDialog(w, forcedUpdateSample()); }},
        {QStringLiteral("modifier_dialog"), [](QWidget* w) { showResponsiveModal<bool>(w, modifierSample); }},
        {QStringLiteral("select_variation"), [](QWidget* w) { SelectVariation::open(w, variationSample()); }},
        {QStringLiteral("select_variation_empty"), [](QWidget* w) { SelectVariation::open(w, {}); }},
        {QStringLiteral("line_edit"), [](QWidget* w) { showResponsiveModal<bool>(w, lineEditSample); }},
        {QStringLiteral("adjust_order"), [](QWidget* w) { showResponsiveModal<bool>(w, adjustSample); }},
        {QStringLiteral("discount"), [](QWidget* w) { showResponsiveModal<bool>(w, discountSample); }},
        {QStringLiteral("customer_name"),
         [](QWidget* w) { showResponsiveModal<bool>(w, [] { return new EditCustomerName(QStringLiteral("Maya Chen")); }); }},
        {QStringLiteral("shipping"), [](QWidget* w) { showResponsiveModal<bool>(w, shippingSample); }},
        {QStringLiteral("redeem_points"), [](QWidget* w) { showResponsiveModal<bool>(w, redeemSample); }},
        {QStringLiteral("split_products"), [](QWidget* w) { showResponsiveModal<bool>(w, splitSample, false); }},
        {QStringLiteral("misc_product"), [](QWidget* w) { MiscProduct::open(w, miscSample()); }},
        {QStringLiteral("sync_warning"),
         [](QWidget* w) {
             login_dialogs::showSyncFailures(
                 w, {QStringLiteral("Products: the connection closed before the catalogue finished "
                                    "downloading (no answer within 30 seconds)"),
                     QStringLiteral("Customers: the server answered 503 Service Unavailable")});
         }},
        {QStringLiteral("cloud_card_history"), &openCloudHistory},
        {QStringLiteral("cloud_menu"), [](QWidget* w) { GlobalPayCloudMenuDialog::open(w); }},
        {QStringLiteral("cloud_test_running"),
         [](QWidget* w) {
             // Pushes the waiting panel by itself, with no test behind it, so nothing will close
             // it except the overlay being emptied.
             ModalOptions waiting;
             waiting.dismissible = false;
             OverlayLayer::of(w)->push(GlobalPayCloudMenuDialog::testingPanel(), waiting);
         }},
        {QStringLiteral("cloud_test_done"), [](QWidget* w) { openCloudTestOutcome(w, true); }},
        {QStringLiteral("cloud_test_failed"), [](QWidget* w) { openCloudTestOutcome(w, false); }},
        {QStringLiteral("cloud_close_orphans"), [](QWidget* w) { openCloudClose(w, true); }},
        {QStringLiteral("cloud_close_progress"), [](QWidget* w) { openCloudClose(w, false); }},
        {QStringLiteral("moneris_payment"),
         [](QWidget* w) {
             // No poll address: the sample asks nobody.
             MonerisPayInputs in;
             in.currencySymbol = QStringLiteral("$");
             in.dataId = QStringLiteral("DanaK9Z1A2B3C4");
             in.amount = QStringLiteral("10.35");
             in.transactionType = QStringLiteral("Credit");
             MonerisPaymentStatus::open(w, in);
         }},
        {QStringLiteral("moneris_menu"), [](QWidget* w) { MonerisMenuDialog::open(w); }},
        {QStringLiteral("speed_dial_menu"), &openSpeedDialMenu},
        {QStringLiteral("tab_action_fan"), &openTabFan},
        {QStringLiteral("barcode_scanner"),
         [](QWidget* w) { BarcodeScannerHelper::scanBarcode(w); }},
        {QStringLiteral("pay_button_size"),
         [](QWidget* w) { showPayButtonSizeDialog(w, nullptr, 1.5); }},
        {QStringLiteral("keypad_size"),
         [](QWidget* w) {
             showButtonSizeDialog(w, nullptr, button_size::kQtyKeypadKey,
                                  QStringLiteral("Applies to the slide-up quantity number pad"),
                                  QStringLiteral("Quantity Keypad Size"), 1.0);
         }},
        {QStringLiteral("notification_panel"), &openNotificationPanel},
        {QStringLiteral("form_kit"), &openFormKit},
        {QStringLiteral("master_chip_downloading"), [](QWidget* w) { openChip(w, ChipSample::Downloading); }},
        {QStringLiteral("master_chip_retrying"), [](QWidget* w) { openChip(w, ChipSample::Retrying); }},
        {QStringLiteral("master_chip_still_downloading"),
         [](QWidget* w) { openChip(w, ChipSample::StillDownloading); }},
        {QStringLiteral("master_data_notice"), &openNotice},
        {QStringLiteral("app_zoom"), &openZoomed},
        {QStringLiteral("snack_bar"), &openSnackBar},
        {QStringLiteral("sale_not_on_server"),
         [](QWidget* w) {
             register_actions::announceSaleNotOnServer(sampleRegister(), w, QStringLiteral("INV-0107"),
                                                       15.5);
         }},
        {QStringLiteral("unsent_before_history"),
         [](QWidget* w) {
             // Two unsent sales that come to 15.50 together. The amounts are texts, not numbers,
             // so the notice has to convert them before it can add them up.
             const QVariantList rows{QVariantMap{{QStringLiteral("total_amount"), QStringLiteral("10.00")}},
                                     QVariantMap{{QStringLiteral("total_amount"), QStringLiteral("5.50")}}};
             register_actions::announceUnsentBeforeHistory(sampleRegister(), w, rows);
         }},
        {QStringLiteral("card_history"), &openCardHistory},
        {QStringLiteral("gravity_status"), &openGravityStatus},
        {QStringLiteral("global_pay_waiting"),
         [](QWidget* w) { openGlobalPay(w, {true, 52, false, QString()}); }},
        {QStringLiteral("gp_cloud_waiting"), [](QWidget* w) { openGlobalPayCloud(w, std::nullopt, 24); }},
        {QStringLiteral("gp_cloud_declined"),
         [](QWidget* w) { openGlobalPayCloud(w, galleryCloudResult("DECLINED", false, 0), 9); }},
        {QStringLiteral("gp_cloud_technical"),
         [](QWidget* w) { openGlobalPayCloud(w, galleryCloudResult("ERROR", false, 0), 9); }},
        {QStringLiteral("gp_cloud_balance"),
         [](QWidget* w) { openGlobalPayCloud(w, galleryCloudResult("PARTIAL", true, 3000), 9); }},
        {QStringLiteral("qsr_button_style"), &openQsrButtonStyle},
        {QStringLiteral("qsr_settings"), &openQsrSettings},
        {QStringLiteral("printer_list"), &openPrinterList},
        {QStringLiteral("printer_type"),
         [](QWidget* w) { showResponsiveModal<QString>(w, [] {
             return new ResponsiveDialog(new PrinterType, std::nullopt, 460.0, false);
         }); }},
        {QStringLiteral("printer_editor"), [](QWidget* w) { showResponsiveModalValue(w, printerEditorSample); }},
        {QStringLiteral("add_printer"), &openAddPrinter},
        {QStringLiteral("printer_auto_detect"), &openPrinterAutoDetect},
        {QStringLiteral("qsr_edit_item"), &openQsrEditItem},
        {QStringLiteral("app_bars"), &openAppBars},
        {QStringLiteral("side_menu"), &openSideMenu},
        {QStringLiteral("open_close_register"), &openOpenCloseRegister},
        {QStringLiteral("daily_sales_report"), &openDailySalesReport},
        {QStringLiteral("clock_in_out"), [](QWidget* w) { clockInOut::showClockInOutDialog(w); }},
        {QStringLiteral("cash_out"), [](QWidget* w) { register_actions::showCashOut(w); }},
        {QStringLiteral("global_pay_not_completed"),
         [](QWidget* w) {
             // The same dialog as global_pay_waiting, but with the third value true and the text
             // for an unclear answer in place of an empty one.
             openGlobalPay(w, {true, 150, true, GlobalPaymentStatusState::kNoClearResponseText});
         }},
    };
}

// Lists the whole-screen frames, the tender and the split screen, in the same form as frames().
// The variants share tenderCalculated() and splitEven() as starting points, so a change to either
// shows in several pictures.
QList<Frame> screenFrames()
{
    return {
        {QStringLiteral("tender_cash"), [](QWidget* w) { openTender(w, tenderCalculated); }},
        {QStringLiteral("tender_card"),
         [](QWidget* w) {
             openTender(w, [](PayTabModel& m) {
                 tenderCalculated(m);
                 // The method is both selected and carried out, as a press on its button would do,
                 // and the card type is set after that.
                 m.select(QStringLiteral("Card"));
                 m.function(QStringLiteral("Card"));
                 m.cardType = QStringLiteral("Credit");
             });
         }},
        {QStringLiteral("tender_credit"),
         [](QWidget* w) {
             openTender(w, [](PayTabModel& m) {
                 m.select(QStringLiteral("Credit"));
                 m.function(QStringLiteral("Credit"));
             });
         }},
        {QStringLiteral("tender_alert"),
         [](QWidget* w) {
             PayTab* tab = openTender(w, [](PayTabModel& m) {
                 tenderCalculated(m);
                 // Lowers the entered 20.00 to 15.00, which is 3.45 short of the 18.45 due, so
                 // that the payment below has something to object to.
                 m.amountText = QStringLiteral("15.00");
             });
             // Pressed after openTender() has put the tab on the window, so that the alert has a
             // screen to appear over.
             tab->payPressed(false);
         }},
        {QStringLiteral("tender_refused"),
         [](QWidget* w) {
             PayTab* tab = openTender(w, tenderCalculated);
             // The refusal is joined to the tab's own notice about a charged card, so that part
             // follows any change to the constant.
             tab->showNotice(QStringLiteral("The server refused this sale as it was sent. Nothing has "
                                            "been saved.\n") + PayTab::kChargedNotice,
                             true);
         }},
        {QStringLiteral("split_form"), [](QWidget* w) { openSplit(w, [](SplitModel&) {}); }},
        {QStringLiteral("split_legs"), [](QWidget* w) { openSplit(w, splitEven); }},
        {QStringLiteral("split_card"),
         [](QWidget* w) {
             openSplit(w, [](SplitModel& m) {
                 // Selects a leg first, so the method and card type that follow apply to that leg.
                 splitEven(m);
                 m.selectMethod(QStringLiteral("Card"));
                 m.toggleCardType(QStringLiteral("Credit"));
             });
         }},
        {QStringLiteral("split_part_paid"),
         [](QWidget* w) {
             openSplit(w, [](SplitModel& m) {
                 splitEven(m);
                 // The 15.00 covers the leg's 10.00 share and its 2.00 tip with 3.00 over. Once it
                 // is paid in cash the next leg is selected, so the picture shows a paid leg
                 // beside open ones.
                 m.setPayment(QStringLiteral("15.00"));
                 m.payCash();
                 m.selectLeg(2);
             });
         }},
    };
}

void openThemeSample(QWidget* window)
{
    // The same dialog as the modal_scaffold frame, so pictures taken under different themes have
    // like content to compare.
    showResponsiveModal<bool>(window, scaffoldSample);
}

} // namespace gallery
