#include "retail/windows/second_screen_stretch.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/window_manager.h"
#include "retail/windows/second_screen.h"

#include <QDebug>

#include <cmath>

#include <algorithm>

namespace {

QCoro::Task<void> storeBounds(QStringList list)
{
    const QString key = SecondScreenStretch::kRestoreBoundsKey;
    co_await platform::preferences().setStringList(key, list);
}

} // namespace

SecondScreenStretch& SecondScreenStretch::instance()
{
    static SecondScreenStretch* stretch = [] {
        auto* s = new SecondScreenStretch;
        platform::onReset([s] {
            s->m_enabled = false;
            s->m_loaded = false;
        });
        return s;
    }();
    return *stretch;
}

void SecondScreenStretch::load()
{
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    const bool on = platform::preferences().getBool(kEnabledKey).value_or(false);
    if (on != m_enabled) {
        m_enabled = on;
        emit enabledChanged(on);
    }
    if (on) {
        _apply();
    }
}

QCoro::Task<void> SecondScreenStretch::set(bool on)
{
    if (on == m_enabled) {
        co_return;
    }
    m_enabled = on;
    emit enabledChanged(on);
    // The store changes at once; a failure to write it down is ignored.
    const QString key = kEnabledKey;
    auto storing = platform::preferences().setBool(key, on);
    if (on) {
        _apply();
    } else {
        _restore();
    }
    co_await std::move(storing);
}

std::optional<QRect> SecondScreenStretch::stretchBounds(const QList<ScreenInfo>& displays)
{
    if (displays.size() < 2) {
        return std::nullopt;
    }
    QRect bounds = secondScreenVisibleFrame(displays.first());
    for (const ScreenInfo& d : displays) {
        bounds = bounds.united(secondScreenVisibleFrame(d));
    }
    return bounds;
}

std::optional<QRect> SecondScreenStretch::_parse(const QStringList& stored)
{
    if (stored.size() != 4) {
        return std::nullopt;
    }
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = stored.at(i).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v[i])) {
            return std::nullopt;
        }
    }
    if (!(v[2] > 0) || !(v[3] > 0)) {
        return std::nullopt;
    }
    const QRect r(qRound(v[0]), qRound(v[1]), qRound(v[2]), qRound(v[3]));
    if (r.width() <= 0 || r.height() <= 0) {
        return std::nullopt;
    }
    return r;
}

std::optional<QRect> SecondScreenStretch::_defaultBounds()
{
    const ScreenList& screens = platform::screenList();
    const QList<ScreenInfo> displays = screens.screens();
    const QString primary = screens.primaryId();
    const auto it = std::find_if(displays.cbegin(), displays.cend(),
                                 [&](const ScreenInfo& d) { return d.id == primary; });
    if (it == displays.cend()) {
        return std::nullopt;
    }
    const QRect area = secondScreenVisibleFrame(*it);
    const double w = area.width() * 0.8;
    const double h = area.height() * 0.85;
    return QRect(qRound(area.x() + (area.width() - w) / 2), qRound(area.y() + (area.height() - h) / 2),
                 qRound(w), qRound(h));
}

void SecondScreenStretch::_apply()
{
    const std::optional<QRect> bounds = stretchBounds(platform::screenList().screens());
    if (!bounds) {
        return;
    }
    _remember();
    WindowManager& window = platform::windowManager();
    if (window.isMaximised()) {
        window.unmaximise();
    }
    window.setFrame(*bounds);
}

void SecondScreenStretch::_remember()
{
    const QRect f = platform::windowManager().frame();
    const QStringList stored{QString::number(f.left()), QString::number(f.top()),
                             QString::number(f.width()), QString::number(f.height())};
    // Failures are ignored.
    diagnostics::safeRun([stored] { return storeBounds(stored); });
}

void SecondScreenStretch::_restore()
{
    std::optional<QRect> bounds =
        _parse(platform::preferences().getStringList(kRestoreBoundsKey).value_or(QStringList()));
    if (!bounds) {
        bounds = _defaultBounds();
    }
    if (!bounds) {
        return;
    }
    WindowManager& window = platform::windowManager();
    window.setFrame(*bounds);
}
