#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;


// Asks for the closing-date password over `window`: the text as typed on OK or Enter, none on
// Cancel, a tap outside or the window closing.
QCoro::Task<std::optional<QString>> showClosingDatePasswordDialog(QWidget* window);

// The dialog, then, for an answer that is not blank, the 4-second snack bar. Answers the text as
// typed, or none when nothing is to be remembered (cancelled or blank).
QCoro::Task<std::optional<QString>> askClosingDatePassword(QWidget* window);
