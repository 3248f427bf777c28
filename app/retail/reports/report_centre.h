#pragma once

// What the report viewer uses of the report centre: the cached catalogue, the pinned reports,
// memorizing a report and the page of a commented report.

#include "retail/reports/report_info.h"
#include "retail/reports/report_model.h"
#include "retail/services/retail_api.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The catalogue read once per session; the viewer fills it when it is empty.
class ReportCentreCache {
public:
    static ReportCentreCache& instance();
    const QList<ReportInfo>& all() const { return m_all; }
    std::optional<ReportInfo> find(const QString& id) const;
    void setAll(QList<ReportInfo> all) { m_all = std::move(all); }
    // Loads through RetailApi when empty; keeps what it has when the request fails.
    QCoro::Task<void> ensureLoaded();

private:
    QList<ReportInfo> m_all;
};

// The catalogue entries of an answer's `data` list.
QList<ReportInfo> reportInfosOf(const QJsonArray& data);
// RetailApi::reportCatalogue read as entries.
QCoro::Task<RetailResult<QList<ReportInfo>>> reportCatalogueInfos();

// The reports pinned by the user, stored per business as a list of ids.
class ReportFavourites : public QObject {
    Q_OBJECT
public:
    static inline const QString kPrefsKey = QStringLiteral("report_favourites");
    static ReportFavourites& instance();

    const QSet<QString>& pinned() const { return m_pinned; }
    bool isPinned(const QString& id) const { return m_pinned.contains(id); }
    // Adds or removes, notifies, then stores the set; a failed write is ignored.
    QCoro::Task<void> toggle(QString id);
    // Reads the stored set; keeps the current one when reading fails.
    QCoro::Task<void> load();

signals:
    void changed();

private:
    QSet<QString> m_pinned;
};

// The parameters a memorize dialog may keep, in order.
QStringList memorizeKeptParams();

// The body of the memorize dialog: name, relative period, optional e-mail schedule and the
// parameters kept.
class MemorizeReportForm : public QWidget {
    Q_OBJECT
public:
    MemorizeReportForm(QJsonObject params, QString reportId, QString title,
                       QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QComboBox* periodBox() const { return m_period; }
    QComboBox* scheduleBox() const { return m_schedule; }
    QLineEdit* recipientsField() const { return m_recipients; }
    // One box per kept parameter the report has, named by its key.
    QList<QCheckBox*> paramBoxes() const { return m_paramBoxes; }
    QString errorText() const;

    // The body POST reports/memorized sends, or none with the error shown.
    std::optional<QJsonObject> _body();
    // Saves; true when the backend took it (the error shown otherwise).
    QCoro::Task<bool> _save();

private:
    QJsonObject m_params;
    QString m_reportId;
    QLineEdit* m_name = nullptr;
    QComboBox* m_period = nullptr;
    QComboBox* m_schedule = nullptr;
    QLineEdit* m_recipients = nullptr;
    QList<QCheckBox*> m_paramBoxes;
    QLabel* m_error = nullptr;
    bool m_saving = false;
};

// Asks for a name, a relative period, an optional schedule and which parameters to keep, then
// saves a memorized report (POST reports/memorized). True when saved.
QCoro::Task<bool> showMemorizeReportDialog(QPointer<QWidget> context, QJsonObject params,
                                           QString reportId, QString title);

// The page of a commented report snapshot: the snapshot's table and its comments.
class CommentedReportPage : public QWidget {
    Q_OBJECT
public:
    CommentedReportPage(Report snapshot, QString reportId, QJsonObject params,
                        std::optional<QString> savedId, std::optional<QString> savedName,
                        QJsonArray comments, QWidget* parent = nullptr);

    const Report& snapshot() const { return m_snapshot; }
    const QString& reportId() const { return m_reportId; }
    const QJsonObject& params() const { return m_params; }
    const std::optional<QString>& savedId() const { return m_savedId; }
    const QJsonArray& comments() const { return m_comments; }

private:
    Report m_snapshot;
    QString m_reportId;
    QJsonObject m_params;
    std::optional<QString> m_savedId;
    std::optional<QString> m_savedName;
    QJsonArray m_comments;
};
