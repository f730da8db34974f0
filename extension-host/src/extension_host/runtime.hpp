#pragma once
// The WebAssembly plug-in runtime: one sandboxed instance of an extension's module, its limits and
// its calls. This header stays C++17 so that the one file that uses wabt can include it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace extension_host {

using Bytes = std::vector<std::uint8_t>;
// The runtime's failures are texts: a trap, a refusal, the plug-in's own error.
template <class T>
using Outcome = tl::expected<T, std::string>;

enum class ValueKind : std::uint8_t { I32, I64 };

// What a host function sees of the call it serves: that call's blocks.
class HostCall {
public:
    virtual ~HostCall() = default;
    virtual const Bytes* block(std::int64_t handle) const = 0;
    // Fails (and the host function should trap) when the call's blocks would pass their cap.
    virtual Outcome<std::int64_t> new_block(Bytes bytes) = 0;
    // The call's deadline has passed or it was cancelled: long host work should stop.
    virtual bool past_limits() const { return false; }
    // A text that came from the plug-in or a server, with the secrets it may carry masked, before
    // it joins the host's own wording.
    virtual std::string guest_part(std::string text) const { return text; }
};

// A function the caller offers to the plug-in under module "rvh"; arguments and results travel as
// their bit patterns. An error text becomes a trap of the call.
struct HostFunction {
    std::string name;
    std::vector<ValueKind> params;
    std::vector<ValueKind> results;
    std::function<Outcome<std::vector<std::uint64_t>>(HostCall&, const std::vector<std::uint64_t>&)> body;
};

enum class LogLevel : std::uint8_t { Debug, Info, Warning, Error };

struct ModuleSpec {
    Bytes module;
    std::vector<std::string> allowed_hosts;  // an empty list allows no host at all
    std::map<std::string, std::string> configuration;
    std::uint32_t page_limit = 4096;  // pages of 64 KiB
    std::optional<std::chrono::milliseconds> time_limit;  // for each call, and for the start
    std::optional<std::string> read_only_mount;  // host folder seen as "/files"
    bool wasi = true;
    std::vector<HostFunction> host_functions;
    std::function<void(LogLevel, std::string_view)> log;  // the plug-in's log lines, already escaped and masked
    // Masks the secrets in a text from the plug-in or a server; the runtime's own wording never
    // passes through it.
    std::function<std::string(std::string)> mask;
    // The same for a text kept to `cap` bytes: masked before it is cut, and the beginning of a
    // secret that the cut leaves at the end masked too. Without it, `mask` goes before the cut.
    std::function<std::string(std::string_view, std::size_t)> mask_cut;
    std::optional<std::string> trusted_ca_file;  // an extra CA for outgoing TLS (tests)
};

// Sticky: once cancelled, the running call and every later call stop. Safe from any thread.
class CancelHandle {
public:
    CancelHandle() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true); }
    bool cancelled() const { return flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

inline constexpr std::string_view kTimeLimitText = "the call took longer than its time limit";
inline constexpr std::string_view kCancelledText = "the call was cancelled";

class Instance {
public:
    // The error is the reason the module does not start (without any prefix).
    static Outcome<std::unique_ptr<Instance>> create(ModuleSpec spec, CancelHandle cancel = {});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Runs a capability export (() -> i32, 0 = success) with the input bytes; gives the output
    // bytes or the error text. The instance stays usable after a failed call.
    Outcome<Bytes> call(std::string_view export_name, const Bytes& input);
    // Runs any export of i32/i64 arguments and results, as bit patterns, under the same limits.
    Outcome<std::vector<std::uint64_t>> invoke(std::string_view export_name,
                                               const std::vector<std::uint64_t>& args);

    struct State;

private:
    explicit Instance(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Decodes and validates a module and checks what the runtime refuses (imported memory or tables,
// no exported memory, a start larger than `page_limit`): the reason it would not start, if any.
// Imports are resolved only when it starts.
Outcome<void> check_module(const Bytes& module, std::uint32_t page_limit);

// The module as the runtime runs it: with the time checks woven in (one added import "rvh"."tick"
// and one added global). Exposed for tests, the fuzz target and the benchmark.
Outcome<Bytes> rewrite_module(const Bytes& module);

// Runs one export of a module that has no imports as it is, without the time checks or any limit:
// only the benchmark's measure of what the checks cost.
Outcome<std::vector<std::uint64_t>> invoke_unchecked(const Bytes& module, std::string_view export_name,
                                                     const std::vector<std::uint64_t>& args);

}  // namespace extension_host
