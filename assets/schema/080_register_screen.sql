-- The register's product grid reads a category's products and their variations.
CREATE INDEX IF NOT EXISTS products_business_category_idx ON products (business_id, category_id);
CREATE INDEX IF NOT EXISTS variations_product_idx ON variations (product_id);
-- The product search: the suggestion list's order, exact codes in any case, a product's stock.
CREATE INDEX IF NOT EXISTS products_search_order_idx ON products (business_id, name, id, sku, type);
CREATE INDEX IF NOT EXISTS products_sku_idx ON products (business_id, sku COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS variation_location_details_product_idx ON variation_location_details (product_id);
