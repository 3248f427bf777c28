#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// "Cancel invoice <ref>?" over `context`: "Keep editing" answers no, the red "Choose how to
// reverse…" yes; closed any other way it answers no as well.
QCoro::Task<bool> askCancelWholeInvoice(QWidget* context, QString ref);
