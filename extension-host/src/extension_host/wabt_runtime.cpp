// Every use of wabt lives in this file, built as C++17: wabt's interpreter headers do not compile
// as C++20 with g++ 12.
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <wabt/binary-reader-ir.h>
#include <wabt/binary-reader.h>
#include <wabt/binary-writer.h>
#include <wabt/cast.h>
#include <wabt/error.h>
#include <wabt/feature.h>
#include <wabt/interp/binary-reader-interp.h>
#include <wabt/interp/interp.h>
#include <wabt/ir.h>
#include <wabt/stream.h>

#include "extension_host/guest_abi.hpp"
#include "extension_host/module_sizes.hpp"
#include "extension_host/runtime.hpp"

namespace extension_host {
namespace {

namespace wi = wabt::interp;

// How many function entries and loop rounds may pass between two looks at the clock and the cancel
// flag. A larger value costs less time but reacts later to a limit.
constexpr std::uint32_t kFuelRefill = 10000;
constexpr std::uint64_t kTableLimit = 1000000;
constexpr std::uint64_t kPageBytes = 65536;
// What one table entry may hold of the host's memory: the reference, and the slack of its vector
// when the table grows.
constexpr std::uint64_t kTableEntryBytes = 16;

// The fallback serves a reader that fails without recording an error.
std::string first_error(const wabt::Errors& errors, std::string_view fallback) {
    if (errors.empty()) return std::string(fallback);
    return errors.front().message;
}

// ---- The rewrite: a fuel global spent at every function entry and loop head ----

struct Rewriter {
    // Example with 3 imported functions: 0 to 2 keep their index, tick becomes 3, and the first
    // defined function moves from 3 to 4.
    wabt::Index first_shifted;  // function indices from here move up by one
    // Index of the added global that counts down.
    wabt::Index fuel;
    // Index of the added import, equal to first_shifted in rewrite.
    wabt::Index tick;

    // Must reach each reference exactly once: a second pass would shift it again and make it name
    // the next function.
    void remap(wabt::Var& var) const {
        if (var.is_index() && var.index() >= first_shifted) var.set_index(var.index() + 1);
    }

    // Builds "fuel = fuel - 1; if (fuel <= 0) fuel = tick()". It leaves the operand stack as it
    // found it and touches no local, so it can stand at the head of any body. From 0 the first
    // check gives -1 and calls tick; after a refill of 10000 the 10000th check calls it again. The
    // comparison has to be signed for the -1 to count.
    wabt::ExprList check() const {
        wabt::ExprList l;
        l.push_back(std::make_unique<wabt::GlobalGetExpr>(wabt::Var(fuel, {})));
        l.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I32(1)));
        l.push_back(std::make_unique<wabt::BinaryExpr>(wabt::Opcode::I32Sub));
        l.push_back(std::make_unique<wabt::GlobalSetExpr>(wabt::Var(fuel, {})));
        l.push_back(std::make_unique<wabt::GlobalGetExpr>(wabt::Var(fuel, {})));
        l.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I32(0)));
        l.push_back(std::make_unique<wabt::CompareExpr>(wabt::Opcode::I32LeS));
        auto refill = std::make_unique<wabt::IfExpr>();
        refill->true_.exprs.push_back(std::make_unique<wabt::CallExpr>(wabt::Var(tick, {})));
        refill->true_.exprs.push_back(std::make_unique<wabt::GlobalSetExpr>(wabt::Var(fuel, {})));
        l.push_back(std::move(refill));
        return l;
    }

    void prepend_check(wabt::ExprList& exprs) const {
        auto c = check();
        exprs.splice(exprs.begin(), c);
    }

    // Remaps before inserting, so the inserted calls to tick keep their index.
    void walk(wabt::ExprList& exprs, bool insert_checks) const {
        // Visits nested bodies recursively, since a call can stand at any depth. Indirect calls
        // need no change here: they name a table and a type, and the function references in the
        // element segments are remapped by rewrite.
        for (wabt::Expr& e : exprs) {
            switch (e.type()) {
            case wabt::ExprType::Call: remap(wabt::cast<wabt::CallExpr>(&e)->var); break;
            case wabt::ExprType::ReturnCall: remap(wabt::cast<wabt::ReturnCallExpr>(&e)->var); break;
            case wabt::ExprType::RefFunc: remap(wabt::cast<wabt::RefFuncExpr>(&e)->var); break;
            case wabt::ExprType::Block: walk(wabt::cast<wabt::BlockExpr>(&e)->block.exprs, insert_checks); break;
            case wabt::ExprType::Loop: {
                auto& body = wabt::cast<wabt::LoopExpr>(&e)->block.exprs;
                walk(body, insert_checks);
                // Placed inside the loop, because a branch to a loop jumps to the head of its
                // body. A check before the loop would run once and let an endless loop go on.
                if (insert_checks) prepend_check(body);
                break;
            }
            case wabt::ExprType::If: {
                auto* i = wabt::cast<wabt::IfExpr>(&e);
                walk(i->true_.exprs, insert_checks);
                walk(i->false_, insert_checks);
                break;
            }
            case wabt::ExprType::Try: {
                auto* t = wabt::cast<wabt::TryExpr>(&e);
                walk(t->block.exprs, insert_checks);
                for (auto& c : t->catches) walk(c.exprs, insert_checks);
                break;
            }
            default: break;
            }
        }
    }
};

