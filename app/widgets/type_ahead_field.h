#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>

class QLineEdit;
#include <QListWidget>

// One suggestion: the row's text and what it stands for.
struct TypeAheadItem {
    QString text;
    QVariant data;
};

// What a source answers: the suggestions, or the text of its failure.
struct TypeAheadResult {
    QList<TypeAheadItem> items;
    QString error;
};

// A single-line text field with a suggestion list under it. Typing starts the source once the
// keys have paused for 300 ms; taking the focus opens the list as well. Only the newest lookup's
// answer is shown. The list lives over the window, below the field, and closes when a row is
// chosen or the field loses the focus.
class TypeAheadField final : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<QCoro::Task<TypeAheadResult>(QString)>;
    static constexpr std::chrono::milliseconds kPause{300};

    explicit TypeAheadField(Source source, QWidget* parent = nullptr);
    ~TypeAheadField() override;

    QLineEdit* lineEdit() const { return m_edit; }
    // Sets the text without a lookup and closes the list.
    void setText(const QString& text);
    QString text() const;
    // Shown when a lookup finds nothing; empty: the list closes instead.
    void setNoItemsText(const QString& text) { m_noItems = text; }
    void setDense(bool dense) { m_dense = dense; }
    // The colour of a failure's text.
    void setErrorColour(const QColor& c) { m_errorColour = c; }

    QListWidget* suggestionList() const { return m_list; }
    bool isListOpen() const;
    // The texts of the rows on show.
    QStringList shownTexts() const;
    // Chooses row `row` as a tap would.
    void choose(int row);
    int lookupsStarted() const { return m_lookups; }

signals:
    void chosen(const TypeAheadItem& item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* e) override;

private:
    void schedule();
    void lookUp();
    QCoro::Task<void> runLookup(QString text, quint64 generation);
    void showResult(const TypeAheadResult& result);
    void placeList();
    void closeList();

    Source m_source;
    QLineEdit* m_edit;
    QPointer<QListWidget> m_list;
    QList<TypeAheadItem> m_items;
    QString m_noItems;
    QColor m_errorColour = QColor(0xB3, 0x26, 0x1E);
    bool m_dense = false;
    int m_timer = 0;
    quint64 m_generation = 0;
    int m_lookups = 0;
};
