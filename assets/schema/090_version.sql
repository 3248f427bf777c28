-- A fresh copy already carries the reset of products.is_double_size.
PRAGMA user_version = 1001;
