// A plug-in for the benchmark: rows inserted through "rvh_db_execute" in batches, the same
// payloads built without sending them, and an export that does nothing.
#include <cstdlib>
#include <string>

#include "rvh_guest.hpp"

extern "C" {
RVH_IMPORT(rvh_db_execute) std::int64_t rvh_db_execute(std::int64_t request);
}

namespace {

bool execute(const std::string& payload) {
    const std::string answer = rvh::take_block(rvh_db_execute(rvh::make_block(payload)));
    return answer.find("\"error\":null") != std::string::npos;
}

// Decimal digits without a temporary string: the interpreter makes every allocation dear.
void append_number(std::string& out, long n) {
    char digits[24];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (len) out.push_back(digits[--len]);
}

// Rows (i, "title i") for i from 1 to the number given as input, 10,000 to a payload.
int insert_rows(bool send) {
    const long total = std::strtol(rvh::input().c_str(), nullptr, 10);
    if (send && !execute(R"j({"sql":"CREATE TABLE t(i INTEGER, name TEXT)"})j")) return rvh::fail("create failed");
    constexpr long kBatch = 10000;
    std::string payload;
    payload.reserve(kBatch * 32);
    for (long start = 1; start <= total; start += kBatch) {
        payload = R"j({"sql":"INSERT INTO t VALUES (?, ?)","rows":[)j";
        for (long i = start; i < start + kBatch && i <= total; ++i) {
            if (i != start) payload += ',';
            payload += '[';
            append_number(payload, i);
            payload += ",\"title ";
            append_number(payload, i);
            payload += "\"]";
        }
        payload += "]}";
        if (send && !execute(payload)) return rvh::fail("insert failed");
    }
    rvh::output("done");
    return 0;
}

}  // namespace

RVH_EXPORT(empty) { return 0; }
RVH_EXPORT(insert) { return insert_rows(true); }
RVH_EXPORT(compose) { return insert_rows(false); }
