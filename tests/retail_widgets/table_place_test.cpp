/*
 * Checks that a list gives back its selected row and scroll offset when it is deleted and made
 * again on the same page. The place is kept as a row and an offset in an RPageStorage attached to
 * a widget above the list, under an id made from the column labels and the memory key. The list
 * writes its place when it is destroyed and applies a stored one once it has rows. The tests drive
 * real widgets, so events have to be processed before the cursor, the scroll bar and the focus are
 * read.
 */
#include "harness.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_page_storage.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The labels and the memory key are the same on each call, so two lists made from this find the
// same stored place. The title is not part of the id and may differ.
RDataTableOptions placeOptions(int rows, std::optional<QString> title = std::nullopt)
{
    RDataTableOptions o;
    for (const char* label : {"Number", "Customer"}) {
        RColumn c;
        c.label = QString::fromLatin1(label);
        o.columns.append(c);
    }
    for (int i = 0; i < rows; ++i) {
        RRow r;
        r.cells = {rCellText(QStringLiteral("Inv %1").arg(1000 + i)),
                   rCellText(QStringLiteral("Acme"))};
        o.rows.append(r);
    }
    o.memoryKey = QStringLiteral("invoices-list");
    o.title = std::move(title);
    return o;
}

// A page of the back office: a window holding one list, with or without a storage of its own.
struct PlacePage {
    // Owns the layout and the lists inside it through Qt's parent links, so resetting it deletes
    // them too. It has to be declared before the layout, whose initialiser uses it.
    std::unique_ptr<QWidget> page = std::make_unique<QWidget>();
    QVBoxLayout* layout = new QVBoxLayout(page.get());

    explicit PlacePage(bool withStorage)
    {
        // Attached before a list is opened, so that the list can find it on its way up the
        // parents.
        if (withStorage) {
            RPageStorage::attach(page.get());
        }
        page->resize(800, 600);
        page->show();
        // A widget only reports focus while its window is the active one, and the tests below
        // check hasFocus.
        QApplication::setActiveWindow(page.get());
        kbtest::processEvents();
    }
    RPageStorage* storage() const { return RPageStorage::of(page.get()); }

    // Made inside the page, or made alone and then put into it.
    RDataTable* open(RDataTableOptions options, bool parentLater = false)
    {
        // Made without a parent, the list has no page above it yet; addWidget then gives it one,
        // and only from there can it reach the storage.
        auto* table = new RDataTable(std::move(options), parentLater ? nullptr : page.get());
        layout->addWidget(table);
        table->show();
        kbtest::processEvents();
        return table;
    }
};

int placeScroll(const RDataTable* t)
{
    return t->body()->verticalScrollBar()->value();
}

} // namespace

TEST(TablePlace, StorageIsFoundUpTheParentChain)
{
    QWidget page;
    auto* middle = new QWidget(&page);
    auto* leaf = new QWidget(middle);
    EXPECT_EQ(RPageStorage::nearest(leaf), nullptr);
    RPageStorage* storage = RPageStorage::attach(&page);
    ASSERT_TRUE(storage);
    EXPECT_EQ(RPageStorage::attach(&page), storage);
    EXPECT_EQ(RPageStorage::of(&page), storage);
    // "of" looks at the widget alone, while "nearest" starts at the widget and climbs.
    EXPECT_EQ(RPageStorage::of(leaf), nullptr);
    EXPECT_EQ(RPageStorage::nearest(leaf), storage);
    RPageStorage* inner = RPageStorage::attach(middle);
    // A storage closer to the list hides the one further up; the page itself still finds its own.
    EXPECT_EQ(RPageStorage::nearest(leaf), inner);
    EXPECT_EQ(RPageStorage::nearest(&page), storage);
    storage->write(QStringLiteral("a"), 5);
    EXPECT_EQ(storage->read(QStringLiteral("a")), QVariant(5));
    EXPECT_FALSE(storage->read(QStringLiteral("b")).isValid());
}

