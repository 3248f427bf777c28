// The contact exchange of the till's own file: the pull since the recorded sync and the push of
// the contacts edited here.
#include "delta_fixture.h"

#include "functions/sync_contacts.h"

using synctest::Delta;

namespace {

class ContactSync : public Delta {
protected:
    DbResult<DbNothing> pullContacts()
    {
        backend.clearExchanges();
        SyncContacts sync;
        return kbtest::wait(sync.getFromDB());
    }

    DbResult<int> pushContacts()
    {
        backend.clearExchanges();
        SyncContacts sync;
        return kbtest::wait(sync.sendToDB());
    }

    // Contact 42, waiting to be sent, with the NULLs the push must spell out.
    static void waitingContact()
    {
        exec("INSERT INTO contacts (id, business_id, type, first_name, middle_name, last_name, "
             "mobile, dob, email, is_offline) VALUES (42, 1, '', NULL, NULL, 'Ray', '555', NULL, "
             "'r@x.test', 1)");
    }
};

} // namespace

TEST_F(ContactSync, NoRecordedTimeAsksForNothing)
{
    // The stamp here is the four-letter text null, not an SQL NULL. It counts as no recorded time,
    // so the pull ends without a request and without an error.
    exec("UPDATE tabel_last_sync SET last_sync_time = 'null'");
    ASSERT_FALSE(pullContacts().failed);
    EXPECT_EQ(asked("contact-json"), 0);
}

TEST_F(ContactSync, AContactListedTwiceIsInsertedThenUpdatedAndNumberIdsMatchStoredOnes)
{
    // The sign is inverted as in POSIX zone names: UTC-1 is one hour ahead of UTC. That is why
    // 13:07:09Z below must be stored as 14:07:09.000 local time.
    synctest::ZoneScope zone("UTC-1");
    exec("INSERT INTO contacts (id, business_id, name) VALUES (42, 1, 'Old')");
    // Id 700 is new and listed twice, so its second record must find the row the first one
    // inserted; id 42 arrives as a JSON number and must match the stored row. The table therefore
    // grows by one, not by two or three.
    backend.setAnswer(
        "contact-json",
        books::Answer::json(
            200, result({QJsonObject{{"id", 700}, {"business_id", 1}, {"name", "First"}},
                         QJsonObject{{"id", 700},
                                     {"business_id", 1},
                                     {"name", "Second"},
                                     {"updated_at", "2024-03-05T13:07:09.000000Z"}},
                         QJsonObject{{"id", 42}, {"business_id", 1}, {"name", "Forty-two"}}})));
    const qint64 before = count("contacts");
    const DbResult<DbNothing> r = pullContacts();
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    EXPECT_EQ(count("contacts"), before + 1);
    const DbRow c = rows("SELECT * FROM contacts WHERE id = 700").value(0);
    EXPECT_EQ(c.value("name"), "Second");
    EXPECT_EQ(c.value("updated_at"), "2024-03-05 14:07:09.000");
    EXPECT_EQ(c.value("credit_limit").toDouble(), 0.0);
    EXPECT_EQ(c.value("first_name"), "");
    EXPECT_EQ(value("SELECT name FROM contacts WHERE id = 42"), "Forty-two");
    // The stamp is sent exactly as recorded; this pull does not take off the ten minutes that the
    // full incremental run does.
    const books::Exchange e = backend.exchanges("contact-json").first();
    EXPECT_EQ(QUrlQuery(e.query).queryItemValue("last_sync_time", QUrl::FullyDecoded),
              value("SELECT last_sync_time FROM tabel_last_sync").toString());
}

TEST_F(ContactSync, APullLeavesAWaitingEditAndAnOddAnswerWritesNothing)
{
    waitingContact();
    backend.setAnswer(
        "contact-json",
        books::Answer::json(
            200, result({QJsonObject{{"id", 42}, {"name", "Theirs"}, {"last_name", "Theirs"}}})));
    ASSERT_FALSE(pullContacts().failed);
    EXPECT_EQ(value("SELECT last_name FROM contacts WHERE id = 42"), "Ray");
    EXPECT_EQ(value("SELECT is_offline FROM contacts WHERE id = 42").toLongLong(), 1);

    // An odd answer is logged by its kind and size: a contact's details stay out of the log.
    backend.setAnswer("contact-json",
                      books::Answer::json(200, QJsonObject{{"name", "Private Person"}}));
    kbtest::clearLogs();
    ASSERT_FALSE(pullContacts().failed);
    EXPECT_TRUE(kbtest::loggedContaining("syncContacts unexpected payload: object of "));
    EXPECT_FALSE(kbtest::loggedContaining("Private Person"));
    // A body that is not JSON fails the pull, whereas JSON of an unexpected shape, as above, is
    // only logged.
    backend.setAnswer("contact-json", books::Answer::text(200, "not json", "text/plain"));
    EXPECT_TRUE(pullContacts().failed);
}

