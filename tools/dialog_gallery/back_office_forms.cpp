// "Back-office forms" of the gallery: every kit part and pill kind, form rows and segments, the
// currency dropdown, the country notices and the company switch.

#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "helpers/secure_auth_helper.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/books_country.h"
#include "retail/services/business_currencies.h"
#include "retail/widgets/country_unavailable.h"
#include "retail/widgets/currency_dropdown.h"
#include "retail/widgets/form_segments.h"
#include "retail/widgets/master_data_status.h"
#include "retail/widgets/r_action_grid.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_widgets.h"
#include "retail/widgets/switch_company_dialog.h"
#include "services/books_server.h"
#include "services/company_registry.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QVBoxLayout>

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <memory>

namespace gallery_forms {

namespace {

// Lays the items out from the left, with the closing stretch taking the spare width. The layout
// makes each item a child of the returned widget, which itself has no parent until the caller adds
// it to a layout.
QWidget* hbox(const QList<QWidget*>& items)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (QWidget* item : items) {
        row->addWidget(item);
    }
    row->addStretch(1);
    return w;
}

// Fills the page from top to bottom, one titled group after another. The callbacks do nothing, as
// the page is only pictured.
void kitParts(QWidget* page)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(14);
    // An empty std::function, which tests as false, unlike tap, which can be called and does
    // nothing. The button captioned "Disabled" is the one that gets it.
    const auto none = std::function<void()>();
    const auto tap = [] {};
    col->addWidget(
        new RSectionTitle(QStringLiteral("Buttons"),
                          new RButton(QStringLiteral("Trailing"), tap, RButton::Options{})));
    col->addWidget(
        hbox({new RButton(QStringLiteral("Save"), tap,
                          RButton::Options{.icon = QStringLiteral("save"),
                                           .primary = true,
                                           .kbd = QStringLiteral("F9")}),
              new RButton(QStringLiteral("Cancel"), tap, RButton::Options{}),
              new RButton(QStringLiteral("Delete"), tap, RButton::Options{.danger = true}),
              new RButton(QStringLiteral("Print"), tap,
                          RButton::Options{.kbd = QStringLiteral("Ctrl+P")}),
              new RButton(QStringLiteral("Disabled"), none, RButton::Options{}),
              new RButton(QStringLiteral("Big primary"), tap,
                          RButton::Options{
                              .icon = QStringLiteral("plus"), .primary = true, .big = true})}));
    col->addWidget(new RSectionTitle(QStringLiteral("Tiles")));
    // The three tiles differ in their optional parts: only the second passes a colour, and the
    // third leaves out the line under the amount. The third also carries a much longer amount,
    // which shows how the tile copes with width.
    col->addWidget(hbox({new RStatTile({QStringLiteral("Total payable"),
                                        QStringLiteral("$48,210.75"),
                                        QStringLiteral("12 bills"),
                                        std::nullopt,
                                        true,
                                        {}}),
                         new RStatTile({QStringLiteral("Overdue"),
                                        QStringLiteral("$9,120.00"),
                                        QStringLiteral("3 bills"),
                                        QColor(0xC2, 0x2F, 0x2F),
                                        false,
                                        {}}),
                         new RStatTile({QStringLiteral("Due this week"),
                                        QStringLiteral("$1,234,567,890.12"),
                                        std::nullopt,
                                        std::nullopt,
                                        false,
                                        {}})}));
    col->addWidget(new RSectionTitle(QStringLiteral("Status pills")));
    QList<QWidget*> pills;
    // Goes through the kit's own list of kinds, so a kind added there turns up in the picture
    // without a change here.
    for (const RPillKind kind : allPillKinds()) {
        pills << new RStatusPill(master_data_status::cap(pillKindName(kind)), kind);
    }
    auto* longPill = new RStatusPill(QStringLiteral("Partially paid and overdue since March"),
                                     RPillKind::overdue);
    // Narrower than its text needs, so the picture shows how a pill treats a caption that does not
    // fit.
    longPill->setFixedWidth(140);
    pills << longPill;
    col->addWidget(hbox(pills));
    col->addWidget(new RSectionTitle(QStringLiteral("Filter chips and choices")));
    // The two flags run through their four combinations: true/false, false/true, true/true and
    // false/false. The last chip also has no count.
    col->addWidget(hbox(
        {new RFilterChip(QStringLiteral("All"), {QStringLiteral("124"), true, false, tap}),
         new RFilterChip(QStringLiteral("Needs review"), {QStringLiteral("3"), false, true, tap}),
         new RFilterChip(QStringLiteral("Alert selected"), {QStringLiteral("2"), true, true, tap}),
         new RFilterChip(QStringLiteral("Paid"), {std::nullopt, false, false, tap})}));
    // The first flag alternates, while the last two run through their four combinations, so each
    // pairing of those two is pictured once.
    col->addWidget(
        hbox({new RChoiceButton(QStringLiteral("Cash"), {true, tap, tap, true, false}),
              new RChoiceButton(QStringLiteral("Card"), {false, tap, tap, false, false}),
              new RChoiceButton(QStringLiteral("On account"), {true, tap, tap, false, true}),
              new RChoiceButton(QStringLiteral("Cheque"), {false, tap, tap, true, true})}));
    col->addWidget(new RSectionTitle(QStringLiteral("Action grid and card")));
    auto* grid = new RActionGrid(
        {new RButton(QStringLiteral("Receive payment"), tap, RButton::Options{}),
         new RButton(QStringLiteral("Send statement"), tap, RButton::Options{}),
         new RButton(QStringLiteral("New invoice"), tap, RButton::Options{.primary = true})});
    grid->setFixedWidth(360);
    col->addWidget(
        hbox({grid, new RCard(new QLabel(QStringLiteral("A card with padding 16")), 16)}));
    col->addStretch(1);
}

