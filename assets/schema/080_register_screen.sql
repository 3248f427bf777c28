-- The register's product grid reads a category's products and their variations.
CREATE INDEX IF NOT EXISTS products_business_category_idx ON products (business_id, category_id);
CREATE INDEX IF NOT EXISTS variations_product_idx ON variations (product_id);
