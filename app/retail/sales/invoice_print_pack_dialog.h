#pragma once

#include "retail/sales/invoice_print_pack.h"

#include <memory>

class RAlertDialog;

// The "Print pack" dialog editing `edited` in place: four copy chips (0 to 3), the copy-label
// and packing-list boxes and the "Prints: …" line. It closes with true on Save, false on Cancel.
RAlertDialog* buildPrintPackDialog(std::shared_ptr<InvoicePackSettings> edited);
