// The saved-design calls read the books' answers as they come: only object rows, and the
// replacement flag wherever the answer carries it.
#include "../retail/books_fixture.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The tests share one pattern through the base fixture: set the backend's answer for the path,
// then wait for the call made through api().
class LabelTemplatesApi : public retailtest::BooksTest {};

TEST_F(LabelTemplatesApi, TheListHoldsOnlyObjectRows)
{
    struct Case {
        QJsonValue answer;
        int rows;
    };
    // The first answer has four entries, of which two are objects. An object in data, or a bare
    // array without the envelope, counts as an empty list and not as an error.
    const QList<Case> cases{
        {QJsonObject{{"success", 1},
                     {"data", QJsonArray{QJsonObject{{"id", 1}}, 2, "x", QJsonObject{{"id", 3}}}}},
         2},
        {QJsonObject{{"success", 1}, {"data", QJsonObject{{"id", 1}}}}, 0},
        {QJsonArray{QJsonObject{{"id", 1}}}, 0},
    };
    for (const Case& c : cases) {
        backend->setAnswer(QStringLiteral("label-templates"), books::Answer::json(200, c.answer));
        const RetailResult<QJsonArray> r = kbtest::wait(api().labelTemplates());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.data()->size(), c.rows);
    }
    // A failed call passes on the message from the answer's body.
    backend->setAnswer(QStringLiteral("label-templates"),
                       books::Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Down"}}));
    const RetailResult<QJsonArray> failed = kbtest::wait(api().labelTemplates());
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.msg(), QStringLiteral("Down"));
}

TEST_F(LabelTemplatesApi, TheReplacedFlagIsReadInDataOrAtTheTop)
{
    struct Case {
        QJsonObject answer;
        bool replaced;
    };
    // The flag may be a boolean or the number 1. If it is absent in both places, the save still
    // succeeds and reads as not replaced.
    const QList<Case> cases{
        {{{"success", 1}, {"data", QJsonObject{{"replaced", true}}}}, true},
        {{{"success", 1}, {"replaced", 1}}, true},
        {{{"success", 1}, {"data", QJsonObject{{"replaced", false}}}}, false},
        {{{"success", 1}}, false},
    };
    for (const Case& c : cases) {
        backend->setAnswer(QStringLiteral("label-templates"), books::Answer::json(200, c.answer));
        const QString name = QStringLiteral("A");
        const QJsonObject stock{{"id", "a4_65"}};
        const QJsonObject design{{"name", "A"}};
        const RetailResult<bool> r = kbtest::wait(api().saveLabelTemplate(name, stock, design));
        // Asserted first, because the next line dereferences the data.
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r.data(), c.replaced);
    }
    // HTTP 200 alone is not success: a success value of 0 in the body makes the call fail with the
    // server's message.
    backend->setAnswer(QStringLiteral("label-templates"),
                       books::Answer::json(200, QJsonObject{{"success", 0}, {"msg", "No"}}));
    const QString name = QStringLiteral("A");
    const RetailResult<bool> refused =
        kbtest::wait(api().saveLabelTemplate(name, QJsonObject{}, QJsonObject{}));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.msg(), QStringLiteral("No"));
}

} // namespace
