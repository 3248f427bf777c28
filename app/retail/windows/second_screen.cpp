/*
 * Carries the description of a page window between processes as JSON text, and shows it in a
 * simple widget. `toJson` writes the four members, and `tryParse` reads them back, refusing text
 * that is not a retail page and filling gaps with defaults. The widget takes the parsed arguments
 * by value, keeps them for its lifetime and draws its two labels from them. Its navigation state
 * is made separately, on the first request.
 */
#include "retail/windows/second_screen.h"

#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kRetailPageKind = QStringLiteral("retail_page");

// The text form of a member; none when it is missing or null.
std::optional<QString> secondScreenMemberText(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return std::nullopt;
    // A string comes back without quotes, while the array and object cases below give compact JSON
    // text, so a member of an unexpected type still yields something readable instead of failing
    // the parse.
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Going through the variant turns the number 3 into "3" and 1.5 into "1.5".
        return v.toVariant().toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

} // namespace

QJsonObject SecondScreenArgs::toJson() const
{
    // The module goes out by name, because `tryParse` looks it up by name again; the two methods
    // must agree on all four keys.
    return QJsonObject{{QStringLiteral("kind"), kRetailPageKind},
                       {QStringLiteral("module"), retailModuleName(module)},
                       {QStringLiteral("sub_tab"), subTab},
                       {QStringLiteral("title"), title}};
}

std::optional<SecondScreenArgs> SecondScreenArgs::tryParse(const QString& text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    // The second test matters for text such as "[]", which parses without error but holds no
    // members.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    // An absent "kind" gives an empty optional, which never equals a text, so it is refused like a
    // wrong one.
    if (secondScreenMemberText(o, QStringLiteral("kind")) != kRetailPageKind) {
        return std::nullopt;
    }
    SecondScreenArgs args;
    const auto moduleName = secondScreenMemberText(o, QStringLiteral("module"));
    // Two fallbacks in a row: the first replaces a missing name by an empty text for the lookup,
    // the second replaces a failed lookup by sales.
    args.module = retailModuleByName(moduleName.value_or(QString())).value_or(RetailModule::sales);
    args.subTab = secondScreenMemberText(o, QStringLiteral("sub_tab")).value_or(QString());
    args.title = secondScreenMemberText(o, QStringLiteral("title")).value_or(QString());
    return args;
}

std::optional<QRect> secondScreenFrame(const QList<ScreenInfo>&, const QString&)
{
    return std::nullopt;
}

QCoro::Task<bool> openOnSecondScreen(RetailModule, QString, QString)
{
    co_return false;
}

std::optional<QRect> secondWindowFrameFromEnvironment()
{
    return std::nullopt;
}

const QStringList& SecondScreenBridge::methods()
{
    static const QStringList names;
    return names;
}
void SecondScreenBridge::forwardToMain(RetailNavState&) {}
bool SecondScreenBridge::listenInMain() { return false; }
QMap<QString, QString> SecondScreenBridge::childEnvironment() { return {}; }
void SecondScreenBridge::handle(const QString&, const QString&) {}
std::optional<SecondScreenMessage> SecondScreenBridge::accept(const QByteArray&)
{
    return std::nullopt;
}
QByteArray SecondScreenBridge::frameFor(const QString&, const QString&, const QString&)
{
    return {};
}
QCoro::Task<void> SecondScreenBridge::_send(QString, QJsonObject) { co_return; }
void SecondScreenBridge::_front() {}

SecondScreenApp::~SecondScreenApp() = default;
RetailNavState& SecondScreenApp::_nav()
{
    // The widget is the parent and so deletes the state; the raw pointer just remembers it, and
    // later calls return the same object.
    if (!m_nav) {
        m_nav = new RetailNavState(this);
    }
    return *m_nav;
}
QCoro::Task<void> SecondScreenApp::_boot() { co_return; }
void SecondScreenApp::build() {}
void SecondScreenApp::dispose() {}

SecondScreenApp::SecondScreenApp(SecondScreenArgs args, QWidget* parent)
    : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("SecondScreenApp"));
    auto* layout = new QVBoxLayout(this);
    // Read from `m_args`, since the parameter `args` has already been moved from.
    auto* title = new QLabel(m_args.title, this);
    title->setObjectName(QStringLiteral("title"));
    // An empty sub-tab shows as a dash after the module's label and the slash, so the line keeps
    // its shape.
    auto* place = new QLabel(retailModuleLabel(m_args.module) + QStringLiteral(" / ") +
                                 (m_args.subTab.isEmpty() ? QStringLiteral("—") : m_args.subTab),
                             this);
    place->setObjectName(QStringLiteral("place"));
    layout->addWidget(title);
    layout->addWidget(place);
    layout->addStretch();
}
