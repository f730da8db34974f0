// Reads a unit state from the input, writes it back and reads that again, and merges it with a
// fixed state both ways, with and without a state before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/catalog/sync/state.hpp"

using namespace catalog_core::sync;

namespace {

const UnitState& fixed() {
    static const UnitState s = [] {
        auto r = UnitState::from_json(
            R"({"kind":"work","id":"w1","rows":{"work":{"[\"w1\"]":{"a":"0000000000000005-0000-0123456789ab","r":"0000000000000006-0000-0123456789ab","v":{"x":1,"y":1.0,"updated_at":2},"c":{"x":"0000000000000009-0000-ba9876543210"}}},"cut":{"[1]":{"a":"0000000000000006-0001-0123456789ab","r":"0000000000000006-0000-0123456789ab","v":{"n":"a"}}}}})");
        if (!r) std::abort();
        return *r;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto state = UnitState::from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!state) return 0;
    // Our writer mends what it cannot write, so the second writing is the first.
    const auto text = state->to_json();
    auto again = UnitState::from_json(text);
    if (!again || again->to_json() != text) std::abort();

    const auto& f = fixed();
    auto [one, conflicts_one] = UnitState::merge(*state, f, &f);
    auto [two, conflicts_two] = UnitState::merge(f, *state, &*state);
    (void)conflicts_one;
    (void)conflicts_two;
    // A state read from outside may break the writers' invariants (a clock in `c` equal to `a`, or
    // for a column without a value); merging with itself restores them, and after that it is a no-op.
    const auto normal = UnitState::merge(one, one, nullptr).first;
    if (UnitState::merge(normal, normal, nullptr).first != normal) std::abort();
    (void)one.clock_of();
    (void)two.live_rows();
    (void)state->value_clock("x");
    two.revive("9999999999999999-ffff-ffffffffffff");
    (void)two.to_json();
    return 0;
}