wabt::Features ir_features() {
    wabt::Features f;
    // Read these only to refuse them with a clear text.
    f.enable_threads();
    f.enable_memory64();
    return f;
}

// After this only function imports are left. rewrite builds on that: tick can go to the end of the
// import list, and a new global at the end moves no existing index.
Outcome<void> check_ir(const wabt::Module& m, const ModuleSpec& spec) {
    for (const wabt::Import* imp : m.imports) {
        if (imp->kind() == wabt::ExternalKind::Memory) return tl::unexpected(std::string("a memory import is not allowed"));
        if (imp->kind() == wabt::ExternalKind::Table) return tl::unexpected(std::string("a table import is not allowed"));
        if (imp->kind() != wabt::ExternalKind::Func)
            return tl::unexpected("unknown import " + guest_part(spec, imp->module_name + "." + imp->field_name));
    }
    for (const wabt::Memory* mem : m.memories) {
        if (mem->page_limits.is_64) return tl::unexpected(std::string("64-bit memory is not allowed"));
        if (mem->page_limits.is_shared) return tl::unexpected(std::string("shared memory is not allowed"));
    }
    return {};
}

// `between` runs between the steps of the load, which may stop it (cancelled, out of time).
Outcome<Bytes> rewrite(const Bytes& bytes, const ModuleSpec& spec, const std::function<Outcome<void>()>& between) {
    // Before any decoder: a few bytes may declare more than the extension's memory could hold.
    TRY(check_declared_sizes(bytes, std::uint64_t{spec.page_limit} << 16));
    wabt::Errors errors;
    // Debug names are read, reading stops at the first error, and a faulty custom section does not
    // refuse the module.
    wabt::ReadBinaryOptions read(ir_features(), nullptr, true, true, false);
    {
        // The IR reader neither validates nor survives every malformed body (it asserts), and
        // the writer asserts on indices out of range: the validating reader goes first.
        wi::ModuleDesc unused;
        if (wabt::Failed(wi::ReadBinaryInterp("module", bytes.data(), bytes.size(), read, &errors, &unused)))
            return tl::unexpected(first_error(errors, "the module is not valid"));
    }
    TRY(between());
    wabt::Module m;
    if (wabt::Failed(wabt::ReadBinaryIr("module", bytes.data(), bytes.size(), read, &errors, &m)))
        return tl::unexpected(first_error(errors, "the module cannot be read"));
    TRY(check_ir(m, spec));
    TRY(between());

    // tick has the type () -> i32. The module's own entry for that type is used if it has one,
    // otherwise one is appended, which leaves the existing type indices alone.
    wabt::FuncSignature sig;
    sig.result_types.push_back(wabt::Type::I32);
    wabt::Index type_index = m.GetFuncTypeIndex(sig);
    if (type_index == wabt::kInvalidIndex) {
        auto field = std::make_unique<wabt::TypeModuleField>();
        auto type = std::make_unique<wabt::FuncType>();
        type->sig = sig;
        field->type = std::move(type);
        type_index = static_cast<wabt::Index>(m.types.size());
        m.AppendField(std::move(field));
    }

    auto global_field = std::make_unique<wabt::GlobalModuleField>();
    global_field->global.type = wabt::Type::I32;
    global_field->global.mutable_ = true;
    // Starting at 0 makes the very first check call tick, so a limit that has already passed stops
    // the plug-in at its first function entry.
    global_field->global.init_expr.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I32(0)));
    // Taken before the append, when the size is the index the new global will get.
    const auto fuel = static_cast<wabt::Index>(m.globals.size());
    m.AppendField(std::move(global_field));

    // Both numbers are the old count of function imports: tick takes that index and everything
    // from there on moves up by one.
    const Rewriter r{m.num_func_imports, fuel, m.num_func_imports};
    // m.funcs begins with the imported functions. What is prepended to those has no effect, as a
    // module's code section holds only defined functions. Each body is walked first; otherwise the
    // remap would turn the inserted call to tick into one to the first defined function.
    for (wabt::Func* f : m.funcs) {
        r.walk(f->exprs, true);
        r.prepend_check(f->exprs);
    }
    // Constant expressions can name functions through ref.func, so they are remapped, but they may
    // not hold calls or branches and get no checks.
    for (wabt::Global* g : m.globals) r.walk(g->init_expr, false);
    for (wabt::ElemSegment* s : m.elem_segments)
        for (auto& e : s->elem_exprs) r.walk(e, false);
    // Exports share one index field for all kinds, so only those of functions may be shifted.
    for (wabt::Export* e : m.exports)
        if (e->kind == wabt::ExternalKind::Func) r.remap(e->var);
    for (wabt::Var* s : m.starts) r.remap(*s);

    // Added as the last function import, so it takes the first index after the old imports; the
    // vectors are edited by hand because AppendField would put it after the defined functions.
    auto import = std::make_unique<wabt::FuncImport>();
    import->module_name = std::string(kGuestModule);
    import->field_name = "tick";
    import->func.decl.has_func_type = true;
    import->func.decl.type_var = wabt::Var(type_index, {});
    import->func.decl.sig = sig;
    // Kept because the import field takes over ownership; m.imports and m.funcs hold only plain
    // pointers into it.
    wabt::FuncImport* raw = import.get();
    m.fields.push_back(std::make_unique<wabt::ImportModuleField>(std::move(import)));
    m.imports.push_back(raw);
    // The position in m.funcs is the function index, so the import goes exactly behind the old
    // ones. The count may be raised only afterwards, as it gives the position here.
    m.funcs.insert(m.funcs.begin() + m.num_func_imports, &raw->func);
    ++m.num_func_imports;

    TRY(between());
    wabt::MemoryStream out;
    const wabt::WriteBinaryOptions write(ir_features(), true, false, true);
    if (wabt::Failed(wabt::WriteBinaryModule(&out, &m, write)))
        return tl::unexpected(std::string("the module cannot be rewritten"));
    return std::move(out.output_buffer().data);
}

