/*
 * Shows one product's name and code from the local database, with its accounts section below. The
 * constructor lays out placeholders and starts _load, which fills the two labels when the query
 * returns. An id of 0 or less is not an existing product: it gets no accounts section and no
 * query.
 */
#include "admin/product_form_screen.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "retail/inventory/item_accounts_section.h"
#include "retail/widgets/doc_dialog_parts.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

ProductFormScreen::ProductFormScreen(qint64 productId, QWidget* parent)
    : QWidget(parent), m_productId(productId)
{
    setObjectName(QStringLiteral("productFormScreen"));
    auto* col = new QVBoxLayout(this);
    m_title = new QLabel(QStringLiteral("Product"));
    m_title->setObjectName(QStringLiteral("pf-title"));
    QFont f = m_title->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    m_title->setFont(f);
    col->addWidget(m_title);
    m_sku = new QLabel;
    m_sku->setObjectName(QStringLiteral("pf-sku"));
    col->addWidget(m_sku);
    if (isEdit()) {
        col->addWidget(docdialog::sectionLabel(QStringLiteral("ACCOUNTS")));
        col->addWidget(new ItemAccountsSection(productId));
    }
    col->addStretch(1);

    QPointer<ProductFormScreen> self(this);
    diagnostics::safeRun([self] { return self->_load(); });
}

QCoro::Task<void> ProductFormScreen::_load()
{
    // The page can be closed while the query runs, so members are touched after the await only
    // once this pointer is checked.
    QPointer<ProductFormScreen> self(this);
    if (!isEdit()) {
        co_return;
    }
    LocalDB db;
    const QVariantList args{m_productId};
    const QString sql = QStringLiteral("SELECT name, sku FROM products WHERE id = ?");
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    // On an error or an unknown id the labels keep their first state: "Product" as the title and
    // an empty code.
    if (!self || !r.error.isEmpty() || r.value.isEmpty()) {
        co_return;
    }
    m_title->setText(r.value.first().value(QStringLiteral("name")).toString());
    m_sku->setText(r.value.first().value(QStringLiteral("sku")).toString());
}
