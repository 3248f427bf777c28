#pragma once

// The editor's small dialogs for getting an invoice out: the missing phone number or e-mail
// address asked for just before sending, and the company-wide template texts the classic trade
// design prints.

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace outputs_dialogs {

enum class ContactKind { phone, email };

// The dialog titled `title` with one focused field ("Skip" / "Send"; Enter sends). The typed
// text trimmed (possibly empty) after "Send"; none after "Skip", any dismissal or when the
// screen went away.
QCoro::Task<std::optional<QString>> askContactDetail(QWidget* context, QString title,
                                                     ContactKind kind);

// "Invoice template settings": the notice line, the terms and the bank details, read from and
// saved (trimmed) to their preferences. True when saved.
QCoro::Task<bool> editTemplateTexts(QWidget* context);

} // namespace outputs_dialogs
