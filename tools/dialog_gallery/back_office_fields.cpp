/*
 * Draws three type-ahead and balance frames on visible pages and saves each one as a picture.
 * renderBackOfficeFields starts a local books backend, signs the program in to it, then takes the
 * entries of fieldFrames in turn: a fresh page, the frame's open function, a wait in settleChips
 * until no chip is loading, and the grab. The frames share that backend and the program's
 * balances, which are invalidated before each page. A page has to be shown and active before its
 * frame sets the focus, and the search text is typed last, into the focused field.
 */
#include "back_office_fields.h"
#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "helpers/secure_auth_helper.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/retail_api.h"
#include "retail/services/search_match.h"
#include "retail/widgets/contact_option_tile.h"
#include "retail/widgets/party_balance_chip.h"
#include "retail/widgets/r_pick_or_create.h"
#include "retail/widgets/r_wide_autocomplete.h"
#include "retail/widgets/search_list_size.h"
#include "services/books_server.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace gallery_forms {

namespace {

// The demo company's first customers, as the contacts list gives them.
QList<QJsonObject> galleryContacts()
{
    // The ids 2 to 5 are also the customer ids that balanceChips asks for. The records are uneven,
    // down to one with only an id and a name; an absent key reads as an empty string through
    // value().toString().
    return {QJsonObject{{"id", 2},
                        {"name", "Avery Chen"},
                        {"address_line_1", "101 Harbour Street"},
                        {"city", "Vancouver"},
                        {"state", "British Columbia"},
                        {"mobile", "604-555-1001"},
                        {"email", "avery.1@example.test"}},
            QJsonObject{{"id", 3},
                        {"name", "Jordan Singh"},
                        {"supplier_business_name", "Singh Imports"},
                        {"address_line_1", "102 Harbour Street"},
                        {"city", "Victoria"},
                        {"state", "British Columbia"},
                        {"mobile", "604-555-1002"}},
            QJsonObject{{"id", 4},
                        {"name", "Maya Thompson"},
                        {"city", "Vancouver"},
                        {"email", "maya.3@example.test"}},
            QJsonObject{{"id", 5}, {"name", "Noah Tremblay"}}};
}

// Runs once per page, since the layout installs itself on the page and Qt refuses a second one on
// the same widget. The spacing is 12 here, against 16 in gallery_forms::column.
QVBoxLayout* pageColumn(QWidget* page)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(12);
    return col;
}

// A caption and under it a field of that width; the field goes in by its host.
QLineEdit* captionedField(QVBoxLayout* col, const QString& caption, int width)
{
    col->addWidget(new QLabel(caption));
    // Has no parent yet. Only the caption is in the column so far, so the widget that takes this
    // field must be the next one added if it is to sit under its caption.
    auto* field = new QLineEdit;
    field->setFixedWidth(width);
    return field;
}

// The search works through the callbacks in Inputs: findOptions filters the contacts and answers
// within the same call, and buildOptions turns an answer into a column of tiles.
void contactSearch(QWidget* page)
{
    QVBoxLayout* col = pageColumn(page);
    QLineEdit* field = captionedField(col, QStringLiteral("Customer"), 320);
    field->setPlaceholderText(QStringLiteral("Search customers"));
    RWideAutocomplete::Inputs in;
    // Points at the same size object that ResizableSearchList gets below, so both work from one
    // list width.
    in.listWidth = &SearchListSize::contacts();
    in.labelOf = [](const QJsonObject& c) { return c.value(QStringLiteral("name")).toString(); };
    in.findOptions = [](const QString& text,
                        std::function<void(RWideAutocomplete::Options)> answer) {
        RWideAutocomplete::Options found;
        for (const QJsonObject& c : galleryContacts()) {
            if (matchesSearch(text, contactSearchFields(c))) {
                found.append(c);
            }
        }
        // Reached for every search text, with an empty list when nothing matches.
        answer(found);
    };
    in.buildOptions = [](const RWideAutocomplete::Pick& pick,
                         const RWideAutocomplete::Options& options, int highlighted) {
        auto* rows = new QWidget;
        auto* list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 4, 0, 0);
        list->setSpacing(0);
        for (int i = 0; i < options.size(); ++i) {
            // Copied, and then captured by value together with pick, because a tile can be tapped
            // long after this callback has returned. A highlighted index outside the list, such as
            // -1, marks no tile.
            const QJsonObject c = options.at(i);
            list->addWidget(new ContactOptionTile(
                {false, c.value(QStringLiteral("name")).toString(),
                 c.value(QStringLiteral("supplier_business_name")).toString(), c, i == highlighted,
                 [pick, c] { pick(c); }, QStringLiteral("person")}));
        }
        return new ResizableSearchList(SearchListSize::contacts(), rows);
    };
    col->addWidget(new RWideAutocomplete(field, std::move(in)));
    col->addStretch(1);
    QApplication::processEvents(); // the new field is shown
    field->setFocus();
    field->setText(QStringLiteral("a")); // Avery, Jordan, Maya
}

