#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// One device the add-printer screen lists: a paired Bluetooth printer (name, address) or an
// attached USB printer (name, vendor and product id).
struct AddPrinterDevice {
    QString name;
    QString address; // Bluetooth: the device address; USB: the channel's text for it
    int vendorId = 0;
    int productId = 0;
    bool selected = false;
};

// What the add-printer screen decides for one connection type ("network", "bluetooth" or
// "usb"): the form's values, the device list and the chosen device, the checks of Save and Test,
// the save into the printers table and the test print.
class AddPrinterState final : public QObject {
    Q_OBJECT
public:
    static inline const QString kSavedText = QStringLiteral("Printer Saved");
    static inline const QString kExistsText = QStringLiteral("Printer Already Exist");

    explicit AddPrinterState(QString connectionType, QObject* parent = nullptr);

    const QString connectionType;
    QString name;
    QString ipAddress;
    QString port;
    QString paperSize = QStringLiteral("58mm");
    QString printFormat = QStringLiteral("ESC-POS");

    QStringList paperSizes() const;
    const QList<AddPrinterDevice>& devices() const { return m_devices; }
    bool scanning() const { return m_scanning; }
    bool saving() const { return m_saving; }
    bool deviceChosen() const { return m_chosen; }
    QString chosenAddress() const { return m_chosenAddress; }
    QString chosenPath() const { return m_chosenPath; }

    // The scan: the paired Bluetooth devices, or the attached USB printers; nothing for network.
    QCoro::Task<void> getPrinterList();
    void onDeviceChanged(int index, bool selected);

    // The refusal of each button, none when it may go ahead.
    std::optional<QString> networkSaveRefusal() const;
    std::optional<QString> networkTestRefusal() const;
    std::optional<QString> deviceRefusal() const;

    // What Save came to: the text for the notice (empty: none) and whether the screen closes.
    struct Outcome {
        bool saved = false;
        QString message;
    };
    QCoro::Task<Outcome> onNetworkSave();
    QCoro::Task<Outcome> onDeviceSave();
    // The test print; the text of a refusal, empty when the test was sent.
    QCoro::Task<QString> onNetworkTest(QWidget* context);
    QCoro::Task<QString> onDeviceTest(QWidget* context);

    // The save proper: refused when a live printer of the same type has the address (a USB
    // printer: the same vendor and product id) or the name. One save runs at a time.
    QCoro::Task<Outcome> addPrinterToLocalDB(QString address, QString name, QString path);

signals:
    void changed();

private:
    QList<AddPrinterDevice> m_devices;
    bool m_chosen = false;
    QString m_chosenAddress;
    QString m_chosenPath;
    bool m_scanning = false;
    bool m_saving = false;
};

// The Bluetooth test page.
class BluetoothTest {
public:
    // Prints the check page for the paper size on the paired device at `address` only.
    static QCoro::Task<void> testBluetoothPrinter(QString paperSize, QString address);
};

// The add-printer page for one connection type.
class AddPrinter final : public QWidget {
    Q_OBJECT
public:
    explicit AddPrinter(const QString& connectionType, QWidget* parent = nullptr);

    AddPrinterState& state() { return *m_state; }
    QPushButton* saveButton() const { return m_save; }

    QCoro::Task<void> save();
    QCoro::Task<void> test();

private:
    void rebuild();
    void renderButtons();
    QWidget* networkForm();
    QWidget* deviceForm();
    QWidget* emptyForm();
    QLineEdit* nameField(QWidget* form);
    void addButtons(QWidget* form, QVBoxLayout* col);

    AddPrinterState* m_state;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_current = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_scan = nullptr;
};
