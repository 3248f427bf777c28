#pragma once

#include "widgets/onboarding_coach.h"
#include "services/customer_api.h"
#include "widgets/type_ahead_field.h"

#include <QColor>
#include <QList>
#include <QString>

struct AppTheme;
class QScrollArea;
class QToolButton;
class QWidget;

// Pieces the phone and the tablet home share.
namespace home_parts {

// The tile colour of a service type by its exact name: Dine-in orange, Take Away blue,
// Delivery green, any other the theme's primary colour.
QColor serviceColour(const QString& name, const AppTheme& theme);
// The icon of a service type by its exact name.
QString serviceIcon(const QString& name);

// A round icon button of the top bar.
QToolButton* barButton(const QString& objectName, const QString& icon, const QString& tooltip,
                       const QColor& colour, QWidget* parent);

// The page a home shows while it loads: a centred spinner in the primary colour.
QWidget* progressPage(QWidget* parent);

// The home's vertical scroll area, without a frame, resizing its content.
QScrollArea* homeScrollArea(QWidget* parent);

// The suggestions of the customer field: "name  (mobile)", each carrying its `Customer`.
TypeAheadField::Source customerSource();

// The guided tour's three steps on the home's targets; `phone` takes the phone button's text.
QList<CoachStep> tourSteps(bool retail, bool phone, QWidget* customer, QWidget* start,
                           QWidget* quickActions);

} // namespace home_parts

Q_DECLARE_METATYPE(Customer)
