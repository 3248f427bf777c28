/*
 * Exercises how CompanyRegistry records companies, lists and orders them, and handles sign-ins and
 * passwords. The cases are plain functions that seed the harness's secure store, its preferences
 * or the support folder, then ask the registry what it now knows. The list can come from a secure
 * copy, a preference copy or company files found on disk, so what a case seeds decides which
 * source it tests. The table at the end turns the functions into named runs of one parameterised
 * test.
 */
#include "db_fixtures.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "services/company_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

QList<CompanyEntry> listed()
{
    return kbtest::wait(CompanyRegistry::list());
}

// Takes a fresh listing on every call, so it sees anything recorded since the last one. An id that
// is not listed gives an empty optional.
std::optional<CompanyEntry> entryOf(qint64 id)
{
    for (const CompanyEntry& e : listed()) {
        if (e.businessId == id) {
            return e;
        }
    }
    return std::nullopt;
}

QList<qint64> idsOf(const QList<CompanyEntry>& entries)
{
    QList<qint64> ids;
    for (const CompanyEntry& e : entries) {
        ids << e.businessId;
    }
    return ids;
}

// Writes under the registry's own key without going through the registry, and leaves the secure
// store alone. This lets a case make the two copies differ.
void storePreferenceCopy(const QJsonArray& entries)
{
    kbtest::wait(kbtest::prefs().setString(
        CompanyRegistry::kRegistryKey,
        QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact))));
}

// The name "Co 3" differs on purpose from the registry's fallback form "Company 3", so a check can
// tell a stored name from a made-up one. A null `lastOpened` stands for an undated entry.
QJsonObject storedEntry(qint64 id, const QJsonValue& lastOpened)
{
    return QJsonObject{{QStringLiteral("business_id"), double(id)},
                       {QStringLiteral("name"), QStringLiteral("Co %1").arg(id)},
                       {QStringLiteral("username"), QString()},
                       {QStringLiteral("last_opened"), lastOpened}};
}

// No value of the preference store holds `secret`.
bool preferencesFreeOf(const QString& secret)
{
    for (const QString& key : kbtest::prefs().keys()) {
        // A key for which getString gives nothing counts as empty text, so the search covers the
        // values readable as strings.
        if (kbtest::prefs().getString(key).value_or(QString()).contains(secret)) {
            return false;
        }
    }
    return true;
}

void recordTwiceKeepsTheLatest()
{
    kbtest::wait(CompanyRegistry::record(5, QStringLiteral("Old"), QStringLiteral("ann")));
    // Without this step both writes would carry the same time, and the lastOpened check could not
    // tell the second from the first.
    kbtest::clock().advance(60s);
    kbtest::wait(CompanyRegistry::record(5, QStringLiteral("New"), QStringLiteral("bob")));
    const QList<CompanyEntry> all = listed();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().name, QStringLiteral("New"));
    EXPECT_EQ(all.first().username, QStringLiteral("bob"));
    EXPECT_EQ(all.first().lastOpened, kbtest::clock().now());
    EXPECT_TRUE(all.first().onThisComputer);
    // Id 0 is ignored quietly: the call completes and the list keeps its single entry.
    kbtest::wait(CompanyRegistry::record(0, QStringLiteral("Zero"), QString()));
    EXPECT_EQ(listed().size(), 1);
}

void recordCurrentKeepsTheStoredName()
{
    kbtest::wait(CompanyRegistry::record(5, QStringLiteral("Shop"), QStringLiteral("ann")));
    // An empty name means "not known", so it must not wipe the stored "Shop". For the unlisted id
    // 9 an entry is still made, and its name stays empty instead of becoming "Company 9".
    kbtest::wait(CompanyRegistry::recordCurrent(5, QString()));
    kbtest::wait(CompanyRegistry::recordCurrent(9, QString()));
    const auto five = entryOf(5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->name, QStringLiteral("Shop"));
    EXPECT_EQ(five->username, QStringLiteral("ann"));
    const auto nine = entryOf(9);
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->name, QString());
    EXPECT_EQ(nine->username, QString());
}

