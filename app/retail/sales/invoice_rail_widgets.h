#pragma once

// The settlement rail's drawing pieces: the balanced grid, a totals row, a section card, the
// document tile, the output check chip and the source banner. The editor rebuilds the rail from
// its state on every redraw out of these; none of them keeps document state.

#include "retail/sales/invoice_rail_rules.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace rail_widgets {

// Text and background of a colour role (the primary role follows the palette).
QColor toneText(rail_rules::Tone tone);
QColor toneBackground(rail_rules::Tone tone);

// The balanced grid (`_grid`): `items` in rows of equal cells, `gap` points between cells and
// rows, a short last row padded so its cells keep the others' width. No items: null.
QWidget* grid(const QList<QWidget*>& items, int maxColumns = 2, int gap = 6);

// One totals row (`_trow`): grey label taking the width, semibold value on the right in
// `valueColor` or the dark text colour, 3 points above and below. The value label is named
// "value", the label "label".
QWidget* totalsRow(const QString& label, const QString& value,
                   std::optional<QColor> valueColor = std::nullopt);

// A rail card: the section title (none when empty), then `body`.
QWidget* card(const QString& title, QWidget* body);

} // namespace rail_widgets

// Chips in a wrap: left to right at their own widths, a new run when the next does not fit,
// `spacing` points between chips and between runs.
class RailWrap : public QWidget {
    Q_OBJECT
public:
    RailWrap(const QList<QWidget*>& items, int spacing, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the chips in `width` (only measures when `apply` is false); the height used.
    int place(int width, bool apply) const;

    QList<QWidget*> m_items;
    int m_spacing;
};

// A document tile (`_docTile`), 44 points high: icon, label in small spaced capitals, value on
// the line below; highlighted in the primary tint while active. A click runs `onTap`.
class RailDocTile : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    RailDocTile(const rail_rules::Tile& tile, std::function<void()> onTap,
                QWidget* parent = nullptr);
    const rail_rules::Tile& tile() const { return m_tile; }
    QLabel* valueLabel() const { return m_value; }
    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    rail_rules::Tile m_tile;
    std::function<void()> m_onTap;
    QLabel* m_value = nullptr;
};

// A check-box chip of the "When this is saved" card: a tap runs `onTap` (the editor flips the
// choice and redraws).
class RailOutputChip : public QFrame {
    Q_OBJECT
public:
    RailOutputChip(const QString& label, bool checked, std::function<void()> onTap,
                   QWidget* parent = nullptr);
    const QString& label() const { return m_label; }
    bool isChecked() const { return m_checked; }
    // Runs the chip's tap as a click would.
    void tap();
    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_label;
    bool m_checked;
    std::function<void()> m_onTap;
};

// The source banner of an invoice to be charged: bold text in its colour, cut with an ellipsis,
// and a red "Cancel" button at its right end (enabled even while saving).
class RailSourceBanner : public QFrame {
    Q_OBJECT
public:
    RailSourceBanner(const rail_rules::Banner& banner, std::function<void()> onCancel,
                     QWidget* parent = nullptr);
    const rail_rules::Banner& banner() const { return m_banner; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    rail_rules::Banner m_banner;
    QPushButton* m_cancel = nullptr;
};
