/*
 * Checks how table cells and filter conditions are read, through plain function calls with no
 * widget on screen. The first half follows a cell from its text to a sort key, an exported text
 * and a field value, and the column labels to the keys that settings are stored under. The second
 * half builds up from the value parsers to one condition's match, then to rowPasses, which
 * combines conditions over a row, and last to the JSON form. Small helpers make the columns and
 * rows, and the parser checks run under two default locales.
 */
#include "retail/widgets/r_data_table.h"
#include "retail/widgets/r_table_filter.h"

#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Runs a check under the desktop's default locale and again under French: cell texts are read
// the same way on every desktop.
template <typename F>
void underLocales(F check)
{
    // A default-constructed QLocale takes the current default, so it has to be made before the
    // loop changes it. A failing ASSERT inside the check only returns from the lambda, so the
    // restore at the end still runs.
    const QLocale saved;
    for (const auto& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::French, QLocale::France)}) {
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());
        check();
    }
    QLocale::setDefault(saved);
}

// Without a key the column is addressed by its position, as "#0" for the first.
RColumn col(const QString& label, bool numeric = false, std::optional<QString> key = std::nullopt)
{
    RColumn c;
    c.label = label;
    c.numeric = numeric;
    c.key = std::move(key);
    return c;
}

RRow textRow(const QStringList& texts)
{
    RRow r;
    for (const QString& t : texts) {
        r.cells.append(rCellText(t));
    }
    return r;
}

} // namespace

TEST(TableCells, InferredKeysOfTextAndNumericColumns)
{
    underLocales([] {
        // A text with only a date gets the local start of that day as its key, so dates with and
        // without a time sort on one scale.
        const QDateTime mar5 = QDate(2026, 3, 5).startOfDay();
        // A text column still gives a number when the whole text reads as one, so "1,043" becomes
        // 1043 while "Inv 1043" stays lower-cased text. "5/03/26" is not taken for a date. Dashes
        // and blanks give an invalid key. In a numeric column parentheses negate, and "n/a" gives
        // no key where a text column would keep text.
        struct Case {
            QString text;
            bool numeric;
            QVariant key;
        } cases[] = {
            {QStringLiteral("Inv 1043"), false, QStringLiteral("inv 1043")},
            {QStringLiteral("1,043"), false, 1043.0},
            {QStringLiteral("12.5%"), false, 12.5},
            {QStringLiteral("Mar 5, 2026"), false, mar5},
            {QStringLiteral("2026-03-05"), false, mar5},
            {QStringLiteral("Mar 5, 2026 \u00b7 14:05"), false, QDateTime(QDate(2026, 3, 5), QTime(14, 5))},
            {QStringLiteral("5/03/26"), false, QStringLiteral("5/03/26")},
            {QStringLiteral("\u2014"), false, QVariant()},
            {QStringLiteral("-"), false, QVariant()},
            {QStringLiteral("   "), false, QVariant()},
            {QStringLiteral("(1,234.50)"), true, -1234.5},
            {QStringLiteral("$ 99.00"), true, 99.0},
            {QStringLiteral("n/a"), true, QVariant()},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text.toStdString());
            EXPECT_EQ(_inferKey(c.text, c.numeric), c.key);
        }
        EXPECT_FALSE(_inferKey(std::nullopt, false).isValid());
    });
}

TEST(TableCells, TextOfNestedParts)
{
    // The icon and the blank text are passed over, so the row reads as "Paid".
    const RCell paid = RCell::row({RCell::icon(QStringLiteral("check")), rCellText(QStringLiteral(" ")),
                                   rCellText(QStringLiteral("Paid"))});
    EXPECT_EQ(_textOf(paid), QStringLiteral("Paid"));
    // Of two texts in a column, the upper one stands for the cell.
    const RCell stacked = RCell::column({rCellText(QStringLiteral("Acme")), rCellText(QStringLiteral("Toronto"))});
    EXPECT_EQ(_textOf(stacked), QStringLiteral("Acme"));
    // The search goes down a limited number of levels: text inside three wrappers is still found,
    // and a fourth wrapper hides it. A pill or an empty column gives no text at all.
    RCell deep = rCellText(QStringLiteral("x"));
    for (int i = 0; i < 3; ++i) {
        deep = RCell::wrap(deep);
    }
    EXPECT_EQ(_textOf(deep), QStringLiteral("x"));
    EXPECT_FALSE(_textOf(RCell::wrap(deep)).has_value());
    EXPECT_FALSE(_textOf(RCell::pill(QStringLiteral("Void"), Qt::red)).has_value());
    EXPECT_FALSE(_textOf(RCell::column({})).has_value());
}

