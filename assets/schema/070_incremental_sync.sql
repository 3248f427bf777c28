-- What the incremental sync writes beyond the tables above: the brands.
CREATE TABLE brands (
    id INTEGER PRIMARY KEY,
    business_id INTEGER,
    name TEXT,
    description TEXT,
    deleted_at TEXT,
    updated_at TEXT
);
