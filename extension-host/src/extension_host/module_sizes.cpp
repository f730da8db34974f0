/*
 * Estimates the memory a WebAssembly module's declared items would take and refuses the module
 * when that passes the budget. check_declared_sizes walks the sections with one Cursor, hands the
 * ones it counts to a second Cursor limited to that section, and gathers all counts in one
 * Declared. Function instructions are never looked at, and nothing is allocated per declared item.
 * The counts are judged after the walk, first each kind by itself, then their sum.
 */
#include "extension_host/module_sizes.hpp"

#include <algorithm>
#include <string_view>

namespace extension_host {

namespace {

// A cursor over one section; any read past its end leaves it failed.
class Cursor {
public:
    // Both pointers are borrowed, so the bytes have to outlive the cursor; `end` is one past the
    // last readable byte.
    Cursor(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}
    bool failed() const { return failed_; }
    bool done() const { return at_ >= end_; }
    const std::uint8_t* at() const { return at_; }

    // The 0 returned at the end looks like a real zero byte, so callers that care have to ask
    // failed().
    std::uint8_t byte() {
        if (at_ >= end_) return fail<std::uint8_t>();
        return *at_++;
    }
    // Reads an unsigned LEB128 number: seven bits a byte, lowest first, with the high bit set
    // while more follow. The bytes E5 8E 26 give 101 + (14 << 7) + (38 << 14) = 624485. Shifts run
    // from 0 to 63, so a number still unfinished after ten bytes fails the cursor.
    std::uint64_t leb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte();
            if (failed_) return 0;
            value |= std::uint64_t{b & 0x7fu} << shift;
            if (!(b & 0x80)) return value;
        }
        return fail<std::uint64_t>();
    }
    // Compares with the bytes left before moving, so a huge `n` never forms a pointer past the
    // end.
    void skip(std::uint64_t n) {
        if (n > static_cast<std::uint64_t>(end_ - at_)) {
            fail<int>();
            return;
        }
        at_ += n;
    }

private:
    template <class T>
    T fail() {
        failed_ = true;
        // Moving to the end makes every later byte() fail too, so a loop may test failed() once a
        // round and not after each read.
        at_ = end_;
        return T{};
    }
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool failed_ = false;
};

// One tally for the whole module; a section that is absent leaves its counts at zero.
struct Declared {
    std::uint64_t types = 0, type_values = 0, functions = 0, imports = 0, globals = 0;
    std::uint64_t data = 0, elements = 0, element_segments = 0;
    std::uint64_t locals = 0, most_locals = 0; // over the module, and in its largest function
};

// The code section's bodies, each with its declared locals summed.
void read_code(Cursor& c, Declared& d) {
    const std::uint64_t bodies = c.leb();
    for (std::uint64_t i = 0; i < bodies && !c.failed(); ++i) {
        const std::uint64_t size = c.leb();
        Cursor body(c.at(), c.at() + std::min<std::uint64_t>(size, static_cast<std::uint64_t>(1) << 32));
        // Moves the outer cursor over the whole body, so the next body starts at the right place
        // however little of this one is read.
        c.skip(size);
        if (c.failed()) return;
        const std::uint64_t groups = body.leb();
        std::uint64_t locals = 0;
        // A group is a count and one type byte, so four bytes can declare 1,000,000 locals, which
        // at 64 bytes each come to 64,000,000.
        for (std::uint64_t g = 0; g < groups && !body.failed(); ++g) {
            const std::uint64_t n = body.leb();
            body.byte(); // the type
            locals = n > UINT64_MAX - locals ? UINT64_MAX : locals + n;
        }
        d.most_locals = std::max(d.most_locals, locals);
        d.locals = locals > UINT64_MAX - d.locals ? UINT64_MAX : d.locals + locals;
    }
}

void read_types(Cursor& c, Declared& d) {
    // The declared count is stored before any entry is read and stands even if the loop stops
    // early. Each round takes at least one byte, so the section's length bounds the work, not the
    // count.
    d.types = c.leb();
    for (std::uint64_t i = 0; i < d.types && !c.failed(); ++i) {
        if (c.byte() != 0x60) return; // not a function type: the decoder says what it is
        // First the parameters, then the results.
        for (int side = 0; side < 2 && !c.failed(); ++side) {
            const std::uint64_t n = c.leb();
            d.type_values += n;
            c.skip(n); // one byte each among the value types allowed
        }
    }
}