// Gives a plain line edit the kit's field look through rFieldBox. The result has no parent; the
// RField it is handed to places it.
QLineEdit* box(const QString& text, const QString& hint = {})
{
    auto* e = new QLineEdit(text);
    rFieldBox(e, hint);
    return e;
}

// One card with two rows that mix text fields, checks and a switch. It covers the optional parts
// too: a field with a note under it, a label too long for its space, and a check built without a
// change callback, beside others that have one.
QWidget* formCard()
{
    const auto changed = [](bool) {};
    return new RFormCard(
        QStringLiteral("Customer"), QStringLiteral("Who the invoice is for"),
        {new RFormRow(
             {new RField(QStringLiteral("Display name"), box(QStringLiteral("Acme Ltd")),
                         std::nullopt, true),
              new RField(QStringLiteral("E-mail"), box({}, QStringLiteral("name@example.com")),
                         QStringLiteral("Statements go here")),
              new RFormCheck(QStringLiteral("Tax exempt"), true, std::nullopt, changed)}),
         new RFormRow(
             {new RField(QStringLiteral("A very long field label that is cut with an ellipsis"),
                         box(QStringLiteral("42"))),
              new RFormSwitch(QStringLiteral("Active"), true,
                              QStringLiteral("Inactive customers are hidden"), changed),
              new RFormCheck(QStringLiteral("Read-only"), false)})});
}

// Draws the same card at a given width, so the wide frame (900) and the narrow one (560) differ in
// nothing else and can be compared side by side.
void formRows(QWidget* page, int width)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    auto* card = formCard();
    card->setFixedWidth(width);
    // Without the left alignment Qt would centre a widget of fixed width in the wider column.
    col->addWidget(card, 0, Qt::AlignLeft);
    col->addStretch(1);
}

void segments(QWidget* page)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    // Text values with an amount each, one of them negative, while the views below use numbers as
    // values and carry icons instead of amounts.
    const QList<FormSegment> billOrCredit{
        {QStringLiteral("bill"), QStringLiteral("Bill"), 1250.5, {}},
        {QStringLiteral("credit"), QStringLiteral("Credit"), -80, {}}};
    const auto changed = [](const QVariant&) {};
    col->addWidget(new FormSegments(billOrCredit, QStringLiteral("bill"), changed), 0,
                   Qt::AlignLeft);
    const QList<FormSegment> views{
        {1, QStringLiteral("List"), std::nullopt, QStringLiteral("menu")},
        {2, QStringLiteral("Grid"), std::nullopt, QStringLiteral("grid")},
        {3, QStringLiteral("Calendar"), std::nullopt, QStringLiteral("calendar")}};
    col->addWidget(new FormSegments(views, 2, changed), 0, Qt::AlignLeft);
    // No segment has the value 9, so this row shows the control with a value that matches none of
    // its choices. The row above passes 2, which is the Grid segment.
    col->addWidget(new FormSegments(views, 9, changed), 0, Qt::AlignLeft);
    // Built without a change callback, unlike the rows above.
    col->addWidget(new FormSegments(views, 1), 0, Qt::AlignLeft);
    col->addStretch(1);
}

