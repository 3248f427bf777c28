#pragma once

// A name field that picks an existing entry from a short list or takes a new name: choosing an
// entry reports its id, any edit reports no id (the host then takes the text as a new name), and
// while the text names nothing that exists the list ends with a hint that it will be added. The
// list works like the wide autocomplete's: arrows move the highlight, Enter picks, Escape hides.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLineEdit;
class RWideAutocomplete;

class RPickOrCreate : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxMatches = 30;
    static constexpr int kMaxListWidth = 420;
    static constexpr int kMaxListHeight = 260;

    using Entries = QList<std::pair<int, QString>>; // id → name, in order

    struct Inputs {
        Entries options;
        std::function<void(std::optional<int>)> onChanged;
        bool enabled = true;
        QString createLabel = QStringLiteral("Add");
        QString hint = QStringLiteral("Type a name");
    };
    // `controller` is the host's field; it is taken into this view's layout.
    RPickOrCreate(QLineEdit* controller, Inputs inputs, QWidget* parent = nullptr);

    // The ids whose names match `text` (trimmed, lower-cased), in order, at most 30.
    static QList<int> matchesFor(const Entries& options, const QString& text);
    // The add hint for `text` (createLabel, a space and the trimmed text in double quotes), or
    // none when the trimmed text is empty or names an entry in any letter case.
    static std::optional<QString> addHintFor(const Entries& options, const QString& createLabel,
                                             const QString& text);

    void setInputEnabled(bool enabled);
    QLineEdit* field() const { return m_field; }
    RWideAutocomplete* autocomplete() const { return m_autocomplete; }
    bool listShowing() const;
    // The add hint the open list shows, if any.
    std::optional<QString> shownHint() const;

private:
    QString nameOf(int id) const;
    QWidget* buildList(const std::function<void(int)>& pick, const QList<int>& ids,
                       int highlighted) const;

    QPointer<QLineEdit> m_field;
    Inputs m_in;
    RWideAutocomplete* m_autocomplete = nullptr;
};
