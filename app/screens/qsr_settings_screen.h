#pragma once

#include "screens/qsr_settings_record.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class KitButton;
class QAbstractButton;
class QVBoxLayout;
class ThemedLabel;

// What the quick-service settings page decides: the values it shows (the defaults until the
// stored ones have loaded), the steppers' limits, and the save with the message it ends with.
class QsrSettingsForm {
public:
    enum class Stepper { CategoryCount, ProductColumns };

    static inline const QString kSavedText = QStringLiteral("QSR settings saved");
    static inline const QString kNotSentText =
        QStringLiteral("Saved on this till; sending to the server failed and will be retried.");
    static inline const QString kLocalFailedPrefix = QStringLiteral("Could not save settings: ");
    static inline const QString kPrintAllOn =
        QStringLiteral("Always prints after every sale. Checkbox hidden on POS.");
    static inline const QString kPrintAllOff =
        QStringLiteral("Operator sees a print checkbox before each payment.");

    const QsrSettingsValues& values() const { return m_values; }
    QsrSettingsValues& values() { return m_values; }
    bool loaded() const { return m_loaded; }
    bool saving() const { return m_saving; }
    // Save waits for the stored values: saving the placeholders would overwrite them.
    bool canSave() const { return m_loaded && !m_saving; }

    void load();

    static int minimum(Stepper s);
    static int maximum(Stepper s);
    int value(Stepper s) const;
    bool canDecrease(Stepper s) const { return value(s) > minimum(s); }
    bool canIncrease(Stepper s) const { return value(s) < maximum(s); }
    // One step down (-1) or up (+1), when the limit allows it.
    void step(Stepper s, int delta);

    QString printAllSubtitle() const { return m_values.printAll ? kPrintAllOn : kPrintAllOff; }

    struct SaveEnd {
        bool close = false; // the page closes with true
        QString message;    // the snack bar's text
    };
    // Marks the save as running; false when one may not start (still loading, or running).
    bool begin();
    // Runs the save begun and clears the mark.
    static QCoro::Task<SaveEnd> save(std::shared_ptr<QsrSettingsForm> self);

private:
    QsrSettingsValues m_values;
    bool m_loaded = false;
    bool m_saving = false;
};

// The quick-service settings page: eight sections of steppers, a two-way choice and switches
// over the form, and the "Save Settings" button. Opened as the admin level "QSR Settings".
class QsrSettingsScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 820;

    explicit QsrSettingsScreen(QWidget* parent = nullptr);

    QsrSettingsForm& form() const { return *m_form; }
    std::shared_ptr<QsrSettingsForm> sharedForm() const { return m_form; }
    KitButton* saveButton() const { return m_save; }
    // A row's switch by its label, the steppers' buttons, the layout choice's segments.
    QAbstractButton* switchFor(const QString& title) const;
    QAbstractButton* stepButton(QsrSettingsForm::Stepper s, bool plus) const;
    ThemedLabel* stepValue(QsrSettingsForm::Stepper s) const;
    QAbstractButton* layoutSegment(int columns) const;
    ThemedLabel* printAllSubtitleLabel() const { return m_printAllSubtitle; }

    void render();

private:
    void onSave();
    QWidget* switchTile(const QString& icon, const QString& title, const QString& subtitle,
                        bool QsrSettingsValues::*field, ThemedLabel** subtitleOut = nullptr);
    QWidget* stepperTile(const QString& icon, const QString& title, const QString& subtitle,
                         QsrSettingsForm::Stepper s);
    QWidget* layoutTile();

    struct SwitchRow {
        QString title;
        bool QsrSettingsValues::*field;
        QAbstractButton* button;
    };
    struct StepRow {
        QsrSettingsForm::Stepper stepper;
        QAbstractButton* minus;
        QAbstractButton* plus;
        ThemedLabel* value;
    };

    std::shared_ptr<QsrSettingsForm> m_form;
    QList<SwitchRow> m_switches;
    QList<StepRow> m_steppers;
    QList<std::pair<int, QAbstractButton*>> m_segments;
    ThemedLabel* m_printAllSubtitle = nullptr;
    KitButton* m_save = nullptr;
};

namespace qsr_settings_screen {
// Runs the page's save: the message in the window's snack bar for 2 s, then the admin level
// closes with true (on a local failure the page stays open).
QCoro::Task<void> runSave(QPointer<QsrSettingsScreen> screen);
} // namespace qsr_settings_screen
