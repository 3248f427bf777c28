#pragma once

// Labels for warehouse bins on plain A4 sheets, 24 to a page (3 across, 8 down): a QR code the
// warehouse screens scan to know the bin, its code in large type, its zone, its name and the
// location's name.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

// One bin to label. Empty texts stand for none.
struct BinLabel {
    QString code;
    QString name;
    QString url; // the bin's own QR address
    QString zone;
};

// What a bin's QR code holds: its address when that begins with "http" (case counts), else
// "BIN:" and its code.
QString binLabelQrText(const BinLabel& bin);

// The labels of `bins` in order, 24 a page; no bins give no document (empty bytes), and so does
// a writer that fails. Texts are drawn as given.
QCoro::Task<QByteArray> buildBinLabelsPdf(QList<BinLabel> bins, QString locationName);
