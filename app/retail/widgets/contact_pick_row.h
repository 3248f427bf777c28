#pragma once

// The parts the contact pickers share. One choosable line of a contact picker: a radio mark, a
// title cut with an ellipsis to the width it has, and an optional grey subtitle; a press chooses
// it. The parts are named from `namePrefix` ("<prefix>_row", "_mark", "_title", "_subtitle") so
// each picker's tests find its own.

#include <QCoroTask>
#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

class RContactPickRow : public QFrame {
    Q_OBJECT
public:
    RContactPickRow(const QString& namePrefix, const QString& title, const QString& subtitle,
                    bool selected, bool enabled, std::function<void()> choose,
                    QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    std::function<void()> m_choose;
    QString m_title;
    QLabel* m_titleLabel = nullptr;
};

// The search row of a contact picker: the field ("<prefix>_query", a search icon in front, the
// hint "Search name, company or phone") and the spinner ("<prefix>_searching", hidden) shown
// while the books are searched.
struct RContactSearchRow {
    QHBoxLayout* layout = nullptr;
    QLineEdit* field = nullptr;
    QWidget* spinner = nullptr;
};
RContactSearchRow rContactSearchRow(const QString& namePrefix);

// The contacts of the till's database that `sql` reads with `args` bound, each row as an object;
// on a failure `failureLog` and the error are logged and nothing is answered.
QCoro::Task<QList<QJsonObject>> rLocalContacts(QString sql, QVariantList args, QString failureLog);

// Takes every line out of a picker's list at once (a line may be inside its own event) and
// deletes them later.
void rEmptyPickList(QVBoxLayout* list);
