#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

// "Back-office forms" of the gallery: the form kit's parts, rows and segments, its fields and
// searches, and the company, currency and country pieces, each saved as forms_<name>.png.
namespace gallery_forms {

struct FormFrame {
    QString name;
    // Fills the page (a plain back-office page 1280 × 800) and may open a dialog over it.
    std::function<void(QWidget* page)> open;
};

// Every frame of the section, in gallery order.
QList<FormFrame> formFrames();

} // namespace gallery_forms

// Renders the section into `folder`; the number of pictures that failed.
int renderBackOfficeForms(const QString& folder);
