#pragma once

#include "tab/product_suggestions.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLineEdit;
class QListView;
class QToolButton;
class RegisterController;

// The suggestions under the search field, one row per product. A search's first page comes with
// its keystroke; the list asks for the next page as it is scrolled to its end, so every match
// stays reachable. A page of a search since replaced is dropped.
class SuggestionModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // A search's first page (an empty one clears the list).
    void setFirstPage(const register_search::SuggestionPage& page, QString currencySymbol);
    void clear();
    // The search has changed: pages still coming for the old one are dropped.
    void supersede();
    const QList<register_search::Customer>& suggestions() const { return m_rows; }
    bool fetching() const { return m_fetching; }
    // "SKU00001 • $2.75 • (12)"
    static QString detailLine(const register_search::Customer& c, const QString& currencySymbol);

private:
    static QCoro::Task<void> fetchNext(QPointer<SuggestionModel> self, quint64 generation,
                                       register_search::SuggestionCursor after);

    QList<register_search::Customer> m_rows;
    QString m_symbol;
    register_search::SuggestionCursor m_next;
    bool m_more = false;
    bool m_fetching = false;
    quint64 m_generation = 0;
};

// The classic register's product search: a field that takes letters, digits and blanks, its
// type-ahead suggestions, and the "Scan Barcode" button. Suggestions of a text that has since
// changed are never shown or added.
class ProductSearchBar : public QWidget {
    Q_OBJECT
public:
    ProductSearchBar(std::shared_ptr<RegisterController> controller, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QListView* list() const { return m_list; }
    QToolButton* scanButton() const { return m_scan; }
    SuggestionModel* model() const { return m_model; }
    // Completes when the suggestions of the current text are in (tests).
    bool searching() const { return m_running > 0; }

    void choose(int row);

private:
    void onTextChanged(const QString& text);
    static QCoro::Task<void> search(QPointer<ProductSearchBar> self, quint64 ticket, QString text);
    void addSuggestion(const register_search::Customer& c);

    std::shared_ptr<RegisterController> m_controller;
    QLineEdit* m_field;
    QListView* m_list;
    QToolButton* m_scan;
    SuggestionModel* m_model;
    quint64 m_ticket = 0;
    int m_running = 0;
};
