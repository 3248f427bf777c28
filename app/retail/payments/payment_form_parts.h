#pragma once

// Widgets and small steps the payment forms (Receive Payment, Pay Bills) both draw with: the
// amount fields, captions, the flowing field rows, the account lists and the rights question.

#include <QColor>
#include <QCoroTask>
#include <QJsonArray>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QString>
#include <QValidator>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;

class AttachButton;
class AttachmentPending;
class QVBoxLayout;
class RButton;
class RetailDrillPage;
class RetailNavState;

namespace payform {

// Keeps only 0-9 and "." (and "," when asked) of whatever is typed or pasted.
class DigitsOnly : public QValidator {
public:
    explicit DigitsOnly(QObject* parent, bool comma = false) : QValidator(parent), m_comma(comma) {}
    State validate(QString& input, int& pos) const override
    {
        QString kept;
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if (c.isDigit() && c.unicode() < 128) {
                kept.append(c);
            } else if (c == QLatin1Char('.') || (m_comma && c == QLatin1Char(','))) {
                kept.append(c);
            } else if (i < pos) {
                --newPos;
            }
        }
        input = kept;
        pos = newPos;
        return Acceptable;
    }

private:
    bool m_comma = false;
};

// Lays its items out in lines, wrapping when the width runs out.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
        : QLayout(parent), m_h(hSpacing), m_v(vSpacing)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~FlowLayout() override
    {
        while (QLayoutItem* item = takeAt(0)) {
            delete item;
        }
    }
    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int i) const override { return m_items.value(i); }
    QLayoutItem* takeAt(int i) override
    {
        return i >= 0 && i < m_items.size() ? m_items.takeAt(i) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        // The boxes around do not ask for the height at a width, so the lines' height is held
        // as the widget's minimum.
        const int height = place(rect, true);
        if (QWidget* w = parentWidget(); w && w->minimumHeight() != height) {
            w->setMinimumHeight(height);
        }
    }
    // One line of every item; the box around caps the width and the lines wrap.
    QSize sizeHint() const override
    {
        int width = 0;
        int height = 0;
        for (QLayoutItem* item : m_items) {
            if (item->widget() && item->widget()->isHidden()) {
                continue;
            }
            const QSize hint = item->sizeHint();
            width += (width > 0 ? m_h : 0) + hint.width();
            height = std::max(height, hint.height());
        }
        return {width, height};
    }
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem* item : m_items) {
            size = size.expandedTo(item->minimumSize());
        }
        return size;
    }

private:
    int place(const QRect& rect, bool apply) const
    {
        int x = rect.x();
        int y = rect.y();
        int lineHeight = 0;
        for (QLayoutItem* item : m_items) {
            if (item->widget() && item->widget()->isHidden()) {
                continue;
            }
            QSize hint = item->sizeHint();
            hint.setWidth(
                std::max(std::min(hint.width(), rect.width()), item->minimumSize().width()));
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += lineHeight + m_v;
                lineHeight = 0;
            }
            if (apply) {
                item->setGeometry(QRect(QPoint(x, y), hint));
            }
            x += hint.width() + m_h;
            lineHeight = std::max(lineHeight, hint.height());
        }
        return y + lineHeight - rect.y();
    }
    QList<QLayoutItem*> m_items;
    int m_h;
    int m_v;
};

QLabel* text(const QString& s, const QColor& colour, int px = 13, int weight = 400,
             bool caps = false);
// A section caption: small, bold, muted, in capitals.
QLabel* caption(const QString& s);
// An amount field named `key` taking digits and "." (and "," with `comma`).
QLineEdit* amountEdit(const QString& key, bool comma = false);
// Names a kit button by its key; its style sheet selects it by name, so it follows the key.
RButton* keyed(RButton* button, const QString& key);
// The grids scroll inside their white cards.
QScrollArea* gridScroll(QWidget* table);
// Replaces what `slot` holds by `content`, so a search by key never finds the old widgets.
void fill(QWidget* slot, QWidget* content);
// Sets the text only when it differs, so the cursor stays where the user types.
void setTextKeepingTyping(QLineEdit* e, const QString& value);
// A ticked row's figure in `colour` and semi-bold; an unticked one plain.
void paintFigure(QLineEdit* e, bool ticked, const QColor& colour);
QColor primary();
// A list of account rows (shown as their labels, valued by id) with `value` chosen.
QComboBox* accountList(const QString& key, const QJsonArray& accounts, std::optional<qint64> value,
                       std::function<void(std::optional<qint64>)> chosen);
// BooksAccess.ensureAction for the payments module.
QCoro::Task<bool> askRecordRight(QPointer<QWidget> context, QString subTab, QString action);

// Pushes `page` on the navigation around `from` (or on `nav`); without a navigation, shows the
// form it builds as a window of its own, titled as the page.
void openFormPage(QWidget* from, const RetailDrillPage& page, RetailNavState* nav = nullptr);

// A centred spinner named `key`: the form's view while it loads.
QWidget* loadingView(const QString& key);
// Leaves a form: pops its drill page, or closes its window; false when neither applies.
bool leaveForm(QWidget* form);
// Puts `next` in `root` in place of `view`, which goes. The attach button, when there is one, is
// kept (with its count) for the next footer, held by `form` meanwhile.
void swapView(QVBoxLayout* root, QPointer<QWidget>& view, QWidget* next);
void holdAttachButton(AttachButton* button, QWidget* form);
// Links the files attached before the payment existed to it (none: nothing to do).
QCoro::Task<void> flushFormAttachments(QPointer<QWidget> form, AttachmentPending* pending,
                                       qint64 paymentId);

} // namespace payform
