#pragma once

#include "retail/sales/retail_class.h"
#include "retail/widgets/shared_list_load.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;

// The business's accounting classes, loaded once for the whole program and shared by every
// form. Concurrent loads share one request; a failed load answers an empty list and keeps
// nothing, so the next load asks again.
class RetailClasses {
public:
    // The list of the last successful load; none before one. The classes screen resets it after
    // loading its classes so the pickers see new ones.
    static std::optional<QList<RetailClass>>& cached();
    static QCoro::Task<QList<RetailClass>> load();
    // The classes of a successful answer's data (its "classes" list), in order.
    static QList<RetailClass> fromData(const QJsonObject& data);
};

// The class drop-down of a document, a line or a parent class; with no classes it takes no space.
class RetailClassPicker : public PickerRow {
    Q_OBJECT
public:
    struct Inputs {
        QList<RetailClass> classes;
        std::optional<qint64> classId;
        std::function<void(std::optional<qint64>)> onChanged;
        QString hint = QStringLiteral("No class");
        QString noneLabel = QStringLiteral("No class");
    };

    explicit RetailClassPicker(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

private:
    void rebuild();

    Inputs m_in;
};
