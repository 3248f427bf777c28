// The in-app window model without a display: opening, closing, stacking, cycling, dispatching,
// Escape, arranging, layers and remembered geometry; and the closing routines that ask.

#include "harness.h"

#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

RWindowManager& wm()
{
    return RWindowManager::instance();
}

// Returns the manager's entry, not the one built here: when the id is already open, open() keeps
// the first entry. There is no content widget, since no layer shows these windows.
std::shared_ptr<RWindowEntry> openWindow(const char* id, bool page = false)
{
    auto entry = std::make_shared<RWindowEntry>(QString::fromLatin1(id), nullptr, page);
    entry->title = QString::fromLatin1(id);
    wm().open(entry);
    return wm().find(QString::fromLatin1(id));
}

// Back to front: the last id is the window on top.
QStringList stacking()
{
    QStringList ids;
    for (const auto& e : wm().windows()) {
        ids << e->id;
    }
    return ids;
}

QString activeId()
{
    const RWindowEntry* a = wm().active();
    return a ? a->id : QString();
}

class InAppWindows : public ::testing::Test {
protected:
    void SetUp() override { wm().reset(); }
    void TearDown() override { wm().reset(); }
};

// A question that notes what it was asked and answers from a list.
struct ScriptedQuestion {
    // Taken from the front, one per question; once the list is empty the answer is false, which
    // keeps the window.
    QList<bool> answers;
    QStringList asked{}; // the front window's id when asked
    QStringList details{};
    void install()
    {
        // The hook holds this, so the object has to outlive every question that may still be
        // asked.
        wm().setDiscardQuestion([this](QWidget*, QString detail) -> QCoro::Task<bool> {
            asked << activeId();
            details << detail;
            const bool answer = answers.isEmpty() ? false : answers.takeFirst();
            co_return answer;
        });
    }
};

} // namespace

TEST_F(InAppWindows, OpeningAnOpenIdReshowsItKeepingItsPlaceAndCompletion)
{
    auto a = openWindow("a");
    a->rect = QRectF(10, 20, 300, 200);
    a->maximized = true;
    auto* oldChild = new QWidget;
    a->child = oldChild;
    // Copied before the window is reopened, to compare with what open() returns the second time:
    // whoever waits on the first completion must still be told when the window closes.
    const RWindowCompletion first = wm().find(QStringLiteral("a"))->completion;
    openWindow("b");
    wm().minimize(QStringLiteral("a"));

    // This entry brings its own title, content, page flag and size. Only the first two are taken
    // over; the size stays at the default 900 × 640 and does not become 50 × 50.
    auto again = std::make_shared<RWindowEntry>(QStringLiteral("a"), new QWidget, true);
    again->title = QStringLiteral("New title");
    again->size = QSizeF(50, 50);
    const RWindowCompletion second = wm().open(again);

    const auto entry = wm().find(QStringLiteral("a"));
    EXPECT_TRUE(second == first);
    EXPECT_EQ(entry->title, QStringLiteral("New title"));
    EXPECT_EQ(entry->child, again->child);
    EXPECT_EQ(entry->rect, QRectF(10, 20, 300, 200));
    EXPECT_TRUE(entry->maximized);
    EXPECT_FALSE(entry->isPage) << "the page flag is fixed at the first opening";
    EXPECT_EQ(entry->size, QSizeF(900, 640));
    EXPECT_FALSE(entry->minimized);
    EXPECT_EQ(stacking(), (QStringList{"b", "a"}));
    EXPECT_EQ(activeId(), QStringLiteral("a"));
    delete entry->child.data();
}

TEST_F(InAppWindows, ClosingCompletesRemembersAndActivatesTheFrontMostShownWindow)
{
    openWindow("a");
    openWindow("b");
    auto c = openWindow("c");
    c->geometryKey = QStringLiteral("ledger_window");
    c->rect = QRectF(1, 2, 300, 400);
    // The copy still works after the entry has left the manager. Its callback runs inside close(),
    // so the count is right without processing events.
    const RWindowCompletion done = c->completion;
    int completions = 0;
    done.onCompleted([&] { ++completions; });

    wm().close(QStringLiteral("c"));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(activeId(), QStringLiteral("b"));
    EXPECT_EQ(_Geometry::cached(QStringLiteral("ledger_window")), QRectF(1, 2, 300, 400));
    EXPECT_EQ(wm().tabs().size(), 2);

    wm().close(QStringLiteral("c")); // unknown by now: nothing happens
    EXPECT_EQ(completions, 1);

    wm().minimize(QStringLiteral("a"));
    wm().close(QStringLiteral("b"));
    EXPECT_FALSE(wm().hasActive()) << "the only window left is minimised";
}