// The total of the element segments' entries; segment kinds follow the flags of the format.
void read_elements(Cursor& c, Declared& d) {
    d.element_segments = c.leb();
    for (std::uint64_t i = 0; i < d.element_segments && !c.failed(); ++i) {
        const std::uint64_t flags = c.leb();
        if (flags > 7) return;
        const auto skip_expression = [&] {
            // A constant expression: instructions up to "end" (0x0b) with their immediates.
            for (;;) {
                const std::uint8_t op = c.byte();
                if (c.failed() || op == 0x0b) return;
                // The immediate is read only to step over it; its value, and so its sign, does not
                // matter here.
                if (op == 0x41 || op == 0x42 || op == 0x23 || op == 0xd2) c.leb();
                else if (op == 0x43) c.skip(4);
                else if (op == 0x44) c.skip(8);
                else if (op == 0xd0) c.byte();
                else return c.skip(UINT64_MAX); // anything else: the decoder judges it
            }
        };
        // Bit 0 clear means an active segment, which has an offset, with a table index before it
        // if bit 1 is set. Flags 2 therefore reads index, offset, kind byte and entries; flags 0
        // reads offset and entries only.
        if ((flags & 1) == 0) {
            if (flags & 2) c.leb(); // table index
            skip_expression();      // offset
        }
        if (flags & 3) c.byte(); // element kind or reference type
        const std::uint64_t n = c.leb();
        d.elements += n;
        for (std::uint64_t e = 0; e < n && !c.failed(); ++e) {
            // Bit 2 chooses how entries are written: as constant expressions, or as plain function
            // indices.
            if (flags & 4) skip_expression();
            else c.leb();
        }
    }
}

// Saturates instead of wrapping, so an enormous count still compares as over budget. `each` must
// not be zero.
std::uint64_t cost(std::uint64_t count, std::uint64_t each) {
    return count > UINT64_MAX / each ? UINT64_MAX : count * each;
}

} // namespace

Outcome<void> check_declared_sizes(const Bytes& module, std::uint64_t budget) {
    // Too short for the eight bytes of magic and version: it passes here, and those bytes are not
    // checked below either.
    if (module.size() < 8) return {};
    Cursor c(module.data() + 8, module.data() + module.size());
    Declared d;
    while (!c.done() && !c.failed()) {
        const std::uint8_t id = c.byte();
        const std::uint64_t size = c.leb();
        const std::uint8_t* start = c.at();
        // Has to succeed before the section's own cursor is made, since it proves that `size`
        // bytes are there. On failure the walk ends and the counts gathered so far are still
        // judged.
        c.skip(size);
        if (c.failed()) break;
        Cursor s(start, start + size);
        switch (id) {
        case 1: read_types(s, d); break;
        case 2: d.imports = s.leb(); break;
        case 3: d.functions = s.leb(); break;
        case 6: d.globals = s.leb(); break;
        case 9: read_elements(s, d); break;
        case 10: read_code(s, d); break;
        case 11: d.data = s.leb(); break;
        default: break;
        }
    }
    const std::uint64_t mib = budget >> 20;
    // The message names the largest count that fits: with a budget of 268435456 bytes (256 MiB)
    // and 2048 bytes a function, that is 131072.
    const auto refuse = [&](std::uint64_t count, std::string_view what, std::uint64_t each) -> Outcome<void> {
        return tl::unexpected("the module declares " + std::to_string(count) + " " + std::string(what) +
                              ", more than " + std::to_string(budget / each) + " that fit the extension's " +
                              std::to_string(mib) + " MiB");
    };
    // The largest function is part of the module's total, so this test refuses nothing the next
    // would let through; it comes first to give the more precise message.
    if (cost(d.most_locals, kBytesPerLocal) > budget) return refuse(d.most_locals, "locals in one function", kBytesPerLocal);
    if (cost(d.locals, kBytesPerLocal) > budget) return refuse(d.locals, "locals", kBytesPerLocal);
    const std::uint64_t functions = d.functions + d.imports;
    if (cost(functions, kBytesPerFunction) > budget) return refuse(functions, "functions", kBytesPerFunction);
    const std::uint64_t types = d.types + d.type_values;
    if (cost(types, kBytesPerType) > budget) return refuse(types, "types, parameters and results", kBytesPerType);
    const std::uint64_t segments = d.data + d.element_segments;
    if (cost(segments, kBytesPerSegment) > budget) return refuse(segments, "data and element segments", kBytesPerSegment);
    if (cost(d.elements, kBytesPerElement) > budget) return refuse(d.elements, "table elements", kBytesPerElement);
    if (cost(d.globals, kBytesPerGlobal) > budget) return refuse(d.globals, "globals", kBytesPerGlobal);
    // Each kind within its share is not enough when they all come near it: the sum is bounded too.
    std::uint64_t total = 0;
    for (std::uint64_t part : {cost(d.locals, kBytesPerLocal), cost(functions, kBytesPerFunction), cost(types, kBytesPerType),
                               cost(segments, kBytesPerSegment), cost(d.elements, kBytesPerElement),
                               cost(d.globals, kBytesPerGlobal)})
        total = part > UINT64_MAX - total ? UINT64_MAX : total + part;
    if (total > budget)
        return tl::unexpected("the module declares more than the extension's " + std::to_string(mib) +
                              " MiB can hold while it is compiled");
    return {};
}

}  // namespace extension_host
