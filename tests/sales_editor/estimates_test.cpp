// Estimates, pending invoices and sales orders: the order lines and the save texts, the books
// calls in each answer form the stand-in gives, and the editor's saves — a re-saved estimate
// replaces its old version and takes its files along only once the new version has an id.
#include "editor_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/estimate_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/sales_names.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/r_kit_style.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using books::Answer;
using books::BooksBackend;

namespace {

// Every line built here carries quantity 2 and taxInclusive true, so a missing tax_inclusive in a
// sales order line can only come from its tax id, never from the line's own flag.
RetailLine lineOf(qint64 serial, std::optional<qint64> variation, std::optional<qint64> tax,
                  double price)
{
    RetailLine l;
    l.serial = serial;
    l.productId = 7;
    l.variationId = variation;
    l.quantity = 2;
    l.unitPrice = price;
    l.taxId = tax;
    l.taxInclusive = true;
    return l;
}

// The number the stand-in gives a draft: "EST-00012", "PND-00012".
QString draftRef(const char* prefix, qint64 id)
{
    // The number is padded to at least five digits but never cut: id 123456 with "EST" gives
    // EST-123456. The prefix fills %1 first, so the id lands in %2.
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(id, 5, 10, QLatin1Char('0'));
}

} // namespace

TEST(EstimateRules, SalesOrderLinesKeepVariationLinesWithTheirTaxAndLocation)
{
    // The four lines cover the cases that matter: variation with a tax, no variation at all, tax
    // id 0 and tax id missing. The price 4.456 has a third decimal so that rounding to cents shows
    // as 4.46.
    const QList<RetailLine> lines{lineOf(1, 101, 3, 4.456), lineOf(2, std::nullopt, 3, 9),
                                  lineOf(3, 121, 0, 2.5), lineOf(4, 122, std::nullopt, 1)};
    // The map gives location 9 to the line with serial 3. Once the line without a variation is
    // dropped, that line sits at index 1 of the output, so locations have to be matched by serial
    // and not by position. The first line has tax id 3 and still gets no location, so the key is
    // not the tax id either.
    const QJsonArray out = estimate_rules::salesOrderLines(lines, {{3, 9}});
    ASSERT_EQ(out.size(), 3); // the line without a variation is left out
    const QJsonObject taxed = out.at(0).toObject();
    EXPECT_EQ(taxed.value("variation_id").toInteger(), 101);
    EXPECT_DOUBLE_EQ(taxed.value("unit_price").toDouble(), 4.46);
    EXPECT_EQ(taxed.value("tax_id").toInteger(), 3);
    EXPECT_TRUE(taxed.value("tax_inclusive").toBool());
    EXPECT_FALSE(taxed.contains("line_location_id"));
    // A tax id of 0 or none sends no tax; the chosen location rides with its line.
    const QJsonObject located = out.at(1).toObject();
    EXPECT_FALSE(located.contains("tax_id"));
    EXPECT_FALSE(located.contains("tax_inclusive"));
    EXPECT_EQ(located.value("line_location_id").toInteger(), 9);
    EXPECT_FALSE(out.at(2).toObject().contains("tax_id"));
}

