#include "retail/retail_chrome.h"

#include "retail/retail_workspace.h"

#include <QHBoxLayout>
#include <QToolButton>

BooksTitleBar::BooksTitleBar(Builder builder, QWidget* parent) : QWidget(parent)
{
    auto* filler = new QWidget;
    m_content = builder ? builder(filler) : filler;
}

_SyncPill::_SyncPill(QWidget* parent) : QWidget(parent) {}

_KbHelpPill::_KbHelpPill(std::function<void()>, QWidget* parent) : QToolButton(parent) {}
void _KbHelpPill::fitTo(int) {}
bool _KbHelpPill::showsText() const
{
    return false;
}

_TopBar::_TopBar(std::function<void()>, std::function<void()>, std::function<void()>,
                 std::function<void()>, QWidget* parent)
    : QFrame(parent)
{
}
void _TopBar::setLocationPicker(QWidget*) {}
void _TopBar::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
}
void _TopBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
}

_SubTabBar::_SubTabBar(const QList<RetailSubTab>&, RetailNavState*,
                       std::function<void(const QString&)>, QWidget* parent)
    : QWidget(parent)
{
}
QWidget* _SubTabBar::chip(const QString&) const
{
    return nullptr;
}

_StatusBar::_StatusBar(QWidget* parent) : QFrame(parent) {}
const QList<QPair<QString, QString>>& _StatusBar::hints()
{
    static const QList<QPair<QString, QString>> none;
    return none;
}
QString _StatusBar::versionLine(const QString&)
{
    return {};
}

_Desk::_Desk(RetailNavState* nav, std::function<void(RetailModule, const QString&)> openPage,
             QWidget* parent)
    : QWidget(parent), m_nav(nav), m_openPage(std::move(openPage)), m_layout(new QHBoxLayout(this))
{
}
void _Desk::rebuild() {}

namespace {
std::optional<QString> g_pendingHelpId;
} // namespace

std::optional<QString> RetailHelpContext::pending()
{
    return g_pendingHelpId;
}

void RetailHelpContext::setPending(std::optional<QString> id)
{
    g_pendingHelpId = std::move(id);
}