TEST(TableCells, ExportTextFromIconsAndSortKeys)
{
    const QList<RColumn> cols{col(QStringLiteral("Flag"))};
    // An icon has no text, so the export falls back on the row's sort key for that column. Whole
    // numbers lose their decimals, a date and time keeps only the date, and an invalid key gives
    // an empty string.
    auto iconRow = [](const QVariant& key) {
        RRow r;
        r.cells.append(RCell::icon(QStringLiteral("star")));
        r.sortKeys = QVariantList{key};
        return r;
    };
    EXPECT_EQ(_exportCell(iconRow(12.0), 0, cols), QStringLiteral("12"));
    EXPECT_EQ(_exportCell(iconRow(12.5), 0, cols), QStringLiteral("12.5"));
    EXPECT_EQ(_exportCell(iconRow(QDateTime(QDate(2026, 3, 5), QTime(9, 0))), 0, cols),
              QStringLiteral("2026-03-05"));
    EXPECT_EQ(_exportCell(iconRow(QVariant()), 0, cols), QString());
    EXPECT_EQ(_exportCell(textRow({QStringLiteral("  Acme ")}), 0, cols), QStringLiteral("Acme"));
    // Neither the row nor the column list reaches index 3, and the result is an empty string.
    EXPECT_EQ(_exportCell(textRow({}), 3, cols), QString());
}

TEST(TableCells, FieldValuesByKeyAndIndex)
{
    const QList<RColumn> cols{col(QStringLiteral("No.")), col(QStringLiteral("Customer"), false, QStringLiteral("customer")),
                              col(QStringLiteral("Status"), false, QStringLiteral("status")),
                              col(QStringLiteral("Amount"), true), RColumn::actions()};
    RRow r = textRow({QStringLiteral("1043"), QStringLiteral("Acme"), QStringLiteral("Paid"), QStringLiteral("12.00")});
    // "memo" has a value here but no column with that key, so looking it up below gives nothing.
    r.values = QVariantMap{{QStringLiteral("status"), QStringLiteral("paid")},
                           {QStringLiteral("memo"), QStringLiteral("hello")}};
    // By position the cell's own text comes back, "Paid"; by key the row's value "paid" comes
    // first. "customer" has no entry in the values and falls back on its cell text. An index past
    // the columns or one that is not a number gives an invalid value.
    EXPECT_EQ(_fieldValue(r, QStringLiteral("#2"), cols), QVariant(QStringLiteral("Paid")));
    EXPECT_EQ(_fieldValue(r, QStringLiteral("status"), cols), QVariant(QStringLiteral("paid")));
    EXPECT_EQ(_fieldValue(r, QStringLiteral("customer"), cols), QVariant(QStringLiteral("Acme")));
    EXPECT_FALSE(_fieldValue(r, QStringLiteral("#9"), cols).isValid());
    EXPECT_FALSE(_fieldValue(r, QStringLiteral("#x"), cols).isValid());
    EXPECT_FALSE(_fieldValue(r, QStringLiteral("memo"), cols).isValid());
    // A valid sort key takes the place of the cell text, so the amount is the number 12 and not
    // "12.00".
    r.sortKeys = QVariantList{QVariant(), QVariant(), QVariant(), 12.0};
    EXPECT_EQ(_fieldValue(r, QStringLiteral("#3"), cols), QVariant(12.0));

    // The actions column is left out, which makes four fields of five columns. Columns without a
    // key get their position as key, and a numeric column gets the number type.
    const auto fields = _filterable(cols);
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0].key, QStringLiteral("#0"));
    EXPECT_EQ(fields[1].key, QStringLiteral("customer"));
    EXPECT_EQ(fields[3].key, QStringLiteral("#3"));
    EXPECT_EQ(fields[3].type, RFieldType::number);
}

