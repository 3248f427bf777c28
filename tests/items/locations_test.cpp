// Business locations against the books stand-in: the editor's checks and bodies, the local
// write-through, the list page and the classic menu's page, and the right that guards changes.
#include "items_fixture.h"
#include "retail/inventory/location_list_page.h"
#include "retail/qb/qb_pages.h"

#include <QLabel>
#include <QLineEdit>

namespace {

using namespace location_list_page;
using itemstest::bodyOf;

class Locations : public itemstest::ItemsBooksTest {
protected:
    // Polls because the dialog does not have to be up when showLocationEditor() returns. Gives
    // null if it never shows, so callers assert on the result first.
    _LocationEditor* editor()
    {
        _LocationEditor* e = nullptr;
        kbtest::waitUntil([&] {
            e = shown<_LocationEditor>(&window);
            return e != nullptr;
        });
        return e;
    }

    // Filters on the id alone, so rows marked as deleted or inactive would be returned too and a
    // duplicate would show in the size.
    DbRows localRows(qint64 id)
    {
        return itemstest::rows(
            "SELECT name, landmark, city, location_id, is_active, deleted_at, business_id "
            "FROM business_locations WHERE id = ?",
            {id});
    }
};

TEST(LocationAddress, LeavesOutEmptyPartsAndDashes)
{
    // A part counts as empty when it is a dash, the word "null" or a JSON null. The others are
    // trimmed and joined, so " 12 Wharf St " loses its spaces and no doubled comma is left where
    // the state was.
    struct Case {
        QJsonObject location;
        const char* line;
    } cases[] = {
        {{{"landmark", "-"}, {"city", "Victoria"}}, "Victoria"},
        {{{"landmark", " 12 Wharf St "},
          {"city", "Victoria"},
          {"state", "null"},
          {"zip_code", "V8W 1T3"},
          {"country", QJsonValue::Null}},
         "12 Wharf St, Victoria, V8W 1T3"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locationAddressLine(c.location), c.line) << c.line;
    }
    EXPECT_EQ(_s(QJsonObject{{"mobile", "null"}}, "mobile"), "");
}

TEST(LocationBody, SendsTheCodeOnlyForANewLocationThatHasOne)
{
    // Holds only three of the keys on purpose; the size check at the end shows that the rest are
    // still sent.
    const QHash<QString, QString> boxes{{"name", " Dock "}, {"location_id", "WH9"}, {"city", ""}};
    EXPECT_EQ(locationSaveBody(boxes, true).value("location_id"), QJsonValue("WH9"));
    EXPECT_EQ(locationSaveBody(boxes, true).value("name"), QJsonValue("Dock"));
    EXPECT_FALSE(locationSaveBody(boxes, false).contains("location_id"));
    // A code of only spaces counts as none, so the key is left out instead of being sent blank.
    QHash<QString, QString> blankCode = boxes;
    blankCode.insert("location_id", "  ");
    EXPECT_FALSE(locationSaveBody(blankCode, true).contains("location_id"));
    // An update drops just the code. Every other key stays in the body even without a box, so the
    // size is one less than the full list.
    EXPECT_EQ(locationSaveBody(boxes, false).size(), locationKeys().size() - 1);
}

TEST_F(Locations, ABlankNameIsRefusedBeforeAnythingIsSent)
{
    // Kept as a variable because the call ends only when the dialog is closed, which the cancel
    // button does below.
    auto editing = showLocationEditor(&window, std::nullopt);
    _LocationEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->title(), "New location");
    EXPECT_EQ(e->box("location_id")->placeholderText(), "Automatic");
    e->box("name")->setText("   ");
    kbtest::wait(e->save());
    EXPECT_EQ(e->errorLabel()->text(), "Give the location a name.");
    // The name is checked before any request, so the server must have seen none.
    EXPECT_TRUE(backend->exchanges("business-location").isEmpty());
    button("loc-cancel")->click();
    // Cancelling gives an empty result, which callers use to tell it from a save.
    EXPECT_FALSE(kbtest::wait(std::move(editing)));
}

TEST_F(Locations, ANewLocationIsSavedAndWrittenLocallyOnceAcrossTwoSaves)
{
    auto adding = showLocationEditor(&window, std::nullopt);
    _LocationEditor* e = editor();
    ASSERT_NE(e, nullptr);
    // The apostrophe would break an SQL statement put together from plain text, so it checks the
    // local write as well as the request.
    e->box("name")->setText("O'Brien's Depot");
    e->box("landmark")->setText("1 Harbour Rd");
    e->box("city")->setText("Nanaimo");
    button("loc-save")->click();
    const std::optional<QJsonObject> saved = kbtest::wait(std::move(adding));
    ASSERT_TRUE(saved);
    const QJsonObject sent = bodyOf(backend->exchanges("business-location").first());
    EXPECT_FALSE(sent.contains("location_id"));
    // The id comes from the server's answer, not from the form, and is the key of the local row.
    const qint64 id = saved->value("id").toInteger();
    DbRows local = localRows(id);
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(local.first().value("name").toString(), "O'Brien's Depot");
    EXPECT_EQ(local.first().value("is_active").toInt(), 1);
    // The column holds the word "null" as text here, so a query that tests for SQL NULL would not
    // match this row.
    EXPECT_EQ(local.first().value("deleted_at").toString(), "null");
    // No code was sent, so this one came back with the server's answer.
    EXPECT_FALSE(local.first().value("location_id").toString().isEmpty());

    auto editing = showLocationEditor(&window, *saved);
    e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->title(), "Edit location");
    // The code cannot be changed after creation, which matches the update body leaving it out.
    EXPECT_FALSE(e->box("location_id")->isEnabled());
    e->box("city")->setText("Ladysmith");
    button("loc-save")->click();
    ASSERT_TRUE(kbtest::wait(std::move(editing)));
    const QString path = QStringLiteral("business-location/%1/update").arg(id);
    ASSERT_EQ(backend->exchanges(path).size(), 1);
    EXPECT_FALSE(bodyOf(backend->exchanges(path).first()).contains("location_id"));
    local = localRows(id);
    // Still one row: the second save replaced the first one's values under the same id instead of
    // adding to them.
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(local.first().value("city").toString(), "Ladysmith");
    EXPECT_EQ(backend->itemsLocation(int(id))->value("city").toString(), "Ladysmith");
}

