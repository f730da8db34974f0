// A plug-in that prepares data, for the application's extension commands: its choice setting
// "mode" picks how "prepare" goes; "status" counts the prepared rows; "check" refuses a key
// starting with "bad" with a text (and a log line) that repeat it.
#include <string>

#include "rvh_guest.hpp"

extern "C" {
RVH_IMPORT(rvh_db_execute) std::int64_t rvh_db_execute(std::int64_t request);
RVH_IMPORT(rvh_db_query) std::int64_t rvh_db_query(std::int64_t request);
RVH_IMPORT(rvh_progress) void rvh_progress(std::int64_t progress);
}

namespace {

std::string execute(const std::string& payload) { return rvh::take_block(rvh_db_execute(rvh::make_block(payload))); }
std::string query(const std::string& payload) { return rvh::take_block(rvh_db_query(rvh::make_block(payload))); }

// The JSON is put together by hand and step goes in unescaped, so callers must pass a text without
// quotes or backslashes.
void progress(long done, long total, const char* step) {
    rvh_progress(rvh::make_block("{\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total) +
                                 ",\"step\":\"" + step + "\"}"));
}

std::string mode() { return rvh::config("setting:mode").value_or("ok"); }

// The number in `{"changed":0,"rows":[[N]],"error":null}`.
long first_number(const std::string& answer) {
    // An answer with an error has an empty "rows":[], so "[[" is not found and the result is -1.
    // For "rows":[[3]] strtol starts at the 3 and stops at the first bracket.
    const auto at = answer.find("[[");
    if (at == std::string::npos) return -1;
    return std::strtol(answer.c_str() + at + 2, nullptr, 10);
}

}  // namespace

RVH_EXPORT(prepare) {
    const std::string request = rvh::input();
    const std::string m = mode();
    if (m == "fail") return rvh::fail("the folder holds no films");
    if (m == "spin") {
        // This loop has no exit of its own: the call lasts until the host stops it, and the films
        // table is not created.
        for (long i = 0;; ++i) progress(i, 0, "waiting");
    }
    execute(R"j({"sql":"CREATE TABLE films(i INTEGER, request TEXT)"})j");
    const long rows = m == "large" ? 100000 : 3;
    std::string payload = R"j({"sql":"INSERT INTO films VALUES (?, ?)","rows":[)j";
    for (long i = 1; i <= rows; ++i) {
        if (i > 1) payload += ',';
        payload += "[" + std::to_string(i) + ",\"film\"]";
    }
    payload += "]}";
    execute(payload);
    // The request is JSON text itself and is stored as a string inside another JSON payload, so
    // its quotes and backslashes need a backslash: {"a":1} goes out as {\"a\":1}.
    std::string escaped;
    for (char c : request) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    execute(R"j({"sql":"CREATE TABLE request(text TEXT)"})j");
    execute(R"j({"sql":"INSERT INTO request VALUES (?)","rows":[[")j" + escaped + R"j("]]})j");
    for (long i = 1; i <= 1000; ++i) progress(i, 1000, "films");
    if (m == "unread") return rvh::output(R"j({"items":3})j"), 0;
    // 5000000000 does not fit in 32 bits, so a reader needs a wider integer for the count.
    if (m == "many") return rvh::output(R"j({"ready":true,"items":5000000000,"preparedAt":1700000000000})j"), 0;
    rvh::output(R"j({"ready":true,"items":)j" + std::to_string(rows) + R"j(,"preparedAt":1700000000000})j");
    return 0;
}

RVH_EXPORT(status) {
    // Before a preparation there is no films table, the query answers with an error and n is -1.
    // An empty table gives 0 and still counts as ready.
    const long n = first_number(query(R"j({"sql":"SELECT count(*) FROM films"})j"));
    if (n < 0) return rvh::output(R"j({"ready":false})j"), 0;
    rvh::output(R"j({"ready":true,"items":)j" + std::to_string(n) + "}");
    return 0;
}

RVH_EXPORT(check) {
    const std::string in = rvh::input();
    const auto at = in.find("\"token\":\"bad");
    if (at == std::string::npos) return rvh::output("fine"), 0;
    // The 9 skips "token":" with its quotes, so the key starts at "bad" and runs to the next
    // quote.
    const std::string key = in.substr(at + 9, in.find('"', at + 9) - (at + 9));
    rvh::log(rvh::Level::Warning, "refusing " + key);
    return rvh::fail("the key " + key + " is not known");
}

RVH_EXPORT(search) { return rvh::output("[]"), 0; }
RVH_EXPORT(details) { return rvh::fail("no details"); }