// Four dropdowns of the same width, each in the state its caption names. What they can list
// depends on the business currencies that demoBooks loads before the first frame, so without the
// backend this picture differs.
void currencies(QWidget* page)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    const auto changed = [](const QString&) {};
    col->addWidget(
        hbox({new CurrencyDropdown(QString(), changed, true, 180, QStringLiteral("Currency")),
              new CurrencyDropdown(QStringLiteral("EUR"), changed, true, 180,
                                   QStringLiteral("Active foreign")),
              new CurrencyDropdown(QStringLiteral("GBP"), changed, true, 180,
                                   QStringLiteral("Not on yet")),
              new CurrencyDropdown(QStringLiteral("USD"), changed, false, 180,
                                   QStringLiteral("Read-only"))}));
    col->addStretch(1);
}

void countryNotice(QWidget* page, const QString& country)
{
    // Stored for business 1, the one signInTo signs in to, and waited for, so that the country is
    // in place before the vocabulary is warmed and the notice is built. Each call writes its own
    // country first, which keeps the US and CA frames independent of their order.
    QCoro::waitFor(BooksCountry::remember(1, country));
    CountryVocabulary::warm(1);
    auto* col = new QVBoxLayout(page);
    // Only the exact text "US" picks the American wording; any other country gets the Canadian
    // one.
    const bool us = country == QStringLiteral("US");
    col->addWidget(new CountryUnavailable(
        us ? QStringLiteral("annual slips for payments to contractors")
           : QStringLiteral("an annual information return for payments to contractors"),
        us ? QStringLiteral("the 1099-NEC") : QStringLiteral("the T4A slip"),
        QStringLiteral("Contractor payments are still recorded and reported; only the filing is "
                       "not produced.")));
}

} // namespace

// The names end up in file names, and fieldFrames uses the same forms_<name>.png pattern. A name
// must therefore be unique across both lists, or one picture overwrites the other when they share
// a folder.
QList<FormFrame> formFrames()
{
    return {
        {QStringLiteral("kit_parts"), kitParts},
        {QStringLiteral("form_rows_wide"), [](QWidget* p) { formRows(p, 900); }},
        {QStringLiteral("form_rows_narrow"), [](QWidget* p) { formRows(p, 560); }},
        {QStringLiteral("segments"), segments},
        {QStringLiteral("currency_dropdown"), currencies},
        {QStringLiteral("currency_picker"),
         [](QWidget* p) {
             // The page is filled first, so the picker opens over the same dropdowns that the
             // frame before it shows.
             currencies(p);
             showCurrencyPicker(p);
         }},
        {QStringLiteral("country_notice_us"),
         [](QWidget* p) { countryNotice(p, QStringLiteral("US")); }},
        {QStringLiteral("country_notice_ca"),
         [](QWidget* p) { countryNotice(p, QStringLiteral("CA")); }},
        {QStringLiteral("company_switch"), [](QWidget* p) { showSwitchCompany(p); }},
        {QStringLiteral("coming_soon"),
         [](QWidget* p) {
             auto* col = new QVBoxLayout(p);
             col->addWidget(new RComingSoon(QStringLiteral("Purchases \u203A Landed cost"),
                                            QStringLiteral("Phase 3 (Purchases)")));
         }},
    };
}

} // namespace gallery_forms