// Each chip finds its balance from its id and supplier flag alone. The captions are fixed text, so
// a change to the backend's demo figures has to be repeated here by hand.
void balanceChips(QWidget* page)
{
    QVBoxLayout* col = pageColumn(page);
    const struct {
        const char* who;
        const char* id;
        bool supplier;
    } rows[] = {
        {"Customer owing 125.00", "2", false},    {"Customer in credit 25.00", "3", false},
        {"Customer owing USD 40.00", "4", false}, {"Customer with nothing open", "5", false},
        {"Supplier owed 125.00", "41", true},     {"Supplier in credit 25.00", "42", true},
        {"Supplier owed USD 40.00", "43", true},
    };
    for (const auto& r : rows) {
        auto* line = new QWidget;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(QString::fromUtf8(r.who));
        // One width for every caption makes the chips line up in a column.
        label->setFixedWidth(240);
        h->addWidget(label);
        h->addWidget(new PartyBalanceChip(QString::fromUtf8(r.id), r.supplier, false, line));
        h->addStretch(1);
        col->addWidget(line);
    }
    col->addStretch(1);
}

void pickOrCreate(QWidget* page)
{
    QVBoxLayout* col = pageColumn(page);
    QLineEdit* field = captionedField(col, QStringLiteral("Employee"), 360);
    auto* pick = new RPickOrCreate(field, {{{11, QStringLiteral("Ann Lee")},
                                            {12, QStringLiteral("Annette Roy")},
                                            {13, QStringLiteral("Bob Stone")},
                                            {14, QStringLiteral("Hannah Price")}},
                                           [](std::optional<int>) {}});
    col->addWidget(pick, 0, Qt::AlignLeft);
    auto* hint = new QLabel(QStringLiteral("Pick someone, or type a new name."));
    hint->setStyleSheet(QStringLiteral("color: #6B7490;"));
    col->addWidget(hint);
    col->addStretch(1);
    // The page is already visible, and Qt shows widgets added through its layout by a queued call.
    // Running the queue makes the field visible before it takes the focus.
    QApplication::processEvents();
    field->setFocus();
    // The letters occur in three of the four names: at the start of Ann Lee and Annette Roy, and
    // inside Hannah Price.
    field->setText(QStringLiteral("ann"));
}

// Lets the chips' requests to the stand-in come back.
void settleChips(QWidget* page)
{
    QElapsedTimer waited;
    waited.start();
    // After 3000 ms the wait ends anyway and the picture shows the chips as they are. A page
    // without chips leaves after the first pass.
    while (waited.elapsed() < 3000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        bool loading = false;
        // Looked up again on each pass, because handling events can replace the chips and leave
        // older pointers dangling.
        for (const PartyBalanceChip* chip : page->findChildren<PartyBalanceChip*>()) {
            loading = loading || chip->loading();
        }
        if (!loading) {
            return;
        }
    }
}

} // namespace

QList<FormFrame> fieldFrames()
{
    return {
        {QStringLiteral("contact_search"), contactSearch},
        {QStringLiteral("balance_chips"), balanceChips},
        {QStringLiteral("pick_or_create"), pickOrCreate},
    };
}

} // namespace gallery_forms

int renderBackOfficeFields(const QString& folder)
{
    // The demo company's balances, from the stand-in on loopback.
    books::BooksBackend backend;
    // Zero means there is no backend to ask, so nothing is drawn and each frame counts as failed:
    // 3 for the three listed above.
    if (backend.start() == 0) {
        return int(gallery_forms::fieldFrames().size());
    }
    // Comes after start(), because it stores the base URL of the running backend.
    gallery_forms::signInTo(backend);
    int failures = 0;
    for (const gallery_forms::FormFrame& frame : gallery_forms::fieldFrames()) {
        PartyBalances::invalidate();
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
        // The searches draw their lists only around a focused field.
        QApplication::setActiveWindow(page.get());
        // Lets the window handle its showing and activation before the frame asks for the focus.
        QApplication::processEvents();
        frame.open(page.get());
        gallery_forms::settleChips(page.get());
        // A failed save adds 1. The frame contact_search becomes forms_contact_search.png; the
        // folder must exist already, since saving a pixmap does not create it.
        failures += !page->grab().save(
            QDir(folder).filePath(QStringLiteral("forms_%1.png").arg(frame.name)));
    }
    return failures;
}