void recordCurrentTakesTheRememberedSignIn()
{
    kbtest::secureStore().values.insert(SecureAuthHelper::kUsernameKey, QStringLiteral("jane"));
    kbtest::secureStore().values.insert(SecureAuthHelper::kPasswordKey, QStringLiteral("pw-jane"));
    // Company 6 has its own password before it is recorded and company 5 has none. Recording
    // therefore gives 5 the remembered "pw-jane" but leaves "pw-own" in place for 6. All the
    // passwords start with "pw-", so one search of the preferences covers them.
    kbtest::wait(CompanyRegistry::savePassword(6, QStringLiteral("pw-own")));
    kbtest::wait(CompanyRegistry::recordCurrent(5, QStringLiteral("Five")));
    kbtest::wait(CompanyRegistry::recordCurrent(6, QStringLiteral("Six")));
    EXPECT_EQ(entryOf(5)->username, QStringLiteral("jane"));
    EXPECT_EQ(entryOf(6)->username, QStringLiteral("jane"));
    EXPECT_EQ(kbtest::wait(CompanyRegistry::password(5)), QStringLiteral("pw-jane"));
    EXPECT_EQ(kbtest::wait(CompanyRegistry::password(6)), QStringLiteral("pw-own"));
    EXPECT_TRUE(preferencesFreeOf(QStringLiteral("pw-")));
}

void emptySecureCopyMakesThePreferenceCopyCount()
{
    // The secure copy is present and valid but holds no entries. It must not hide the preference
    // copy, so company 3 still shows.
    kbtest::secureStore().values.insert(CompanyRegistry::kRegistryKey, QStringLiteral("[]"));
    storePreferenceCopy({storedEntry(3, QJsonValue())});
    EXPECT_EQ(idsOf(listed()), QList<qint64>{3});
}

void unknownCompanyFileIsListed()
{
    const QString seven = dbfix::support(QStringLiteral("kavrobooks_7.sqlite"));
    dbfix::exec(seven, QStringLiteral("CREATE TABLE business (id INTEGER, name TEXT); "
                                      "INSERT INTO business VALUES (7, 'Seven Ltd');"));
    // Neither this file with its extra suffix nor the one for id 0 may be listed, which is why
    // only two entries are expected below.
    dbfix::exec(dbfix::support(QStringLiteral("kavrobooks_7.sqlite.wrong-company-1700000000000")),
                QStringLiteral("CREATE TABLE business (id INTEGER, name TEXT);"));
    dbfix::exec(dbfix::support(QStringLiteral("kavrobooks_0.sqlite")),
                QStringLiteral("CREATE TABLE business (id INTEGER, name TEXT);"));
    // The content is not SQLite, so no business name can be read. The company is still listed,
    // with its id taken from the file name and the fallback name "Company 8".
    QFile garbage(dbfix::support(QStringLiteral("kavrobooks_8.sqlite")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a database");
    garbage.close();

    const QList<CompanyEntry> all = listed();
    ASSERT_EQ(idsOf(all).size(), 2);
    const auto s = entryOf(7);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, QStringLiteral("Seven Ltd"));
    EXPECT_EQ(s->username, QString());
    // No opening was recorded for this company, so the file's modification time stands in for it.
    EXPECT_EQ(s->lastOpened, QFileInfo(seven).lastModified());
    EXPECT_TRUE(s->onThisComputer);
    EXPECT_EQ(entryOf(8)->name, QStringLiteral("Company 8"));
}

void newestFirstUndatedLast()
{
    // Dates with and without milliseconds must both parse. 5 March (3) comes before 3 March (1),
    // and the undated 2 goes last.
    storePreferenceCopy({storedEntry(1, QStringLiteral("2026-03-03T09:00:00.000")),
                         storedEntry(2, QJsonValue()),
                         storedEntry(3, QStringLiteral("2026-03-05T09:00:00"))});
    EXPECT_EQ(idsOf(listed()), (QList<qint64>{3, 1, 2}));
}

void knownCountTakesTheLarger()
{
    storePreferenceCopy({storedEntry(1, QJsonValue()), storedEntry(2, QJsonValue()),
                         storedEntry(3, QJsonValue())});
    // Three companies are listed, so a remembered 4 gives 4 and a remembered 2 gives 3. The second
    // result also shows that a new server count replaces the old one: had 4 been kept, the answer
    // would still be 4.
    kbtest::wait(CompanyRegistry::rememberServerCount(4));
    EXPECT_EQ(kbtest::wait(CompanyRegistry::knownCount()), 4);
    kbtest::wait(CompanyRegistry::rememberServerCount(2));
    EXPECT_EQ(kbtest::wait(CompanyRegistry::knownCount()), 3);
}

void entriesFromJson()
{
    const auto text = CompanyEntry::fromJson(QJsonObject{{QStringLiteral("business_id"), "12"}});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->businessId, 12);
    EXPECT_EQ(text->name, QStringLiteral("Company 12"));
    EXPECT_EQ(text->username, QString());
    EXPECT_FALSE(text->lastOpened);
    // Zero, text that is no number, a missing id and a value that is not an object are all
    // refused, while the numeric text "12" above is accepted.
    EXPECT_FALSE(CompanyEntry::fromJson(QJsonObject{{QStringLiteral("business_id"), 0}}));
    EXPECT_FALSE(CompanyEntry::fromJson(QJsonObject{{QStringLiteral("business_id"), "x"}}));
    EXPECT_FALSE(CompanyEntry::fromJson(QJsonObject{{QStringLiteral("name"), "no id"}}));
    EXPECT_FALSE(CompanyEntry::fromJson(QJsonValue(QStringLiteral("12"))));
    const auto back = CompanyEntry::fromJson(storedEntry(4, QStringLiteral("2026-03-03T09:00:00.000")));
    ASSERT_TRUE(back);
    // The round trip must be exact, including the milliseconds in the date and the empty username.
    EXPECT_EQ(back->toJson(), storedEntry(4, QStringLiteral("2026-03-03T09:00:00.000")));
}