TEST_F(ContactSync, AWaitingContactIsSentInTheBackendsKeyOrderWithItsNullsSpelledOut)
{
    waitingContact();
    const DbResult<int> r = pushContacts();
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    EXPECT_EQ(r.value, 1);
    const QList<books::Exchange> sent = backend.exchanges("contactapi/42");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().method, "PUT");
    EXPECT_EQ(sent.first().header("Content-Type"), "Application/json");
    EXPECT_EQ(sent.first().header("Authorization"), synctest::kToken.toUtf8());
    // Compared as raw text, so a changed key order fails too. The NULLs differ by column:
    // first_name becomes a JSON null, middle_name an empty string and dob the text null. The empty
    // type goes out as customer.
    EXPECT_EQ(sent.first().body,
              R"({"type":"customer","first_name":null,"middle_name":"","last_name":"Ray",)"
              R"("mobile":"555","address_line_1":"","city":"","state":"","country":"",)"
              R"("customer_group_id":"","dob":"null","email":"r@x.test"})");
    EXPECT_EQ(value("SELECT is_offline FROM contacts WHERE id = 42").toLongLong(), 0);
}

TEST_F(ContactSync, OnlyAnAcceptedAnswerClearsTheMark)
{
    struct AnswerCase {
        books::Answer answer;
        qint64 waiting;
    };
    // A 200 is not enough: an object with error true keeps the row waiting, while an array
    // carrying no error clears it. A refusal does not make the push itself fail.
    const QList<AnswerCase> cases{
        {books::Answer::json(200, QJsonObject{{"error", true}, {"msg", "Refused"}}), 1},
        {books::Answer::json(500, QJsonObject{{"message", "Down"}}), 1},
        {books::Answer::json(200, QJsonArray{QJsonObject{{"id", 42}}}), 0},
    };
    for (const AnswerCase& c : cases) {
        // The previous case may have cleared the mark, so the row is inserted afresh with the same
        // id.
        exec("DELETE FROM contacts WHERE id = 42");
        waitingContact();
        backend.setAnswer("contactapi/42", c.answer);
        ASSERT_FALSE(pushContacts().failed);
        EXPECT_EQ(value("SELECT is_offline FROM contacts WHERE id = 42").toLongLong(), c.waiting)
            << c.answer.body.toStdString();
    }
}

TEST_F(ContactSync, OnePushAtATimeAndAnEditDuringThePutStaysWaiting)
{
    waitingContact();
    backend.setAnswer("contactapi/42",
                      books::Answer::json(200, QJsonObject{{"error", false}}).after(300));
    backend.clearExchanges();
    SyncContacts first;
    auto run = first.sendToDB();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend.exchanges("contactapi/42").isEmpty(); }));
    EXPECT_TRUE(SyncContacts::pushing());
    // The guard is shared between objects: a second SyncContacts returns 0 at once and sends
    // nothing.
    SyncContacts second;
    const DbResult<int> skipped = kbtest::wait(second.sendToDB());
    EXPECT_EQ(skipped.value, 0);
    // Edited on the till while the PUT is on the wire.
    exec("UPDATE contacts SET mobile = '777' WHERE id = 42");
    const DbResult<int> done = kbtest::wait(std::move(run));
    ASSERT_FALSE(done.failed);
    EXPECT_EQ(backend.exchanges("contactapi/42").size(), 1);
    // The PUT carried 555 but the row now holds 777, so clearing the mark would lose the newer
    // number.
    EXPECT_EQ(value("SELECT is_offline FROM contacts WHERE id = 42").toLongLong(), 1);
    EXPECT_FALSE(SyncContacts::pushing());
}
