#pragma once

// The loaded books rights of the signed-in user. Reading them from `is_admin` and
// `all_permissions` comes with the rights work; until then the cache only knows whether it
// must load again.
class BooksAccess {
public:
    static BooksAccess& instance();

    // Forgets the loaded rights: the next check loads them again.
    void invalidate() { m_loaded = false; }
    bool isLoaded() const { return m_loaded; }

private:
    BooksAccess() = default;
    bool m_loaded = false;
};