TEST(TableCells, SignatureKeys)
{
    const QList<RColumn> cols{col(QStringLiteral("Date")), col(QStringLiteral("No.")),
                              col(QStringLiteral("Customer")), col(QStringLiteral("Amount"), true),
                              RColumn::actions()};
    // Labels are lower-cased and lose their spaces and dots. The closing bar comes from the
    // actions column, whose label is empty. Settings are looked up by these exact strings, so a
    // change in their form would leave entries already stored out of reach.
    EXPECT_EQ(rWidthsKey(cols), QStringLiteral("rtable_w_date|no|customer|amount|"));
    EXPECT_EQ(rHiddenKey(cols), QStringLiteral("rtable_h_date|no|customer|amount|"));
    // Views are filed under the trimmed name when there is one, otherwise under the labels with
    // their case and dots kept.
    EXPECT_EQ(rViewsKey(cols, QStringLiteral(" Invoices ")), QStringLiteral("rtable.views.Invoices"));
    EXPECT_EQ(rViewsKey(cols, std::nullopt), QStringLiteral("rtable.views.Date|No.|Customer|Amount|"));
    EXPECT_EQ(rPlaceId(cols, QStringLiteral("invoices-list")),
              QStringLiteral("r_data_table|invoices-list|Date|No.|Customer|Amount|"));

    // 13 columns of nine letters and digits (one with a space and a dot, which the key drops):
    // 13 * 9 + 12 bars = 129 characters, and one more letter on the last.
    QList<RColumn> wide;
    for (int i = 0; i < 13; ++i) {
        wide.append(col(QStringLiteral("Col. ") + QString(6, QChar('a' + i))));
    }
    wide.last().label += QStringLiteral("z");
    QString cleaned = rColumnSignature(wide).toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('.'));
    ASSERT_EQ(cleaned.size(), 130);
    // This long signature is cut to its first 100 characters and its full length, 130, is
    // appended. Signatures cut this way share a key only if both parts agree.
    EXPECT_EQ(rWidthsKey(wide), QStringLiteral("rtable_w_") + cleaned.left(100) + QStringLiteral("130"));
}

TEST(TableFilter, NumberDateAndBoolParsers)
{
    underLocales([] {
        // The parsers return an optional, and comparing an empty one with a number is simply
        // unequal, so a parse that fails is reported without a crash.
        EXPECT_EQ(RFilter::asNumber(QStringLiteral("(12.50)")), -12.5);
        EXPECT_EQ(RFilter::asNumber(QStringLiteral("$1,250.00")), 1250.0);
        // The parentheses and the minus sign each negate, so together they give plus five.
        EXPECT_EQ(RFilter::asNumber(QStringLiteral("(-5)")), 5.0);
        EXPECT_EQ(RFilter::asNumber(7), 7.0);
        for (const char* bad : {"-", ".", "", "12-", "1.2.3", "n/a"}) {
            EXPECT_FALSE(RFilter::asNumber(QString::fromLatin1(bad)).has_value()) << bad;
        }
        EXPECT_EQ(RFilter::asDate(QStringLiteral("2026-03-31T23:59:59"))->date(), QDate(2026, 3, 31));
        EXPECT_EQ(RFilter::asDate(QStringLiteral("2026-03-31 08:00"))->date(), QDate(2026, 3, 31));
        // The written-out form that _inferKey reads for sorting is not accepted here; filter dates
        // come in the ISO order, with a "T" or a space before the time.
        EXPECT_FALSE(RFilter::asDate(QStringLiteral("Mar 31, 2026")).has_value());
        for (const QVariant& yes : {QVariant(true), QVariant(1), QVariant(QStringLiteral("Y")),
                                    QVariant(QStringLiteral(" true "))}) {
            EXPECT_TRUE(RFilter::asBool(yes)) << yes.toString().toStdString();
        }
        // A missing value counts as false, not as unknown.
        EXPECT_FALSE(RFilter::asBool(QVariant()));
        EXPECT_FALSE(RFilter::asBool(0));
        EXPECT_FALSE(RFilter::asBool(QStringLiteral("no")));
    });
}

