#pragma once

// Three small parts that tell the user a list on this computer is not yet whole, so that a
// search that finds nothing is not taken for proof that a record does not exist. The chip and
// the notice follow the completeness checker's statuses and start nothing themselves.

#include "services/master_rows.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class MasterDataCompleteness;
struct MasterTableStatus;
class FittedLabel;
class QLabel;
class RButton;
class Spinner;

namespace master_data_status {

// The text with its first letter in upper case and the rest unchanged.
QString cap(const QString& text);
// "customers & vendors", "items", "item SKUs".
QString masterTableNoun(MasterTable table);

// What the chip shows for a headline status.
struct ChipLook {
    QString text;
    bool downloading = false; // a spinner before the text, else a warning sign
    bool retrying = false;
    QColor colour;
    QString tooltip;
};
ChipLook chipLook(const MasterTableStatus& headline);

// The notice's text for the status of the first incomplete table it watches.
struct NoticeLook {
    QString text;
    bool downloading = false; // a download sign before the text, else a warning sign
};
NoticeLook noticeLook(const MasterTableStatus& status);

// The text laid out in `width` with `font`, at most `maxLines` lines, the last one cut with an
// ellipsis when the text does not fit.
QString elidedLines(const QString& text, const QFont& font, int width, int maxLines);

} // namespace master_data_status

// A one-line indicator for the status rows: what is still downloading or failing, nothing once
// every list is whole (or before the first check).
class MasterDataStatusChip : public QWidget {
    Q_OBJECT
public:
    // `source` is the checker to follow; none means the process's one.
    explicit MasterDataStatusChip(int leftInset = 0, MasterDataCompleteness* source = nullptr,
                                  QWidget* parent = nullptr);

    // The whole text shown (the label may show it cut), empty while nothing shows.
    QString text() const { return m_text; }
    bool hasText() const { return !m_text.isEmpty(); }
    QColor colour() const { return m_colour; }
    bool spinning() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The text appeared, changed or went.
    void textChanged();

private:
    void rebuild();

    QPointer<MasterDataCompleteness> m_source;
    QFrame* m_frame;
    Spinner* m_spinner;
    QLabel* m_sign;
    FittedLabel* m_label;
    QString m_text;
    QColor m_colour;
};

// A banner above a list or a search field that depends on some of the master lists.
class MasterDataNotice : public QWidget {
    Q_OBJECT
public:
    // `tables` in the order they are considered.
    MasterDataNotice(QList<MasterTable> tables, bool compact,
                     MasterDataCompleteness* source = nullptr, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    bool downloadSign() const { return m_downloadSign; }

private:
    void rebuild();

    QList<MasterTable> m_tables;
    bool m_compact;
    QPointer<MasterDataCompleteness> m_source;
    QLabel* m_sign;
    FittedLabel* m_label;
    QString m_text;
    bool m_downloadSign = false;
};

// The bar a line search shows when nothing in the catalogue matches, with a button that
// creates the product.
class NoItemMatchBar : public QFrame {
    Q_OBJECT
public:
    // Without `onNew` (while a product is being created) the button is dimmed and does nothing.
    NoItemMatchBar(const QString& query, std::function<void()> onNew, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    RButton* newButton() const { return m_button; }

private:
    QString m_text;
    FittedLabel* m_label;
    RButton* m_button;
};
