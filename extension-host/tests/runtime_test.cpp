/*
 * Drives the WebAssembly runtime with small modules compiled in as byte arrays and checks what
 * comes back through its public calls. A test copies an array into a ModuleSpec, adds the limits,
 * callbacks or host functions it needs and creates an Instance; a refused module or a failing
 * start function shows up there as an error text. On a live instance, call passes bytes into and
 * out of a named export, while invoke passes and returns plain 64-bit values. Failures are
 * returned as text, so the checks compare wording: whole, by its start, or by a part. The spec is
 * moved into the instance, so limits must be set before creation.
 */
#include "extension_host/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "big_memory.wasm.h"
#include "big_table.wasm.h"
#include "chatty.wasm.h"
#include "global_import.wasm.h"
#include "host_functions.wasm.h"
#include "initialize.wasm.h"
#include "many_tables.wasm.h"
#include "memory64.wasm.h"
#include "memory_import.wasm.h"
#include "mistyped_import.wasm.h"
#include "no_memory.wasm.h"
#include "shared_memory.wasm.h"
#include "start_log.wasm.h"
#include "start_spin.wasm.h"
#include "table_import.wasm.h"
#include "traps.wasm.h"
#include "unknown_import.wasm.h"

using namespace extension_host;
using namespace std::chrono_literals;

namespace {

// The length is a separate argument because the array arrives here as a bare pointer. The result
// is a copy the spec can own and move.
Bytes wasm(const unsigned char* data, unsigned int len) { return Bytes(data, data + len); }
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// For tests that need a working instance. A failed creation is recorded with its error text and
// gives null, so callers follow with ASSERT_TRUE(inst) before using it. EXPECT is needed here
// because gtest's ASSERT macros work only in functions returning void. Tests that expect a refusal
// call Instance::create themselves, as this helper would mark them failed.
std::unique_ptr<Instance> start(ModuleSpec spec, CancelHandle cancel = {}) {
    auto made = Instance::create(std::move(spec), cancel);
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : nullptr;
}

// Sets nothing but the module, so the other fields keep their defaults and a test changes just the
// limit or callback it is about.
ModuleSpec spec_of(Bytes module) {
    ModuleSpec spec;
    spec.module = std::move(module);
    return spec;
}

}  // namespace

// The cases run in order on one instance. Every row after a trap, an exhausted stack or a bad
// pointer therefore also shows that the failed call left the instance usable, and the two echo
// rows after "hoard" show that its blocks no longer count against later calls.
TEST(Runtime, CallsAnswerOutputErrorsAndTrapsAndStayUsable) {
    auto inst = start(spec_of(wasm(traps_wasm, traps_wasm_len)));
    ASSERT_TRUE(inst);
    struct Case {
        const char* export_name;
        const char* input;
        const char* output;  // nullptr when the call fails
        const char* error;   // the start of the error text
    };
    const Case cases[] = {
        {"echo", "hello", "hello", nullptr},
        {"echo", "", "", nullptr},
        {"fail", "", nullptr, "bad input"},
        {"code", "", nullptr, "the call failed with the code 7"},
        {"div0", "", nullptr, "integer divide by zero"},
        {"oob", "", nullptr, "out of bounds memory access"},
        {"unreachable", "", nullptr, "unreachable executed"},
        {"recurse", "", nullptr, "call stack exhausted"},
        {"bad_pointer", "", nullptr, "a pointer leaves the plug-in's memory"},
        {"huge_length", "", nullptr, "a pointer leaves the plug-in's memory"},
        {"wrong_type", "", nullptr, "the export \"wrong_type\" has the wrong type"},
        {"absent", "", nullptr, "the module has no export \"absent\""},
        {"hoard", "", nullptr, "the call's blocks passed their size limit"},
        {"echo", "blocks are freed after each call", "blocks are freed after each call", nullptr},
        {"echo", "still here", "still here", nullptr},
    };
    for (const Case& c : cases) {
        auto out = inst->call(c.export_name, text(c.input));
        if (c.output) {
            ASSERT_TRUE(out) << c.export_name << ": " << out.error();
            EXPECT_EQ(str(*out), c.output);
        } else {
            // ASSERT rather than EXPECT: the next line reads the error, which exists only when the
            // call failed.
            ASSERT_FALSE(out) << c.export_name;
            // rfind with position 0 can match only at the very start, so this is a prefix test. A
            // trap's text may go on after the listed words without failing the case.
            EXPECT_EQ(out.error().rfind(c.error, 0), 0u) << c.export_name << ": " << out.error();
        }
    }
}

