#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QToolButton>

#include <functional>
#include <optional>

class QLabel;
struct LineTrace;

// One stock batch as the books report it, read with the defaults below for missing or malformed
// keys (nothing is refused).
class RetailLot {
public:
    RetailLot() = default;
    explicit RetailLot(QJsonObject raw) : m_raw(std::move(raw)) {}

    const QJsonObject& raw() const { return m_raw; }
    // Trimmed; "—" when empty or the text "null".
    QString lotNumber() const;
    double qtyAvailable() const;
    // The purchase line that received the batch; 0 when missing.
    qint64 purchaseLineId() const;
    QString purchaseRef() const;
    QString supplier() const;
    QString locationName() const;
    std::optional<QDate> expDate() const;
    std::optional<qint64> daysToExpiry() const;
    bool isExpired() const;
    // Not expired and 30 days or fewer left.
    bool expiringSoon() const;

private:
    QJsonObject m_raw;
};

// The no-batch choice of the batch picker.
const RetailLot& clearLot();
bool isClearLot(const RetailLot& lot);

// One batch row of the picker: its radio mark, number, labels, details and quantity. A blocked
// row is drawn at half opacity and does not answer a press.
class LotRow : public QFrame {
    Q_OBJECT
public:
    LotRow(const RetailLot& lot, bool first, bool selected, double quantity, bool blocked,
           QWidget* parent = nullptr);
    const RetailLot& lot() const { return m_lot; }
    bool blocked() const { return m_blocked; }
    bool selected() const { return m_selected; }
    // The status labels' texts, in order ("FEFO", "EXPIRED", "12d left").
    QStringList pills() const { return m_pills; }
    QString title() const;
    QString subtitle() const;
    QString availableText() const;
    QColor availableColor() const;

signals:
    void picked(const RetailLot& lot);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    RetailLot m_lot;
    bool m_selected = false;
    bool m_blocked = false;
    double m_quantity = 0;
    QStringList m_pills;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_available = nullptr;
};

// The batch picker's dialog, ready to show; it closes with the picked lot's map, clearLot's map
// for "Clear batch", or nothing.
QWidget* buildLotPicker(const QString& itemName, const QList<RetailLot>& lots,
                        std::optional<qint64> currentLotNoLineId, double quantity);
QCoro::Task<std::optional<RetailLot>> showLotPicker(QWidget* context, QString itemName,
                                                    QList<RetailLot> lots,
                                                    std::optional<qint64> currentLotNoLineId,
                                                    double quantity);

// The warranty picker's dialog; cover starts at `opened`. One plan at most is ticked (ticking one
// unticks the other); closes with the chosen id (or none) as a list on "Apply".
QWidget* buildWarrantyPicker(const QString& itemName, const QList<qint64>& warrantyIds,
                             const QDateTime& opened);
QCoro::Task<std::optional<QList<qint64>>> showWarrantyPicker(QWidget* context, QString itemName,
                                                            QList<qint64> warrantyIds);
// A plan's id: an integer or digits, else 0.
qint64 warrantyIdOf(const QJsonObject& plan);

// A chip of the trace strip: an icon and one line of text in a rounded box of its tone.
class TraceChip : public QToolButton {
    Q_OBJECT
public:
    enum class Tone { idle, good, bad };
    TraceChip(const QString& icon, const QString& text, Tone tone, const QString& tooltip,
              std::function<void()> onTap, QWidget* parent = nullptr);
    Tone tone() const { return m_tone; }
    QString fullText() const { return m_text; }

private:
    Tone m_tone;
    QString m_text;
};

// The row of chips under a sales line's name: the batch chip when batch numbers or expiry are on,
// the warranty chip when the business has warranty plans; empty (and taking no room) otherwise.
class LineTraceStrip : public QWidget {
    Q_OBJECT
public:
    LineTraceStrip(const LineTrace& trace, std::function<void()> pickBatch,
                   std::function<void()> pickWarranties, QWidget* parent = nullptr);
    // Null when not shown.
    TraceChip* batchChip() const { return m_batch; }
    TraceChip* warrantyChip() const { return m_warranty; }

private:
    TraceChip* m_batch = nullptr;
    TraceChip* m_warranty = nullptr;
};
