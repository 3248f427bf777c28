#pragma once

#include "retail/services/retail_result.h"
#include "retail/widgets/shared_list_load.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;

// A project (a job on screen) that documents and lines can be tagged with.
struct RetailProject {
    qint64 id = 0; // above 0
    QString name;
    QString code;
    std::optional<qint64> contactId;
    // The customer's business name, else the contact's name (trimmed).
    QString customer;
    QString path;

    // None when the value is not an object or its id is not an integer above 0.
    static std::optional<RetailProject> fromJson(const QJsonValue& value);
    // [customer ":"] (path when not blank, else name) ["  ·  " code].
    QString label() const;
};

// The open projects of every customer, loaded once for the whole program and shared by every
// form. Concurrent loads share one request; a failed load answers an empty list and keeps
// nothing, so the next load asks again.
class RetailProjects {
public:
    // The list of the last successful load; none before one. Editors that change projects reset
    // it so the next load asks the backend again.
    static std::optional<QList<RetailProject>>& cached();
    static QCoro::Task<QList<RetailProject>> load();
    // The projects of a successful answer's data (its "projects" list), in order; elements that
    // are not projects are left out.
    static QList<RetailProject> fromData(const QJsonObject& data);
};

// The project drop-down of a document or a line. With a customer it offers that customer's
// projects, the general ones and the chosen one; with nothing to offer it takes no space.
class RetailProjectPicker : public PickerRow {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<qint64> contactId;
        QList<RetailProject> projects;
        std::optional<qint64> projectId;
        std::function<void(std::optional<qint64>)> onChanged;
        QString hint = QStringLiteral("No job");
        QString noneLabel = QStringLiteral("No job");
    };

    explicit RetailProjectPicker(Inputs inputs, QWidget* parent = nullptr);
    // Shows new inputs (the host rebuilds its pickers from its own state on every change).
    void setInputs(Inputs inputs);

    // The projects offered with these inputs, in order.
    static QList<RetailProject> offered(const Inputs& inputs);

private:
    void rebuild();

    Inputs m_in;
};
