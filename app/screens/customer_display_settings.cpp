/*
 * Lets the user set the port of the customer display's web server and start or stop it. The state
 * object holds the settings and the server's status, and announces each change of status through
 * `changed`; the widget redraws from it and passes edits and clicks back. Starting goes through a
 * fixed order: mark as starting, save, start the server, then record the address or the failure.
 * The coroutines guard against the page closing while they wait.
 */
#include "screens/customer_display_settings.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/customer_display_server.h"
#include "utils/ordered_json.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kDefaultBusinessName = QStringLiteral("DirarIZI");
const QString kDefaultCurrency = QStringLiteral("$");

// The parameters are taken by value so that the coroutine owns them across its waits, whatever
// happens to the caller.
QCoro::Task<void> writeDisplaySettings(QString recordText, int port, OrderedJson record)
{
    co_await platform::preferences().setString(CustomerDisplayServer::kConfigKey, recordText);
    co_await platform::preferences().setInt(CustomerDisplayServer::kPortKey, port);
    // A running server gets the new record at once, after it has been stored.
    if (CustomerDisplayServer::instance().isRunning()) {
        co_await CustomerDisplayServer::instance().updateConfig(std::move(record));
    }
}

QCoro::Task<void> toggleDisplayServer(QPointer<CustomerDisplaySettingsState> state)
{
    // Started with a live state; from the first wait on, the guarded pointer must be tested before
    // each use.
    if (state->serverRunning()) {
        co_await CustomerDisplayServer::instance().stopServer();
        if (state) {
            state->markStopped();
        }
        co_return;
    }
    // Marked before the save, so the port field and the button are already disabled while the
    // settings are being written.
    state->markStarting();
    co_await state->saveSettings();
    if (!state) {
        co_return;
    }
    // Copied out before the wait. If the page closes while the server starts, the start still goes
    // on and just its outcome is not recorded here.
    const int port = state->port;
    const std::optional<QString> url = co_await CustomerDisplayServer::instance().startServer(port);
    if (state) {
        state->markStarted(url);
    }
}

} // namespace

CustomerDisplaySettingsState::CustomerDisplaySettingsState(QObject* parent) : QObject(parent) {}

void CustomerDisplaySettingsState::setPortText(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // The default port replaces text that is no number or lies outside the range: "80a" and
    // "70000" both give it, while " 8080 " gives 8080 and 0 is accepted.
    port = ok && value >= 0 && value <= 65535 ? value : CustomerDisplayServer::kDefaultPort;
}

void CustomerDisplaySettingsState::loadSettings()
{
    PreferenceStore& prefs = platform::preferences();
    const std::optional<OrderedJson> record =
        OrderedJson::parse(prefs.getString(CustomerDisplayServer::kConfigKey).value_or(QString()));
    // Members apply in order; one of the wrong type ends the reading there.
    [&] {
        // Returning leaves just this lambda, so the port and the running status below are read in
        // any case. With a number under "cartSide", the mode is applied, and the side, delay,
        // files and theme keep the values they had.
        if (!record || !record->isObject()) {
            return;
        }
        const auto textMember = [&](QStringView key, QString& target, const QString& fallback) {
            const OrderedJson* v = record->find(key);
            // A missing or null member takes the fallback and counts as read; a value of another
            // type leaves the target untouched and returns false.
            if (!v || v->isNull()) {
                target = fallback;
                return true;
            }
            if (!v->isString()) {
                return false;
            }
            target = v->toString();
            return true;
        };
        if (!textMember(u"mode", layoutMode, QStringLiteral("split")) ||
            !textMember(u"cartSide", cartSide, QStringLiteral("left"))) {
            return;
        }
        const OrderedJson* delay = record->find(u"slideshowDelay");
        if (!delay || delay->isNull()) {
            slideshowDelay = 5;
        } else if (delay->isInt() || delay->isDouble()) {
            slideshowDelay = delay->parseDouble().value_or(5);
        } else {
            return;
        }
        const OrderedJson* media = record->find(u"mediaFiles");
        if (!media || media->isNull()) {
            mediaFiles.clear();
        } else if (media->isArray()) {
            // Gathered in a separate list, so an entry that is not text leaves the previous
            // `mediaFiles` whole instead of half replaced.
            QStringList files;
            for (const OrderedJson& f : media->items()) {
                if (!f.isString()) {
                    return;
                }
                files << f.toString();
            }
            mediaFiles = files;
        } else {
            return;
        }
        // The result can be ignored, as no member follows that a wrong type would have to stop.
        textMember(u"theme", displayTheme, QStringLiteral("dark"));
    }();
    port = static_cast<int>(
        prefs.getInt(CustomerDisplayServer::kPortKey).value_or(CustomerDisplayServer::kDefaultPort));
    const bool storedRunning = prefs.getBool(CustomerDisplayServer::kRunningKey).value_or(false);
    // The stored flag can outlive the process that set it, so the server itself must confirm that
    // it is running.
    m_running = storedRunning && CustomerDisplayServer::instance().isRunning();
    m_url = prefs.getString(CustomerDisplayServer::kUrlKey).value_or(QString());
    emit changed();
}

