#pragma once

// The register's older in-memory view of the cart, kept for the screens that still read it.
class LegacyCart {
public:
    static LegacyCart& instance();

    // How many lines the cart holds: the entries of the `products` preference (a JSON array;
    // anything unreadable counts as empty).
    int itemCount() const;

private:
    LegacyCart() = default;
};