TEST(EstimateRules, OutcomeTexts)
{
    using estimate_rules::OldVersion;
    // The path to the quotations list is taken from the same helper the rest of the program uses,
    // so renaming that menu entry does not break these texts. The pending invoice's path is
    // spelled out below and would need changing by hand.
    const QString quotations = sales_names::salesListPath(QStringLiteral("quotations"));
    struct Case {
        bool pending;
        QString number;
        OldVersion old;
        QString expected;
    };
    // Each outcome is tried with and without a new number, because a save can succeed without the
    // till learning the number. EST-1 is passed as the old version in every case, yet with
    // OldVersion::none it must not appear in the text.
    const QList<Case> cases{
        {false, "EST-2", OldVersion::none,
         "Estimate EST-2 saved — find it under " + quotations + "."},
        {false, "", OldVersion::none, "Estimate saved — find it under " + quotations + "."},
        {true, "PND-3", OldVersion::none,
         "Pending invoice PND-3 saved — nothing is posted until it is marked final from "
         "Customers › Pending Invoices."},
        {false, "EST-2", OldVersion::deleted, "Estimate updated — EST-1 replaced by EST-2."},
        {true, "", OldVersion::deleted, "Pending invoice updated — EST-1 replaced by a new version."},
        {false, "EST-2", OldVersion::notDeleted,
         "Saved as EST-2, but the old version (EST-1) could not be removed — delete it from the "
         "list when online."},
        {false, "", OldVersion::notDeleted,
         "Saved, but the old version (EST-1) could not be removed — delete it from the list when "
         "online."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(estimate_rules::outcomeText(c.pending, c.number, c.old, QStringLiteral("EST-1")),
                  c.expected);
    }
    // For a kept old version only the fragment naming it is checked, so the rest of that sentence
    // can be reworded without touching this test.
    const QString kept = estimate_rules::outcomeText(false, "", OldVersion::kept, "EST-1");
    EXPECT_TRUE(kept.contains("(EST-1) was kept")) << kept.toStdString();
}

TEST(EstimateRules, TheOldVersionGoesOnlyForAKnownOtherId)
{
    // The old id arrives as text and the new one as an optional number, so the two have to be
    // compared by value: "12" and 13 differ, "12" and 12 are the same document. Replacing in that
    // last case would delete the version just saved.
    EXPECT_TRUE(estimate_rules::mayReplace("12", 13));
    EXPECT_FALSE(estimate_rules::mayReplace("12", std::nullopt));
    EXPECT_FALSE(estimate_rules::mayReplace("12", 0));
    EXPECT_FALSE(estimate_rules::mayReplace("12", 12)); // the books answered the old id
}

namespace {

// The editor over the stand-in with one burger on the document.
class EstimateSaves : public editortest::EditorTest {
protected:
    // A failed ASSERT in the base SetUp only returns from that function. Without the check this
    // one would carry on with a fixture that was not set up.
    void SetUp() override
    {
        EditorTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        recordOnline();
    }

    // The defaults open an estimate; (false) gives an ordinary invoice and (false, true) a sales
    // order. A scan reaches _lines only after the event loop has run, hence the wait before
    // anything is saved.
    void openWithBurger(bool quotation = true, bool salesOrder = false)
    {
        openEditor(quotation, salesOrder);
        ASSERT_FALSE(HasFatalFailure());
        editortest::scan(editor.get(), QStringLiteral("BRG-1"));
        ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    }

    void pickCustomer(const QString& id, const QString& name)
    {
        // The stored customer_id and the editor's own copy are set together, so the save sees the
        // same customer whichever of the two it reads.
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"), id));
        editor->_customer.id = id;
        editor->_customer.name = name;
    }

    // Runs one of the editor's coroutines to its end from ordinary test code: it starts the
    // coroutine, then turns the event loop until the flag is set. Callers may therefore check the
    // results straight after it returns.
    template <typename Start>
    void run(Start start)
    {
        bool done = false;
        // The lambda captures nothing and takes all it needs as parameters. Parameters are copied
        // into the coroutine frame, whereas captures live in the closure object, which is gone at
        // the end of this statement while the coroutine may still be suspended.
        [](InvoiceEditorScreen* e, bool* flag, Start s) -> QCoro::Task<void> {
            co_await s(e);
            *flag = true;
        }(editor.get(), &done, start);
        // ASSERT macros return without a value, so this helper has to stay void; results are read
        // from the editor or the backend instead.
        ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    }
    void saveQuotation(bool pending = false)
    {
        run([pending](InvoiceEditorScreen* e) { return e->_saveQuotation(pending); });
    }
    void saveSalesOrder()
    {
        run([](InvoiceEditorScreen* e) { return e->_saveSalesOrder(); });
    }

    // Gives the first sale in the body of the newest "sell" request. If nothing was sent the
    // object is empty, so a caller's field checks fail with a readable message instead of reading
    // past the end of a list.
    QJsonObject lastDraft() const
    {
        const QList<books::Exchange> sent = backend->exchanges(QStringLiteral("sell"));
        return sent.isEmpty() ? QJsonObject()
                              : QJsonDocument::fromJson(sent.last().body)
                                    .object()
                                    .value("sells")
                                    .toArray()
                                    .first()
                                    .toObject();
    }

    // Asks through the same API the editor uses, so an answer scripted for "attachments" would be
    // used up here too. A failed request marks the test as failed and gives an empty list. Ids
    // keep the order of the answer, which matters where two lists are compared.
    QList<qint64> attachedTo(qint64 id)
    {
        QList<qint64> files;
        const auto r = kbtest::wait(api().attachments(QStringLiteral("transaction"), id));
        EXPECT_TRUE(r.ok());
        for (const QJsonValue& f : r.data().value_or(QJsonArray())) {
            files.append(f.toObject().value("id").toInteger());
        }
        return files;
    }
};

} // namespace

TEST_F(EstimateSaves, QuotationAnswersInEachForm)
{
    // The burger is needed although the API is called directly, because createQuotation takes its
    // lines from the cart and refuses an empty one. Nothing clears the cart between the cases, so
    // each of them sends the same draft again.
    openWithBurger();
    using Form = BooksBackend::DraftAnswerForm;
    struct Case {
        const char* name;
        Form form;
        bool hasNumber;
        bool hasId;
    };
    // The undecodable form comes last on purpose: by then lastQuotationId holds the id of the case
    // before, so the final check proves that it is cleared and not merely never set.
    const QList<Case> cases{
        {"data list", Form::dataList, true, true},
        {"bare list", Form::bareList, true, true},
        {"ref_no only", Form::refNoOnly, true, true},
        {"not JSON", Form::undecodable, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->setDraftAnswerForm(c.form);
        const int before = backend->sales().size();
        const auto r = kbtest::wait(api().createQuotation(false, std::nullopt, 0, 10, 0));
        ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
        // The draft is recorded in every case, also when its answer cannot be read. That is why an
        // unreadable success still counts as ok and must not be reported as a failed save.
        ASSERT_EQ(backend->sales().size(), before + 1);
        const int id = backend->sales().size();
        if (c.hasNumber) {
            EXPECT_EQ(*r.data(), draftRef("EST", id));
        } else {
            // Without a readable number the result is the plain word "saved", so callers must not
            // take the returned text for a document number without checking.
            EXPECT_EQ(*r.data(), QStringLiteral("saved"));
        }
        EXPECT_EQ(api().lastQuotationId, c.hasId ? std::optional<qint64>(id) : std::nullopt);
    }
    // The draft as sent: an estimate for the walk-in, posting nothing.
    const QJsonObject draft = lastDraft();
    EXPECT_EQ(draft.value("status").toString(), "draft");
    EXPECT_EQ(draft.value("is_quotation").toInt(), 1);
    EXPECT_EQ(draft.value("sub_status").toString(), "quotation");
    // The total travels as text with two decimals: the 10 passed as the fourth argument becomes
    // "10.00".
    EXPECT_EQ(draft.value("final_total").toString(), "10.00");
    EXPECT_EQ(draft.value("location_id").toString(), "2");
    EXPECT_FALSE(draft.contains("shipping_tax_id"));
    EXPECT_EQ(draft.value("products").toArray().size(), 1);
    EXPECT_TRUE(backend->ledger().balanced());
}

TEST_F(EstimateSaves, QuotationRefusals)
{
    openWithBurger();
    // An id left over from an earlier save is planted first. A refusal has to clear it, or the
    // editor could take document 99 for the new version and delete the old one on the strength of
    // it.
    api().lastQuotationId = 99;
    struct Case {
        const char* name;
        bool pending;
        Answer answer;
        QString expected;
    };
    // A 2xx answer alone is not success: success false refuses, and so does a record without an
    // id, even with status 201. The server's own msg leads the text in those cases. With an error
    // status the msg is left out, so "boom" does not appear, and the text says quotation even for
    // a pending invoice.
    const QList<Case> cases{
        {"success false with msg", false,
         Answer::json(200, QJsonObject{{"success", false}, {"msg", "Books closed"}}),
         "Books closed — the quotation was NOT saved."},
        {"success false, no msg, pending", true, Answer::json(200, QJsonObject{{"success", false}}),
         "The server refused it — the invoice was NOT saved."},
        {"record without id", false,
         Answer::json(201, QJsonArray{QJsonObject{{"msg", "Contact missing"}}}),
         "Contact missing — the quotation was NOT saved."},
        {"status", true, Answer::json(500, QJsonObject{{"msg", "boom"}}),
         "Server error 500 — quotation NOT saved."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->script(QStringLiteral("sell"), {c.answer});
        const auto r = kbtest::wait(api().createQuotation(c.pending, std::nullopt, 0, 10, 0));
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.msg().value_or(QString()), c.expected);
        EXPECT_EQ(api().lastQuotationId, std::nullopt);
    }
}

TEST_F(EstimateSaves, EmptyCartSendsNothing)
{
    // The editor is opened without scanning anything, so the refusal has to come from the cart
    // check, before a request is made.
    openEditor(true);
    const auto r = kbtest::wait(api().createQuotation(false, std::nullopt, 0, 0, 0));
    EXPECT_EQ(r.msg().value_or(QString()), QStringLiteral("Add items first."));
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sell")).isEmpty());
}

TEST_F(EstimateSaves, ReSavedEstimateReplacesTheOldOneWithItsFiles)
{
    backend->addDemoEstimates();
    // The demo estimates are added before the editor saves anything, so the last of them is the
    // old version. It has two files, which gives the transfer something to lose.
    const qint64 oldId = backend->sales().size();
    const QList<qint64> oldFiles = attachedTo(oldId);
    ASSERT_EQ(oldFiles.size(), 2);
    openWithBurger();
    // This reference is what turns the save into a replacement; without it the same document would
    // be stored as an additional estimate.
    editor->_checkout->editingQuotation = RetailDocRef{QString::number(oldId), draftRef("EST", oldId)};
    saveQuotation();

    // A deleted sale still counts in sales(), so the length goes on giving the newest id. If the
    // list shrank on deletion, newId would equal oldId and the checks below would look at the
    // wrong document.
    const qint64 newId = backend->sales().size();
    ASSERT_NE(newId, oldId);
    EXPECT_EQ(editor->lastSnack,
              QStringLiteral("Estimate updated — %1 replaced by %2.")
                  .arg(draftRef("EST", oldId), draftRef("EST", newId)));
    EXPECT_EQ(editor->lastSnackAccent, r_kit::success());
    EXPECT_TRUE(backend->deletedSales().contains(oldId));
    // The ids themselves are compared, so the very same files must now hang on the new version;
    // fresh copies under other ids would fail.
    EXPECT_EQ(attachedTo(newId), oldFiles);
    ASSERT_TRUE(editor->lastSaved.has_value());
    EXPECT_EQ(editor->lastSaved->first, QString::number(newId));
    EXPECT_EQ(nav->subTabId(), QStringLiteral("quotations"));
    EXPECT_TRUE(kbtest::waitUntil([&] { return editor->_lines.isEmpty(); }));
    // If the reference outlived the save, the next unrelated estimate would be treated as a new
    // version of one that is already gone.
    EXPECT_FALSE(editor->_checkout->editingQuotation.has_value());
}

TEST_F(EstimateSaves, OldVersionStaysWhenTheNewOneIsNotConfirmedOrCannotGo)
{
    backend->addDemoEstimates();
    const qint64 oldId = backend->sales().size();
    const QString oldRef = draftRef("EST", oldId);

    // A 2xx the till cannot read: the draft may exist, but without its id nothing is replaced.
    openWithBurger();
    backend->setDraftAnswerForm(BooksBackend::DraftAnswerForm::undecodable);
    editor->_checkout->editingQuotation = RetailDocRef{QString::number(oldId), oldRef};
    saveQuotation();
    EXPECT_TRUE(editor->lastSnack.contains("(" + oldRef + ") was kept"))
        << editor->lastSnack.toStdString();
    EXPECT_EQ(editor->lastSnackAccent, r_kit::amber());
    // No request at all went to the old sale's path, so the delete was not attempted, which is
    // stronger than an attempt that failed.
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sell/%1").arg(oldId)).isEmpty());
    EXPECT_FALSE(backend->deletedSales().contains(oldId));
    EXPECT_EQ(attachedTo(oldId).size(), 2);

    // The delete refused: both versions stay and the user is told to remove the old one.
    backend->setDraftAnswerForm(BooksBackend::DraftAnswerForm::dataList);
    editortest::scan(editor.get(), QStringLiteral("BRG-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    // The reference is set anew before each save in this test, because a finished save lets go of
    // it.
    editor->_checkout->editingQuotation = RetailDocRef{QString::number(oldId), oldRef};
    // Only the request to the old sale's own path is made to fail. The new draft goes to "sell"
    // and is stored normally, which leaves two versions in the books.
    backend->script(QStringLiteral("sell/%1").arg(oldId),
                    {Answer::json(500, QJsonObject{{"msg", "busy"}})});
    saveQuotation();
    const qint64 newId = backend->sales().size();
    EXPECT_EQ(editor->lastSnack,
              QStringLiteral("Saved as %1, but the old version (%2) could not be removed "
                             "— delete it from the list when online.")
                  .arg(draftRef("EST", newId), oldRef));
    EXPECT_FALSE(backend->deletedSales().contains(oldId));

    // The old version's files cannot be listed: it is not deleted, so they are not lost.
    editortest::scan(editor.get(), QStringLiteral("BRG-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    editor->_checkout->editingQuotation = RetailDocRef{QString::number(oldId), oldRef};
    // The refused delete from the part before is still on record. Without clearing it, the check
    // that no delete was tried would find that older request.
    backend->clearExchanges();
    backend->script(QStringLiteral("attachments"), {Answer::json(500, QJsonObject{{"msg", "down"}})});
    saveQuotation();
    // The expected text is built by the same rule, so what is tested here is that the editor picks
    // filesKept with the right two numbers, not the wording.
    EXPECT_EQ(editor->lastSnack,
              estimate_rules::outcomeText(false, draftRef("EST", backend->sales().size()),
                                          estimate_rules::OldVersion::filesKept, oldRef));
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sell/%1").arg(oldId)).isEmpty());
    EXPECT_FALSE(backend->deletedSales().contains(oldId));
    // The single scripted failure was used up by the save, so this listing gets a real answer. Two
    // files show that neither the refused delete nor the failed listing took anything off the old
    // version.
    EXPECT_EQ(attachedTo(oldId).size(), 2);
}

TEST_F(EstimateSaves, PendingInvoiceStaysInTheEditor)
{
    openWithBurger(false);
    // An estimate moves on to its list after saving; a pending invoice must leave the navigation
    // where it was, so the tab is noted first.
    const QString before = nav->subTabId();
    saveQuotation(true);
    const QJsonObject draft = lastDraft();
    EXPECT_EQ(draft.value("is_quotation").toInt(), 0);
    EXPECT_EQ(draft.value("sub_status").toString(), "pending");
    const qint64 id = backend->sales().size();
    EXPECT_EQ(editor->lastSnack,
              QStringLiteral("Pending invoice %1 saved — nothing is posted until it is "
                             "marked final from Customers › Pending Invoices.")
                  .arg(draftRef("PND", id)));
    EXPECT_EQ(nav->subTabId(), before);
}

TEST_F(EstimateSaves, SalesOrderNeedsANamedCustomer)
{
    openWithBurger(false, true);
    saveSalesOrder();
    EXPECT_EQ(editor->lastToast(), estimate_rules::kWalkInOrderText);
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sales-orders")).isEmpty());
    // A refusal keeps the line, so the user can choose a customer and save again without scanning
    // anew. The second half of the test depends on this.
    EXPECT_EQ(editor->_lines.size(), 1);

    pickCustomer(QStringLiteral("2"), QStringLiteral("Avery Chen"));
    saveSalesOrder();
    ASSERT_EQ(backend->salesOrders().size(), 1);
    const QJsonObject order = backend->salesOrders().first();
    EXPECT_EQ(order.value("contact_id").toString(), "2");
    EXPECT_EQ(order.value("location_id").toInteger(), 2);
    // No discount and no shipping: neither is sent.
    EXPECT_FALSE(order.contains("discount_amount"));
    EXPECT_FALSE(order.contains("shipping_charges"));
    const QString ref = order.value("ref_no").toString();
    EXPECT_EQ(editor->lastSnack, estimate_rules::salesOrderText(ref, QStringLiteral("Avery Chen")));
    // The id is handed on as text beside the order's number, in the same form as for a saved
    // estimate.
    EXPECT_EQ(editor->lastSaved, std::make_pair(QString::number(order.value("id").toInteger()), ref));
    EXPECT_EQ(nav->subTabId(), QStringLiteral("sales_orders"));
    EXPECT_TRUE(kbtest::waitUntil([&] { return editor->_lines.isEmpty(); }));
}

TEST_F(EstimateSaves, SalesOrderSucceedsOnlyOnTheNumberOne)
{
    // createSalesOrder gets its lines as an argument and does not read the cart, so no editor is
    // opened here.
    const QJsonArray lines{QJsonObject{{"product_id", 1}, {"variation_id", 101}, {"quantity", 1},
                                       {"unit_price", 5.0}}};
    struct Case {
        const char* name;
        Answer answer;
        QString expected; // empty: success
    };
    // Success needs the JSON number 1. The text "1" is refused even with status 200 and an id in
    // the data, and the message then names that status. A msg from the server is shown alone, and
    // an unreadable body is reported as a network error.
    const QList<Case> cases{
        {"number 1", Answer::json(200, QJsonObject{{"success", 1}, {"data", QJsonObject{{"id", 5}}}}), {}},
        {"text 1", Answer::json(200, QJsonObject{{"success", "1"}, {"data", QJsonObject{{"id", 5}}}}),
         "Server error 200 — sales order NOT created."},
        {"msg", Answer::json(422, QJsonObject{{"success", 0}, {"msg", "Customer on hold"}}),
         "Customer on hold"},
        {"not JSON", Answer::text(200, "<html>", "text/html"),
         "Network error — sales order NOT created: the answer is not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->script(QStringLiteral("sales-orders"), {c.answer});
        // The last two arguments are the discount and the shipping. In cents, 0.004 comes to
        // nothing and its fields are left out, while 12.345 is sent as 12.35.
        const auto r = kbtest::wait(api().createSalesOrder("2", lines, 0.004, 12.345));
        EXPECT_EQ(r.ok(), c.expected.isEmpty());
        EXPECT_EQ(r.msg().value_or(QString()), c.expected);
    }
    const QJsonObject sent =
        QJsonDocument::fromJson(backend->exchanges(QStringLiteral("sales-orders")).last().body).object();
    EXPECT_FALSE(sent.contains("discount_type")); // 0.004 is no discount
    EXPECT_DOUBLE_EQ(sent.value("shipping_charges").toDouble(), 12.35);
}

TEST_F(EstimateSaves, F9OnAnEstimateSavesIt)
{
    openWithBurger();
    // The key handler is not awaited, so the two waits below follow its work in order: first the
    // draft reaches the books, then the document is emptied.
    editor->_chargeFromKey();
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->sales().size() == 1; }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.isEmpty(); }));
    // No demo estimates were added in this test, so the saved draft is the first sale and its
    // number is EST-00001.
    EXPECT_EQ(lastDraft().value("sub_status").toString(), "quotation");
    EXPECT_TRUE(editor->lastSnack.startsWith(QStringLiteral("Estimate ") + draftRef("EST", 1)))
        << editor->lastSnack.toStdString();
}
