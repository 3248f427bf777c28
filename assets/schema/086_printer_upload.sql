-- The key a new printer's upload is sent under, kept until the backend's id is stored: a
-- repeated upload after a lost answer is then taken as the same printer.
ALTER TABLE printers ADD COLUMN upload_key TEXT;