// ---- Imports the plug-in may ask for ----

using wabt::Type;
using Sig = std::pair<std::vector<Type>, std::vector<Type>>;

// Keeps the order of the kinds, since same_sig compares position by position.
std::vector<Type> types_of(const std::vector<ValueKind>& kinds) {
    std::vector<Type> out;
    for (ValueKind k : kinds) out.push_back(k == ValueKind::I32 ? Type::I32 : Type::I64);
    return out;
}

bool same_sig(const wi::FuncType& t, const Sig& s) {
    return t.params == s.first && t.results == s.second;
}

// Gives texts such as "(i32, i64) -> (i32)", and "() -> ()" for a function without either.
std::string sig_text(const std::vector<Type>& params, const std::vector<Type>& results) {
    auto list = [](const std::vector<Type>& v) {
        std::string s = "(";
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::string(v[i].GetName());
        return s + ")";
    };
    return list(params) + " -> " + list(results);
}

// An i32 is widened with zeros, not by its sign: -1 becomes 4294967295. A reader that wants the
// sign casts back to 32 bits, as Instance::call does for the result code.
std::uint64_t bits_of(const wi::Value& v, Type t) {
    return t == Type::I32 ? static_cast<std::uint64_t>(v.Get<wi::u32>()) : v.Get<wi::u64>();
}

