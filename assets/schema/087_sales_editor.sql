-- The sales editor's catalogue sums each variation's stock, over all locations and at the till's.
CREATE INDEX IF NOT EXISTS variation_location_details_variation_idx ON variation_location_details (variation_id, location_id);
