/*
 * Turns a contact's JSON into display lines and lays them out as a tile that can be picked with
 * mouse or touch. The text helpers clean each value first and then join only what is left, so
 * missing data leaves no gaps or stray separators. The pick logic lives in the base class, where
 * press, release and tap share one armed flag: a mouse press picks and sets it, and the tap that
 * follows clears it instead of picking again. The derived tile supplies the content through the
 * builder and paints its highlight behind it.
 */
#include "retail/widgets/contact_option_tile.h"

#include "retail/services/tax_values.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/party_balance_chip.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString joinNonEmpty(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& p : parts) {
        if (!p.isEmpty()) {
            kept.append(p);
        }
    }
    return kept.join(separator);
}

QLabel* tileLine(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(style);
    label->setMinimumWidth(1);
    // Ignoring the width hint, together with the minimum width of 1, lets the line shrink below
    // its text, so a long address cannot force the list wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

QString contactText(const QJsonValue& value)
{
    const QString text = taxvalues::textOf(value).value_or(QString()).trimmed();
    // The comparison is case-sensitive and runs after trimming: " null " gives "", while "Null" is
    // kept as text.
    return text == QLatin1String("null") ? QString() : text;
}

QVariantList contactSearchFields(const QJsonObject& contact)
{
    QVariantList values;
    for (const char* key :
         {"name", "supplier_business_name", "mobile", "email", "address_line_1", "city"}) {
        const QJsonValue v = contact.value(QLatin1String(key));
        // A JSON null would convert to a valid variant, so it is mapped by hand to the same
        // invalid one as a missing key. The entry is still appended, which keeps every field at
        // its fixed position.
        values.append(v.isNull() || v.isUndefined() ? QVariant() : v.toVariant());
    }
    return values;
}

QString contactAddressLine(const QJsonObject& contact)
{
    const auto at = [&contact](const char* key) {
        return contactText(contact.value(QLatin1String(key)));
    };
    // State and zip are joined first so that only a space parts them: "Austin", "TX" and "78701"
    // give "Austin, TX 78701", and without the city "TX 78701".
    const QString region = joinNonEmpty({at("state"), at("zip_code")}, QStringLiteral(" "));
    const QString town = joinNonEmpty({at("city"), region}, QStringLiteral(", "));
    return joinNonEmpty({at("address_line_1"), at("address_line_2"), town}, QStringLiteral(", "));
}

QString contactPhoneEmail(const QJsonObject& contact)
{
    return joinNonEmpty({contactText(contact.value(QStringLiteral("mobile"))),
                         contactText(contact.value(QStringLiteral("email")))},
                        QStringLiteral("  ·  "));
}

PickOnMouseDown::PickOnMouseDown(std::function<void()> onPick,
                                 const std::function<QWidget*(std::function<void()> tap)>& builder,
                                 QWidget* parent)
    : QWidget(parent), m_onPick(std::move(onPick))
{
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (builder) {
        // The tile may keep the tap callback longer than this wrapper lives, so the callback holds
        // a guarded pointer and does nothing once the wrapper is gone.
        QPointer<PickOnMouseDown> self(this);
        if (QWidget* tile = builder([self] {
                if (self) {
                    self->tap();
                }
            })) {
            layout->addWidget(tile);
        }
    }
}

void PickOnMouseDown::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // Only a real mouse picks on the press; touch, pen and trackpad taps pick on the tap.
    const QPointingDevice* device = event->pointingDevice();
    const bool mouse = event->source() == Qt::MouseEventNotSynthesized &&
                       (!device || device->type() == QInputDevice::DeviceType::Mouse);
    // Requires the left button to be the only one held. With the right button already down, a left
    // press does not arm, and the pick comes from the left release instead.
    if (mouse && event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton) {
        // Set before the callback runs, since the callback may delete this object; no member may
        // be touched after it.
        m_armed = true;
        m_onPick(); // may end the list and this tile with it
    }
}