// For an i32 the upper 32 bits are dropped without an error.
wi::Value value_of(std::uint64_t bits, Type t) {
    return t == Type::I32 ? wi::Value::Make(static_cast<wi::u32>(bits)) : wi::Value::Make(bits);
}

}  // namespace

// Everything one instance needs, and at the same time the HostCall that the caller's host
// functions see. The host functions keep a reference to it, so it must stay at its address; moving
// the unique_ptr that owns it does not move it.
struct Instance::State final : HostCall {
    ModuleSpec spec;
    CancelHandle cancel;
    // Lets one call run at a time, as the fields below hold the data of a single call. The cancel
    // handle is not covered, so another thread can stop a call that holds the lock.
    std::mutex call_mutex;
    // Must be declared before the Ptr members, so that it is destroyed after them: each releases
    // its root in the store when it goes.
    wi::Store store;
    wi::Instance::Ptr instance;
    // Owned by the store; null until create has found the exported memory.
    wi::Memory* memory = nullptr;
    std::vector<wi::HostFunc::Ptr> host_funcs;
    // Empty means that no time limit applies.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    CallBlocks blocks;
    Bytes input;
    // Empty until the plug-in sets an output; call then gives empty bytes.
    std::optional<Bytes> output;
    // The plug-in's own error text, which call reports ahead of the result code.
    std::optional<std::string> error;
    WasiFiles files;
    HttpLast http;
    LogBudget log_budget;

    const Bytes* block(std::int64_t handle) const override { return blocks.get(handle); }
    std::string guest_part(std::string text) const override { return extension_host::guest_part(spec, std::move(text)); }
    Outcome<std::int64_t> new_block(Bytes bytes) override { return blocks.add(std::move(bytes)); }
    bool past_limits() const override { return !tick_check(); }

    GuestMemory guest_memory() {
        // Fetched on every host call: memory.grow may have moved the bytes. While the start
        // function runs the instance is not known yet, so its host calls see no memory at all.
        if (!memory) return GuestMemory{};
        return GuestMemory{memory->UnsafeData(), memory->ByteSize()};
    }

    // Cancelling is tested first, so a call that was cancelled and is also late reports the
    // cancellation.
    Outcome<void> tick_check() const {
        if (cancel.cancelled()) return tl::unexpected(std::string(kCancelledText));
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            return tl::unexpected(std::string(kTimeLimitText));
        return {};
    }

    // Clears what the previous call left and starts a full time limit afresh. The steady clock
    // keeps the deadline right when the system's clock is changed. `input` is not touched, so call
    // sets it afterwards.
    void start_call() {
        blocks.clear();
        output.reset();
        error.reset();
        deadline.reset();
        log_budget = {};
        if (spec.time_limit) deadline = std::chrono::steady_clock::now() + *spec.time_limit;
    }

    // Belongs after each run, failed ones included, so that the log budget of that run is settled
    // before start_call resets it.
    void end_call() { log_dropped(spec, log_budget); }
};

