#pragma once

#include "functions/global_card_log.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class KitButton;

// "Card Transaction History": every card attempt of the open batch on this POS, newest first,
// ten at a time up to fifty, read from the card log (no terminal needed). The content of a
// responsive dialog; `open` shows it over the window holding `context`.
class GlobalPayHistoryDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 50;
    static constexpr int kPage = 10;

    explicit GlobalPayHistoryDialog(QWidget* parent = nullptr);
    // A history of the given rows, read from nowhere (previews).
    explicit GlobalPayHistoryDialog(CardLogEntries rows, QWidget* parent = nullptr);

    // Shows the dialog and completes when it is closed.
    static QCoro::Task<void> open(QWidget* context);
    // The dialog frame around a new history.
    static QWidget* frame();

    bool isLoading() const { return m_loading; }
    int shownCount() const;
    int heldCount() const { return static_cast<int>(m_rows.size()); }
    KitButton* showMoreButton() const { return m_more; }

    // Status-line and money texts of one row, as shown.
    static QString statusText(const CardLogEntry& row);
    static QString cardText(const CardLogEntry& row);

public slots:
    void showMore();

private:
    static QCoro::Task<void> load(QPointer<GlobalPayHistoryDialog> self);
    void rebuild();
    QWidget* rowWidget(const CardLogEntry& row) const;

    bool m_loading = true;
    CardLogEntries m_rows;
    int m_shown = kPage;
    QString m_currency;
    QVBoxLayout* m_body = nullptr;
    KitButton* m_more = nullptr;
};
