/*
 * Decides whether a business's books are Canadian or American and serves the region tables, words
 * and feature list that follow from that. Country text is reduced to "CA" or "US", then kept per
 * business id in a shared memory map backed by a preference. Lookups go through the map first, so
 * the preference is read only on a miss. Warming a vocabulary takes the business's code and points
 * shared state at one of two static vocabularies. That choice is used only while the session's
 * business id equals the one it was warmed for; otherwise the Canadian words apply.
 */
#include "retail/services/books_country.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/books_session.h"

#include <QDebug>
#include <QHash>
#include <QJsonObject>
#include <QSet>

namespace {

// Business id to "CA" or "US". It also holds the "CA" that forBusiness falls back to when no
// preference exists, so an entry here doesn't prove that anybody stated the country.
QHash<qint64, QString>& countryMemo()
{
    static ResetValue<QHash<qint64, QString>> memo;
    return *memo;
}

// Ids for which remember received a non-blank country. Kept apart from the memo so that isKnown
// stays true for a stated country even when saving the preference failed.
QSet<qint64>& countryTold()
{
    static ResetValue<QSet<qint64>> told;
    return *told;
}

QString countryKey(qint64 businessId)
{
    return BooksCountry::kKeyPrefix + QString::number(businessId);
}

// Compared with text that was already trimmed and upper-cased, so an entry containing a lower-case
// letter would never match. " u.s.a. " matches, "U S" does not.
const QStringList& unitedStatesNames()
{
    static const QStringList names{QStringLiteral("US"),
                                   QStringLiteral("USA"),
                                   QStringLiteral("U.S."),
                                   QStringLiteral("U.S.A."),
                                   QStringLiteral("UNITED STATES"),
                                   QStringLiteral("UNITED STATES OF AMERICA")};
    return names;
}

RegionTable makeUnitedStates()
{
    // The row order is the order callers see. Codes must be upper case because nameFor upper-cases
    // its input before comparing. The last two rows are export buckets, and isBucket must know
    // their codes or they would appear in the list from subdivisionsFor.
    static const char* const states[][2] = {{"AL", "Alabama"},
                                            {"AK", "Alaska"},
                                            {"AZ", "Arizona"},
                                            {"AR", "Arkansas"},
                                            {"CA", "California"},
                                            {"CO", "Colorado"},
                                            {"CT", "Connecticut"},
                                            {"DE", "Delaware"},
                                            {"DC", "District of Columbia"},
                                            {"FL", "Florida"},
                                            {"GA", "Georgia"},
                                            {"HI", "Hawaii"},
                                            {"ID", "Idaho"},
                                            {"IL", "Illinois"},
                                            {"IN", "Indiana"},
                                            {"IA", "Iowa"},
                                            {"KS", "Kansas"},
                                            {"KY", "Kentucky"},
                                            {"LA", "Louisiana"},
                                            {"ME", "Maine"},
                                            {"MD", "Maryland"},
                                            {"MA", "Massachusetts"},
                                            {"MI", "Michigan"},
                                            {"MN", "Minnesota"},
                                            {"MS", "Mississippi"},
                                            {"MO", "Missouri"},
                                            {"MT", "Montana"},
                                            {"NE", "Nebraska"},
                                            {"NV", "Nevada"},
                                            {"NH", "New Hampshire"},
                                            {"NJ", "New Jersey"},
                                            {"NM", "New Mexico"},
                                            {"NY", "New York"},
                                            {"NC", "North Carolina"},
                                            {"ND", "North Dakota"},
                                            {"OH", "Ohio"},
                                            {"OK", "Oklahoma"},
                                            {"OR", "Oregon"},
                                            {"PA", "Pennsylvania"},
                                            {"RI", "Rhode Island"},
                                            {"SC", "South Carolina"},
                                            {"SD", "South Dakota"},
                                            {"TN", "Tennessee"},
                                            {"TX", "Texas"},
                                            {"UT", "Utah"},
                                            {"VT", "Vermont"},
                                            {"VA", "Virginia"},
                                            {"WA", "Washington"},
                                            {"WV", "West Virginia"},
                                            {"WI", "Wisconsin"},
                                            {"WY", "Wyoming"},
                                            {"CAN", "Canada (export)"},
                                            {"INTL", "Other international (export)"}};
    RegionTable table;
    for (const auto& s : states) {
        table.append({QString::fromLatin1(s[0]), QString::fromLatin1(s[1])});
    }
    return table;
}

RegionTable makeCanada()
{
    // Here the neighbouring country's bucket is "US", while the American table uses "CAN"; "INTL"
    // is in both.
    static const char* const provinces[][2] = {{"AB", "Alberta"},
                                               {"BC", "British Columbia"},
                                               {"MB", "Manitoba"},
                                               {"NB", "New Brunswick"},
                                               {"NL", "Newfoundland and Labrador"},
                                               {"NS", "Nova Scotia"},
                                               {"NT", "Northwest Territories"},
                                               {"NU", "Nunavut"},
                                               {"ON", "Ontario"},
                                               {"PE", "Prince Edward Island"},
                                               {"QC", "Quebec"},
                                               {"SK", "Saskatchewan"},
                                               {"YT", "Yukon"},
                                               {"US", "United States (export)"},
                                               {"INTL", "Other international (export)"}};
    RegionTable table;
    for (const auto& p : provinces) {
        table.append({QString::fromLatin1(p[0]), QString::fromLatin1(p[1])});
    }
    return table;
}

// The two fields are set and cleared together. A null pointer means nothing is warmed; otherwise
// it points at a function-local static vocabulary, so it owns nothing and cannot dangle while the
// program runs.
struct VocabularyState {
    const CountryVocabulary* current = nullptr;
    std::optional<qint64> businessId; // the business it was warmed for
};

VocabularyState& vocabularyState()
{
    static ResetValue<VocabularyState> state;
    return *state;
}

} // namespace

