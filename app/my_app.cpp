/*
 * Builds the root view: a payment notice bar above a stack of screens, with a support badge
 * floating over both. The constructor sets locale, shared state and theme before it creates a
 * screen, then gives the navigator its stack, wrapper and routes and pushes the home page. After
 * that, signals and callbacks drive the view: theme changes restyle the app, and the support
 * service updates the badge or opens its panel.
 */
#include "my_app.h"

#include "themes/theme_style.h"

#include "functions/sign_out_hooks.h"
#include "interrupted_payment.h"
#include "models/app_state.h"
#include "my_home_page.h"
#include "platform/reset_value.h"
#include "provider/theme_provider.h"
#include "screens/customer_display_widget.h"
#include "screens/login.h"
#include "services/support_chat_service.h"
#include "support/screen_mirror_service.h"
#include "support/support_chat_panel.h"
#include "themes/app_themes.h"

#include <QApplication>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QList<PageWrapper>& pageWrappers()
{
    static ResetValue<QList<PageWrapper>> wrappers;
    return *wrappers;
}

QWidget* wrapPage(QWidget* page)
{
    QWidget* w = page;
    // Works on a copy, so a wrapper that registers another one does not disturb the loop.
    const QList<PageWrapper> wrappers = pageWrappers();
    // Runs backwards so that the wrapper added first ends up outermost: with A then B registered,
    // the result is A(B(page)).
    for (auto it = wrappers.crbegin(); it != wrappers.crend(); ++it) {
        w = (*it)(w);
    }
    return w;
}

} // namespace

// The list is read anew for each page, so a wrapper added late affects only pages wrapped after
// that.
void MyApp::addPageWrapper(PageWrapper wrap)
{
    pageWrappers().append(std::move(wrap));
}

MyApp::MyApp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MyApp"));
    const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    // The default serves QLocale objects created from here on, while setLocale() covers this
    // widget and the children that inherit from it.
    QLocale::setDefault(enUs);
    setLocale(enUs);
    qInfo().noquote() << QStringLiteral("🔕 Push notifications are switched off in this build");

    // The app-wide state every screen reads, made before the first screen and owned by this view.
    AppState::instance().setParent(this);
    ThemeProvider& theme = ThemeProvider::instance();
    connect(&theme, &ThemeProvider::changed, this, &MyApp::applyTheme);
    // The signal reports later changes only, so the current theme is applied by hand once.
    applyTheme();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_notice = new QFrame(this);
    m_notice->setObjectName(QStringLiteral("paymentNotice"));
    m_notice->setStyleSheet(QStringLiteral(
        "#paymentNotice { background: #FFF3CD; border-bottom: 1px solid #E0A800; }"));
    auto* noticeRow = new QHBoxLayout(m_notice);
    m_noticeText = new QLabel(m_notice);
    m_noticeText->setObjectName(QStringLiteral("paymentNoticeText"));
    m_noticeText->setWordWrap(true);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), m_notice);
    dismiss->setObjectName(QStringLiteral("paymentNoticeDismiss"));
    // Only hides the bar; showNotice() can bring it back with a new text.
    connect(dismiss, &QPushButton::clicked, m_notice, &QWidget::hide);
    noticeRow->addWidget(m_noticeText, 1);
    noticeRow->addWidget(dismiss);
    m_notice->hide();
    layout->addWidget(m_notice);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    Navigator& nav = navigatorKey();
    nav.attach(m_stack);
    // Set before the first push, so that the home page can be wrapped too.
    nav.setPageWrapper(&wrapPage);
    nav.registerRoute(kCustomerDisplayRoute,
                      [](const QVariantMap&) { return new CustomerDisplayWidget; });
    // Missing arguments fall back to false and empty text. The company stays unset without
    // "companyId", which keeps "no company given" apart from an id of 0.
    nav.registerRoute(Login::kRoute, [](const QVariantMap& args) {
        std::optional<Login::Company> company;
        if (args.contains(QStringLiteral("companyId"))) {
            company = Login::Company{args.value(QStringLiteral("companyId")).toLongLong(),
                                     args.value(QStringLiteral("companyUser")).toString()};
        }
        return new Login(args.value(QStringLiteral("canGoBack")).toBool(),
                         args.value(QStringLiteral("banner")).toString(), company);
    });
    nav.push([] { return new MyHomePage; });

    // Comes after the bar is built because showNotice() writes to its label. Taking the notice
    // also clears it, so a later view would not show it again.
    if (const auto notice = InterruptedPayment::takeNotice()) {
        showNotice(*notice);
    }

    // Live support: unread messages open the panel over the current screen; until the admin
    // hub's entries exist, the badge reopens it.
    m_supportBadge = new QPushButton(this);
    m_supportBadge->setObjectName(QStringLiteral("supportBadge"));
    m_supportBadge->setCursor(Qt::PointingHandCursor);
    m_supportBadge->hide();
    connect(m_supportBadge, &QPushButton::clicked, this, [] {
        if (QWidget* screen = navigatorKey().currentScreen()) {
            showSupportChatPanel(screen);
        }
    });
    SupportChatService& support = SupportChatService::instance();
    connect(&support, &SupportChatService::unreadCountChanged, this, &MyApp::showSupportBadge);
    // The screen is looked up when the callback runs, not now, so the panel opens over whatever is
    // shown then. The open check prevents a second panel.
    support.setOpenPanelCallback([] {
        QWidget* screen = navigatorKey().currentScreen();
        if (screen && !isSupportChatPanelOpen()) {
            showSupportChatPanel(screen);
        }
    });
    // The static initializer runs once per process, so building this view again does not add the
    // sign-out step twice.
    static const bool timersHooked = [] {
        sign_out_hooks::add(sign_out_hooks::Step::Timers, []() -> QCoro::Task<void> {
            SupportChatService::instance().stopBadgePolling();
            // A grant belongs to the session that allowed it: no frame goes on past it.
            ScreenMirrorService::instance().stop();
            ScreenMirrorService::instance().hideBanner();
            co_return;
        });
        return true;
    }();
    (void)timersHooked;
    // Started last, when the signal and the callback are already connected, so that no early count
    // is missed.
    support.startBadgePolling();
}

void MyApp::showSupportBadge(int unread)
{
    // Stays once support has written in this run, so the panel can be reopened after closing.
    if (unread > 0) {
        m_supportBadge->setText(QStringLiteral("Live Support (%1)").arg(unread));
        m_supportBadge->show();
    } else {
        m_supportBadge->setText(QStringLiteral("Live Support"));
    }
    // The new text changes the badge's size, so it is resized before its height is used. In a view
    // 800 high, a badge of 30 goes to y = 758, which leaves 12 pixels below it.
    m_supportBadge->adjustSize();
    m_supportBadge->move(12, height() - m_supportBadge->height() - 12);
    m_supportBadge->raise();
}

void MyApp::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Covers a resize that arrives while there is no badge yet.
    if (m_supportBadge) {
        m_supportBadge->move(12, height() - m_supportBadge->height() - 12);
    }
}

void MyApp::showNotice(const QString& text)
{
    m_noticeText->setText(text);
    m_notice->show();
}

// Serves both the constructor and the theme signal, and reads the key from the provider each time,
// so it needs no argument.
void MyApp::applyTheme()
{
    // One palette and style sheet for the whole app; open screens and dialogs follow it.
    ThemeApplier::apply(ThemeProvider::instance().currentThemeKey());
}
