#pragma once

#include "retail/sales/line_trace_rules.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

// The SERIAL / IMEI cell of a serial-tracked sales line: one line of text with the serial check's
// verdict at its end (spinner, verified, blocked, offline, or the count against the quantity) and
// in its border. Enter and the field losing focus commit.
class InvoiceSerialField : public QWidget {
    Q_OBJECT
public:
    explicit InvoiceSerialField(qint64 lineSerial, QWidget* parent = nullptr);

    qint64 lineSerial() const { return m_lineSerial; }
    QLineEdit* field() const { return m_field; }
    QLabel* endLabel() const { return m_end; }
    const line_trace::SerialLook& look() const { return m_look; }

    // Shows the text (unless the field has focus and holds it already) and the look.
    void show(const QString& text, const line_trace::SerialLook& look);

signals:
    void edited(const QString& text);
    void committed();
    void focusChanged(bool in);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintLook();

    qint64 m_lineSerial;
    QLineEdit* m_field = nullptr;
    QLabel* m_end = nullptr;
    QTimer* m_spin = nullptr;
    int m_spinStep = 0;
    line_trace::SerialLook m_look;
};
