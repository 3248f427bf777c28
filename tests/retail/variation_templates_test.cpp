// The variation templates the size grid learns its column order from.
#include "books_fixture.h"

#include "retail/inventory/size_order.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using books::Answer;
using retailtest::BooksTest;

using VariationTemplates = BooksTest;

TEST_F(VariationTemplates, TheStandInsTemplatesOrderXsToXl)
{
    const auto r = kbtest::wait(api().variationTemplates());
    ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
    // The ranks come from the templates the backend sent, so the shuffled sizes below are sorted
    // by its order; alphabetically, L would come first.
    const size_order::SizeRanks ranks = size_order::sizeRanksFromTemplates(*r.data());
    EXPECT_EQ(size_order::sortSizes({"XL", "M", "XS", "L", "S"}, ranks),
              (QStringList{"XS", "S", "M", "L", "XL"}));
    // Ranks are keyed in lower case, while sortSizes takes and returns the sizes in the case they
    // were given.
    EXPECT_EQ(ranks.value("xs"), 1);
}

TEST_F(VariationTemplates, DataThatIsNotAListGivesNoTemplatesAndFailuresStayFailures)
{
    struct Case {
        const char* name;
        Answer answer;
        bool ok;
    };
    // A data field of the wrong kind and one that is absent both count as success with an empty
    // list. Only the refused request stays a failure.
    const QList<Case> cases{
        {"object", Answer::json(200, QJsonObject{{"data", QJsonObject{{"values", 1}}}}), true},
        {"missing", Answer::json(200, QJsonObject{{"success", 1}}), true},
        {"refused", Answer::json(500, QJsonObject{{"msg", "Broken"}}), false},
    };
    for (const Case& c : cases) {
        backend->setAnswer(QStringLiteral("variation-template"), c.answer);
        const auto r = kbtest::wait(api().variationTemplates());
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (c.ok) {
            // Has to stop the test here, because the next line dereferences the data.
            ASSERT_TRUE(r.data()) << c.name;
            EXPECT_TRUE(r.data()->isEmpty()) << c.name;
        }
    }
}

} // namespace