TEST(Runtime, EndlessLoopStopsAtTheTimeLimitAndTheInstanceAnswersAgain) {
    auto spec = spec_of(wasm(traps_wasm, traps_wasm_len));
    spec.time_limit = 200ms;
    auto inst = start(std::move(spec));
    ASSERT_TRUE(inst);
    const auto t0 = std::chrono::steady_clock::now();
    // The export does not return by itself, so without a working time limit this line would hang
    // the test run.
    auto out = inst->call("spin", {});
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kTimeLimitText);
    // Only a lower bound is checked: a limit that fires early fails the test, while a slow or busy
    // machine does not.
    EXPECT_GE(took, 200ms);
    auto again = inst->call("echo", text("after"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(str(*again), "after");
    // Each call has its own budget.
    EXPECT_EQ(inst->call("spin", {}).error(), kTimeLimitText);
}

TEST(Runtime, CancelStopsTheRunningCallAndEveryLaterOne) {
    CancelHandle cancel;
    // The handle is passed by value, here and into the thread below. The test relies on copies
    // sharing one state: cancelling the thread's copy must reach the instance.
    auto inst = start(spec_of(wasm(traps_wasm, traps_wasm_len)), cancel);
    ASSERT_TRUE(inst);
    // The pause gives the call below time to enter its loop, so that a running call is what gets
    // stopped. Should the cancel win the race, the expected text is the same.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(50ms);
        cancel.cancel();
    });
    auto out = inst->call("spin", {});
    // Joined before the first ASSERT that could leave the test: destroying a thread that is still
    // joinable ends the whole process.
    canceller.join();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kCancelledText);
    // A cancel is lasting, unlike the time limit, after which the instance answers again. Even a
    // harmless echo is refused from now on.
    EXPECT_EQ(inst->call("echo", text("x")).error(), kCancelledText);
}

// Covers both moments at which no guest code is running: between creation and the first call,
// where the call reports the cancel, and before creation, where no instance is made at all.
TEST(Runtime, CancelBeforeTheCallOrTheStart) {
    CancelHandle early;
    auto inst = start(spec_of(wasm(traps_wasm, traps_wasm_len)), early);
    ASSERT_TRUE(inst);
    early.cancel();
    EXPECT_EQ(inst->call("echo", text("x")).error(), kCancelledText);

    CancelHandle before_start;
    before_start.cancel();
    auto refused = Instance::create(spec_of(wasm(traps_wasm, traps_wasm_len)), before_start);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kCancelledText);
}

