/*
 * Lets a till either show its own database server's facts or pair with another till's server,
 * depending on its app type. The settings class holds the typed values and the last passed check;
 * the page feeds it text and runs its coroutines. On a client the order is fixed: type, check,
 * then save, and a save goes through only while the entered values still match the passed check.
 * Coroutines started by the buttons hold a guarded pointer to the page, because it can be
 * destroyed while they wait.
 */
#include "screens/database_settings.h"

#include "Local_db/database_server.h"
#include "Local_db/lan_pairing.h"
#include "Local_db/local_db.h"
#include "Local_db/server_initialization_service.h"
#include "Local_db/server_link_config.h"
#include "diagnostics/safe_run.h"
#include "services/terminal_identity.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

// ---- DatabaseSettings ----

bool DatabaseSettings::isServerTill() const
{
    return AppTypeDetector::instance().currentAppType() == AppTypeDetector::kServer;
}

std::optional<QString> DatabaseSettings::serverAddress() const
{
    // An empty reported address is how a server that is not running shows up here; the page relies
    // on the missing value to decide whether to offer a start button.
    const QString address = DatabaseServer::instance().reportedAddress();
    if (address.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("https://") + address;
}

QCoro::Task<std::optional<QString>> DatabaseSettings::serverToken() const
{
    const std::optional<QString> t = co_await ServerLinkConfig::token();
    co_return t;
}

QString DatabaseSettings::serverUrlFrom(const QString& typed)
{
    QString text = typed.trimmed();
    // Trailing slashes go first, because the check below refuses any path, and a lone "/" would
    // count as one.
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    if (text.isEmpty()) {
        return {};
    }
    if (!text.contains(QLatin1String("://"))) {
        text.prepend(QStringLiteral("https://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    const bool web =
        url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    if (!url.isValid() || !web || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() ||
        !url.userInfo().isEmpty()) {
        return {};
    }
    const int port = url.port(DatabaseServer::kDefaultPort);
    return QStringLiteral("https://%1:%2").arg(url.host()).arg(port);
}

void DatabaseSettings::setAddress(const QString& typed)
{
    // Kept as typed; check() and canSave() normalise it when they need it.
    m_address = typed;
}

void DatabaseSettings::setToken(const QString& typed)
{
    // Trimmed here because canSave() compares tokens exactly, and a space pasted with the token
    // would otherwise be part of it.
    m_token = typed.trimmed();
}

QCoro::Task<QString> DatabaseSettings::check()
{
    // Dropped before anything else, so that a bad address or a failed check cannot leave an
    // earlier pass usable.
    m_passed.reset();
    const QString url = serverUrlFrom(m_address);
    if (url.isEmpty()) {
        co_return LanPairing::noServerText(m_address.trimmed());
    }
    // The token is copied, like the URL, because the user can go on typing while the check waits.
    // The pass then records what was really checked, not what the fields hold afterwards.
    const QString token = m_token;
    const LanPairing::Outcome o = co_await LanPairing::check(url, token);
    if (o.result == LanPairing::Result::Paired) {
        m_passed = Passed{url, token, o.certificate};
    }
    co_return o.message;
}

bool DatabaseSettings::canSave() const
{
    return m_passed && m_passed->url == serverUrlFrom(m_address) && m_passed->token == m_token;
}

QString DatabaseSettings::linkProblem()
{
    // A problem already noted by the link comes first. Only without one is the pin looked at, and
    // then just for a client till that has a server URL.
    const QString noted = ServerLinkConfig::linkProblem();
    if (!noted.isEmpty()) {
        return noted;
    }
    const bool client = AppTypeDetector::instance().currentAppType() == AppTypeDetector::kClient;
    const QString url = LocalDbManager::instance().serverUrl();
    if (client && !url.isEmpty() && !ServerLinkConfig::linkIsPinned(url)) {
        return ServerLinkConfig::kPairAgainText;
    }
    return {};
}

QCoro::Task<bool> DatabaseSettings::save()
{
    // Tested again here because the Save button's action is refreshed only by edits and finished
    // checks; a check still running has already dropped the pass.
    if (!canSave()) {
        co_return false;
    }
    // Copied out of m_passed before the wait, since a check started meanwhile resets it.
    const QString url = m_passed->url;
    const QString token = m_passed->token;
    const QString certificate = m_passed->certificate;
    const bool saved = co_await LanPairing::save(url, token, certificate);
    co_return saved;
}

// ---- DatabaseSettingsPage ----

namespace {

QLabel* helpLabel(const QString& text, QWidget* parent)
{
    auto* label = new ThemedLabel(
        text, [](const AppTheme& t) { return DialogTextStyles::getBody(t); }, parent);
    label->setWordWrap(true);
    return label;
}

// The server till's token, shown once read from the secure store.
QCoro::Task<void> showToken(QPointer<QLabel> label)
{
    const std::optional<QString> t = co_await ServerLinkConfig::token();
    // The page may have closed while the secure store was being read; the label is then null and
    // the token is dropped.
    if (label) {
        label->setText(DatabaseSettings::kTokenLabel + QStringLiteral(": ") +
                       t.value_or(QStringLiteral("(made when the server first starts)")));
    }
}

} // namespace

DatabaseSettingsPage::DatabaseSettingsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DatabaseSettingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new ThemedLabel(
        QStringLiteral("Database Settings"),
        [](const AppTheme& t) { return DialogTextStyles::getTitle(t); }, this));
    // Decided once, when the page is built. The widgets of the view not chosen stay null, so code
    // shared by both must test for them.
    if (m_settings.isServerTill()) {
        buildServerView();
    } else {
        buildClientView();
    }
    layout->addStretch();
}

QString DatabaseSettingsPage::serverFactsText()
{
    const DatabaseServer& server = DatabaseServer::instance();
    const QStringList addresses = server.listenAddresses();
    const LanLimits limits = server.limits();
    // Whole mebibytes are shown as such and anything else in exact bytes, so no limit is rounded:
    // 8388608 gives "8 MiB", 1500000 gives "1500000 bytes".
    const QString body = limits.maxBodyBytes % (1024 * 1024) == 0
                             ? QStringLiteral("%1 MiB").arg(limits.maxBodyBytes / (1024 * 1024))
                             : QStringLiteral("%1 bytes").arg(limits.maxBodyBytes);
    // The time limit is stored in milliseconds and shown in seconds without trailing zeros: 2500
    // reads "2.5 s", 5000 reads "5 s".
    return QStringList{QStringLiteral("Listening on: ") +
                           (addresses.isEmpty() ? QStringLiteral("not running")
                                                : addresses.join(QStringLiteral(", "))),
                       QStringLiteral("Largest request: ") + body,
                       QStringLiteral("Connections at once: %1").arg(limits.maxConnections),
                       QStringLiteral("Statement time limit: %1 s")
                           .arg(QString::number(double(limits.statementMs) / 1000.0, 'g', 6))}
        .join(QLatin1Char('\n'));
}

void DatabaseSettingsPage::buildServerView()
{
    // The cast holds because the constructor installs a QVBoxLayout before it calls either build
    // method.
    auto* box = static_cast<QVBoxLayout*>(layout());
    const QString address =
        m_settings.serverAddress().value_or(QStringLiteral("The database server is not running."));
    auto* addressLabel = new QLabel(QStringLiteral("Server address: ") + address, this);
    addressLabel->setObjectName(QStringLiteral("serverAddress"));
    addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(addressLabel);
    m_factsView = new QLabel(serverFactsText(), this);
    m_factsView->setObjectName(QStringLiteral("serverLimits"));
    m_factsView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(m_factsView);
    m_tokenView = new QLabel(this);
    m_tokenView->setObjectName(QStringLiteral("serverToken"));
    m_tokenView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(m_tokenView);
    // The token arrives later, so the label starts empty and the page does not wait for the store.
    diagnostics::safeRun([label = QPointer<QLabel>(m_tokenView)] { return showToken(label); });
    m_renew =
        new KitButton(kRenewLabel, KitButton::Variant::Outlined, KitButton::Tone::Primary, this);
    m_renew->setObjectName(QStringLiteral("renewCertificate"));
    box->addWidget(m_renew);
    {
        QPointer<DatabaseSettingsPage> self(this);
        m_renew->setAction([self] {
            if (self) {
                diagnostics::safeRun([self] { return self->runRenew(); });
            }
        });
    }
    // The start button exists only if the server was not running when the page was built.
    // m_addressView is set in the same branch, so runStartServer(), which only this button calls,
    // can use both without a null test.
    if (!m_settings.serverAddress()) {
        m_addressView = addressLabel;
        m_startServer = new KitButton(kStartServerLabel, KitButton::Variant::Filled,
                                      KitButton::Tone::Primary, this);
        m_startServer->setObjectName(QStringLiteral("startServer"));
        box->addWidget(m_startServer);
        QPointer<DatabaseSettingsPage> self(this);
        m_startServer->setAction([self] {
            if (self) {
                diagnostics::safeRun([self] { return self->runStartServer(); });
            }
        });
    }
}

QCoro::Task<void> DatabaseSettingsPage::runStartServer()
{
    // Taken before the wait: once it is null, no member may be touched, and the coroutine just
    // ends.
    QPointer<DatabaseSettingsPage> self(this);
    m_startServer->setLoading(true);
    const bool started = co_await ServerInitializationService::manualStartServer();
    if (!self) {
        co_return;
    }
    m_startServer->setLoading(false);
    if (!started) {
        showSnackBar(this, kStartFailedText, std::chrono::seconds(3));
        co_return;
    }
    // The address and the listening line were filled in while the server was down, so both are
    // read again now that it runs.
    m_addressView->setText(QStringLiteral("Server address: ") +
                           m_settings.serverAddress().value_or(QString()));
    m_factsView->setText(serverFactsText());
    m_startServer->hide();
    showSnackBar(this, kStartedText, std::chrono::seconds(2));
}

QCoro::Task<void> DatabaseSettingsPage::runRenew()
{
    QPointer<DatabaseSettingsPage> self(this);
    const QString label = kRenewLabel;
    const QString question = kRenewQuestion;
    const QString cancel = QStringLiteral("Cancel");
    const QIcon noIcon;
    const bool destructive = true;
    const bool confirmed =
        co_await showConfirmModal(this, label, noIcon, question, label, cancel, destructive);
    // Two reasons to stop: the page went away while the question was open, or the user declined.
    // The button starts its loading state only after a yes.
    if (!self || !confirmed) {
        co_return;
    }
    m_renew->setLoading(true);
    const bool renewed = co_await DatabaseServer::instance().renewCertificate();
    if (!self) {
        co_return;
    }
    m_renew->setLoading(false);
    showSnackBar(this, renewed ? kRenewedText : kRenewFailedText, std::chrono::seconds(3));
}

void DatabaseSettingsPage::buildClientView()
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    m_problem = new QLabel(DatabaseSettings::linkProblem(), this);
    m_problem->setObjectName(QStringLiteral("linkProblem"));
    m_problem->setWordWrap(true);
    // Hidden when there is no problem, so that an empty label takes no room above the form.
    m_problem->setVisible(!m_problem->text().isEmpty());
    box->addWidget(m_problem);
    box->addWidget(new QLabel(QStringLiteral("Server address"), this));
    m_addressEdit = new QLineEdit(this);
    m_addressEdit->setObjectName(QStringLiteral("address"));
    m_addressEdit->setPlaceholderText(QStringLiteral("192.168.1.20:19091"));
    box->addWidget(m_addressEdit);
    box->addWidget(new QLabel(DatabaseSettings::kTokenLabel, this));
    m_tokenEdit = new QLineEdit(this);
    m_tokenEdit->setObjectName(QStringLiteral("token"));
    m_tokenEdit->setEchoMode(QLineEdit::Password);
    box->addWidget(m_tokenEdit);
    box->addWidget(helpLabel(DatabaseSettings::kTokenHelp, this));
    m_check = new KitButton(QStringLiteral("Check"), KitButton::Variant::Outlined,
                            KitButton::Tone::Primary, this);
    m_check->setObjectName(QStringLiteral("check"));
    box->addWidget(m_check);
    box->addWidget(helpLabel(DatabaseSettings::kCheckHelp, this));
    m_save = new KitButton(QStringLiteral("Save"), KitButton::Variant::Filled,
                           KitButton::Tone::Primary, this);
    m_save->setObjectName(QStringLiteral("save"));
    box->addWidget(m_save);

    // Connected once m_save exists, as each edit passes the new text on and then re-evaluates the
    // Save button straight away.
    connect(m_addressEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_settings.setAddress(t);
        refreshSave();
    });
    connect(m_tokenEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_settings.setToken(t);
        refreshSave();
    });
    QPointer<DatabaseSettingsPage> self(this);
    m_check->setAction([self] {
        if (self) {
            diagnostics::safeRun([self] { return self->runCheck(); });
        }
    });
    // Nothing has been checked yet, so this leaves Save without an action from the start.
    refreshSave();
}

