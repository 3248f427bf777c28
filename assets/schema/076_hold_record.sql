-- What a held order's row carries beside its summary: whether it is still held, where and for
-- whom it was taken, and the held-order lists' deletion mark.
ALTER TABLE hold_sales_local ADD COLUMN is_suspended INTEGER DEFAULT 1;
ALTER TABLE hold_sales_local ADD COLUMN location_id INTEGER;
ALTER TABLE hold_sales_local ADD COLUMN business_id INTEGER;
ALTER TABLE hold_sales_local ADD COLUMN table_no TEXT;
ALTER TABLE hold_sales_local ADD COLUMN contact_no TEXT;
ALTER TABLE hold_sales_local ADD COLUMN is_deleted INTEGER DEFAULT 0;