TEST(TableFilter, Matches)
{
    const auto f = [](RFilterOp op, const QString& v, RFieldType t) {
        return RFilter(QStringLiteral("f"), QStringLiteral("F"), op, v, t);
    };
    // A cell that holds no number does not pass "is not 5" either: "n/a" has nothing to compare,
    // so the condition fails instead of passing for being different.
    const RFilter notFive = f(RFilterOp::notEquals, QStringLiteral("5"), RFieldType::number);
    EXPECT_FALSE(notFive.matches(QStringLiteral("\u2014")));
    EXPECT_FALSE(notFive.matches(QStringLiteral("n/a")));
    EXPECT_TRUE(notFive.matches(QStringLiteral("6")));
    EXPECT_TRUE(f(RFilterOp::greaterThan, QStringLiteral("100"), RFieldType::number).matches(QStringLiteral("$1,250.00")));

    // Dates are equal when the day is the same, so one second before midnight still matches.
    // "Contains" has no meaning for a date and fails even on identical text.
    const RFilter day = f(RFilterOp::equals, QStringLiteral("2026-03-31"), RFieldType::date);
    EXPECT_TRUE(day.matches(QStringLiteral("2026-03-31T23:59:59")));
    EXPECT_FALSE(f(RFilterOp::contains, QStringLiteral("2026-03-31"), RFieldType::date).matches(QStringLiteral("2026-03-31")));
    EXPECT_TRUE(f(RFilterOp::lessThan, QStringLiteral("2026-04-01"), RFieldType::date).matches(QDate(2026, 3, 31).startOfDay()));

    // Lower case beyond ASCII too, on the condition's side and the row's.
    EXPECT_TRUE(f(RFilterOp::equals, QStringLiteral("\u00c9cole"), RFieldType::text).matches(QStringLiteral(" \u00c9COLE ")));
    EXPECT_EQ(rLower(QStringLiteral("Caf\u00c9 ACME")), QStringLiteral("caf\u00e9 acme"));
    EXPECT_EQ(rLower(QStringLiteral("ACME 12")), QStringLiteral("acme 12"));

    // The condition's text is one phrase and has to occur in its order. Free text differs:
    // rowPasses splits it into words.
    const RFilter phrase = f(RFilterOp::contains, QStringLiteral("acme ltd"), RFieldType::text);
    EXPECT_TRUE(phrase.matches(QStringLiteral("ACME Ltd (Toronto)")));
    EXPECT_FALSE(phrase.matches(QStringLiteral("Ltd Acme")));
    // Order comparisons fail for text, although "b" comes after "a".
    EXPECT_FALSE(f(RFilterOp::greaterThan, QStringLiteral("a"), RFieldType::text).matches(QStringLiteral("b")));

    // Emptiness is judged before the type matters: null, blanks and a lone dash count as empty in
    // a number field and a text field alike. A dash with spaces around it does not, as the last
    // check shows.
    const RFilter empty = f(RFilterOp::isEmpty, QString(), RFieldType::number);
    for (const QVariant& v : {QVariant(), QVariant(QString()), QVariant(QStringLiteral("   ")),
                              QVariant(QStringLiteral("\u2014"))}) {
        EXPECT_TRUE(empty.matches(v));
        EXPECT_FALSE(f(RFilterOp::isNotEmpty, QString(), RFieldType::text).matches(v));
    }
    EXPECT_FALSE(empty.matches(QStringLiteral(" \u2014 ")));

    // The truth value is compared, not the text: 1 and "true" pass although neither contains
    // "yes".
    const RFilter yes = f(RFilterOp::contains, QStringLiteral("yes"), RFieldType::boolean);
    for (const QVariant& v : {QVariant(true), QVariant(1), QVariant(QStringLiteral("Y")),
                              QVariant(QStringLiteral("true"))}) {
        EXPECT_TRUE(yes.matches(v));
    }
    EXPECT_FALSE(yes.matches(QStringLiteral("no")));
}

TEST(TableFilter, RowPassesGroupsAndWords)
{
    const auto status = [](const QString& v) {
        return RFilter(QStringLiteral("status"), QStringLiteral("Status"), RFilterOp::equals, v, RFieldType::text);
    };
    const RFilter acme(QStringLiteral("customer"), QStringLiteral("Customer"), RFilterOp::contains,
                       QStringLiteral("acme"), RFieldType::text);
    struct Row {
        QString status, customer;
    };
    const QList<Row> rows{{QStringLiteral("paid"), QStringLiteral("Acme")},
                          {QStringLiteral("partial"), QStringLiteral("Beta")},
                          {QStringLiteral("open"), QStringLiteral("Acme")}};
    // Gives the indices of the rows that pass. The first callback supplies a row's whole text for
    // free-text conditions, the second a single field's value; any key but "status" gets the
    // customer.
    auto passing = [&](const QList<RFilter>& filters) {
        QList<int> out;
        for (int i = 0; i < rows.size(); ++i) {
            int asked = 0;
            const bool ok = rowPasses(
                filters,
                [&] {
                    ++asked;
                    return rows[i].status + QLatin1Char(' ') + rows[i].customer + QStringLiteral(" 2026");
                },
                [&](const QString& key) {
                    return QVariant(key == QStringLiteral("status") ? rows[i].status : rows[i].customer);
                });
            // The row's text may be costly to join, so it is asked for at most once a row, even
            // when two free-text conditions need it.
            EXPECT_LE(asked, 1);
            if (ok) {
                out.append(i);
            }
        }
        return out;
    };
    EXPECT_EQ(passing({}), (QList<int>{0, 1, 2}));
    // Conditions on the same field are alternatives, so paid or partial keeps rows 0 and 1. The
    // next check adds a condition on another field, which has to hold as well, and only row 0 is
    // left.
    EXPECT_EQ(passing({status(QStringLiteral("paid")), status(QStringLiteral("partial"))}), (QList<int>{0, 1}));
    EXPECT_EQ(passing({status(QStringLiteral("paid")), status(QStringLiteral("partial")), acme}), (QList<int>{0}));
    // The words may stand in any order and with any spacing, but each has to occur: row 1 has
    // "2026" and no "acme". Separate free-text conditions, unlike those on one field, must all
    // hold. Blank text asks for nothing and passes every row.
    EXPECT_EQ(passing({RFilter::freeText(QStringLiteral("2026   ACME"))}), (QList<int>{0, 2}));
    EXPECT_EQ(passing({RFilter::freeText(QStringLiteral("acme")), RFilter::freeText(QStringLiteral("open"))}),
              (QList<int>{2}));
    EXPECT_EQ(passing({RFilter::freeText(QStringLiteral("  "))}), (QList<int>{0, 1, 2}));
}