void PickOnMouseDown::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A release inside counts as the tap and clears the flag there; a release outside picks
    // nothing and only disarms, so a later tap is not swallowed.
    if (rect().contains(event->position().toPoint())) {
        tap();
    } else {
        release();
    }
}

void PickOnMouseDown::tap()
{
    if (m_armed) {
        m_armed = false; // the press already picked
        return;
    }
    if (m_onPick) {
        m_onPick();
    }
}

void PickOnMouseDown::release()
{
    // The timer is bound to this object, so it never fires on a tile that the pick has already
    // destroyed.
    if (m_armed) {
        // After the current event, so a tap in the same event still finds the press.
        QTimer::singleShot(0, this, [this] { m_armed = false; });
    }
}

// The builder runs inside the base constructor, before this class's own members exist, so it reads
// only the inputs. Capturing them by reference is fine because the base calls the builder at once
// and does not store it.
ContactOptionTile::ContactOptionTile(const Inputs& in, QWidget* parent)
    : PickOnMouseDown(
          in.onPick,
          [&in](std::function<void()>) {
              auto* row = new QWidget;
              auto* h = new QHBoxLayout(row);
              h->setContentsMargins(12, 8, 12, 8);
              h->setSpacing(0);
              if (!in.leading.isEmpty()) {
                  auto* icon = new QLabel(row);
                  icon->setPixmap(
                      asset_icons::icon(in.leading, QColor(0x6B, 0x74, 0x90), 18).pixmap(18, 18));
                  h->addWidget(icon, 0, Qt::AlignTop);
                  h->addSpacing(10);
              }
              auto* column = new QVBoxLayout;
              column->setSpacing(2);
              QString first = in.title;
              auto* title = tileLine(QString(), QStringLiteral("color: #1F2433;"), row);
              title->setObjectName(QStringLiteral("title"));
              title->setTextFormat(Qt::RichText);
              // The title line is switched to rich text, so names must be escaped: "A <B>" would
              // otherwise lose its "<B>" as a tag.
              first = QStringLiteral("<b>") + in.title.toHtmlEscaped() + QStringLiteral("</b>");
              if (!in.subtitle.isEmpty()) {
                  first += QStringLiteral("&nbsp;&nbsp;&nbsp;<span style='color:#6B7490;"
                                          " font-size:small'>") +
                           in.subtitle.toHtmlEscaped() + QStringLiteral("</span>");
              }
              title->setText(first);
              column->addWidget(title);
              const QString address = contactAddressLine(in.contact);
              if (!address.isEmpty()) {
                  auto* line = tileLine(address, QStringLiteral("color: #6B7490;"), row);
                  line->setObjectName(QStringLiteral("address"));
                  column->addWidget(line);
              }
              const QString phoneEmail = contactPhoneEmail(in.contact);
              if (!phoneEmail.isEmpty()) {
                  auto* line = tileLine(phoneEmail,
                                        QStringLiteral("color: #98A0B3; font-size: small;"), row);
                  line->setObjectName(QStringLiteral("phoneEmail"));
                  column->addWidget(line);
              }
              h->addLayout(column, 1);
              const QString id = contactText(in.contact.value(QStringLiteral("id")));
              // Tests whether a side is given, not its value: false still makes a chip. A contact
              // without a usable id gets none.
              if (in.balanceSide && !id.isEmpty()) {
                  h->addSpacing(10);
                  auto* chip = new PartyBalanceChip(id, *in.balanceSide, true, row);
                  h->addWidget(chip, 0, Qt::AlignTop);
              }
              return row;
          },
          parent),
      m_highlighted(in.highlighted)
{
}

void ContactOptionTile::paintEvent(QPaintEvent* event)
{
    // Painted on the wrapper itself, so the 10% tint lies beneath the child labels and leaves
    // their text colours unchanged.
    if (m_highlighted) {
        QPainter p(this);
        QColor fill = RetailTheme::primary();
        fill.setAlphaF(0.10f);
        p.fillRect(rect(), fill);
    }
    PickOnMouseDown::paintEvent(event);
}
