#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;
class RetailNavState;

// Opens the screen of one books transaction from a row that stands for it (ledger lines, related
// transactions, audit entries). The sales engine installs the real opener; until it does, a plain
// page naming the transaction is shown.
using DocumentOpener = std::function<void(QWidget* context, qint64 documentId, RetailNavState* nav)>;

// Replaces the opener; an empty function brings back the plain page.
void setDocumentOpener(DocumentOpener opener);

// `nav` is the navigation state to drill into; none takes the one around `context`.
void openDocument(QWidget* context, qint64 documentId, RetailNavState* nav = nullptr);