TEST(TablePlace, LeavingAndComingBackRestoresRowScrollAndFocus)
{
    struct Case {
        const char* name;
        std::optional<QString> title;
        bool parentLater;
        bool rowsLater;
    };
    const Case cases[] = {
        {"untitled", std::nullopt, false, false},
        // A titled list focuses its search box when it first shows, here with the rows that
        // come after the list; the body holding the restored row keeps the focus.
        {"titled, rows later", QStringLiteral("Invoices"), false, true},
        {"made alone, then put in the page", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacePage p(true);
        RDataTable* first = p.open(placeOptions(60, c.title), c.parentLater);
        first->select(25);
        first->body()->verticalScrollBar()->setValue(700);
        // A scroll bar clamps its value to its range, so this makes sure the body is tall enough
        // for 700 before later checks rely on it.
        ASSERT_EQ(placeScroll(first), 700);
        // Read now, because the list is gone by the time the storage is checked.
        const QString id = first->_placeId();
        delete first; // off to a drill page
        EXPECT_EQ(p.storage()->read(id), QVariant(QVariantList{25, 700.0}));

        RDataTable* back = p.open(placeOptions(c.rowsLater ? 0 : 60, c.title), c.parentLater);
        if (c.rowsLater) {
            // An empty list has no row to select, so the stored place has to wait for the rows set
            // next.
            EXPECT_EQ(back->cursor(), -1);
            back->setOptions(placeOptions(60, c.title));
            QTest::qWait(300); // past the search box's second try
        }
        EXPECT_EQ(back->cursor(), 25);
        // The cursor counts from 0 and the label from 1.
        EXPECT_EQ(back->positionLabel(), QStringLiteral("Row 26 of 60"));
        EXPECT_EQ(placeScroll(back), 700);
        EXPECT_TRUE(back->body()->hasFocus());
        EXPECT_FALSE(back->searchBox()->hasFocus());
    }
}

TEST(TablePlace, StoredEntriesRestoreWhatTheyCan)
{
    struct Case {
        const char* name;
        QVariant entry;
        int cursor;
        int scroll; // -1: the body's greatest offset
        bool focused;
    };
    // Row and offset are judged apart once the entry is well formed: row 75 of 60 selects nothing,
    // yet the offset of 400 is applied. Without a selected row the body does not take the focus.
    // An entry of the wrong shape or type is ignored whole, offset included. The two large rows
    // matter because cutting them to 32 bits would turn them into row 0 and -1.
    const Case cases[] = {
        {"row and offset", QVariantList{3, 120.0}, 3, 120, true},
        {"integer offset", QVariantList{3, 120}, 3, 120, true},
        {"row beyond those shown", QVariantList{75, 400.0}, -1, 400, false},
        {"no row", QVariantList{-1, 200.0}, -1, 200, false},
        {"offset past the end", QVariantList{3, 99999.0}, 3, -1, true},
        {"offset before the start", QVariantList{3, -50.0}, 3, 0, true},
        {"not a list", QStringLiteral("3,120"), -1, 0, false},
        {"one number", QVariantList{3}, -1, 0, false},
        {"three numbers", QVariantList{3, 120.0, 0}, -1, 0, false},
        {"row not an integer", QVariantList{2.5, 120.0}, -1, 0, false},
        {"row as text", QVariantList{QStringLiteral("3"), 120.0}, -1, 0, false},
        {"row as a truth value", QVariantList{true, 120.0}, -1, 0, false},
        {"offset as text", QVariantList{3, QStringLiteral("120")}, -1, 0, false},
        {"offset not a number", QVariantList{3, std::nan("")}, -1, 0, false},
        {"row past an int", QVariantList{qlonglong(1) << 40, 120.0}, -1, 0, false},
        {"unsigned row past an int", QVariantList{~qulonglong(0), 120.0}, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacePage p(true);
        const RDataTableOptions options = placeOptions(60);
        // The id is worked out from the options alone, so the entry can be in place before the
        // list exists.
        p.storage()->write(rPlaceId(options.columns, options.memoryKey), c.entry);
        RDataTable* t = p.open(options);
        EXPECT_EQ(t->cursor(), c.cursor);
        const int max = t->body()->verticalScrollBar()->maximum();
        // The case with offset 400 needs room to scroll that far; otherwise clamping would change
        // the result.
        ASSERT_GT(max, 400);
        EXPECT_EQ(placeScroll(t), c.scroll < 0 ? max : c.scroll);
        EXPECT_EQ(t->body()->hasFocus(), c.focused);
    }
}

TEST(TablePlace, PlaceWaitsForRowsAndOutlivesAListThatNeverShowedAny)
{
    PlacePage p(true);
    const RDataTableOptions loaded = placeOptions(60);
    const QString id = rPlaceId(loaded.columns, loaded.memoryKey);
    const QVariant left = QVariantList{4, 300.0};
    p.storage()->write(id, left);

    // Left again before its rows came: the place stays as it was.
    RDataTable* early = p.open(placeOptions(0));
    EXPECT_EQ(early->cursor(), -1);
    delete early;
    EXPECT_EQ(p.storage()->read(id), left);

    // The rows arrive with a later rebuild; the place is applied then, and only once.
    RDataTable* t = p.open(placeOptions(0));
    t->setOptions(loaded);
    kbtest::processEvents();
    EXPECT_EQ(t->cursor(), 4);
    EXPECT_EQ(placeScroll(t), 300);
    // Moves away from the restored place, so that a second restore during the next setOptions
    // would show as row 4 and offset 300.
    t->select(9);
    t->body()->verticalScrollBar()->setValue(40);
    t->setOptions(placeOptions(60));
    kbtest::processEvents();
    EXPECT_EQ(t->cursor(), 9);
    EXPECT_EQ(placeScroll(t), 40);
    delete t;
    // Having shown rows, this list does write when it is deleted, and its own place replaces the
    // old one.
    EXPECT_EQ(p.storage()->read(id), QVariant(QVariantList{9, 40.0}));
}

TEST(TablePlace, WithoutAStorageNothingIsKept)
{
    PlacePage p(false);
    RDataTable* t = p.open(placeOptions(60));
    t->select(12);
    t->body()->verticalScrollBar()->setValue(500);
    delete t;
    // A list does not create a storage when it finds none.
    EXPECT_EQ(RPageStorage::of(p.page.get()), nullptr);

    // The storage comes after the first list is gone, so the new one finds no entry and starts at
    // the top with no row selected.
    RPageStorage::attach(p.page.get());
    RDataTable* again = p.open(placeOptions(60));
    EXPECT_EQ(again->cursor(), -1);
    EXPECT_EQ(placeScroll(again), 0);
    EXPECT_FALSE(p.storage()->read(again->_placeId()).isValid());

    // The page goes with its storage and its list: nothing is written into a storage that is gone.
    p.page.reset();
}
