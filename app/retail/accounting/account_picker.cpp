#include "retail/accounting/account_picker.h"

namespace account_picker {
QString _type(const QJsonObject&) { return {}; }
int _rank(const QString&) { return 99; }
QString _typeLabel(const QString&) { return {}; }
QList<QJsonObject> _matches(const QJsonArray&, const QString&) { return {}; }
int _move(int highlight, int, int) { return highlight; }
std::optional<qint64> idOf(const QJsonObject&) { return std::nullopt; }
} // namespace account_picker

AccountPickerDialog::AccountPickerDialog(QJsonArray accounts, std::optional<qint64> currentId,
                                         QString title, QWidget* parent)
    : QWidget(parent), m_accounts(std::move(accounts)), m_currentId(currentId),
      m_title(std::move(title))
{
}
AccountPickerDialog::~AccountPickerDialog() = default;
QString AccountPickerDialog::countText() const { return {}; }
void AccountPickerDialog::pickMatch(int) {}
void AccountPickerDialog::clear() {}
bool AccountPickerDialog::eventFilter(QObject* w, QEvent* e) { return QWidget::eventFilter(w, e); }

QCoro::Task<std::optional<qint64>> showAccountPicker(QWidget*, QJsonArray, std::optional<qint64>,
                                                     QString)
{
    co_return std::nullopt;
}