namespace {

using State = Instance::State;
using GuestBody = std::function<Outcome<std::vector<std::uint64_t>>(State&, const std::vector<std::uint64_t>&)>;

// Wraps a body as a wabt host function: converts the arguments to bit patterns, runs the body and
// converts the results back. A failure becomes a trap with the same text, which run later hands to
// the caller. The type is copied into the closure, but `st` is a reference and must outlive the
// function.
wi::HostFunc::Ptr make_host(State& st, const wi::FuncType& type, GuestBody body) {
    auto callback = [&st, type, body = std::move(body)](wi::Thread&, const wi::Values& params,
                                                         wi::Values& results, wi::Trap::Ptr* trap) -> wabt::Result {
        std::vector<std::uint64_t> args;
        for (std::size_t i = 0; i < params.size(); ++i) args.push_back(bits_of(params[i], type.params[i]));
        Outcome<std::vector<std::uint64_t>> out = tl::unexpected(std::string("host function failed"));
        // wabt is built without exceptions: nothing may unwind through it.
        try {
            out = body(st, args);
        } catch (const std::exception& e) {
            out = tl::unexpected(std::string("host function failed: ") + e.what());
        } catch (...) {
            out = tl::unexpected(std::string("host function failed"));
        }
        // A body that returns the wrong number of results is stopped here, because the loop below
        // indexes its vector by the declared results.
        if (out && out->size() != type.results.size()) out = tl::unexpected(std::string("host function failed"));
        if (!out) {
            *trap = wi::Trap::New(st.store, out.error());
            return wabt::Result::Error;
        }
        for (std::size_t i = 0; i < results.size(); ++i) results[i] = value_of((*out)[i], type.results[i]);
        return wabt::Result::Ok;
    };
    return wi::HostFunc::New(st.store, type, std::move(callback));
}

// The number returned goes straight into the fuel global. An error traps instead, and that is how
// a deadline or a cancellation ends plug-in code that calls no other host function.
GuestBody tick_body() {
    return [](State& st, const std::vector<std::uint64_t>&) -> Outcome<std::vector<std::uint64_t>> {
        TRY(st.tick_check());
        return std::vector<std::uint64_t>{kFuelRefill};
    };
}

// Holds a reference to an element of st.spec.host_functions, so that vector must not change once
// the imports are resolved.
GuestBody caller_body(const HostFunction& f) {
    return [&f](State& st, const std::vector<std::uint64_t>& args) { return f.body(st, args); };
}

// The context is built anew for each host call, so the memory's address and size are current even
// after the plug-in has grown it.
GuestBody builtin_body(const GuestFunction& g) {
    return [&g](State& st, const std::vector<std::uint64_t>& args) {
        GuestContext ctx{st.spec, st.blocks, st.input, st.output, st.error, st.guest_memory(),
                         [&st] { return st.tick_check(); }, st.deadline, st.files, st.http,
                         st.log_budget};
        return g.body(ctx, args);
    };
}

// Finds the host function behind one import. In the guest module tick comes first, then the
// caller's functions, then the built-in ones, so a caller's function hides a built-in of the same
// name. Once a name matches, a wrong type is an error and no further candidate is tried.
Outcome<wi::HostFunc::Ptr> resolve_import(State& st, const wi::ImportDesc& imp) {
    const std::string name = imp.type.module + "." + imp.type.name;
    const auto* type = wabt::dyn_cast<wi::FuncType>(imp.type.type.get());
    if (!type) return tl::unexpected("unknown import " + guest_part(st.spec, name));

    auto typed = [&](const std::vector<Type>& p, const std::vector<Type>& r,
                     GuestBody body) -> Outcome<wi::HostFunc::Ptr> {
        // The signatures must be identical, since make_host converts values by the declared type
        // and the bodies read arguments by position.
        if (!same_sig(*type, {p, r}))
            return tl::unexpected("import " + guest_part(st.spec, name) + " has the type " + sig_text(type->params, type->results) +
                                  ", expected " + sig_text(p, r));
        return make_host(st, *type, std::move(body));
    };

    if (imp.type.module == kGuestModule) {
        if (imp.type.name == "tick") return typed({}, {Type::I32}, tick_body());
        for (const HostFunction& f : st.spec.host_functions) {
            if (f.name != imp.type.name) continue;
            return typed(types_of(f.params), types_of(f.results), caller_body(f));
        }
        if (const GuestFunction* g = find_guest_function(imp.type.name)) return typed(types_of(g->params), types_of(g->results), builtin_body(*g));
    }
    if (imp.type.module == kWasiModule) {
        if (const GuestFunction* g = find_wasi_function(imp.type.name, st.spec.wasi))
            return typed(types_of(g->params), types_of(g->results), builtin_body(*g));
    }
    return tl::unexpected("unknown import " + guest_part(st.spec, name));
}

// Runs one function with bit patterns in and out. Count and types are checked before anything
// runs, so bits_of and value_of meet only i32 and i64; an export with an f64 parameter is refused,
// for example. It sets no deadline itself: create, call and invoke do that through start_call.
Outcome<std::vector<std::uint64_t>> run(State& st, wi::Func& f, const std::vector<std::uint64_t>& args) {
    const wi::FuncType& type = f.type();
    if (args.size() != type.params.size()) return tl::unexpected(std::string("wrong number of arguments"));
    wi::Values params, results;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (type.params[i] != Type::I32 && type.params[i] != Type::I64)
            return tl::unexpected(std::string("unsupported argument type"));
        params.push_back(value_of(args[i], type.params[i]));
    }
    for (Type t : type.results)
        if (t != Type::I32 && t != Type::I64) return tl::unexpected(std::string("unsupported result type"));
    // Saves a cancelled call from starting at all, rather than waiting for its first tick.
    if (st.cancel.cancelled()) return tl::unexpected(std::string(kCancelledText));
    wi::Trap::Ptr trap;
    // The trap carries the text of the host function that failed, or wabt's own for a fault such
    // as a division by zero.
    if (wabt::Failed(f.Call(st.store, params, results, &trap)))
        return tl::unexpected(trap ? trap->message() : std::string("the call failed"));
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < results.size(); ++i) out.push_back(bits_of(results[i], type.results[i]));
    return out;
}

