#pragma once
// What a module declares it holds, read from its sections before any decoder builds it: a few
// bytes can declare millions of locals or functions, and the decoders spend memory on each.
#include <cstdint>
#include <string>

#include "extension_host/runtime.hpp"

namespace extension_host {

// What the runtime holds for each declared item while it decodes, validates and compiles a module,
// measured by the runtime benchmark, rounded up.
inline constexpr std::uint64_t kBytesPerLocal = 64;
inline constexpr std::uint64_t kBytesPerFunction = 2048;
inline constexpr std::uint64_t kBytesPerType = 256;       // each parameter and result as much again
inline constexpr std::uint64_t kBytesPerSegment = 512;    // data or element segment
inline constexpr std::uint64_t kBytesPerElement = 64;
inline constexpr std::uint64_t kBytesPerGlobal = 256;

// Refused ("the module declares …") when the memory those items would take passes `budget`
// bytes; a module whose sections cannot be read passes, for the decoder to refuse with its words.
Outcome<void> check_declared_sizes(const Bytes& module, std::uint64_t budget);

}  // namespace extension_host
