#include "drawer/main_drawer.h"
#include "drawer/printer_setup_entry.h"

#include "database_helper/local_db_engine.h"
#include "platform/assets.h"
#include "platform/platform_services.h"

#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "navigator.h"
#include "provider/theme_provider.h"
#include "themes/app_themes.h"
#include "screens/customer_display_settings.h"
#include "screens/database_settings.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

namespace main_drawer {

QCoro::Task<QString> clearLocalDB(QString path)
{
    LocalDbEngine engine;
    co_await engine.closeDataBase();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        co_return QString();
    }
    const std::optional<QByteArray> reference =
        platform::assets().read(LocalDbEngine::kReferenceAsset);
    if (!reference) {
        const QString missing = QStringLiteral("The reference database %1 is missing")
                                    .arg(LocalDbEngine::kReferenceAsset);
        co_return missing;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*reference) != reference->size() ||
        !file.commit()) {
        const QString error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        co_return error;
    }
    // The old journal belongs to the replaced contents.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
    co_return QString();
}

} // namespace main_drawer

// ---------------------------------------------------------------- the side menu

MainDrawer::MainDrawer(QWidget* page, std::function<void()> reload)
    : QWidget(page), m_page(page), m_reload(std::move(reload))
{
    setObjectName(QStringLiteral("mainDrawer"));
    setFocusPolicy(Qt::StrongFocus);
    hide();
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const ThemeTextRoles roles = textRoles(theme);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("mainDrawerPanel"));
    m_panel->setAutoFillBackground(true);
    QPalette palette = m_panel->palette();
    palette.setColor(QPalette::Window, theme.surface);
    m_panel->setPalette(palette);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 12);
    auto* header = new QLabel(QStringLiteral("DirarIZI"), m_panel);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setMinimumHeight(96);
    header->setIndent(20);
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, theme.primary);
    header->setPalette(headerPalette);
    setTextColour(header, roles.onPrimary);
    QFont headerFont = header->font();
    headerFont.setPointSizeF(18);
    headerFont.setBold(true);
    header->setFont(headerFont);
    column->addWidget(header);
    m_entries = new QVBoxLayout;
    m_entries->setSpacing(0);
    column->addLayout(m_entries);
    column->addStretch(1);
    addPrinterSetupEntry(*this);
    // The settings reached from the home.
    addEntry(QStringLiteral("multiMonitor"), QStringLiteral("Multi Monitor"),
             QStringLiteral("monitor"),
             [] { navigatorKey().push([] { return new CustomerDisplaySettings; }); });
    addEntry(QStringLiteral("databaseSettings"), QStringLiteral("Database Settings"),
             QStringLiteral("storage"),
             [] { navigatorKey().push([] { return new DatabaseSettingsPage; }); });
    QPointer<QWidget> context = page;
    column->addWidget(makeEntry(QStringLiteral("logOut"), QStringLiteral("Log out"),
                                QStringLiteral("logout"), [context] {
                                    diagnostics::safeRun([context] {
                                        return CommonFunctions::logoutAndNavigateToLogin(context,
                                                                                          false);
                                    });
                                }));
    page->installEventFilter(this);
}

QAbstractButton* MainDrawer::makeEntry(const QString& name, const QString& label,
                                       const QString& icon, std::function<void()> action)
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const ThemeTextRoles roles = textRoles(theme);
    auto* button = new QToolButton(m_panel);
    button->setObjectName(name);
    button->setText(label);
    button->setIcon(asset_icons::icon(icon, roles.onSurfaceMuted, 22));
    button->setIconSize(QSize(22, 22));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(48);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; text-align: left; padding: 0 16px;"
                                         " border: none; font-size: 15px; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(roles.onSurface.name(), theme.surfaceVariant.name()));
    QPointer<MainDrawer> self = this;
    connect(button, &QToolButton::clicked, this, [self, action] {
        if (self) {
            self->close();
        }
        if (action) {
            action();
        }
    });
    return button;
}

QAbstractButton* MainDrawer::addEntry(const QString& name, const QString& label,
                                      const QString& icon, std::function<void()> action)
{
    QAbstractButton* button = makeEntry(name, label, icon, std::move(action));
    m_entries->addWidget(button);
    return button;
}

QAbstractButton* MainDrawer::entry(const QString& name) const
{
    return m_panel->findChild<QAbstractButton*>(name);
}

void MainDrawer::open()
{
    place();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

void MainDrawer::close()
{
    hide();
}

void MainDrawer::place()
{
    if (!m_page) {
        return;
    }
    setGeometry(m_page->rect());
    const int width = std::min(kMaxPanelWidth, m_page->width() * 85 / 100);
    m_panel->setGeometry(0, 0, width, m_page->height());
}

bool MainDrawer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void MainDrawer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(ThemeProvider::instance().currentTheme().scrim, 0.54));
}

void MainDrawer::mousePressEvent(QMouseEvent* e)
{
    if (!m_panel->geometry().contains(e->position().toPoint())) {
        close();
    }
}

void MainDrawer::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void MainDrawer::reloadCatalogue()
{
    if (m_reload) {
        m_reload();
    }
}