void secureStoreDownFallsBackAndNothingFails()
{
    storePreferenceCopy({storedEntry(2, QJsonValue())});
    // The preference copy is seeded first; from here on the secure store reports an error.
    kbtest::secureStore().failWith = QStringLiteral("locked");
    EXPECT_EQ(idsOf(listed()), QList<qint64>{2});
    kbtest::wait(CompanyRegistry::record(4, QStringLiteral("Four"), QStringLiteral("u")));
    kbtest::wait(CompanyRegistry::savePassword(4, QStringLiteral("pw-lost")));
    EXPECT_FALSE(kbtest::wait(CompanyRegistry::password(4)));
    // A password that cannot be kept securely is dropped and must not end up in the preferences
    // instead.
    EXPECT_TRUE(preferencesFreeOf(QStringLiteral("pw-lost")));
    // Company 4 was dated by record, so it sorts ahead of the undated 2.
    EXPECT_EQ(idsOf(listed()), (QList<qint64>{4, 2}));
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct RegistryCase {
    const char* name;
    void (*run)();
};

class Registry : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(Registry, Behaves)
{
    // An ASSERT inside a case returns only from that function, so nothing may follow this call
    // that relies on the case having passed.
    GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Registry,
    ::testing::Values(RegistryCase{"RecordTwiceKeepsTheLatest", &recordTwiceKeepsTheLatest},
                      RegistryCase{"RecordCurrentKeepsTheStoredName",
                                   &recordCurrentKeepsTheStoredName},
                      RegistryCase{"RecordCurrentTakesTheRememberedSignIn",
                                   &recordCurrentTakesTheRememberedSignIn},
                      RegistryCase{"EmptySecureCopyMakesThePreferenceCopyCount",
                                   &emptySecureCopyMakesThePreferenceCopyCount},
                      RegistryCase{"UnknownCompanyFileIsListed", &unknownCompanyFileIsListed},
                      RegistryCase{"NewestFirstUndatedLast", &newestFirstUndatedLast},
                      RegistryCase{"KnownCountTakesTheLarger", &knownCountTakesTheLarger},
                      RegistryCase{"EntriesFromJson", &entriesFromJson},
                      RegistryCase{"SecureStoreDownFallsBackAndNothingFails",
                                   &secureStoreDownFallsBackAndNothingFails}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
