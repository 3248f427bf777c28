-- What the first catalogue download writes beyond the tables above: restaurant tables, warranties,
-- price groups, floor plans, and the columns it fills in existing tables.
CREATE TABLE res_tables (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    location_id INTEGER,
    name TEXT,
    table_status TEXT,
    deleted_at TEXT,
    is_offline INTEGER DEFAULT 0,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE warranty (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    name TEXT,
    description TEXT,
    duration TEXT,
    duration_type TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE selling_price_groups (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    name TEXT,
    description TEXT,
    is_active INTEGER,
    deleted_at TEXT,
    updated_at TEXT
);

CREATE TABLE floor_plans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    business_id INTEGER,
    location_id INTEGER,
    name TEXT,
    description TEXT,
    floor_plan_data TEXT,
    is_active INTEGER DEFAULT 1,
    last_synced TEXT,
    is_offline INTEGER DEFAULT 0,
    created_at TEXT,
    updated_at TEXT
);

ALTER TABLE categories ADD COLUMN image TEXT DEFAULT '';
ALTER TABLE categories ADD COLUMN hide_in_pos INTEGER DEFAULT 0;

ALTER TABLE business ADD COLUMN tax_number_1 TEXT;
ALTER TABLE business ADD COLUMN tax_label_1 TEXT;
ALTER TABLE business ADD COLUMN tax_number_2 TEXT;
ALTER TABLE business ADD COLUMN tax_label_2 TEXT;
ALTER TABLE business ADD COLUMN rp_name TEXT;
ALTER TABLE business ADD COLUMN enabled_modules TEXT;
ALTER TABLE business ADD COLUMN enable_brand INTEGER DEFAULT 1;
ALTER TABLE business ADD COLUMN enable_sub_category INTEGER DEFAULT 1;

ALTER TABLE business_locations ADD COLUMN time TEXT;

ALTER TABLE users ADD COLUMN allow_login INTEGER;

ALTER TABLE gravity_payment_setting ADD COLUMN oid TEXT;
ALTER TABLE gravity_payment_setting ADD COLUMN device_id TEXT;
ALTER TABLE global_payment_setting ADD COLUMN ecrId TEXT;

ALTER TABLE invoice_layouts ADD COLUMN invoice_no_prefix TEXT;
ALTER TABLE invoice_layouts ADD COLUMN invoice_heading TEXT;
ALTER TABLE invoice_layouts ADD COLUMN sub_heading_line1 TEXT;
ALTER TABLE invoice_layouts ADD COLUMN sub_heading_line2 TEXT;
ALTER TABLE invoice_layouts ADD COLUMN sub_heading_line3 TEXT;
ALTER TABLE invoice_layouts ADD COLUMN sub_heading_line4 TEXT;
ALTER TABLE invoice_layouts ADD COLUMN sub_heading_line5 TEXT;
ALTER TABLE invoice_layouts ADD COLUMN show_barcode INTEGER DEFAULT 0;
ALTER TABLE invoice_layouts ADD COLUMN sub_total_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN discount_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN tax_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN total_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN round_off_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN total_due_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN paid_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN client_tax_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN date_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN table_product_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN table_qty_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN table_unit_price_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN table_subtotal_label TEXT;
ALTER TABLE invoice_layouts ADD COLUMN logo TEXT;
ALTER TABLE invoice_layouts ADD COLUMN customer_label TEXT;
