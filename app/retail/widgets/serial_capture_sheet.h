#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RButton;

// The sheet that takes one serial (or IMEI) per unit of a received line: typed or scanned serials
// are checked with the books before they are listed, a pasted list is taken as it stands, and
// "Done" hands back the list once its length equals the line's quantity.
class SerialCaptureSheet : public QWidget {
    Q_OBJECT
public:
    SerialCaptureSheet(QString productName, double quantity, QStringList serials,
                       QWidget* parent = nullptr);

    // The quantity rounded to the nearest whole number, halves away from zero.
    static int targetFor(double quantity);

    int target() const { return m_target; }
    QStringList serials() const { return m_serials; }
    bool complete() const { return m_serials.size() == m_target; }
    bool busy() const { return !m_checking.isEmpty(); }
    // The banner's text; empty when it is hidden.
    QString errorText() const { return m_error; }
    QString statusText() const;
    QString hintText() const;

    QLineEdit* entry() const { return m_entry; }
    QToolButton* pasteButton() const { return m_paste; }
    RButton* doneButton() const { return m_done; }
    RButton* useButton() const { return m_use; }
    RButton* cancelButton() const { return m_cancel; }
    QLabel* statusLabel() const { return m_status; }
    // The remove buttons of the rows, in list order.
    QList<QToolButton*> removeButtons() const;

    // Enter in the field.
    void add();
    // The paste button.
    void pasteMany();
    void removeAt(int index);

signals:
    // "Done" was pressed with the working list.
    void finished(const QStringList& serials);
    void cancelled();

private:
    QCoro::Task<void> check(QString serial);
    bool listed(const QString& serial) const;
    void setError(const QString& text);
    void refresh();
    void refocus();

    int m_target = 0;
    QStringList m_serials;
    // Serials whose check is running, folded to one case.
    QSet<QString> m_checking;
    QString m_error;

    QLineEdit* m_entry = nullptr;
    QToolButton* m_paste = nullptr;
    QLabel* m_spinner = nullptr;
    QLabel* m_banner = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_status = nullptr;
    RButton* m_cancel = nullptr;
    RButton* m_done = nullptr;
    RButton* m_use = nullptr;
};

// Opens the sheet for a line (a bottom sheet on a narrow window, a dialog otherwise); resolves
// with the list on "Done", none when it was closed any other way.
QCoro::Task<std::optional<QStringList>> captureSerials(QWidget* context, QStringList serials,
                                                       QString productName, double quantity);

// The scaffold around a sheet, as captureSerials shows it.
QWidget* buildSerialCaptureModal(SerialCaptureSheet* sheet, const QString& productName);