// The instance's exports and the descriptions in its module have the same order, so one index
// serves both. The kind is tested before UnsafeGet, which does not check it. The pointer is not an
// owner and holds only while the instance lives.
wi::Func* find_export(State& st, std::string_view name) {
    const auto& exports = st.instance->exports();
    const auto& descs = st.store.UnsafeGet<wi::Module>(st.instance->module())->desc().exports;
    for (std::size_t i = 0; i < descs.size(); ++i)
        if (descs[i].type.name == name && descs[i].type.type->kind == wi::ExternKind::Func)
            return st.store.UnsafeGet<wi::Func>(exports[i]).get();
    return nullptr;
}

// Sets the maxima of the tables and the memory so that together they stay within the memory limit:
// the tables, all of them together, may take up to an eighth of it (and 1000000 entries), shared
// equally by those that may grow; the memory takes the pages left.
Outcome<void> check_desc(wi::ModuleDesc& desc, std::uint32_t page_limit) {
    // With 4096 pages an eighth would allow 2097152 entries, so the limit of 1000000 decides; with
    // 16 pages the budget is 8192 entries.
    const std::uint64_t table_budget =
        std::min<std::uint64_t>(kTableLimit, std::uint64_t{page_limit} * kPageBytes / kTableEntryBytes / 8);
    std::uint64_t entries = 0;
    for (const auto& t : desc.tables) {
        // Checking each table before adding it also keeps the sum from overflowing.
        if (t.type.limits.initial > kTableLimit) return tl::unexpected(std::string("a table holds more than 1000000 entries"));
        entries += t.type.limits.initial;
    }
    if (entries > table_budget)
        return tl::unexpected("the tables start with " + std::to_string(entries) + " entries, more than the limit of " +
                              std::to_string(table_budget));
    // The size a table may wish to grow to: its declared maximum, cut to 1000000, or 1000000 if it
    // declares none.
    const auto wanted = [](const wabt::Limits& l) {
        return l.has_max ? std::min<std::uint64_t>(l.max, kTableLimit) : kTableLimit;
    };
    std::uint64_t growable = 0;
    for (const auto& t : desc.tables) growable += wanted(t.type.limits) > t.type.limits.initial ? 1 : 0;
    // Rounded down, so the shares together never pass what is left of the budget. With no growable
    // table the division by zero is avoided.
    const std::uint64_t share = growable ? (table_budget - entries) / growable : 0;
    for (auto& t : desc.tables) {
        auto& l = t.type.limits;
        // The comparison guards the unsigned subtraction. With 4096 pages, a single table of 10
        // entries and no maximum wants 999990 more, and its share is just that, so its maximum
        // becomes 1000000.
        const std::uint64_t growth = std::min(wanted(l) > l.initial ? wanted(l) - l.initial : 0, share);
        l.max = l.initial + growth;
        l.has_max = true;
        entries += growth;
    }
    // The tables' bytes are rounded up to whole pages: 1000000 entries take 16000000 bytes, or 245
    // pages, which leaves 3851 of 4096. It cannot fall below zero, as the tables get at most an
    // eighth.
    const std::uint64_t pages = page_limit - (entries * kTableEntryBytes + kPageBytes - 1) / kPageBytes;
    for (auto& m : desc.memories) {
        auto& l = m.type.limits;
        if (l.initial > pages)
            return tl::unexpected("the memory starts with " + std::to_string(l.initial) + " pages, more than the limit of " +
                                  std::to_string(pages));
        // A lower maximum of the module's own is kept. Beyond the maximum memory.grow fails inside
        // the plug-in and gives -1, without a trap.
        l.max = l.has_max ? std::min<std::uint64_t>(l.max, pages) : pages;
        l.has_max = true;
    }
    bool exported_memory = false;
    // The name has to be exactly "memory", the one create looks up to give the host functions
    // access.
    for (const auto& e : desc.exports)
        if (e.type.name == "memory" && e.type.type->kind == wi::ExternKind::Memory) exported_memory = true;
    if (!exported_memory) return tl::unexpected(std::string("the module exports no memory"));
    return {};
}

}  // namespace

