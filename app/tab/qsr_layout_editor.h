#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;
class RegisterController;
struct CoachStep;
struct RegisterState;

// Arranging the buttons of one category by hand: entering and leaving the editor, a drop on a
// cell, and saving the arrangement as each variation's row and column.
namespace qsr_layout_editor {

inline const QString kHint =
    QStringLiteral("Drag product buttons into place, then save this category layout.");
inline const QString kNotSavedPrefix = QStringLiteral("Layout not saved: ");
inline const QString kSyncSkipped = QStringLiteral("QSR layout server sync skipped: ");

// The columns the editor works with: those taken on entering, else the category's.
int dragColumns(const RegisterState& s);
// Whether the editor is on for the selected category.
bool editing(const RegisterState& s);

QCoro::Task<void> enterQsrDragMode(std::shared_ptr<RegisterController> c, int index);
void exitQsrDragMode(const std::shared_ptr<RegisterController>& c);
void onQsrDrop(const std::shared_ptr<RegisterController>& c, const QString& vid, int row, int col);
QCoro::Task<void> saveQsrLayout(std::shared_ptr<RegisterController> c);

// The six steps of the quick-service tour, over the targets the screen marked (property
// "coachKey"); a step whose target is missing carries a null target.
QList<CoachStep> coachSteps(QWidget* screen);

} // namespace qsr_layout_editor
