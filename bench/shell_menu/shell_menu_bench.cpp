// The classic menu bar under window traffic: a governed user with 300 permission names and 12
// in-app windows; 1,000 geometry notifications and 20 that open or close a window. Each
// notification recomputes the menus and what the bar shows; the bar's widgets are rebuilt only
// when that changed. Prints, last, the content median and rebuilds per notification.
// Goals: content median <= 1 ms; rebuilds / notifications = 20 / 1,020.
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/nav/qb_menu_bar.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPermissions = 300;
constexpr int kWindows = 12;
constexpr int kGeometryNotifications = 1000;
constexpr int kWindowNotifications = 20;

// Both the granted rights and the canOpen check build their names here, so the two cannot drift
// apart.
QString permissionOf(RetailModule module, const QString& subTab)
{
    return retailModuleName(module) + QLatin1Char('.') + subTab + QLatin1String(".view");
}

// The user may see two of every three places of the tree, and holds filler rights besides.
QSet<QString> governedRights()
{
    QSet<QString> rights;
    int n = 0;
    for (const QbFlatItem& flat : qbAllItems()) {
        // n goes up only for items that have both a module and a sub-tab, because the && stops
        // earlier for the others. Items 0, 3, 6 and so on of those are refused; 1, 2, 4 and 5 are
        // granted.
        if (flat.item.module && flat.item.subTab && n++ % 3 != 0) {
            rights.insert(permissionOf(*flat.item.module, *flat.item.subTab));
        }
    }
    // Tops the set up to kPermissions names. Should the tree alone give that many or more, nothing
    // is added.
    for (int i = 0; rights.size() < kPermissions; ++i) {
        rights.insert(QStringLiteral("other.right_%1.view").arg(i));
    }
    return rights;
}

QList<QbWindowTab> windowTabs()
{
    QList<QbWindowTab> tabs;
    for (const auto& entry : RWindowManager::instance().windows()) {
        tabs.append({entry->id, QStringLiteral("Window ") + entry->id});
    }
    return tabs;
}

// canOpen keeps a reference to `rights`, so the set must outlive the returned inputs and any bar
// that holds them.
QbMenuBarInputs inputsFor(const QSet<QString>& rights, QList<QbMenu> menus)
{
    QbMenuBarInputs in;
    in.menus = std::move(menus);
    in.moduleVisible = [](RetailModule m) { return m != RetailModule::edi; };
    in.canOpen = [&rights](RetailModule m, const QString& sub) {
        return rights.contains(permissionOf(m, sub));
    };
    in.commandVisible = [](const QString& command) {
        return command.startsWith(QLatin1String("window:")) ||
               command == QLatin1String("close_all") || command == QLatin1String("cascade");
    };
    in.isChecked = [](const QString& command) {
        // Asks the manager at the time of the call, so the check mark follows the active window;
        // with none active, nothing is checked.
        const RWindowEntry* active = RWindowManager::instance().active();
        return active && command == QLatin1String("window:") + active->id;
    };
    in.quickKeyFor = [](RetailModule, const QString&) { return std::optional<QString>(); };
    in.onPick = [](const QbItem&) {};
    return in;
}

struct Run {
    std::vector<double> contentMs;
    int notifications = 0;
    int rebuilds = 0;
};

// One full pass over the shared window manager, which is reset at both ends so that every pass
// starts with the same 12 windows.
Run notifyAll()
{
    RWindowManager::instance().reset();
    for (int i = 0; i < kWindows; ++i) {
        RWindowManager::instance().open(
            std::make_shared<RWindowEntry>(QStringLiteral("w%1").arg(i), nullptr));
    }
    // Declared before the window, and so destroyed after it and its child bar, whose inputs refer
    // to this set.
    const QSet<QString> rights = governedRights();
    QWidget window;
    auto* bar = new QbMenuBar(&window);
    window.resize(1600, 400);
    window.show();
    bar->setInputs(inputsFor(rights, qbMenus(windowTabs())));
    // Read after the first setInputs, so building the bar initially does not count as a rebuild.
    const int before = bar->rebuildCount();

    Run run;
    // 1000 / 20 = 50 geometry notifications come before each window change. The change falls on i
    // = 50, 101 and so on up to 1019, which is exactly 20 times.
    const int every = kGeometryNotifications / kWindowNotifications;
    int changed = 0;
    for (int i = 0; i < kGeometryNotifications + kWindowNotifications; ++i) {
        if (i % (every + 1) == every && changed < kWindowNotifications) {
            // Alternately close the oldest window and open a new one.
            if (changed % 2 == 0) {
                RWindowManager::instance().close(
                    RWindowManager::instance().windows().first()->id);
            } else {
                // The "n" prefix keeps new ids apart from the first "w" ones. Closing and opening
                // in turn moves the count between 11 and 12.
                RWindowManager::instance().open(
                    std::make_shared<RWindowEntry>(QStringLiteral("n%1").arg(changed), nullptr));
            }
            ++changed;
        }
        // Only building the inputs and the content is timed. The window change above and the bar's
        // own update below stay outside, and `in` is moved away only after the content is taken.
        QElapsedTimer timer;
        timer.start();
        QbMenuBarInputs in = inputsFor(rights, qbMenus(windowTabs()));
        const QbBarContent content = QbMenuContent(in).content();
        run.contentMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(content);
        bar->setInputs(std::move(in));
        ++run.notifications;
    }
    run.rebuilds = bar->rebuildCount() - before;
    RWindowManager::instance().reset();
    return run;
}

// Overwritten by each iteration, so main prints the figures of the last pass alone.
Run g_last;

void BM_MenuNotifications(benchmark::State& state)
{
    for (auto _ : state) {
        g_last = notifyAll();
    }
}
BENCHMARK(BM_MenuNotifications)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set in the environment wins.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    platform::registry().clock = std::make_shared<SystemClock>();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> ms = g_last.contentMs;
    // Empty when a command-line filter left the benchmark out.
    if (ms.empty()) {
        std::fprintf(stderr, "nothing ran\n");
        return 1;
    }
    // Puts only the middle element in place, which is cheaper than a full sort. With 1,020 samples
    // that is index 510, the upper of the two middle ones.
    std::nth_element(ms.begin(), ms.begin() + long(ms.size() / 2), ms.end());
    std::printf("menu content median: %.3f ms (goal <= 1 ms)\n", ms[ms.size() / 2]);
    std::printf("rebuilds / notifications: %d / %d (goal %d / %d)\n", g_last.rebuilds,
                g_last.notifications, kWindowNotifications,
                kGeometryNotifications + kWindowNotifications);
    return 0;
}
