#include "retail/nav/qb_menu_bar.h"

#include <QMenu>

bool QbMenuContent::reachable(const QbItem&) const { return false; }
QList<QbItem> QbMenuContent::visibleItems(const QList<QbItem>&) const { return {}; }
QList<QbMenu> QbMenuContent::visibleMenus() const { return {}; }
std::optional<QString> QbMenuContent::keyHintOf(const QbItem&) const { return std::nullopt; }
bool QbMenuContent::checkedOf(const QbItem&) const { return false; }
QbBarContent QbMenuContent::content() const { return {}; }
QString qbTitleText(const QString& label, QChar) { return label; }

QbMenuBar::QbMenuBar(QWidget* parent) : QMenuBar(parent) { setNativeMenuBar(false); }
QbMenuBar::~QbMenuBar() = default;
bool QbMenuBar::setInputs(QbMenuBarInputs inputs) { m_in = std::move(inputs); return false; }
bool QbMenuBar::refresh() { return false; }
void QbMenuBar::setTrailing(QWidget*) {}
QMenu* QbMenuBar::menuFor(const QString&) const { return nullptr; }
QAction* QbMenuBar::titleFor(const QString&) const { return nullptr; }
bool QbMenuBar::eventFilter(QObject* w, QEvent* e) { return QMenuBar::eventFilter(w, e); }
void QbMenuBar::rebuild() {}
QMenu* QbMenuBar::buildPanel(const QList<QbItem>&, const QString&, QWidget*, bool) { return nullptr; }

bool QbMenuController::isOpen() const { return false; }
void QbMenuController::open() {}
void QbMenuController::close() {}
void QbMenuController::attach(QMenuBar*, QAction*, QMenu*) {}

QbMenus& QbMenus::instance() { static QbMenus m; return m; }
std::optional<QString> QbMenus::open() { return std::nullopt; }
void QbMenus::close() {}
bool QbMenus::openByMnemonic(const QString&) { return false; }
void QbMenus::openBeside(int) {}
void QbMenus::focusFirst(const QString&) {}
QbMenuController* QbMenus::controllerFor(const QString&) { return nullptr; }
QStringList QbMenus::shown() { return {}; }
void QbMenus::hoverTitle(const QString&) {}
void QbMenus::hoverMenu() {}
void QbMenus::hoverLeave() {}
void QbMenus::cancelHover() {}
void QbMenus::reset() {}
void QbMenus::setShown(QStringList) {}
void QbMenus::setOpen(std::optional<QString>) {}
void QbMenus::openIt(const QString&) {}

std::optional<RetailModule>& RibbonMenus::open() { static std::optional<RetailModule> m; return m; }