TEST(TableFilter, JsonCaptionsAndEquality)
{
    auto read = [](const char* json) { return RFilter::fromJson(QJsonDocument::fromJson(json).object()); };
    // An empty field name means free text, which forces the operator to "contains" and the type to
    // text, whatever the JSON says. The caption is then the value itself.
    const auto freeText = read(R"({"field":"","op":"equals","type":"number","value":"acme"})");
    ASSERT_TRUE(freeText);
    EXPECT_TRUE(freeText->isFreeText());
    EXPECT_EQ(freeText->label(), QStringLiteral("acme"));
    EXPECT_EQ(freeText->op(), RFilterOp::contains);
    EXPECT_EQ(freeText->type(), RFieldType::text);
    // An unknown operator, a name in the wrong case, a missing value and a null value each reject
    // the whole condition; none is replaced by a default.
    EXPECT_FALSE(read(R"({"field":"a","op":"between","type":"text","value":"x"})"));
    EXPECT_FALSE(read(R"({"field":"a","op":"Equals","type":"text","value":"x"})"));
    EXPECT_FALSE(read(R"({"field":"a","op":"equals","type":"text"})"));
    EXPECT_FALSE(read(R"({"op":"contains","type":"text","value":null})"));
    EXPECT_FALSE(RFilter::fromJson(QJsonValue(QStringLiteral("acme"))));
    // With no label stored, the caption uses the field name. The number 5 is kept as the text "5".
    const auto amount = read(R"({"field":"amount","op":"equals","type":"number","value":5})");
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->label(), QStringLiteral("amount is 5"));
    EXPECT_EQ(amount->value(), QStringLiteral("5"));

    const RFilter email(QStringLiteral("email"), QStringLiteral("Email"), RFilterOp::isEmpty, QString(), RFieldType::text);
    EXPECT_EQ(email.label(), QStringLiteral("Email is empty"));
    EXPECT_EQ(email.debugText(), QStringLiteral("RFilter(Email is empty)"));
    const RFilter status(QStringLiteral("s"), QStringLiteral("Status"), RFilterOp::notEquals, QStringLiteral("paid"), RFieldType::boolean);
    EXPECT_EQ(status.label(), QStringLiteral("Status is not paid"));
    const QJsonObject json = status.toJson();
    // QJsonObject hands out its keys sorted, so this shows which members exist and not the order
    // they are written in.
    EXPECT_EQ(json.keys(), (QStringList{"field", "label", "op", "type", "value"}));
    EXPECT_EQ(json.value("op").toString(), QStringLiteral("notEquals"));
    EXPECT_EQ(json.value("type").toString(), QStringLiteral("boolean"));
    EXPECT_TRUE(RFilter::freeText(QStringLiteral("x")).toJson().value("field").isNull());
    EXPECT_EQ(RFilter::fromJson(status.toJson()), status);

    // The label takes no part in equality, so the hash has to leave it out too; otherwise equal
    // conditions could land in different buckets of a hash.
    const RFilter relabelled(QStringLiteral("s"), QStringLiteral("State"), RFilterOp::notEquals, QStringLiteral("paid"), RFieldType::boolean);
    EXPECT_EQ(relabelled, status);
    EXPECT_EQ(qHash(relabelled), qHash(status));
    EXPECT_NE(RFilter::freeText(QStringLiteral("paid")), status);

    // Entries that cannot be read are skipped one by one, here an unknown operator and a bare
    // number, and the rest of the list is kept.
    const auto list = RFilter::listFromJson(QJsonDocument::fromJson(
        R"([{"field":"a","op":"between","type":"text","value":"x"}, 3, {"field":null,"op":"contains","type":"text","value":"z"}])").array());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].value(), QStringLiteral("z"));
}
