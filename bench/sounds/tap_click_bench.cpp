// What the click costs: every pointer event of the window passes the tap filter, and a tap is a
// seek and resume of the loaded player. Both must cost next to nothing.

#include "platform/fake_clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "services/beep_service.h"
#include "services/global_tap_beep.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;

// A player that plays instantly and keeps no record.
class SilentPlayer final : public AudioPlayer {
public:
    QString setSource(const QString&) override { return {}; }
    QString setVolume(double) override { return {}; }
    QString play() override { return {}; }
    QString stop() override { return {}; }
};

class SilentSound final : public Sound {
public:
    QString play(const QString&, double) override { return {}; }
    void stop() override {}
    std::unique_ptr<AudioPlayer> createPlayer(AudioPlayerKind, QString*) override
    {
        return std::make_unique<SilentPlayer>();
    }
    QString playSystemSound(SystemSound) override { return {}; }
};

struct Page {
    Page()
    {
        button = new QPushButton(QStringLiteral("Pay"));
        wrapper = std::make_unique<GlobalTapBeep>(button);
        wrapper->resize(300, 200);
        button->resize(300, 200);
    }
    QPushButton* button;
    std::unique_ptr<GlobalTapBeep> wrapper;
};

void send(QWidget* target, QEvent::Type type, const QPointF& at)
{
    QMouseEvent e(type, at, target->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// A move over the page: what every pointer event pays for the filter.
void BM_PointerMoveThroughFilter(benchmark::State& state)
{
    Page page;
    const QPointF at(40, 40);
    for (auto _ : state) {
        send(page.button, QEvent::MouseMove, at);
    }
}
BENCHMARK(BM_PointerMoveThroughFilter);

// A whole tap: press, release, the tap test and the click.
void BM_TapClick(benchmark::State& state)
{
    Page page;
    auto& clock = static_cast<FakeClock&>(platform::clock());
    const int before = BeepService::instance().clicks();
    const QPointF at(40, 40);
    for (auto _ : state) {
        send(page.button, QEvent::MouseButtonPress, at);
        send(page.button, QEvent::MouseButtonRelease, at);
        clock.advance(100ms); // past the 90 ms gate, so every tap clicks
    }
    state.counters["clicks"] = BeepService::instance().clicks() - before;
}
BENCHMARK(BM_TapClick);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir assets;
    QDir(assets.path()).mkpath(QStringLiteral("sounds"));
    QFile click(QDir(assets.path()).filePath(QStringLiteral("sounds/beep.wav")));
    click.open(QIODevice::WriteOnly);
    click.write("RIFF");
    click.close();

    PlatformServices& r = platform::registry();
    r.clock = std::make_shared<FakeClock>();
    r.preferences = std::make_shared<MemoryPreferenceStore>();
    r.sound = std::make_shared<SilentSound>();
    r.assets = std::make_shared<DirectoryAssets>(assets.path());
    BeepService::instance().beep(); // prepares the player

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    platform::resetRegistry();
    return 0;
}
