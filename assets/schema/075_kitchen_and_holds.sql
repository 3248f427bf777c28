-- Kitchen tickets and their routing, the kitchen display's backup columns and the held orders
-- exchanged with the books backend; the product pull's creation time of a product variation.
ALTER TABLE product_variations ADD COLUMN created_at TEXT;

CREATE TABLE kots (
    id INTEGER PRIMARY KEY,
    name TEXT,
    business_id INTEGER,
    location_id INTEGER,
    printer_id INTEGER,
    printer_name TEXT,
    created_at TEXT,
    updated_at TEXT,
    is_offline INTEGER DEFAULT 0,
    is_deleted INTEGER DEFAULT 0,
    is_synced INTEGER DEFAULT 0
);

CREATE TABLE category_kot (
    kot_id INTEGER,
    kot_name TEXT,
    category_id INTEGER,
    created_at TEXT,
    is_offline INTEGER DEFAULT 0
);

CREATE TABLE product_kot (
    kot_id INTEGER,
    kot_name TEXT,
    product_id INTEGER,
    created_at TEXT,
    is_offline INTEGER DEFAULT 0
);

CREATE TABLE food_type_kot (
    id INTEGER,
    kot_id INTEGER,
    kot_name TEXT,
    food_type TEXT,
    created_at TEXT,
    is_offline INTEGER DEFAULT 0
);

CREATE TABLE hold_sales_local (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    flutter_invoice_no TEXT UNIQUE,
    hold_sell_json TEXT,
    order_id INTEGER,
    invoice_no TEXT,
    waiter_name TEXT,
    is_offline INTEGER DEFAULT 1,
    is_sent INTEGER DEFAULT 0,
    created_at TEXT,
    updated_at TEXT
);

ALTER TABLE kds_data ADD COLUMN order_from TEXT;
ALTER TABLE kds_data ADD COLUMN order_note TEXT;
ALTER TABLE kds_data ADD COLUMN kot_id INTEGER;
ALTER TABLE kds_data ADD COLUMN order_id TEXT;
ALTER TABLE kds_data ADD COLUMN customer_name TEXT;
ALTER TABLE kds_data ADD COLUMN table_id INTEGER;
ALTER TABLE kds_data ADD COLUMN kot_name TEXT;
ALTER TABLE kds_data ADD COLUMN placed_at TEXT;
ALTER TABLE kds_data ADD COLUMN products_data TEXT;
ALTER TABLE kds_data ADD COLUMN products_data_all TEXT;
ALTER TABLE kds_data ADD COLUMN is_offline INTEGER DEFAULT 1;
ALTER TABLE kds_data ADD COLUMN waiter_name TEXT;
ALTER TABLE kds_data ADD COLUMN order_type TEXT;
ALTER TABLE kds_data ADD COLUMN delivery_type TEXT;
ALTER TABLE kds_data ADD COLUMN is_deleted INTEGER;
ALTER TABLE kds_data ADD COLUMN staff_note TEXT;
ALTER TABLE kds_data ADD COLUMN payment_status TEXT;
ALTER TABLE kds_data ADD COLUMN types_of_service_name TEXT;
