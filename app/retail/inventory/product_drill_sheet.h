#pragma once

#include <QCoroTask>

class QWidget;

// The Product 360 sheet of one variation: reads the variation and its product from the local
// database and shows the item. Nothing when the variation is not found or the screen has gone.
QCoro::Task<void> showProduct360ForVariation(QWidget* screen, qint64 variationId);