Outcome<Bytes> rewrite_module(const Bytes& module) {
    // Uses the defaults of ModuleSpec, so names in error texts are not masked by a caller's
    // function, and a `between` that never stops the work.
    return rewrite(module, ModuleSpec{}, [] { return Outcome<void>{}; });
}

Outcome<void> check_module(const Bytes& module, std::uint32_t page_limit) {
    // Checks the rewritten form, since that is what would run, and reads it a second time to get
    // the description that check_desc needs.
    const Bytes rewritten = TRY(rewrite_module(module));
    wabt::Errors errors;
    wi::ModuleDesc desc;
    wabt::ReadBinaryOptions read(wabt::Features{}, nullptr, false, true, false);
    if (wabt::Failed(wi::ReadBinaryInterp("module", rewritten.data(), rewritten.size(), read, &errors, &desc)))
        return tl::unexpected(first_error(errors, "the module is not valid"));
    return check_desc(desc, page_limit);
}

Outcome<std::vector<std::uint64_t>> invoke_unchecked(const Bytes& module, std::string_view export_name,
                                                     const std::vector<std::uint64_t>& args) {
    // start_call is never run on this state, so there is no deadline. It is declared before the
    // module pointer below, so that the store outlives it.
    State st;
    wabt::Errors errors;
    wi::ModuleDesc desc;
    wabt::ReadBinaryOptions read(wabt::Features{}, nullptr, false, true, false);
    if (wabt::Failed(wi::ReadBinaryInterp("module", module.data(), module.size(), read, &errors, &desc)))
        return tl::unexpected(first_error(errors, "the module is not valid"));
    // Instantiate gets an empty import list below, so a module with imports has to be refused
    // first.
    if (!desc.imports.empty()) return tl::unexpected(std::string("the module has imports"));
    wi::Module::Ptr mod = wi::Module::New(st.store, std::move(desc));
    wi::Trap::Ptr trap;
    st.instance = wi::Instance::Instantiate(st.store, mod.ref(), {}, &trap);
    if (!st.instance) return tl::unexpected(trap ? trap->message() : std::string("the module cannot be instantiated"));
    wi::Func* f = find_export(st, export_name);
    if (!f) return tl::unexpected(std::string("no such export"));
    return run(st, *f, args);
}

Instance::Instance(std::unique_ptr<State> state) : state_(std::move(state)) {}
Instance::~Instance() = default;