// Two outcomes only: " usa " gives "US", while "Canada", "France", blank and missing text all give
// "CA".
QString BooksCountry::normalise(const std::optional<QString>& text)
{
    return text && RegionCatalog::isUnitedStates(*text) ? QStringLiteral("US")
                                                        : QStringLiteral("CA");
}

// Stricter than RegionCatalog::isUnitedStates: " us " passes, but "USA" and "United States" do
// not.
bool BooksCountry::isUnitedStatesCode(const QString& text)
{
    return text.trimmed().toUpper() == QLatin1String("US");
}

QCoro::Task<void> BooksCountry::remember(qint64 businessId, std::optional<QString> country)
{
    // Without this check blank text would normalise to "CA" and overwrite a "US" that was already
    // known.
    if (!country || country->trimmed().isEmpty()) {
        co_return;
    }
    const QString code = normalise(country);
    // Both memory writes come before the co_await, so forBusiness and isKnown already give the new
    // answer while the preference is still being written, and keep it if that write fails.
    countryMemo().insert(businessId, code);
    countryTold().insert(businessId);
    const QString key = countryKey(businessId);
    const bool saved = co_await platform::preferences().setString(key, code);
    if (!saved) {
        qWarning().noquote() << QStringLiteral("[BooksCountry] the country could not be saved");
    }
}

// The fallback is memoised too, so while an id stays in the memo a preference changed by anything
// other than remember goes unnoticed here.
QString BooksCountry::forBusiness(qint64 businessId)
{
    const auto found = countryMemo().constFind(businessId);
    if (found != countryMemo().constEnd()) {
        return *found;
    }
    const QString code = normalise(platform::preferences().getString(countryKey(businessId)));
    countryMemo().insert(businessId, code);
    return code;
}

// Only the presence of the preference counts, not its text: a stored value that names no country
// still makes the business known, and forBusiness then reads it as "CA".
bool BooksCountry::isKnown(qint64 businessId)
{
    return countryTold().contains(businessId) ||
           platform::preferences().contains(countryKey(businessId));
}

// Delegates to forBusiness once there is something to go on, so the text is normalised in one
// place. The early return also keeps a lookup for an unknown id from adding a default to the memo.
std::optional<QString> BooksCountry::of(qint64 businessId)
{
    if (!isKnown(businessId) && !countryMemo().contains(businessId)) {
        return std::nullopt;
    }
    return forBusiness(businessId);
}

bool RegionCatalog::isUnitedStates(const QString& country)
{
    return unitedStatesNames().contains(country.trimmed().toUpper());
}

// One list serves both tables, so no country is needed: none of these three codes is also the code
// of a state or province in them.
bool RegionCatalog::isBucket(const QString& code)
{
    const QString c = code.trimmed().toUpper();
    return c == QLatin1String("US") || c == QLatin1String("CAN") || c == QLatin1String("INTL");
}

// Both tables are built on the first call, whichever country is asked for, and live until the
// program ends, so callers may hold the reference.
const RegionTable& RegionCatalog::regionsFor(const QString& country)
{
    static const RegionTable unitedStates = makeUnitedStates();
    static const RegionTable canada = makeCanada();
    return isUnitedStates(country) ? unitedStates : canada;
}

// Searches the table of the given country only, buckets included. With "CA", " on " gives
// "Ontario" and "US" gives "United States (export)"; with "US", "ON" gives none.
std::optional<QString> RegionCatalog::nameFor(const QString& country, const QString& code)
{
    const QString wanted = code.trimmed().toUpper();
    for (const auto& [c, name] : regionsFor(country)) {
        if (c == wanted) {
            return name;
        }
    }
    return std::nullopt;
}