TEST(Runtime, MemoryGrowAnswersMinusOnePastThePageLimit) {
    struct Case {
        std::uint32_t limit;
        std::uint64_t grow;
        std::uint64_t answer;  // old page count, or 0xffffffff for -1
    };
    // Memory starts with one page; each case runs on a fresh instance.
    const Case cases[] = {
        {4096, 4096, 0xffffffff},
        {4096, 4095, 1},
        {16384, 16384, 0xffffffff},
        {16384, 4096, 1},
    };
    // The starting page counts towards the limit. With a limit of 4096, growing by 4096 would give
    // 4097 pages and is refused, while growing by 4095 gives exactly 4096 and answers the old
    // count, 1. The refusal is the guest's 32-bit -1, which arrives in the 64-bit slot as
    // 0xffffffff without sign extension.
    for (const Case& c : cases) {
        auto spec = spec_of(wasm(traps_wasm, traps_wasm_len));
        spec.page_limit = c.limit;
        auto inst = start(std::move(spec));
        ASSERT_TRUE(inst);
        auto r = inst->invoke("grow", {c.grow});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ((*r)[0], c.answer) << c.limit << " " << c.grow;
        if (c.answer != 0xffffffff) {
            // Asks for one page more than is left. After 4095 of 4096 the memory is full and this
            // asks for 1; after 4096 of 16384 it holds 4097 pages and this asks for 12288, which
            // would make 16385.
            auto more = inst->invoke("grow", {c.limit - c.grow});
            ASSERT_TRUE(more);
            EXPECT_EQ((*more)[0], 0xffffffffu) << "one page past the limit";
        }
    }
}

TEST(Runtime, RefusedModules) {
    struct Case {
        const char* name;
        Bytes module;
        const char* error;
    };
    const Case cases[] = {
        {"no exported memory", wasm(no_memory_wasm, no_memory_wasm_len), "the module exports no memory"},
        {"memory64", wasm(memory64_wasm, memory64_wasm_len), "64-bit memory is not allowed"},
        {"shared memory", wasm(shared_memory_wasm, shared_memory_wasm_len), "shared memory is not allowed"},
        {"initial memory above the limit", wasm(big_memory_wasm, big_memory_wasm_len),
         "the memory starts with 4097 pages, more than the limit of 4096"},
        {"memory import", wasm(memory_import_wasm, memory_import_wasm_len), "a memory import is not allowed"},
        {"table import", wasm(table_import_wasm, table_import_wasm_len), "a table import is not allowed"},
        {"huge table", wasm(big_table_wasm, big_table_wasm_len), "a table holds more than 1000000 entries"},
        {"unknown import", wasm(unknown_import_wasm, unknown_import_wasm_len), "unknown import env.system"},
        {"global import", wasm(global_import_wasm, global_import_wasm_len), "unknown import rvh.fuel"},
        {"mistyped import", wasm(mistyped_import_wasm, mistyped_import_wasm_len),
         "import rvh.input has the type () -> (i32), expected () -> (i64)"},
        {"not a module", text("\0asm but not really"), ""},
        // Indices out of range: refused, not handed to the rewrite.
        {"global out of range", Bytes{0, 'a', 's', 'm', 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0, 3, 2, 1, 0,
                                      10, 7, 1, 5, 0, 0x23, 5, 0x1a, 0x0b}, "global variable out of range"},
        {"call out of range", Bytes{0, 'a', 's', 'm', 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0, 3, 2, 1, 0,
                                    10, 6, 1, 4, 0, 0x10, 9, 0x0b}, "function variable out of range"},
        {"empty", Bytes{}, ""},
    };
    for (const Case& c : cases) {
        auto made = Instance::create(spec_of(c.module));
        ASSERT_FALSE(made) << c.name;
        EXPECT_FALSE(made.error().empty()) << c.name;
        // An empty expected text is found in any string, so for those rows the check above, that
        // some error text is given, is the one that counts.
        EXPECT_NE(made.error().find(c.error), std::string::npos) << c.name << ": " << made.error();
    }
}

TEST(Runtime, MalformedBodiesFoundByFuzzingAreRefused) {
    // Once asserted inside wabt's IR reader, which does not validate.
    std::ifstream in(std::string(RVH_FIXTURES_DIR) + "/malformed_body.wasm", std::ios::binary);
    Bytes module(std::istreambuf_iterator<char>(in), {});
    // A fixture that cannot be opened reads as no bytes, and an empty module is refused too.
    // Without this check the test would pass without having seen the malformed body.
    ASSERT_FALSE(module.empty());
    auto made = Instance::create(spec_of(module));
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().empty());
    // The rewrite is also called directly with the same bytes. It has to report the bad body by
    // itself instead of counting on checks made during creation.
    EXPECT_FALSE(rewrite_module(module));
}