TEST_F(InAppWindows, FocusOnTheShownFrontActiveWindowDoesNotNotify)
{
    openWindow("a");
    openWindow("b");
    int notified = 0;
    const int listener = wm().listen([&] { ++notified; });
    wm().focus(QStringLiteral("b"));
    EXPECT_EQ(notified, 0);
    wm().focus(QStringLiteral("a"));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(stacking(), (QStringList{"b", "a"}));
    wm().focus(QStringLiteral("nope"));
    wm().minimize(QStringLiteral("nope"));
    EXPECT_EQ(notified, 1) << "unknown ids change nothing and notify nobody";
    // The listener refers to the local count, so it goes before that does.
    wm().unlisten(listener);
}

TEST_F(InAppWindows, CyclingBackwardsAndForwards)
{
    EXPECT_FALSE(wm().cycle(false));
    openWindow("a");
    openWindow("b");
    openWindow("c");
    // Backwards sends the top window to the bottom: a, b, c becomes c, a, b. Merely raising b
    // would have given a, c, b.
    EXPECT_TRUE(wm().cycle(true));
    EXPECT_EQ(stacking(), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(activeId(), QStringLiteral("b"));

    // Forwards visits every window, a minimised one included, and keeps the opening order.
    wm().minimize(QStringLiteral("a"));
    // Starting from b on top, three steps reach c, a and b. Landing on a also shows it again.
    QStringList visited;
    for (int i = 0; i < 3; ++i) {
        wm().cycle(false);
        visited << activeId();
    }
    EXPECT_EQ(visited, (QStringList{"c", "a", "b"}));
    EXPECT_FALSE(wm().find(QStringLiteral("a"))->minimized);
    QStringList order;
    for (const auto& e : wm().tabs()) {
        order << e->id;
    }
    EXPECT_EQ(order, (QStringList{"a", "b", "c"}));
}

TEST_F(InAppWindows, DispatchRunsTheActiveWindowsHandlerElseAToolWindowSwallowsTheKey)
{
    EXPECT_FALSE(wm().dispatch(RetailAction::save)) << "no active window";
    auto tool = openWindow("tool");
    // True means the key is used up. A tool window without a handler still returns true, while a
    // page without one returns false and lets the caller go on.
    EXPECT_TRUE(wm().dispatch(RetailAction::save));
    auto page = openWindow("page:sales:invoices", true);
    EXPECT_FALSE(wm().dispatch(RetailAction::save));
    int saved = 0;
    page->keys.insert(RetailAction::save, [&] { ++saved; });
    EXPECT_TRUE(wm().dispatch(RetailAction::save));
    EXPECT_EQ(saved, 1);
}

TEST_F(InAppWindows, EscapeStepsInOrder)
{
    // The shell's back step comes first.
    auto tool = openWindow("tool");
    bool backStep = true;
    wm().setStepBackHook([&] { return backStep; });
    EXPECT_TRUE(wm().handleEscape());
    EXPECT_TRUE(wm().find(QStringLiteral("tool")));
    // The hook reads this variable through a reference at each Escape, so it can stay installed
    // and lets the following steps run.
    backStep = false;

    // A pinned window consumes Escape and stays as it is.
    auto home = openWindow("home", true);
    home->pinned = true;
    EXPECT_TRUE(wm().handleEscape());
    EXPECT_FALSE(home->minimized);
    EXPECT_EQ(activeId(), QStringLiteral("home"));
    home->pinned = false;

    // A page window minimises while another is shown, and Escape goes on when none is.
    home->returnTo = QStringLiteral("tool");
    // With tool minimised, home is the only window shown, so Escape has nothing to give way to and
    // goes on to the caller.
    wm().minimize(QStringLiteral("tool"));
    EXPECT_FALSE(wm().handleEscape()) << "no other window is shown";
    wm().focus(QStringLiteral("tool"));
    wm().focus(QStringLiteral("home"));
    EXPECT_TRUE(wm().handleEscape());
    EXPECT_TRUE(home->minimized);
    EXPECT_EQ(activeId(), QStringLiteral("tool"));

    // A tool window closes and brings back the window it stood aside for.
    wm().focus(QStringLiteral("home"));
    auto panel = openWindow("panel");
    // Below panel lies home, the front-most shown window, which closing alone would activate.
    // returnTo makes tool come forward instead.
    panel->returnTo = QStringLiteral("tool");
    EXPECT_TRUE(wm().handleEscape());
    EXPECT_FALSE(wm().find(QStringLiteral("panel")));
    EXPECT_EQ(activeId(), QStringLiteral("tool"));
}

struct AsideCase {
    const char* name;
    int before;
    bool bringsBack;
};

class EscapeAside : public InAppWindows, public ::testing::WithParamInterface<AsideCase> {};

TEST_P(EscapeAside, SteppingBelowTheAsideDepthBringsBackTheToolWindow)
{
    const AsideCase& c = GetParam();
    openWindow("ledger");
    auto page = openWindow("page:sales:invoices", true);
    int depth = c.before;
    // depth and escapeStep share the local number: the step lowers it and returns true for a used
    // key, so the depth read afterwards is the new one.
    page->depth = [&] { return depth; };
    page->escapeStep = [&] {
        --depth;
        return true;
    };
    // Sets up by hand what RWindows::stepAside records: the window to bring back and the depth at
    // that time. From 2 the step goes to 1, which is below 2, so ledger returns and returnTo is
    // cleared; from 3 it goes to 2, which is not below, and the page stays in front.
    page->returnTo = QStringLiteral("ledger");
    page->asideDepth = 2;
    wm().minimize(QStringLiteral("ledger"));
    wm().focus(page->id);

    EXPECT_TRUE(wm().handleEscape());
    EXPECT_EQ(depth, c.before - 1);
    EXPECT_EQ(activeId(), c.bringsBack ? QStringLiteral("ledger") : page->id);
    EXPECT_EQ(page->returnTo.has_value(), !c.bringsBack);
    EXPECT_EQ(wm().find(QStringLiteral("ledger"))->minimized, !c.bringsBack);
}

INSTANTIATE_TEST_SUITE_P(InAppWindows, EscapeAside,
                         ::testing::Values(AsideCase{"FromTwoToOne", 2, true},
                                           AsideCase{"FromThreeToTwo", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InAppWindows, EscapeOnADirtyPageWindowAsksWhenPagesCloseOnEscape)
{
    QWidget shell;
    wm().setContext(&shell);
    // Makes Escape close a page window where it would otherwise minimise it, which is what brings
    // the discard question into play.
    wm().setClosePagesOnEscape([] { return true; });
    ScriptedQuestion question{{false, true}};
    question.install();
    openWindow("ledger");
    auto page = openWindow("page:sales:invoices", true);
    page->returnTo = QStringLiteral("ledger");
    page->unsavedWork = std::make_shared<std::function<bool()>>([] { return true; });

    // The key is reported as used whatever the answer; the events that follow let the answer take
    // effect. The first answer, false, keeps the page, and the second closes it.
    EXPECT_TRUE(wm().handleEscape());
    kbtest::processEvents();
    EXPECT_TRUE(wm().find(page->id)) << "kept editing";
    EXPECT_TRUE(wm().handleEscape());
    kbtest::processEvents();
    EXPECT_FALSE(wm().find(page->id));
    EXPECT_EQ(activeId(), QStringLiteral("ledger"));
    EXPECT_EQ(question.details,
              (QStringList{"Leaving it now discards the changes.", "Leaving it now discards the changes."}));

    // A probe that throws counts as clean: the page closes without a question.
    auto other = openWindow("page:sales:customers", true);
    other->unsavedWork = std::make_shared<std::function<bool()>>([]() -> bool { throw 1; });
    EXPECT_TRUE(wm().handleEscape());
    EXPECT_FALSE(wm().find(other->id));
    EXPECT_EQ(question.asked.size(), 2);
}

TEST_F(InAppWindows, ArrangingCascadesAndTiles)
{
    wm().arrange(QStringLiteral("cascade"));
    for (int i = 0; i < 10; ++i) {
        openWindow(QByteArray::number(i).constData());
    }
    wm().arrange(QStringLiteral("cascade"));
    EXPECT_FALSE(wm().windows().first()->rect) << "no desk size yet: nothing is arranged";

    wm().setDeskSize(QSizeF(1000, 800));
    wm().find(QStringLiteral("0"))->maximized = true;
    wm().arrange(QStringLiteral("cascade"));
    const auto all = wm().windows();
    // Each step adds 30 to an offset of 12, so j = 1 gives 42, and the size is 70 % × 75 % of the
    // desk. Arranging also clears the maximised flag set on window 0 above.
    EXPECT_EQ(all[1]->rect, QRectF(42, 42, 700, 600));
    EXPECT_EQ(all[8]->rect, QRectF(12, 12, 700, 600)) << "j = 8 starts again at offset 12";
    EXPECT_FALSE(all[0]->maximized);
    EXPECT_TRUE(all[0]->animate);

    for (int i = 5; i < 10; ++i) {
        wm().close(QString::number(i));
    }
    // Five windows side by side: 3 columns, 2 rows, filled row by row.
    wm().arrange(QStringLiteral("tile_vertical"));
    // Cells have gaps of 6 on all sides: three columns need four gaps, so w3 = 976 / 3, and h2 =
    // 782 / 2 = 391. The third window takes the last column of the first row; the fourth starts
    // the second row at 391 + 12 = 403.
    const double w3 = (1000 - 4 * 6) / 3.0, h2 = (800 - 3 * 6) / 2.0;
    EXPECT_EQ(wm().windows()[2]->rect, QRectF(2 * (w3 + 6) + 6, 6, w3, h2));
    EXPECT_EQ(wm().windows()[3]->rect, QRectF(6, h2 + 12, w3, h2));
    // Stacked: 3 rows, 2 columns, filled column by column.
    wm().arrange(QStringLiteral("tile_horizontal"));
    // The same grid turned round: w2 = 982 / 2 = 491 and h3 = 776 / 3. The third window ends the
    // first column, the fourth starts the second at 491 + 12 = 503.
    const double w2 = (1000 - 3 * 6) / 2.0, h3 = (800 - 4 * 6) / 3.0;
    EXPECT_EQ(wm().windows()[2]->rect, QRectF(6, 2 * (h3 + 6) + 6, w2, h3));
    EXPECT_EQ(wm().windows()[3]->rect, QRectF(w2 + 12, 6, w2, h3));

    // A minimised window is left out; a tiny desk gives empty cells, never negative ones.
    const auto before = wm().find(QStringLiteral("4"))->rect;
    wm().minimize(QStringLiteral("4"));
    // Even a single column needs two gaps, 12 where there are only 10, so the plain formula would
    // give a negative width.
    wm().setDeskSize(QSizeF(10, 10));
    wm().arrange(QStringLiteral("tile_vertical"));
    for (const auto& e : wm().windows()) {
        if (e->id != QLatin1String("4")) {
            EXPECT_GE(e->rect->width(), 0) << e->id.toStdString();
            EXPECT_GE(e->rect->height(), 0) << e->id.toStdString();
        }
    }
    EXPECT_EQ(wm().find(QStringLiteral("4"))->rect, before);
}

TEST_F(InAppWindows, DetachingTheLastLayerClosesEveryWindow)
{
    // A detach with no layer attached must not take the count to -1, or the next attach would be
    // numbered wrongly.
    wm().detachLayer();
    EXPECT_EQ(wm().layers(), 0) << "never below zero";
    EXPECT_EQ(wm().attachLayer(), 0);
    EXPECT_EQ(wm().attachLayer(), 1);
    auto a = openWindow("a");
    auto b = openWindow("b");
    // One layer remains, so the windows stay; only the detach that reaches zero closes them.
    wm().detachLayer();
    EXPECT_EQ(wm().windows().size(), 2);
    wm().detachLayer();
    EXPECT_TRUE(wm().windows().isEmpty());
    EXPECT_TRUE(wm().tabs().isEmpty());
    EXPECT_TRUE(a->completion.isCompleted());
    EXPECT_TRUE(b->completion.isCompleted());
    EXPECT_FALSE(wm().hasActive());
}

TEST_F(InAppWindows, RememberedGeometryIsWrittenAndReadBack)
{
    _Geometry::remember(QStringLiteral("quick_window"), QRectF(1.5, 2, 300, 400));
    kbtest::processEvents();
    const auto text = kbtest::prefs().getString(QStringLiteral("rwindow_geometry"));
    ASSERT_TRUE(text);
    EXPECT_EQ(QJsonDocument::fromJson(text->toUtf8()).object().value(QStringLiteral("quick_window")),
              QJsonValue(QJsonArray{1.5, 2, 300, 400}));

    // Keys are read in order: a value of three numbers is skipped, one with text ends the load.
    _Geometry::reset();
    // The reset has emptied the cache, so whatever is found afterwards came from this text. b is
    // skipped but c after it still loads; d stops the load, so the valid e is not reached.
    kbtest::prefs().setString(QStringLiteral("rwindow_geometry"),
                              QStringLiteral(R"({"a": [1, 2, 3, 4], "b": [1, 2, 3], "c": [5, 6, 7, 8],
                                                 "d": [1, 2, "x", 4], "e": [9, 9, 9, 9]})"));
    _Geometry::load();
    EXPECT_EQ(_Geometry::cached(QStringLiteral("a")), QRectF(1, 2, 3, 4));
    EXPECT_FALSE(_Geometry::cached(QStringLiteral("b")));
    EXPECT_EQ(_Geometry::cached(QStringLiteral("c")), QRectF(5, 6, 7, 8));
    EXPECT_FALSE(_Geometry::cached(QStringLiteral("d")));
    EXPECT_FALSE(_Geometry::cached(QStringLiteral("e")));

    // Cleared again because a is still cached from the load above; with it gone, the check shows
    // that an array at the top level yields nothing.
    _Geometry::reset();
    kbtest::prefs().setString(QStringLiteral("rwindow_geometry"), QStringLiteral("[1, 2]"));
    _Geometry::load();
    EXPECT_FALSE(_Geometry::cached(QStringLiteral("a")));
}

TEST_F(InAppWindows, SteppingAsideMinimisesTheHolderUntilTheOtherWindowStepsBack)
{
    QWidget ledgerContent;
    auto ledger = std::make_shared<RWindowEntry>(QStringLiteral("ledger"), &ledgerContent);
    wm().open(ledger);
    auto page = openWindow("page:sales:invoices", true);
    int depth = 3;
    page->depth = [&] { return depth; };
    auto* inside = new QWidget(&ledgerContent);
    // Called with a widget inside the content, stepAside finds the ledger window that holds it,
    // minimises it and notes on the page both the way back and the page's current depth, 3. Escape
    // later compares against that depth.
    RWindows::stepAside(inside);
    EXPECT_TRUE(ledger->minimized);
    EXPECT_EQ(page->returnTo, QStringLiteral("ledger"));
    EXPECT_EQ(page->asideDepth, 3);
    EXPECT_EQ(RWindows::of(inside), ledger.get());

    RWindows::close(inside);
    EXPECT_FALSE(wm().find(QStringLiteral("ledger")));
    // ledgerContent lives on the stack, so the entry lets go of it before the test ends.
    ledger->child = nullptr;
}

TEST_F(InAppWindows, ClosingAllAsksAboutDirtyWindowsFromTheFrontDown)
{
    QWidget shell;
    ScriptedQuestion question{{false, true}};
    question.install();
    auto a = openWindow("A");
    auto b = openWindow("B");
    auto c = openWindow("C");
    const auto dirty = std::make_shared<std::function<bool()>>([] { return true; });
    a->unsavedWork = dirty;
    c->unsavedWork = dirty;
    bool bClosedBeforeAsking = false;
    // Replaces the hook set by install() but fills the same lists, and also notes whether B was
    // already gone when a question came.
    wm().setDiscardQuestion([&](QWidget*, QString detail) -> QCoro::Task<bool> {
        bClosedBeforeAsking = !wm().find(QStringLiteral("B"));
        question.asked << activeId();
        question.details << detail;
        const bool answer = question.answers.takeFirst();
        co_return answer;
    });

    bool done = false;
    [&]() -> QCoro::Task<void> {
        co_await closeAllWindowsAsking(&shell);
        done = true;
    }();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_TRUE(bClosedBeforeAsking);
    // activeId() is read inside the question, so C then A shows that each dirty window is in front
    // when it is asked about.
    EXPECT_EQ(question.asked, (QStringList{"C", "A"}));
    EXPECT_EQ(question.details.first(),
              QStringLiteral("\"C\" has changes that are not saved. Closing it now discards them."));
    // Keeping C does not stop the round: A is still asked about and closed, and B, being clean,
    // went without a question.
    EXPECT_EQ(stacking(), QStringList{"C"});
    EXPECT_EQ(activeId(), QStringLiteral("C"));
}

TEST_F(InAppWindows, ClosingOneWindowAsksOnlyWhenItHoldsUnsavedWork)
{
    // One answer is enough: a second question would find the list empty, get false and leave clean
    // open.
    ScriptedQuestion question{{false}};
    question.install();
    auto clean = openWindow("clean");
    auto dirty = openWindow("dirty");
    dirty->unsavedWork = std::make_shared<std::function<bool()>>([] { return true; });
    QWidget shell;
    closeWindowAsking(&shell, dirty);
    kbtest::processEvents();
    EXPECT_TRUE(wm().find(QStringLiteral("dirty"))) << "Keep editing";
    closeWindowAsking(&shell, clean);
    kbtest::processEvents();
    EXPECT_FALSE(wm().find(QStringLiteral("clean")));
    EXPECT_EQ(question.asked.size(), 1);
}