QString RegionCatalog::regionNoun(const QString& country)
{
    return isUnitedStates(country) ? QStringLiteral("state") : QStringLiteral("province");
}

// Returns a new list: 51 of the 53 American rows, or 13 of the 15 Canadian ones.
RegionTable RegionCatalog::subdivisionsFor(const QString& country)
{
    RegionTable out;
    for (const auto& entry : regionsFor(country)) {
        if (!isBucket(entry.first)) {
            out.append(entry);
        }
    }
    return out;
}

// Both vocabularies below take this whole list, so supports gives the same answer for either
// country. To switch a feature off for one country, give that vocabulary a shorter list.
const QStringList& CountryVocabulary::featureKeys()
{
    static const QStringList keys{
        QStringLiteral("destination_tax"),        QStringLiteral("sales_tax_filing"),
        QStringLiteral("income_tax_mapping"),     QStringLiteral("tax_depreciation"),
        QStringLiteral("contractor_slips"),       QStringLiteral("quickbooks_sync"),
        QStringLiteral("marketplace_tax"),        QStringLiteral("payroll_calculation"),
        QStringLiteral("payroll_slips"),          QStringLiteral("use_tax"),
        QStringLiteral("exemption_certificates"), QStringLiteral("nexus_tracking")};
    return keys;
}

namespace {

// The box texts contain an em dash, so they must be decoded as UTF-8; Latin-1 would turn it into
// stray characters.
QJsonObject slipType(const char* name, const char* box, bool includesTax)
{
    return QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)},
                       {QStringLiteral("box"), QString::fromUtf8(box)},
                       {QStringLiteral("includes_tax"), includesTax}};
}

} // namespace

// Initialised by position, so the values must follow the field order of CountryVocabulary.
// Swapping two strings or the two bools (taxRecoverable, then filedPerRegion) would still compile.
const CountryVocabulary& CountryVocabulary::canada()
{
    static const CountryVocabulary v{
        QStringLiteral("CA"),
        QStringLiteral("Canada"),
        QStringLiteral("CRA"),
        QStringLiteral("Business Number (BN)"),
        QStringLiteral("GST/HST"),
        true,
        false,
        QStringLiteral("T5018"),
        QJsonObject{{QStringLiteral("t4a"), slipType("T4A", "Box 048 — fees for services", false)},
                    {QStringLiteral("t5018"), slipType("T5018", "Contract payments", true)}},
        QStringLiteral("T4"),
        QStringLiteral("PD7A"),
        QStringLiteral("Capital Cost Allowance"),
        QStringLiteral("T2 Schedule 8"),
        featureKeys()};
    return v;
}

// As in the Canadian one, the lower-cased contractorSlip is a key of contractorSlipTypes:
// "1099-NEC" and "1099-nec" here, "T5018" and "t5018" there. Keep the pair in step when changing
// either.
const CountryVocabulary& CountryVocabulary::unitedStates()
{
    static const CountryVocabulary v{
        QStringLiteral("US"),
        QStringLiteral("United States"),
        QStringLiteral("IRS"),
        QStringLiteral("EIN"),
        QStringLiteral("Sales tax"),
        false,
        true,
        QStringLiteral("1099-NEC"),
        QJsonObject{{QStringLiteral("1099-nec"),
                     slipType("1099-NEC", "Box 1 — nonemployee compensation", true)}},
        QStringLiteral("W-2"),
        QStringLiteral("Form 941"),
        QStringLiteral("MACRS"),
        QStringLiteral("Form 4562"),
        featureKeys()};
    return v;
}

const CountryVocabulary& CountryVocabulary::forCountry(const QString& country)
{
    return RegionCatalog::isUnitedStates(country) ? unitedStates() : canada();
}

// The id check covers a change of business without a reset: warmed for 7 with 9 signed in, this
// gives the Canadian words until warm(9) runs.
const CountryVocabulary& CountryVocabulary::current()
{
    const VocabularyState& s = vocabularyState();
    if (s.current == nullptr || s.businessId != BooksSession::businessId()) {
        return canada();
    }
    return *s.current;
}

// The country is looked up once, here. A later remember for the same business changes the memo but
// not this pointer, so warm has to run again for new words to show.
const CountryVocabulary& CountryVocabulary::warm(qint64 businessId)
{
    VocabularyState& s = vocabularyState();
    s.current = &forCountry(BooksCountry::forBusiness(businessId));
    s.businessId = businessId;
    return *s.current;
}

// Clears only the vocabulary choice; the remembered countries stay in the memo.
void CountryVocabulary::reset()
{
    vocabularyState() = VocabularyState{};
}

// An exact, case-sensitive match, so a misspelt key counts as unsupported.
bool CountryVocabulary::supports(const QString& key) const
{
    return features.contains(key);
}

QString CountryVocabulary::regionNoun() const
{
    return RegionCatalog::regionNoun(code);
}
