#include "retail/widgets/f9_saves_form.h"

#include "retail/widgets/retail_shortcuts.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QEvent>
#include <QStackedWidget>

namespace {

// The overlay of the window holding `w`, without attaching one where there is none.
OverlayLayer* existingLayerOf(const QWidget* w)
{
    QWidget* host = OverlayLayer::hostOf(w);
    return host ? host->findChild<OverlayLayer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool holds(const QWidget* outer, const QWidget* w)
{
    return outer == w || outer->isAncestorOf(w);
}

} // namespace

bool saveKeysReachForm(const QWidget* context)
{
    if (!context) {
        return false;
    }
    if (const QWidget* popup = QApplication::activePopupWidget(); popup && !holds(popup, context)) {
        return false;
    }
    if (const QWidget* modal = QApplication::activeModalWidget(); modal && !holds(modal, context)) {
        return false;
    }
    // Every overlay host around the context (a zoom stage inside a window, then the window):
    // a modal over it that does not hold the context lies on top.
    for (const QWidget* w = context; w;) {
        const QWidget* host = OverlayLayer::hostOf(w);
        if (!host) {
            break;
        }
        if (OverlayLayer* layer = existingLayerOf(host)) {
            ModalRoute* top = layer->top();
            if (top && top->isOpen() && !holds(top, context)) {
                return false;
            }
        }
        w = host->parentWidget();
    }
    // A page of a stacked navigation that is not the current one lies under another page.
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (const auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget())) {
            if (stack->currentWidget() != w && stack->indexOf(const_cast<QWidget*>(w)) >= 0) {
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

FormBehaviour::FormBehaviour(QWidget* screen) : m_screen(screen) {}

FormBehaviour::~FormBehaviour()
{
    RetailShortcuts::instance().clearOwner(this);
}

void FormBehaviour::startWhenPlaced()
{
    if (!m_screen) {
        return;
    }
    if (m_screen->parentWidget()) {
        m_started = true;
        start();
        return;
    }
    // Not in place yet: start when it is given a parent or first shown.
    m_screen->installEventFilter(this);
}

bool FormBehaviour::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_started && watched == m_screen &&
        ((event->type() == QEvent::ParentChange && m_screen->parentWidget()) ||
         event->type() == QEvent::Show)) {
        m_started = true;
        m_screen->removeEventFilter(this);
        start();
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

F9SavesForm::F9SavesForm(QWidget* screen, std::function<void()> saveFromF9)
    : FormBehaviour(screen), m_save(std::move(saveFromF9))
{
    startWhenPlaced();
}

F9SavesForm::~F9SavesForm() = default;

void F9SavesForm::start()
{
    // One handler for both keys, so F9 and Ctrl+S do the same on the form.
    auto& registry = RetailShortcuts::instance();
    registry.registerHandler(
        RetailAction::charge, this, [this] { onF9(); }, screen());
    registry.registerHandler(
        RetailAction::save, this, [this] { onF9(); }, screen());
}

void F9SavesForm::onF9()
{
    if (!screen() || !saveKeysReachForm(screen()) || !m_save) {
        return;
    }
    m_save();
}

MemorizeKey::MemorizeKey(QWidget* screen, std::function<void()> memorizeFromKey)
    : FormBehaviour(screen), m_memorize(std::move(memorizeFromKey))
{
    startWhenPlaced();
}

MemorizeKey::~MemorizeKey() = default;

void MemorizeKey::start()
{
    RetailShortcuts::instance().registerHandler(
        RetailAction::memorize, this,
        [this] {
            if (screen() && m_memorize) {
                m_memorize();
            }
        },
        screen());
}
