#pragma once
// The one table of the page's 151 commands: name, arguments in the order read, what the command
// uses, how it runs and what it replies. Everything else (the dispatcher, the front end's typed
// calls) is derived from it.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "reelhaven/dispatch/arg_notation.hpp"

namespace reelhaven::dispatch {

// Which parameters come before the JSON arguments: the application handle, the state, both or none.
enum class Uses : std::uint8_t { None, State, Handle, StateHandle };

// call: on the delivering (event) thread, replied before the dispatcher returns;
// task: on a worker thread; pool: on the pool for blocking work.
enum class Runs : std::uint8_t { Call, Task, Pool };

// Who owns the body. Decides the record sent when pool work ends abnormally.
enum class Family : std::uint8_t { Shell, Catalog, Media, Extension, Source, Sync, Library };

// Only "import_artwork_bytes" takes raw bytes with header fields.
enum class Payload : std::uint8_t { Json, Raw };

inline constexpr std::size_t kMaxArgs = 5;

struct CommandSpec {
    std::string_view name;
    std::array<ArgSpec, kMaxArgs> arg_storage{};
    std::uint8_t arg_count = 0;
    Uses uses = Uses::None;
    Runs runs = Runs::Call;
    Family family = Family::Shell;
    std::string_view reply;
    Payload payload = Payload::Json;
    // Answered by the dispatcher's own small bodies rather than a subsystem's.
    bool inline_body = false;

    constexpr CommandSpec(std::string_view n, std::initializer_list<ArgSpec> args, Uses u, Runs r, Family f,
                          std::string_view reply_form, Payload p = Payload::Json, bool is_inline = false)
        : name(n), uses(u), runs(r), family(f), reply(reply_form), payload(p), inline_body(is_inline) {
        for (const auto& a : args) arg_storage[arg_count++] = a;
    }

    std::span<const ArgSpec> args() const { return {arg_storage.data(), arg_count}; }
    bool takes_state() const { return uses == Uses::State || uses == Uses::StateHandle; }
    bool takes_handle() const { return uses == Uses::Handle || uses == Uses::StateHandle; }
};

std::span<const CommandSpec> command_table();

// Exact, byte-for-byte match; no allocation. Null for an unknown name.
const CommandSpec* find_command(std::string_view name);

// The ten named events the native side sends to the page.
std::span<const std::string_view> event_names();
bool is_event_name(std::string_view name);

// The values of the enumerations the argument reader checks itself; empty for object records.
std::span<const std::string_view> enumeration_values(std::string_view record);

} // namespace reelhaven::dispatch
