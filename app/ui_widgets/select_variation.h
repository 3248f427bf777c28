#pragma once

#include "database_helper/db_result.h"
#include "widgets/app_modal.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QVariant>

#include <optional>

class ButtonRow;
class KitButton;

// One variation card: the name, an optional price line, and the highlight of the picked card,
// which it takes on over 150 ms.
class VariationCard : public QAbstractButton {
    Q_OBJECT
public:
    VariationCard(const QString& title, std::optional<QString> price, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    const std::optional<QString>& priceLine() const { return m_price; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool on);
    // How far the look has moved towards the highlight (0 to 1).
    double highlightProgress() const { return m_progress; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void step();

    QString m_title;
    std::optional<QString> m_price;
    bool m_highlighted = false;
    double m_progress = 0;
    int m_timer = 0;
};

// Lets the cashier pick one variation of a variable product. It reads nothing: the caller passes
// the variation rows (`id`, and when known `var_name` and `price`). Closes with the picked id as
// text 200 ms after the first tap, with the rows themselves from "Skip Selection", and with
// nothing from "Cancel", "Close" or the close button. It closes exactly once.
class SelectVariation : public ResponsiveDialog {
    Q_OBJECT
public:
    explicit SelectVariation(DbRows variations, QWidget* parent = nullptr);

    // Opens the picker over the window of `context`; a tap outside does not close it. The value
    // is a QString (the picked id), a DbRows (skipped) or invalid (none).
    static QCoro::Task<QVariant> open(QWidget* context, DbRows variations);

    const DbRows& variations() const { return m_variations; }
    QList<VariationCard*> cards() const { return m_cards; }
    ButtonRow* buttonRow() const { return m_buttons; }
    KitButton* closeOnlyButton() const { return m_closeOnly; }
    QWidget* cardsArea() const { return m_cardsArea; }
    // The id of the highlighted card; none before the first tap.
    const std::optional<QString>& selectedId() const { return m_selectedId; }

    QRect placeIn(const QSize& area) override;

private:
    void selectVariation(const QString& id);
    void closeWith(const QVariant& value);

    DbRows m_variations;
    std::optional<QString> m_selectedId;
    QList<VariationCard*> m_cards;
    ButtonRow* m_buttons = nullptr;
    KitButton* m_closeOnly = nullptr;
    QWidget* m_cardsArea = nullptr;
};
