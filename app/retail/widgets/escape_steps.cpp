/*
 * Ties a screen to Escape in two ways. EscapeStepsBack puts the screen's back step into the
 * shortcut registry once the screen is placed. RUnsavedWork publishes itself as a dynamic property
 * on the screen, where a walk up the parents finds it, and later shares its test with the in-app
 * window holding the screen. Form and window then hold the same shared function, and comparing
 * that pointer shows at destruction whose test the window has.
 */
#include "retail/widgets/escape_steps.h"

#include "retail/widgets/retail_shortcuts.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include <QTimer>
#include <QVariant>

namespace {
const char* const kUnsavedWorkProperty = "kbUnsavedWork";
}

EscapeStepsBack::EscapeStepsBack(QWidget* screen, std::function<bool()> escapeStepBack)
    : FormBehaviour(screen), m_step(std::move(escapeStepBack))
{
    // Called here because start() is virtual and hands out m_step, so this class must be
    // constructed first.
    startWhenPlaced();
}

EscapeStepsBack::~EscapeStepsBack() = default;

void EscapeStepsBack::start()
{
    // Registered under `this`, the owner the base destructor clears.
    RetailShortcuts::instance().registerBackStep(
        this, [this] { return screen() && m_step && m_step(); }, screen());
}

// ---------------------------------------------------------------------------------------------

RUnsavedWork::RUnsavedWork(QWidget* screen) : m_screen(screen)
{
    if (screen) {
        screen->setProperty(kUnsavedWorkProperty, QVariant::fromValue<QObject*>(this));
    }
}

RUnsavedWork::~RUnsavedWork()
{
    // A later RUnsavedWork on the same screen overwrites the property, so only its current holder
    // clears it.
    if (m_screen && m_screen->property(kUnsavedWorkProperty).value<QObject*>() == this) {
        m_screen->setProperty(kUnsavedWorkProperty, QVariant());
    }
    // Another form may have put its own test on the window since: leave that one.
    if (const auto window = m_window.lock(); window && window->unsavedWork == m_isDirty) {
        window->unsavedWork.reset();
    }
}

void RUnsavedWork::watchUnsavedWork(std::function<bool()> isDirty)
{
    auto test = std::make_shared<std::function<bool()>>(std::move(isDirty));
    // Bound once the screen is in place, at the end of this turn of the event loop.
    QTimer::singleShot(0, this, [this, test] {
        // The timer dies with this object, but the screen can go before it fires.
        if (!m_screen) {
            return;
        }
        RWindowEntry* entry = RWindows::of(m_screen);
        if (!entry) {
            return;
        }
        const auto window = RWindowManager::instance().find(entry->id);
        if (!window) {
            return;
        }
        m_window = window;
        m_bound = true;
        m_isDirty = test;
        window->unsavedWork = test;
    });
}

bool RUnsavedWork::guardsItsWindow() const
{
    return m_bound;
}

RUnsavedWork* RUnsavedWork::around(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (auto* work =
                qobject_cast<RUnsavedWork*>(w->property(kUnsavedWorkProperty).value<QObject*>())) {
            return work;
        }
    }
    return nullptr;
}
