-- The business, its locations, and the users, roles and permissions the till reads.
CREATE TABLE business (
    id INTEGER PRIMARY KEY,
    name TEXT,
    currency_id INTEGER,
    start_date TEXT,
    default_profit_percent REAL,
    owner_id INTEGER,
    time_zone TEXT,
    fy_start_month INTEGER,
    accounting_method TEXT,
    default_sales_discount REAL,
    sell_price_tax TEXT,
    logo TEXT,
    sku_prefix TEXT,
    enable_tooltip INTEGER,
    pos_settings TEXT,
    common_settings TEXT,
    custom_labels TEXT,
    tax_mode TEXT DEFAULT 'local',
    default_sales_tax INTEGER,
    redeem_amount_per_unit_rp REAL,
    is_active INTEGER,
    created_at TEXT,
    updated_at TEXT
);

-- The business's currency (business.currency_id).
CREATE TABLE currencies (
    id INTEGER PRIMARY KEY,
    country TEXT,
    currency TEXT,
    code TEXT,
    symbol TEXT,
    thousand_separator TEXT,
    decimal_separator TEXT,
    updated_at TEXT
);

CREATE TABLE business_locations (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    location_id TEXT,
    name TEXT,
    landmark TEXT,
    country TEXT,
    state TEXT,
    city TEXT,
    zip_code TEXT,
    invoice_scheme_id INTEGER,
    invoice_layout_id INTEGER,
    selling_price_group_id INTEGER,
    mobile TEXT,
    alternate_number TEXT,
    email TEXT,
    website TEXT,
    default_payment_accounts TEXT,
    custom_field1 TEXT,
    custom_field2 TEXT,
    custom_field3 TEXT,
    custom_field4 TEXT,
    is_active INTEGER,
    deleted_at TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    user_type TEXT,
    surname TEXT,
    first_name TEXT,
    last_name TEXT,
    username TEXT,
    email TEXT,
    language TEXT,
    contact_no TEXT,
    status TEXT,
    is_cmmsn_agnt INTEGER,
    cmmsn_percent REAL,
    deleted_at TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE roles (
    id INTEGER PRIMARY KEY,
    name TEXT,
    guard_name TEXT,
    business_id INTEGER,
    is_default INTEGER,
    is_service_staff INTEGER,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE model_has_roles (
    role_id INTEGER NOT NULL,
    model_type TEXT,
    model_id INTEGER NOT NULL
);

CREATE TABLE permissions (
    id INTEGER PRIMARY KEY,
    name TEXT,
    guard_name TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE role_has_permissions (
    permission_id INTEGER NOT NULL,
    role_id INTEGER NOT NULL
);

CREATE TABLE model_has_permissions (
    permission_id INTEGER NOT NULL,
    model_type TEXT,
    model_id INTEGER NOT NULL
);
