-- The register's own tables: unsent sales, kitchen display, sync records, printers, settings.
CREATE TABLE local_invoice_json (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_token_no TEXT,
    sell_json TEXT,
    cashier TEXT,
    invoice_date TEXT,
    subtotal TEXT,
    total_amount TEXT,
    is_sent INTEGER DEFAULT 0,
    attempts INTEGER DEFAULT 0,
    last_error TEXT,
    next_attempt_at TEXT,
    terminal_id TEXT,
    queued_at TEXT,
    target_sale_id INTEGER
);

CREATE TABLE kds_data (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    business_id INTEGER,
    location_id INTEGER,
    invoice_no TEXT,
    order_json TEXT,
    order_status TEXT,
    table_name TEXT,
    service_type TEXT,
    hide_kds INTEGER DEFAULT 0,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE sync_state (
    table_name TEXT NOT NULL,
    business_id INTEGER NOT NULL,
    complete INTEGER NOT NULL DEFAULT 0,
    server_total INTEGER,
    next_page INTEGER NOT NULL DEFAULT 1,
    failures INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    completed_at TEXT,
    updated_at TEXT,
    PRIMARY KEY (table_name, business_id)
);

CREATE TABLE tabel_last_sync (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    table_name TEXT,
    last_sync TEXT,
    last_sync_time TEXT
);

CREATE TABLE printers (
    id INTEGER,
    business_id INTEGER,
    location_id INTEGER,
    name TEXT,
    connection_type TEXT,
    capability_profile TEXT,
    char_per_line TEXT,
    ip_address TEXT,
    address TEXT,
    port TEXT,
    path TEXT,
    is_default INTEGER DEFAULT 0,
    created_by TEXT,
    is_deleted INTEGER DEFAULT 0,
    is_offline INTEGER DEFAULT 0,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE invoice_layouts (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    name TEXT,
    header_text TEXT,
    footer_text TEXT,
    show_logo INTEGER,
    is_default INTEGER,
    design TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE types_of_services (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    name TEXT,
    description TEXT,
    location_price_group TEXT,
    packing_charge REAL,
    packing_charge_type TEXT,
    enable_custom_fields INTEGER,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE qsr_settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    business_id INTEGER NOT NULL DEFAULT 0,
    category_count INTEGER NOT NULL DEFAULT 8,
    product_columns INTEGER NOT NULL DEFAULT 5,
    product_caps INTEGER NOT NULL DEFAULT 0,
    category_caps INTEGER NOT NULL DEFAULT 0,
    show_search INTEGER NOT NULL DEFAULT 0,
    show_pay_button INTEGER NOT NULL DEFAULT 1,
    show_split_button INTEGER NOT NULL DEFAULT 1,
    category_columns INTEGER NOT NULL DEFAULT 1,
    show_food_dots INTEGER NOT NULL DEFAULT 0,
    is_qsr_enabled INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT,
    print_all_invoices INTEGER DEFAULT 1,
    show_clear_btn INTEGER DEFAULT 0,
    show_adjust_btn INTEGER DEFAULT 0,
    show_print_toggle_btn INTEGER DEFAULT 0,
    beep_sound_enabled INTEGER DEFAULT 1,
    cart_position_right INTEGER DEFAULT 1,
    show_product_image INTEGER DEFAULT 0,
    show_modifier_popup INTEGER DEFAULT 0,
    show_delivery_button INTEGER DEFAULT 0,
    quantity_first INTEGER DEFAULT 0
);

CREATE TABLE pos_menus (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    business_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0,
    deleted_at TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE pos_menu_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pos_menu_id INTEGER NOT NULL,
    category_id INTEGER NOT NULL,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE card_surcharges (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    business_id INTEGER NOT NULL DEFAULT 0,
    location_id INTEGER NOT NULL DEFAULT 0,
    credit_card_surcharge REAL NOT NULL DEFAULT 0.0,
    is_enabled INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT
);

-- Card-terminal settings shared by the tills (no secrets are kept in these tables), one row per
-- user (`user`).
CREATE TABLE global_payment_setting (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    location_id INTEGER,
    user INTEGER,
    ipAddress TEXT,
    port INTEGER,
    is_enabled INTEGER DEFAULT 0,
    updated_at TEXT
);

CREATE TABLE moneris_payment_setting (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    location_id INTEGER,
    user INTEGER,
    terminal_id TEXT,
    is_enabled INTEGER DEFAULT 0,
    updated_at TEXT
);

CREATE TABLE gravity_payment_setting (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    location_id INTEGER,
    user INTEGER,
    terminal_id TEXT,
    is_enabled INTEGER DEFAULT 0,
    updated_at TEXT
);