TEST(Runtime, StartFunctionRunsUnderTheTimeLimit) {
    auto spec = spec_of(wasm(start_spin_wasm, start_spin_wasm_len));
    spec.time_limit = 200ms;
    // A module's start function runs while the instance is being created, so the time limit ends
    // the creation itself and its text comes back from here, with no instance to call.
    auto made = Instance::create(std::move(spec));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), kTimeLimitText);
}

TEST(Runtime, StartFunctionSeesNoMemoryThroughHostFunctions) {
    // The instance, and with it its memory, is known only once the start function has returned.
    std::vector<std::string> lines;
    auto spec = spec_of(wasm(start_log_wasm, start_log_wasm_len));
    // The callback holds a reference to lines, which is declared first and so outlives the
    // instance. It would record a line if the start function's log call got through.
    spec.log = [&](LogLevel, std::string_view line) { lines.emplace_back(line); };
    auto made = Instance::create(std::move(spec));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "a pointer leaves the plug-in's memory");
    EXPECT_TRUE(lines.empty());
}

TEST(Runtime, InitializeRunsOnceAtTheStart) {
    auto inst = start(spec_of(wasm(initialize_wasm, initialize_wasm_len)));
    ASSERT_TRUE(inst);
    for (int i = 0; i < 2; ++i) {
        auto r = inst->invoke("runs", {0});
        ASSERT_TRUE(r) << r.error();
        // Asked twice so that both mistakes would show: 0 would mean the initializer never ran,
        // and a 2 on either round that it ran again, at the start or on a later invoke.
        EXPECT_EQ((*r)[0], 1u);
    }
}

TEST(Runtime, HostFunctionsReceiveBlocksAndTrapOnFailure) {
    std::vector<std::string> progress;
    std::string db_fails;  // when set, the database function fails with it
    auto spec = spec_of(wasm(host_functions_wasm, host_functions_wasm_len));
    spec.configuration = {{"user_agent", "Reelhaven/test"}};
    // The lambdas capture progress and db_fails by reference, so the loop further down can change
    // the database's behaviour on a live instance. The entry with a null function supplies a name
    // and a type, which is enough for the instance to be created.
    spec.host_functions = {
        {"rvh_db_execute", {ValueKind::I64}, {ValueKind::I64}, nullptr},
        {"rvh_db_query", {ValueKind::I64}, {ValueKind::I64},
         [&](HostCall& call, const std::vector<std::uint64_t>& args) -> Outcome<std::vector<std::uint64_t>> {
             // Two ways to fail, with different wording. An exception is caught by the runtime and
             // comes back as "host function failed: disk gone", while a returned error ends the
             // guest's call with its own text unchanged.
             if (db_fails == "throw") throw std::runtime_error("disk gone");
             if (!db_fails.empty()) return tl::unexpected(db_fails);
             // Blocks cross the boundary as 64-bit handles. The handle is looked up to reach the
             // request's bytes, the lookup can give null, and the answer goes back as the handle
             // of a new block.
             const Bytes* request = call.block(static_cast<std::int64_t>(args[0]));
             if (!request) return tl::unexpected(std::string("no request"));
             auto answer = call.new_block(text("rows for " + str(*request)));
             if (!answer) return tl::unexpected(answer.error());
             return std::vector<std::uint64_t>{static_cast<std::uint64_t>(*answer)};
         }},
        {"rvh_progress", {ValueKind::I64}, {},
         [&](HostCall& call, const std::vector<std::uint64_t>& args) -> Outcome<std::vector<std::uint64_t>> {
             progress.push_back(str(*call.block(static_cast<std::int64_t>(args[0]))));
             return std::vector<std::uint64_t>{};
         }},
    };
    auto inst = start(std::move(spec));
    ASSERT_TRUE(inst);

    auto out = inst->call("db", text("select"));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(str(*out), "rows for select");
    EXPECT_EQ(progress, std::vector<std::string>{"select"});

    struct Case {
        const char* export_name;
        std::string db_fails;
        const char* expected;  // output, or the error when `fails`
        bool fails;
    };
    const Case cases[] = {
        {"agent", "", "Reelhaven/test", false},
        {"missing_config", "", "the call failed with the code -1", true},
        {"stale_handle", "", "unknown block handle", true},
        {"db", "the database is locked", "the database is locked", true},
        {"db", "throw", "host function failed: disk gone", true},
        {"db", "", "rows for again", false},
    };
    // One instance serves all rows. The last one repeats "db" with no failure set, after a
    // returned error and a thrown one, and must get its rows again.
    for (const Case& c : cases) {
        db_fails = c.db_fails;
        auto r = inst->call(c.export_name, text("again"));
        if (c.fails) {
            ASSERT_FALSE(r) << c.export_name;
            EXPECT_EQ(r.error(), c.expected);
        } else {
            ASSERT_TRUE(r) << c.export_name << ": " << r.error();
            EXPECT_EQ(str(*r), c.expected);
        }
    }
}