TEST_F(Locations, AnEditedDashShowsEmptyAndARefusalKeepsTheDialogOpen)
{
    backend->failItemsPath("business-location/2/update", "That name is taken.");
    QJsonObject kiosk = *backend->itemsLocation(2);
    // The dash is put into the copy handed to the editor; the server's own record stays as it was.
    kiosk.insert("landmark", "-");
    auto editing = showLocationEditor(&window, kiosk);
    _LocationEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->box("landmark")->text(), "");
    kbtest::wait(e->save());
    EXPECT_EQ(e->errorLabel()->text(), "That name is taken.");
    // The busy state has to end after a refusal, or the user could not correct the name and try
    // again.
    EXPECT_FALSE(e->busy());
    // Compared by address: it is the same dialog, with its typed values, and not a reopened one.
    EXPECT_EQ(shown<_LocationEditor>(&window), e);
    button("loc-cancel")->click();
    EXPECT_FALSE(kbtest::wait(std::move(editing)));
}

TEST_F(Locations, UpsertNeedsWholeNumberIds)
{
    // Row 7 is checked because cutting 7.5 down to a whole number would land there.
    kbtest::wait(
        upsertLocalLocation(QJsonObject{{"id", "7.5"}, {"business_id", 1}, {"name", "X"}}));
    EXPECT_TRUE(localRows(7).isEmpty());
    // Ids that arrive as text are accepted as long as they are whole numbers.
    kbtest::wait(
        upsertLocalLocation(QJsonObject{{"id", "7"}, {"business_id", "1"}, {"name", "Yard"}}));
    ASSERT_EQ(localRows(7).size(), 1);
    EXPECT_EQ(localRows(7).first().value("business_id").toInt(), 1);
}

TEST_F(Locations, TheClassicMenuPageListsTheLocationsByName)
{
    EXPECT_EQ(qbPageTitle("location_list", "Sites"), "Inventory Site List");
    EXPECT_EQ(qbPageTitle("nowhere", "Sites"), "Sites");
    // qbPage() returns a builder, which is called at once. Had the key not been known, the plain
    // widget would come back and the cast below would give null.
    QWidget* built = qbPage("location_list", [] { return new QWidget; })();
    auto* page = qobject_cast<LocationListPage*>(built);
    ASSERT_NE(page, nullptr);
    page->setParent(&window);
    // The page loads by itself after it is built, so the test waits for that instead of calling
    // _load().
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page->_loading; }));
    EXPECT_EQ(page->countLabel()->text(), "2 locations");
    QStringList names;
    for (const QJsonValue& v : page->_locations) {
        names << v.toObject().value("name").toString();
    }
    EXPECT_EQ(names, (QStringList{"Harbourfront Kiosk", "Main Street Café"}));

    backend->failItemsPath("business-location", "Server error 500 for business-location");
    // Loads again on a page that already shows two locations: the failure must clear the old
    // count, not leave it beside the error.
    kbtest::wait(page->_load());
    EXPECT_EQ(page->_error, QString("Server error 500 for business-location"));
    EXPECT_EQ(page->countLabel()->text(), "");
    delete page;
}

TEST_F(Locations, AListThatDoesNotAnswerInTimeShowsTheFailure)
{
    // The timeouts belong to the shared API object, so they are kept here and put back afterwards.
    const RetailApi::Timeouts before = api().timeouts();
    RetailApi::Timeouts quick = before;
    quick.get = std::chrono::milliseconds(300);
    api().setTimeouts(quick);
    // The server holds its answer for 3000 ms, well past the 300 ms limit, so the timeout has to
    // come first.
    backend->hangItemsPath("business-location", 3'000);
    LocationListPage page;
    bool finished = false;
    auto loading = page._load().then([&finished] { finished = true; });
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Time moves by 100 ms on each poll of the test clock, so the limit is reached after about
        // three polls and not by real waiting.
        kbtest::clock().advance(std::chrono::milliseconds(100));
        return finished;
    }));
    // Put back before the checks, because a failed ASSERT returns at once and would leave the
    // short limit in place.
    api().setTimeouts(before);
    ASSERT_TRUE(page._error);
    EXPECT_TRUE(page._error->startsWith("Network error: ")) << page._error->toStdString();
    EXPECT_TRUE(page._locations.isEmpty());
}

TEST_F(Locations, WithoutTheRightTheEditorNeverOpens)
{
    signInAs(QStringLiteral("helper@demo.test"));
    auto editing = showLocationEditor(&window, std::nullopt);
    // Declines the approval asked for in place of the editor, which lets the pending call finish
    // with an empty result.
    refuseApproval();
    EXPECT_FALSE(kbtest::wait(std::move(editing)));
    EXPECT_EQ(shown<_LocationEditor>(&window), nullptr);
    EXPECT_TRUE(backend->exchanges("business-location").isEmpty());
}

} // namespace