namespace {

// The books stand-in on loopback with a signed-in business, so the currency and company frames
// show the demo's lists: two companies opened here and the server's Harbour Books Ltd.
std::unique_ptr<books::BooksBackend> demoBooks()
{
    // The requests read the device's network information and package name.
    platform::registry().networkInfo = std::make_shared<MemoryNetworkInfo>();
    // Both entries are set before the backend starts, so they are in place for the first request.
    // signInTo then finds networkInfo filled and leaves it alone.
    platform::registry().packageInfo = std::make_shared<MemoryPackageInfo>();
    auto backend = std::make_unique<books::BooksBackend>();
    // The caller gets null and must do without the demo data: nobody is signed in and no company
    // or currency is loaded.
    if (backend->start() == 0) {
        return nullptr;
    }
    // A fixed reply to the company list request, set up before anything is asked. The server knows
    // businesses 1 and 2, while the records below add 4 and repeat 1, so the two sources together
    // hold three different companies, with business 1 in both.
    backend->setAnswer(
        QStringLiteral("my-companies"),
        books::Answer::json(
            200,
            QJsonObject{{QStringLiteral("data"),
                         QJsonArray{QJsonObject{{"business_id", 1}, {"name", "Harbour Bean Café"}},
                                    QJsonObject{{"business_id", 2},
                                                {"name", "Harbour Books Ltd"},
                                                {"username", "owner@demo.test"}}}}}));
    gallery_forms::signInTo(*backend);
    // Each record is waited for before the next is written, so business 4 is stored before
    // business 1.
    QCoro::waitFor(
        CompanyRegistry::record(4, QStringLiteral("Northside Deli"), QStringLiteral("olivia")));
    QCoro::waitFor(CompanyRegistry::record(1, QStringLiteral("Harbour Bean Café"),
                                           QStringLiteral("owner@demo.test")));
    // Comes after the sign-in, because the request needs the stored base URL and token.
    QCoro::waitFor(BusinessCurrencies::load());
    return backend;
}

// Lets the frame's requests and dialogs finish.
void settle()
{
    QElapsedTimer t;
    t.start();
    // Runs the full 400 ms every time, as it has no sign of when a frame is done. A load that
    // takes longer is pictured as far as it got. The short sleep keeps the loop from using a whole
    // processor core.
    while (t.elapsed() < 400) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

} // namespace

// The page comes back without a layout, because each frame installs its own. The caller owns it,
// and deleting it deletes everything the frame added as a child.
std::unique_ptr<QWidget> gallery_forms::backOfficePage(bool offScreen)
{
    auto page = std::make_unique<QWidget>();
    page->resize(1280, 800);
    // Has to be set before show(): Qt then treats the widget as visible and lays it out, but no
    // window appears. Pages that need a real focus pass false.
    if (offScreen) {
        page->setAttribute(Qt::WA_DontShowOnScreen);
    }
    // The Window colour of the palette is painted only when the widget fills its own background.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(0xED, 0xF0, 0xF7));
    page->setPalette(pal);
    page->show();
    return page;
}

void gallery_forms::signInTo(books::BooksBackend& backend)
{
    // The requests name this computer; a memory answer keeps the real network out of it.
    if (!platform::registry().networkInfo) {
        platform::registry().networkInfo = std::make_shared<MemoryNetworkInfo>();
    }
    // The backend accepts this string for business 1, and the same string is saved as the token
    // below. The two must stay equal, or the requests would carry a credential the backend was
    // never given.
    const QString credential = QStringLiteral("Bearer gallery");
    backend.addCredential(credential, {1});
    PreferenceStore& prefs = platform::preferences();
    // The backend must be running already, since its base URL is read here. Each write is waited
    // for, so a request made right after this function finds all three values. They replace
    // whatever the preferences and the token store held before.
    QCoro::waitFor(prefs.setString(BooksServer::kBaseUrlKey, backend.baseUrl()));
    QCoro::waitFor(prefs.setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(SecureAuthHelper::saveToken(credential));
}

int renderBackOfficeForms(const QString& folder)
{
    int failures = 0;
    // Held until the function returns, because the frames send their requests to it while they are
    // drawn.
    const std::unique_ptr<books::BooksBackend> backend = demoBooks();
    // A backend that did not start adds one failure, but the frames are still drawn. If all of
    // them save, the result is 1.
    if (!backend) {
        std::fprintf(stderr, "the books stand-in did not start: no currency or company data\n");
        ++failures;
    }
    for (const gallery_forms::FormFrame& frame : gallery_forms::formFrames()) {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage();
        // The selector names the page by its object name, which the next line sets, so the
        // background stays on the page and does not spread to the widgets inside it. The two names
        // must match. The colour equals the palette colour from backOfficePage.
        page->setStyleSheet(QStringLiteral("QWidget#forms_page{background:#EDF0F7;}"));
        page->setObjectName(QStringLiteral("forms_page"));
        frame.open(page.get());
        settle();
        // A failed save adds 1 to the count and the loop goes on with the next frame.
        failures += !page->grab().save(
            QDir(folder).filePath(QStringLiteral("forms_%1.png").arg(frame.name)));
        // Closes a dialog the frame may have opened while its page still exists. The events that
        // follow let the closing finish before the page is deleted at the end of this pass.
        OverlayLayer::of(page.get())->closeAll();
        QApplication::processEvents();
    }
    return failures;
}

// With 0 or a negative number the loop body never runs, so not even the waiting events are
// handled. The wait can also overrun a little, by the last round of events and its 10 ms sleep.
void gallery_forms::settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Meant for a page that has no layout yet, because Qt accepts only one per widget.
QVBoxLayout* gallery_forms::column(QWidget* page)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    return col;
}