// Gives Save its action only while canSave() holds. It has to run after whatever can change that
// answer: an edit of either field or a finished check.
void DatabaseSettingsPage::refreshSave()
{
    if (!m_save) {
        return;
    }
    if (m_settings.canSave()) {
        QPointer<DatabaseSettingsPage> self(this);
        m_save->setAction([self] {
            if (self) {
                diagnostics::safeRun([self] { return self->runSave(); });
            }
        });
    } else {
        m_save->setAction({});
    }
}

QCoro::Task<void> DatabaseSettingsPage::runCheck()
{
    QPointer<DatabaseSettingsPage> self(this);
    m_check->setLoading(true);
    const QString message = co_await m_settings.check();
    if (!self) {
        co_return;
    }
    m_check->setLoading(false);
    // Only now is the result of the check stored. If the user changed a field during the wait,
    // canSave() sees the mismatch and Save stays without an action although the check passed.
    refreshSave();
    showSnackBar(this, message);
}

QCoro::Task<void> DatabaseSettingsPage::runSave()
{
    QPointer<DatabaseSettingsPage> self(this);
    const bool saved = co_await m_settings.save();
    if (!self) {
        co_return;
    }
    // A saved pairing replaces the link the warning was about, so the warning goes. After a failed
    // save it stays, since the old link is still the one to explain.
    if (saved && m_problem) {
        m_problem->clear();
        m_problem->hide();
    }
    showSnackBar(this, saved ? QStringLiteral("Database settings saved.")
                             : QStringLiteral("The database settings could not be saved."));
}
