-- The catalogue: categories, products, their variations and stock, units, taxes and prices.
CREATE TABLE categories (
    id INTEGER PRIMARY KEY,
    name TEXT,
    business_id INTEGER,
    short_code TEXT,
    parent_id INTEGER,
    category_type TEXT,
    description TEXT,
    color TEXT DEFAULT '',
    font_color TEXT DEFAULT '',
    btn_font_size INTEGER DEFAULT 0,
    is_bold INTEGER DEFAULT 0,
    sorting TEXT DEFAULT '',
    qsr_columns INTEGER DEFAULT 0,
    qsr_rows INTEGER DEFAULT 0,
    qsr_sort_order INTEGER DEFAULT 0,
    deleted_at TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE products (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    sku TEXT,
    name TEXT,
    type TEXT,
    food_type TEXT,
    unit_id INTEGER,
    brand_id INTEGER,
    category_id INTEGER,
    sub_category_id INTEGER,
    tax INTEGER,
    tax_type TEXT,
    warranty_id INTEGER,
    not_for_selling INTEGER,
    is_inactive INTEGER,
    product_discount TEXT,
    color TEXT DEFAULT '',
    font_color TEXT DEFAULT '',
    is_double_size INTEGER DEFAULT 0,
    btn_font_size INTEGER DEFAULT 0,
    is_bold INTEGER DEFAULT 0,
    enable_weight INTEGER DEFAULT 0,
    enable_stock INTEGER DEFAULT 1,
    qsr_sort_order INTEGER DEFAULT 0,
    tax_category_id INTEGER,
    enable_sr_no INTEGER DEFAULT 0,
    lead_time_days INTEGER,
    alert_quantity REAL,
    reorder_quantity REAL,
    product_description TEXT,
    product_custom_field1 TEXT,
    product_custom_field2 TEXT,
    product_custom_field3 TEXT,
    product_custom_field4 TEXT,
    image TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE product_variations (
    id INTEGER PRIMARY KEY,
    name TEXT,
    product_id INTEGER,
    is_dummy INTEGER,
    updated_at TEXT
);

CREATE TABLE variations (
    id INTEGER PRIMARY KEY,
    name TEXT,
    product_id INTEGER,
    sub_sku TEXT,
    product_variation_id INTEGER,
    food_type TEXT,
    default_sell_price REAL,
    sell_price_inc_tax REAL,
    default_purchase_price REAL,
    dpp_inc_tax REAL,
    qsr_grid_row INTEGER DEFAULT -1,
    qsr_grid_col INTEGER DEFAULT -1,
    color TEXT DEFAULT '',
    font_color TEXT DEFAULT '',
    is_double_size INTEGER DEFAULT -1,
    btn_font_size INTEGER DEFAULT -1,
    is_bold INTEGER DEFAULT -1,
    ask_quantity INTEGER DEFAULT 0,
    mapped_variation_id INTEGER,
    deleted_at TEXT,
    updated_at TEXT
);

CREATE TABLE variation_location_details (
    id INTEGER PRIMARY KEY,
    product_id INTEGER,
    product_variation_id INTEGER,
    variation_id INTEGER,
    location_id INTEGER,
    qty_available TEXT,
    updated_at TEXT
);

CREATE TABLE res_product_modifier_sets (
    product_id INTEGER,
    modifier_set_id INTEGER
);

CREATE TABLE units (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    actual_name TEXT,
    short_name TEXT,
    allow_decimal INTEGER,
    base_unit_id INTEGER,
    base_unit_multiplier REAL,
    deleted_at TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE tax_rates (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    name TEXT,
    amount REAL,
    is_tax_group INTEGER,
    for_tax_group INTEGER,
    deleted_at TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE group_sub_taxes (
    group_tax_id INTEGER,
    tax_id INTEGER
);

CREATE TABLE tax_categories (
    id INTEGER PRIMARY KEY,
    business_id INTEGER NOT NULL DEFAULT 0,
    name TEXT NOT NULL DEFAULT '',
    is_default INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE destination_tax_rules (
    business_id INTEGER NOT NULL DEFAULT 0,
    tax_category_id INTEGER NOT NULL,
    region_code TEXT NOT NULL,
    tax_rate_id INTEGER,
    PRIMARY KEY (business_id, tax_category_id, region_code)
);

CREATE TABLE variation_group_prices (
    id INTEGER PRIMARY KEY,
    variation_id INTEGER,
    price_group_id INTEGER,
    price_inc_tax TEXT,
    updated_at TEXT
);
CREATE INDEX vgp_variation_group_idx ON variation_group_prices (variation_id, price_group_id);

CREATE TABLE discounts (
    id INTEGER PRIMARY KEY,
    name TEXT,
    business_id INTEGER,
    brand_id INTEGER,
    category_id INTEGER,
    location_id INTEGER,
    priority INTEGER,
    discount_type TEXT,
    discount_amount REAL,
    starts_at TEXT,
    ends_at TEXT,
    is_active INTEGER,
    applicable_in_spg INTEGER,
    applicable_in_cg INTEGER,
    created_at TEXT,
    updated_at TEXT
);
