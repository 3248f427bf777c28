#pragma once

// What the books backend says beside a report's rows, drawn above the table: the balance alarm,
// one card per alert with its items as chips that drill, and the notes, loud ones in a warning
// box and the rest folded under "About this report".

#include "retail/reports/report_model.h"

#include <QScrollArea>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

// A note that begins, in capitals as written, with "WARNING", "THIS", "WORSE", "NOT CLASSIFIED",
// "DOES NOT" or "INCOMPLETE".
bool reportNoteIsLoud(const QString& text);

// The alarm shows when the report says it does not balance and no alert is an error.
bool reportShowsBalanceAlarm(const Report& report);

// The lines of the warning box (the loud notes, or the row-limit line for a truncated report
// without one) and the quiet notes, each in the backend's order.
struct ReportNoteLines {
    QStringList loud;
    QStringList quiet;
};
ReportNoteLines reportNoteLines(const Report& report);

// The cards of one report. Rebuilt only when what they show changes, so that a tap on a chip
// never deletes the chip under it.
class ReportNotesPanel : public QScrollArea {
    Q_OBJECT

public:
    // `row` names the drill's guard key: one shared row for every alert action, one row per
    // chip for the alert items.
    using Drill = std::function<void(const ReportDrill& drill, const ReportRow* row)>;

    explicit ReportNotesPanel(QWidget* parent = nullptr);

    void setDrill(Drill drill) { m_drill = std::move(drill); }
    void setOnToggleNotes(std::function<void()> toggle) { m_toggle = std::move(toggle); }

    // Cards for a report with rows (alarm, alerts, notes), or only the notes for one without;
    // nothing for none. Hidden when there is nothing to show.
    void showReport(const Report* report, bool withRows, bool notesOpen);

    // The content's height, which the viewer caps at 40 % of its window.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Wrapped texts are taller when narrower: a new width asks for a new height.
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Shown;
    void rebuild(const Shown& shown);
    QWidget* alarm();
    QWidget* alertCard(const ReportAlert& alert);
    QWidget* alertItem(const ReportAlertItem& item);
    QWidget* notes(const ReportNoteLines& lines, bool open);

    Drill m_drill;
    std::function<void()> m_toggle;
    std::shared_ptr<const Shown> m_shown;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
};
