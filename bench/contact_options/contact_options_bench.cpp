// The name field's option list over 2,000 and 20,000 contacts (the most the field reads): ten
// names typed key by key, each keystroke timed through contact_search::options as the field runs
// it on every change of its text. Goals: p95 at 20,000 <= 8 ms a keystroke, and the tenfold list
// at most 12 times as long. The p95s and their ratio come last.
#include "retail/accounting/qb_forms/contact_search_field.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const char* const kFirst[] = {"Ava", "Ben", "Cleo", "Dev", "Eli", "Fay", "Gus", "Hana", "Ivan",
                              "Jade", "Kai", "Lena", "Milo", "Nora", "Omar", "Pia"};
const char* const kLast[] = {"Chen", "Roy", "Singh", "Tremblay", "Okafor", "Nair", "Lopez",
                             "Haddad", "Kowalski", "Moreau", "Berg", "Ito", "Walsh"};
const char* const kCities[] = {"Vancouver", "Nanaimo", "Victoria", "Kelowna", "Surrey"};

double p95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(v.size() * 95 / 100)];
}

QJsonObject contact(int i)
{
    const QString name = QStringLiteral("%1 %2 %3")
                             .arg(QLatin1String(kFirst[i % 16]), QLatin1String(kLast[(i / 16) % 13]))
                             .arg(i);
    QJsonObject row{{"id", i + 1},
                    {"type", i % 3 ? "supplier" : "both"},
                    {"name", name},
                    {"mobile", QStringLiteral("604-555-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
                    {"email", QStringLiteral("c%1@example.test").arg(i)},
                    {"address_line_1", QStringLiteral("%1 Main Street").arg(i % 900 + 1)},
                    {"city", QLatin1String(kCities[i % 5])}};
    row.insert("supplier_business_name", i % 4 ? QJsonValue(QStringLiteral("null"))
                                               : QJsonValue(name + QStringLiteral(" Ltd")));
    return row;
}

// The p95 of one keystroke's option list over `count` contacts.
double keystrokeP95(int count, const QStringList& keystrokes)
{
    QList<QJsonObject> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        rows.append(contact(i));
    }
    const QList<contact_search::OfferedRow> offered = contact_search::offeredRows(rows);
    const PickedContact chosen{1, offered.first().row.value("name").toString(), offered.first().row};
    std::vector<double> times;
    qsizetype sink = 0;
    for (int round = 0; round < 2; ++round) { // the first round warms up
        for (const QString& text : keystrokes) {
            const auto t0 = std::chrono::steady_clock::now();
            sink += contact_search::options(text, chosen, offered).size();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (round == 1) {
                times.push_back(ms);
            }
        }
    }
    if (sink == 0) {
        std::fprintf(stderr, "no options built\n");
        std::exit(1);
    }
    return p95(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Ten names of contacts near the end of the 2,000, key by key (so every keystroke walks far).
    QStringList keystrokes;
    for (int n = 0; n < 10; ++n) {
        const QString name = contact(1990 - n * 7).value("name").toString();
        for (int k = 1; k <= name.size(); ++k) {
            keystrokes << name.left(k);
        }
    }
    const double small = keystrokeP95(2'000, keystrokes);
    const double large = keystrokeP95(20'000, keystrokes);
    std::printf("keystrokes: %lld\n", static_cast<long long>(keystrokes.size()));
    std::printf("p95 per keystroke, 2,000 contacts: %.3f ms\n", small);
    std::printf("p95 per keystroke, 20,000 contacts: %.3f ms (goal <= 8 ms)\n", large);
    std::printf("ratio 20,000 / 2,000: %.2f (goal <= 12)\n", small > 0 ? large / small : 0.0);
    return 0;
}