Outcome<std::unique_ptr<Instance>> Instance::create(ModuleSpec spec, CancelHandle cancel) {
    auto st = std::make_unique<State>();
    st->cancel = cancel;
    // Has to come before start_call, which takes the time limit from the spec.
    st->spec = std::move(spec);
    // The load runs under the start's time limit and stops when cancelled.
    st->start_call();
    const auto between = [&st] { return st->tick_check(); };
    // Stops at once, before any decoding, if the handle was cancelled beforehand.
    TRY(between());
    Bytes rewritten = TRY(rewrite(st->spec.module, st->spec, between));
    // The original bytes are not needed again; clear alone would keep their storage for as long as
    // the instance lives.
    st->spec.module.clear();
    st->spec.module.shrink_to_fit();
    // The folder is opened only when WASI is on; otherwise the mount is ignored without an error.
    if (st->spec.read_only_mount && st->spec.wasi && !st->files.mount(*st->spec.read_only_mount))
        return tl::unexpected(std::string("the folder for /files cannot be opened"));

    wabt::Errors errors;
    wi::ModuleDesc desc;
    wabt::ReadBinaryOptions read(wabt::Features{}, nullptr, false, true, false);
    if (wabt::Failed(wi::ReadBinaryInterp("module", rewritten.data(), rewritten.size(), read, &errors, &desc)))
        return tl::unexpected(first_error(errors, "the module is not valid"));
    // Frees the rewritten bytes before the plug-in's memory is set up; the description is all that
    // is used from here on.
    rewritten = Bytes{};
    // Also writes the maxima into `desc`, so it must run before the description is moved into the
    // module.
    TRY(check_desc(desc, st->spec.page_limit));
    TRY(between());

    wi::RefVec imports;
    // Instantiate matches imports by position, so the order of desc.imports must be kept.
    // host_funcs holds the owning pointers, as `imports` has only plain references; the reference
    // is taken before the pointer is moved away.
    for (const auto& imp : desc.imports) {
        auto f = TRY(resolve_import(*st, imp));
        imports.push_back(f.ref());
        st->host_funcs.push_back(std::move(f));
    }
    wi::Module::Ptr module = wi::Module::New(st->store, std::move(desc));

    // The start function runs inside Instantiate, under the limits of the load.
    wi::Trap::Ptr trap;
    TRY(between());
    st->instance = wi::Instance::Instantiate(st->store, module.ref(), imports, &trap);
    // Comes before the error is returned, so that a start function that traps still has its log
    // budget settled.
    st->end_call();
    if (!st->instance) return tl::unexpected(trap ? trap->message() : std::string("the module cannot be instantiated"));

    // Read from the module, because `desc` was moved into it.
    const auto& descs = module->desc().exports;
    for (std::size_t i = 0; i < descs.size(); ++i)
        if (descs[i].type.name == "memory" && descs[i].type.type->kind == wi::ExternKind::Memory)
            st->memory = st->store.UnsafeGet<wi::Memory>(st->instance->exports()[i]).get();

    // Optional: a module without this export is ready as it is. It runs with a new time limit of
    // its own, not with what the load left over.
    if (wi::Func* init = find_export(*st, "_initialize")) {
        st->start_call();
        if (!init->type().params.empty() || !init->type().results.empty())
            return tl::unexpected(std::string("_initialize has the wrong type"));
        // The outcome is kept until end_call has run; returning at once on an error would skip it.
        auto ran = run(*st, *init, {});
        st->end_call();
        TRY(ran);
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<Instance>(new Instance(std::move(st)));
}

// Only a function () -> i32 is accepted, which is why reading the first result below needs no
// check. A missing export or a wrong type returns before start_call and so starts no time limit.
Outcome<Bytes> Instance::call(std::string_view export_name, const Bytes& input) {
    State& st = *state_;
    std::lock_guard lock(st.call_mutex);
    wi::Func* f = find_export(st, export_name);
    if (!f) return tl::unexpected("the module has no export \"" + std::string(export_name) + "\"");
    if (!f->type().params.empty() || f->type().results != std::vector<Type>{Type::I32})
        return tl::unexpected("the export \"" + std::string(export_name) + "\" has the wrong type");
    st.start_call();
    st.input = input;
    auto result = run(st, *f, {});
    st.end_call();
    // The call's data is released on failure as well, so a large input does not stay in memory
    // until the next call. `output` and `error` remain, as they are read below.
    st.input.clear();
    st.blocks.clear();
    // The order sets which reason is reported: a trap first, then the plug-in's own error text,
    // even if it returned 0, and last the bare code. The cast restores the sign, so 4294967295 is
    // shown as -1.
    if (!result) return tl::unexpected(result.error());
    if (st.error) return tl::unexpected(*st.error);
    if ((*result)[0] != 0)
        return tl::unexpected("the call failed with the code " + std::to_string(static_cast<std::int32_t>((*result)[0])));
    // Moves the output out, so the bytes are not copied; the next start_call resets what is left.
    return st.output ? std::move(*st.output) : Bytes{};
}

// Unlike call, it gives the raw results and reads neither `output` nor `error`: a non-zero result
// is no failure here. The input is empty, as call clears it after each run.
Outcome<std::vector<std::uint64_t>> Instance::invoke(std::string_view export_name,
                                                     const std::vector<std::uint64_t>& args) {
    State& st = *state_;
    std::lock_guard lock(st.call_mutex);
    wi::Func* f = find_export(st, export_name);
    if (!f) return tl::unexpected("the module has no export \"" + std::string(export_name) + "\"");
    st.start_call();
    auto result = run(st, *f, args);
    st.end_call();
    st.blocks.clear();
    return result;
}

}  // namespace extension_host
