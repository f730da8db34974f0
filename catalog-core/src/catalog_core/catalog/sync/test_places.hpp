#pragma once
// Two stores for the tests of the engine and of several devices meeting in one place: a place in
// memory, and a store that wraps another and damages, hides, delays or refuses what passes.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "catalog_core/catalog/sync/place_store.hpp"

namespace catalog_core::sync {

class MemoryPlace : public PlaceStore {
public:
    Result<std::optional<Bytes>> get(std::string_view key) override;
    Result<void> put(std::string_view key, std::span<const std::byte> bytes) override;
    Result<std::vector<std::string>> list(std::string_view key) override;
    Result<bool> exists(std::string_view key) override;
    Result<std::vector<std::string>> list_nested(std::string_view key) override;
    Result<void> remove(std::string_view key) override;

    // Every key with its bytes, in key order.
    std::map<std::string, Bytes> files() const;

private:
    std::vector<std::string> list_locked(const std::string& folder) const;

    mutable std::mutex mutex_;
    std::map<std::string, Bytes> files_;
};

enum class Damage : std::uint8_t {
    Torn,      // only the first half arrives
    Corrupted, // one byte in the middle becomes NUL
};

class FaultPlace final : public PlaceStore {
public:
    explicit FaultPlace(std::shared_ptr<PlaceStore> inner, std::uint32_t seed = 1);

    // The next `times` puts of the key store damaged bytes.
    void damage_puts(std::string_view key, Damage damage, int times = 1);
    // The next `times` gets of the key answer damaged bytes; the stored ones stay whole.
    void damage_gets(std::string_view key, Damage damage, int times = 1);
    // The key reads as absent (get, exists, list of its folder) for its next `reads` gets.
    void hide(std::string_view key, int reads);
    // Call number `n` (counted from 1 over every operation) fails with "sync.unreachable".
    void fail_call(std::uint64_t n);
    // Every planned damage, hiding and failing call not met yet is dropped.
    void clear_faults();
    // Listings come in a shuffled order.
    void shuffle_lists(bool on);
    // Deletes are only noted until flush_deletes().
    void delay_deletes(bool on);
    Result<void> flush_deletes();
    std::uint64_t calls() const;

    Result<std::optional<Bytes>> get(std::string_view key) override;
    Result<void> put(std::string_view key, std::span<const std::byte> bytes) override;
    Result<std::vector<std::string>> list(std::string_view key) override;
    Result<bool> exists(std::string_view key) override;
    Result<std::vector<std::string>> list_nested(std::string_view key) override;
    Result<void> remove(std::string_view key) override;

private:
    struct Planned {
        Damage damage;
        int times;
    };
    // Counts the call; the error when it is one chosen to fail.
    Result<void> enter(std::string_view operation);
    static Bytes damaged(std::span<const std::byte> bytes, Damage damage);
    static std::optional<Damage> take(std::map<std::string, Planned>& plan, const std::string& key);
    void reorder(std::vector<std::string>& names);

    std::shared_ptr<PlaceStore> inner_;
    mutable std::mutex mutex_;
    std::uint64_t calls_ = 0;
    std::set<std::uint64_t> failing_;
    std::map<std::string, Planned> put_damage_;
    std::map<std::string, Planned> get_damage_;
    std::map<std::string, int> hidden_;
    bool shuffle_ = false;
    bool delay_ = false;
    std::vector<std::string> delayed_;
    std::mt19937 random_;
};

} // namespace catalog_core::sync
