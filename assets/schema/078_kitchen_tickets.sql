-- Kitchen tickets: a row of the kitchen display also knows the till's own invoice number of its
-- order, so a send of an order without an order id finds and replaces its earlier row.
ALTER TABLE kds_data ADD COLUMN local_invoice_no TEXT;
