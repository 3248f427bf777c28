#pragma once

// One contact in a contact search's list: the name and a secondary name, the address, the phone
// and e-mail, and the contact's open balance at the right. The three helpers turn a contact row
// into the texts a search matches and the lines a tile shows. `PickOnMouseDown` makes a tile pick
// on the mouse press.

#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <optional>

// A value as trimmed text; none and the text "null" give "".
QString contactText(const QJsonValue& value);

// The values a contact search matches against, in order: name, supplier_business_name, mobile,
// email, address_line_1, city (raw values; a missing one as an invalid QVariant).
QVariantList contactSearchFields(const QJsonObject& contact);
// "line 1, line 2, city, state zip", empty parts left out.
QString contactAddressLine(const QJsonObject& contact);
// "mobile  ·  email", empty parts left out.
QString contactPhoneEmail(const QJsonObject& contact);

// Wraps one option tile: a press of the primary mouse button alone picks at once; the release
// and the click that follow it do not pick again. Touch, pen and synthesized taps pick on the tap.
class PickOnMouseDown : public QWidget {
    Q_OBJECT
public:
    // `builder` makes the tile from a tap callback the tile may call on an ordinary tap of its
    // own controls; a release over this view counts as that tap as well.
    PickOnMouseDown(std::function<void()> onPick,
                    const std::function<QWidget*(std::function<void()> tap)>& builder,
                    QWidget* parent = nullptr);

    bool armed() const { return m_armed; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void tap();
    void release();

    std::function<void()> m_onPick;
    bool m_armed = false;
};

class ContactOptionTile : public PickOnMouseDown {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<bool> balanceSide; // none: no chip; false: customer; true: supplier
        QString title;
        QString subtitle;
        QJsonObject contact;
        bool highlighted = false;
        std::function<void()> onPick;
        QString leading = {}; // the name of a shipped icon before the texts
    };
    explicit ContactOptionTile(const Inputs& inputs, QWidget* parent = nullptr);

    bool highlighted() const { return m_highlighted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_highlighted;
};