QCoro::Task<void> CustomerDisplaySettingsState::saveSettings()
{
    // This is no coroutine itself: the record is built from the members right away and handed over
    // by value, so the writes that follow do not touch this object and save the settings as they
    // were at the call.
    const PreferenceStore& prefs = platform::preferences();
    OrderedJson files = OrderedJson::array();
    for (const QString& f : mediaFiles) {
        files.append(f);
    }
    // The delay is cut to whole seconds' digits, 5.7 to 5. Business name and currency are not
    // edited here; they are taken afresh from their own preferences on each save.
    OrderedJson record = OrderedJson::object({
        {QStringLiteral("mode"), layoutMode},
        {QStringLiteral("cartSide"), cartSide},
        {QStringLiteral("slideshowDelay"), static_cast<qint64>(std::trunc(slideshowDelay))},
        {QStringLiteral("mediaFiles"), files},
        {QStringLiteral("businessName"),
         prefs.getString(CustomerDisplayServer::kBusinessNameKey).value_or(kDefaultBusinessName)},
        {QStringLiteral("currency"),
         prefs.getString(CustomerDisplayServer::kCurrencyCodeKey).value_or(kDefaultCurrency)},
        {QStringLiteral("theme"), displayTheme},
    });
    const QString text = record.toJson();
    return writeDisplaySettings(text, port, record);
}

QCoro::Task<void> CustomerDisplaySettingsState::toggleServer()
{
    // `this` becomes a guarded pointer here, which is what lets the coroutine notice that the
    // state was destroyed.
    return toggleDisplayServer(this);
}

void CustomerDisplaySettingsState::markStopped()
{
    m_running = false;
    m_url.clear();
    emit changed();
}

void CustomerDisplaySettingsState::markStarting()
{
    m_starting = true;
    m_error.clear();
    emit changed();
}

void CustomerDisplaySettingsState::markStarted(const std::optional<QString>& url)
{
    m_starting = false;
    // An address means that the server started. The earlier error was cleared by `markStarting`,
    // so a success leaves none showing.
    m_running = url.has_value();
    m_url = url.value_or(QString());
    if (!url) {
        m_error = kStartFailedText + QString::number(port) + QStringLiteral(" is in use.");
    }
    emit changed();
}

CustomerDisplaySettings::CustomerDisplaySettings(QWidget* parent)
    : QWidget(parent), m_state(new CustomerDisplaySettingsState(this))
{
    setObjectName(QStringLiteral("CustomerDisplaySettings"));
    setWindowTitle(QStringLiteral("Multi Monitor"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Web Display Server"), this);
    title->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Open in any browser on your secondary monitor"), this));

    auto* row = new QHBoxLayout;
    auto* portLabel = new QLabel(QStringLiteral("Port"), this);
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setPlaceholderText(QStringLiteral("8765"));
    m_port->setValidator(new QIntValidator(0, 65535, m_port));
    portLabel->setBuddy(m_port);
    m_toggle = new QPushButton(this);
    m_toggle->setObjectName(QStringLiteral("toggle"));
    m_toggle->setMinimumHeight(46);
    row->addWidget(portLabel);
    row->addWidget(m_port, 1);
    row->addWidget(m_toggle);
    layout->addLayout(row);

    m_address = new QLabel(this);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Plain text keeps the label from reading markup into the address; the error label below is
    // set the same way.
    m_address->setTextFormat(Qt::PlainText);
    layout->addWidget(m_address);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setTextFormat(Qt::PlainText);
    layout->addWidget(m_error);
    layout->addStretch(1);

    // `textEdited` fires for the user's typing and not for `setText`, so filling in the stored
    // port further down does not pass back through `setPortText`.
    connect(m_port, &QLineEdit::textEdited, m_state, &CustomerDisplaySettingsState::setPortText);
    connect(m_toggle, &QPushButton::clicked, this, &CustomerDisplaySettings::onToggle);
    connect(m_state, &CustomerDisplaySettingsState::changed, this, &CustomerDisplaySettings::render);
    // Loading emits `changed`, which runs `render` at once, so all the widgets it touches must
    // exist by now.
    m_state->loadSettings();
    // The port field is filled here and not in `render`, so a redraw does not overwrite what the
    // user is typing.
    m_port->setText(QString::number(m_state->port));
    render();
}

void CustomerDisplaySettings::render()
{
    const CustomerDisplaySettingsState& s = *m_state;
    // The port can be edited just while the server is stopped; the button is locked during a
    // start, so a second click cannot begin another one.
    m_port->setEnabled(!s.serverRunning() && !s.starting());
    m_toggle->setEnabled(!s.starting());
    // Starting takes precedence over running, and the address appears when the server runs and its
    // address is known; otherwise the hint stands in its place.
    m_toggle->setText(s.starting()        ? QStringLiteral("Starting…")
                      : s.serverRunning() ? QStringLiteral("Stop")
                                          : QStringLiteral("Start"));
    if (s.serverRunning() && !s.serverUrl().isEmpty()) {
        m_address->setText(s.serverUrl() + QStringLiteral("/display"));
    } else {
        m_address->setText(QStringLiteral(
            "Start the server, then open the URL below on your second monitor's browser."));
    }
    m_error->setText(s.errorText());
}

void CustomerDisplaySettings::onToggle()
{
    // Completes by itself; the page may close meanwhile (the state is checked after each wait).
    m_state->toggleServer();
}
