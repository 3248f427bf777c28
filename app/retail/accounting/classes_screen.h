#pragma once

// The list of the business's classes (departments, funds, product lines): the class tree with
// each class's code, income, cost, profit and status, the income and cost coded to no class, and
// the form that creates and edits a class. The backend keeps the tree and the figures; the
// screen shows them as they come.

#include "retail/sales/retail_class.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AccountingLoader;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class RFormSwitch;
class RetailClassPicker;

// The cache signature of a load: "classes:" + true or false.
QString classesSignature(bool includeClosed);
// A class's level in the tree: its `depth` as a whole number, 1 when none or below 1.
int classDepth(const QJsonObject& cls);
// The Class cell: four spaces for every level below the first, then the name.
QString classRowName(const QJsonObject& cls);
// False only when the answer says `migrated` false.
bool classesMigrated(const QJsonObject& data);
// "Not set up on this server yet", or the number of classes + " class(es)".
QString classesSubtitle(const QJsonObject& data);
// Whether the amber box of amounts on no class shows: set up for classes, and the sizes of
// unclassified income and cost adding to more than 0.004.
bool showsUnclassifiedBanner(const QJsonObject& data);
QString unclassifiedText(const QJsonObject& data);
// The classes a class may be put inside: every class of `classes` with a positive id except
// `editingId` and every class below it (found by walking `parent_id`), so the tree never gets a
// loop. For a new class (`editingId` none) every class.
QList<RetailClass> classParentCandidates(const QJsonArray& classes,
                                         std::optional<qint64> editingId);

// What the class form answers on "Save".
struct ClassFormResult {
    QString name;
    QString code;
    QString note;
    QString status;
    std::optional<qint64> parentId;
};

// The form of one class: name, code, parent, note and the active switch. `existing` is the class
// being edited, none for a new one; `classes` are the classes on screen.
class _ClassForm : public QWidget {
    Q_OBJECT
public:
    _ClassForm(std::optional<QJsonObject> existing, QJsonArray classes, QWidget* parent = nullptr);

    QString title() const;
    // Nothing while the trimmed name is empty; otherwise the trimmed entries.
    std::optional<ClassFormResult> result() const;
    // Closes the dialog holding the form with the result; does nothing without one.
    void save();
    // The buttons under the form: "Cancel" and "Save".
    QList<QWidget*> actions();

    const QList<RetailClass>& parents() const { return m_parents; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* codeField() const { return m_code; }
    QLineEdit* noteField() const { return m_note; }
    RetailClassPicker* parentPicker() const { return m_parentPicker; }
    RFormSwitch* activeSwitch() const { return m_switch; }
    QString status() const { return m_status; }
    std::optional<qint64> parentId() const { return m_parentId; }
    void setParentId(std::optional<qint64> id) { m_parentId = id; }
    // The switch's title and subtitle for the status.
    static QString switchTitleFor(const QString& status);
    static QString switchSubtitleFor(const QString& status);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStatus();

    std::optional<QJsonObject> m_existing;
    QList<RetailClass> m_parents;
    QString m_status;
    std::optional<qint64> m_parentId;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_note = nullptr;
    RetailClassPicker* m_parentPicker = nullptr;
    RFormSwitch* m_switch = nullptr;
};

// Opens the class form as a dialog; none when it closed without "Save".
QCoro::Task<std::optional<ClassFormResult>>
showClassForm(QWidget* context, std::optional<QJsonObject> existing, QJsonArray classes);

// The screen's state, in the order the screen keeps it.
struct _ClassesScreenState {
    bool _loading = true;
    std::optional<QString> _error;
    bool _stale = false;
    QJsonObject _data;
    bool _includeClosed = false;
};

class ClassesScreen : public QWidget, public _ClassesScreenState {
    Q_OBJECT
public:
    // The first load starts at once.
    explicit ClassesScreen(QWidget* parent = nullptr);
    ~ClassesScreen() override;

    QCoro::Task<void> _load();
    // Creates a class (`existing` none) or edits one, after the right to do so.
    QCoro::Task<void> _edit(std::optional<QJsonObject> existing);
    QCoro::Task<void> _delete(QJsonObject cls);
    // "Show closed" / "Hide closed".
    void toggleClosed();
    void build();

    AccountingLoader* loader() const { return m_loader; }
    QWidget* frame() const { return m_frame; }
    QPushButton* toggleButton() const { return m_toggle; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* newButton() const { return m_new; }
    QWidget* unclassifiedBanner() const { return m_banner; }

private:
    QWidget* _table();
    QWidget* _unclassifiedBanner();

    AccountingLoader* m_loader = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_frame = nullptr;
    QPushButton* m_toggle = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_new = nullptr;
    QWidget* m_banner = nullptr;
};
