/*
 * Shows admin pages as levels on the root navigator and carries a page's closing value back to the
 * coroutine that opened it. adminOpen pushes an AdminLevelPage and waits on the RouteState it
 * shares with that level. adminClose, called for the Back button or by the page, finds the level
 * from the widget, resolves the state and then steps the navigator back. Destroying a level
 * resolves it too, so its opener is not left waiting.
 */
#include "admin/admin_embed.h"

#include "navigator.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace admin_embed {


AdminLevelPage::AdminLevelPage(const QString& title, QWidget* page, QWidget* parent)
    : QWidget(parent), m_page(page), m_state(std::make_shared<RouteState>())
{
    setObjectName(QStringLiteral("kb_admin_level"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 12, 6);
    auto* back = new KitButton(QStringLiteral("Back"), KitButton::Variant::Text, KitButton::Tone::Primary);
    back->setObjectName(QStringLiteral("kb_admin_level_back"));
    back->setAction([this] { adminClose(m_page); });
    bar->addWidget(back);
    m_title = new ThemedLabel(title, [](const AppTheme& t) {
        return TextStyle{kitFont(QStringLiteral("Segoe UI"), 18, 600), textRoles(t).onSurface, 1.2, 0};
    });
    m_title->setObjectName(QStringLiteral("kb_admin_level_title"));
    bar->addWidget(m_title, 1);
    col->addLayout(bar);
    col->addWidget(page, 1);
}

AdminLevelPage::~AdminLevelPage()
{
    finish(QVariant());
}

QString AdminLevelPage::title() const
{
    return m_title->styledText();
}

AdminLevelPage* AdminLevelPage::of(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* level = qobject_cast<AdminLevelPage*>(const_cast<QWidget*>(p))) {
            return level;
        }
    }
    return nullptr;
}

// The first call wins: once done is set, the destructor's later call with an invalid value can't
// replace the real result.
void AdminLevelPage::finish(const QVariant& result)
{
    if (m_state->done) {
        return;
    }
    m_state->done = true;
    m_state->value = result;
    // Never from inside the code that closed the level.
    resumeLater(m_state);
}

QCoro::Task<QVariant> adminOpen(QString title, std::function<QWidget*()> build)
{
    Navigator& nav = navigatorKey();
    std::shared_ptr<RouteState> state;
    const bool pushed = nav.push([&] {
        auto* level = new AdminLevelPage(title, build());
        // A second owner of the state, so the result outlives the level widget.
        state = level->state();
        return level;
    });
    if (!pushed || !state) {
        co_return QVariant();
    }
    const QVariant result = co_await RouteAwaiter(state);
    co_return result;
}

void adminClose(QWidget* screen, const QVariant& result)
{
    if (!screen) {
        return;
    }
    AdminLevelPage* level = AdminLevelPage::of(screen);
    if (!level) {
        // Not embedded: the page itself steps back.
        if (navigatorKey().currentScreen() == screen) {
            navigatorKey().pop();
        } else if (screen->isWindow()) {
            screen->close();
        }
        return;
    }
    // The type is checked because toBool also converts other types: QVariant(1) would read as
    // true, yet it must not mark the page saved.
    if (result.typeId() == QMetaType::Bool && result.toBool()) {
        level->markSaved();
    }
    // Resolve before popping: if the level were destroyed first, its destructor would hand the
    // opener an invalid value.
    level->finish(result);
    Navigator& nav = navigatorKey();
    // Only the top level steps back; one buried under another page just resolves its opener.
    if (nav.currentScreen() == level) {
        nav.pop();
    }
}

} // namespace admin_embed
