#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;

// One way a printer connects, as the type chooser offers it.
struct PrinterTypeOption {
    QString value; // stored in `connection_type`
    QString title;
    QString description;
    QString icon;
    bool recommended = false;
};

// The printer-type chooser: network (recommended), Bluetooth and USB. It opens on "network" and
// closes with the chosen connection type, or with none.
class PrinterType final : public QWidget {
    Q_OBJECT
public:
    static const QList<PrinterTypeOption>& options();

    explicit PrinterType(QWidget* parent = nullptr);

    QString selected() const { return m_selected; }
    void select(const QString& value);
    QAbstractButton* optionButton(const QString& value) const;
    QAbstractButton* continueButton() const { return m_continue; }
    QAbstractButton* cancelButton() const { return m_cancel; }

    // Shown in the register's modal frame over `context`.
    static QCoro::Task<std::optional<QString>> ask(QWidget* context);

private:
    void render();

    QString m_selected = QStringLiteral("network");
    QAbstractButton* m_continue = nullptr;
    QAbstractButton* m_cancel = nullptr;
};
