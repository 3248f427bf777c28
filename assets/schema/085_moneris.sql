-- Moneris cloud terminal: the merchant and store of the till's terminal. The API token is a
-- credential and lives in the secure store, never in this table.
ALTER TABLE moneris_payment_setting ADD COLUMN mid TEXT;
ALTER TABLE moneris_payment_setting ADD COLUMN store_id TEXT;