// The functions can be null here because the types are compared at creation, before anything could
// call them. In the message the first type is the module's import and the one after "expected" is
// the type given in the spec.
TEST(Runtime, CallerHostFunctionOfAnotherTypeIsRefused) {
    auto spec = spec_of(wasm(host_functions_wasm, host_functions_wasm_len));
    spec.host_functions = {
        {"rvh_db_query", {ValueKind::I32}, {ValueKind::I64}, nullptr},
        {"rvh_progress", {ValueKind::I64}, {}, nullptr},
    };
    auto made = Instance::create(std::move(spec));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "import rvh.rvh_db_query has the type (i64) -> (i64), expected (i32) -> (i64)");
}

TEST(Runtime, TablesTogetherStayWithinTheMemoryLimit) {
    struct Case {
        std::uint32_t pages;
        std::uint64_t grow_each;
        std::uint64_t entries;  // all tables together afterwards
    };
    // 250 tables; together they may take an eighth of the limit, 16 bytes an entry, at most 1000000,
    // shared equally.
    const Case cases[] = {
        {16, 32, 8000},       // 8192 entries: 32 for each table
        {16, 1000, 0},        // more than its share: no table grows
        {4096, 4000, 1000000},
        {4096, 4001, 0},
    };
    for (const Case& c : cases) {
        auto spec = spec_of(wasm(many_tables_wasm, many_tables_wasm_len));
        spec.page_limit = c.pages;
        auto inst = start(std::move(spec));
        ASSERT_TRUE(inst);
        // The answer counts the entries of all tables together. For 16 pages, 1 MiB / 8 / 16 bytes
        // gives 8192 entries, or 32 for each of 250 tables, hence 8000. For 4096 pages the same
        // sum gives 2097152, which the cap cuts to 1000000, or 4000 each; 4001 is one too many for
        // every table.
        auto r = inst->invoke("grow_tables", {c.grow_each});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ((*r)[0], c.entries) << c.pages << " " << c.grow_each;
    }
    // What the tables may take is no longer the memory's: 2 of the 16 pages.
    auto spec = spec_of(wasm(many_tables_wasm, many_tables_wasm_len));
    spec.page_limit = 16;
    auto inst = start(std::move(spec));
    ASSERT_TRUE(inst);
    // That leaves 14 pages for the memory, which starts with 1. Growing by 14 would make 15 and is
    // refused, leaving the count as it was, so the next line can grow by 13 to exactly 14 and be
    // told the old count, 1.
    EXPECT_EQ(inst->invoke("grow_memory", {14}).value()[0], 0xffffffffu);
    EXPECT_EQ(inst->invoke("grow_memory", {13}).value()[0], 1u);
}

TEST(Runtime, ACallsLogHasABudgetThenOneLineSaysWhatWasDropped) {
    std::vector<std::string> lines;
    auto spec = spec_of(wasm(chatty_wasm, chatty_wasm_len));
    spec.log = [&](LogLevel, std::string_view line) { lines.emplace_back(line); };
    auto inst = start(std::move(spec));
    ASSERT_TRUE(inst);
    ASSERT_TRUE(inst->invoke("chatty", {2000, 1024}));
    // 256 KiB holds 256 lines of 1024 bytes, and 2000 - 256 = 1744 are dropped. The last line that
    // fits is at index 255, and the summary follows it. ASSERT keeps the indexing below within the
    // vector.
    ASSERT_EQ(lines.size(), 257u);  // 256 KiB of lines of 1 KiB, then the count
    EXPECT_EQ(lines[255], std::string(1024, 'a'));
    EXPECT_EQ(lines.back(), "… (1744 lines dropped)");
    // The next call starts with a budget of its own; within it nothing is said of dropping.
    lines.clear();
    ASSERT_TRUE(inst->invoke("chatty", {3, 10}));
    EXPECT_EQ(lines, std::vector<std::string>(3, std::string(10, 'a')));
}

TEST(Runtime, GuestAndServerPartsPassTheMaskTheRuntimesWordingDoesNot) {
    auto spec = spec_of(wasm(traps_wasm, traps_wasm_len));
    // A mask that would eat every "a": the runtime's own texts must keep theirs.
    spec.mask = [](std::string text) {
        for (char& ch : text)
            if (ch == 'a') ch = '*';
        return text;
    };
    auto inst = start(std::move(spec));
    ASSERT_TRUE(inst);
    // "bad input" is the guest's own text, so it is masked. The two texts below come from the
    // runtime and keep every "a".
    EXPECT_EQ(inst->call("fail", {}).error(), "b*d input");
    EXPECT_EQ(inst->call("recurse", {}).error(), "call stack exhausted");
    EXPECT_EQ(inst->call("code", {}).error(), "the call failed with the code 7");

    auto unknown = spec_of(wasm(unknown_import_wasm, unknown_import_wasm_len));
    // This mask changes its argument only when that is exactly "env.system". The expected result
    // thus shows that the import's name is masked by itself and then put into the runtime's
    // sentence; a mask given the full sentence would change nothing.
    unknown.mask = [](std::string text) { return text == "env.system" ? std::string("•••") : text; };
    EXPECT_EQ(Instance::create(std::move(unknown)).error(), "unknown import •••");
}

TEST(Runtime, CheckModuleRefusesWhatCouldNotStart) {
    struct Case {
        const char* name;
        Bytes module;
        const char* error;  // empty when the module passes
    };
    const Bytes traps = wasm(traps_wasm, traps_wasm_len);
    const Case cases[] = {
        {"a good module", traps, ""},
        {"half a module", Bytes(traps.begin(), traps.begin() + static_cast<std::ptrdiff_t>(traps.size() / 2)), "x"},
        {"random bytes", text("\x17\x9f\x02 not a module at all"), "x"},
        {"a link's target text", text("../../../../etc/passwd"), "x"},
        {"no exported memory", wasm(no_memory_wasm, no_memory_wasm_len), "the module exports no memory"},
        {"memory import", wasm(memory_import_wasm, memory_import_wasm_len), "a memory import is not allowed"},
        {"initial memory above the limit", wasm(big_memory_wasm, big_memory_wasm_len), "more than the limit of 4096"},
    };
    for (const Case& c : cases) {
        // Checks the bytes without creating an instance, so the page limit is passed as an
        // argument instead of coming from a spec.
        auto checked = check_module(c.module, 4096);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(checked) << c.name << ": " << checked.error();
            continue;
        }
        ASSERT_FALSE(checked) << c.name;
        EXPECT_FALSE(checked.error().empty()) << c.name;
        // "x" in the table stands for any error text: those rows need a refusal with a non-empty
        // message, whatever its wording.
        if (std::string(c.error) != "x") {
            EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
        }
    }
}
