// A plug-in for the host's tests: the seven calls with answers chosen by their requests, and a few
// exports that show what the host handed it (configuration, mounted folder, database).
#include <cstdio>
#include <string>

#include "rvh_guest.hpp"

extern "C" {
RVH_IMPORT(rvh_db_execute) std::int64_t rvh_db_execute(std::int64_t request);
RVH_IMPORT(rvh_db_query) std::int64_t rvh_db_query(std::int64_t request);
RVH_IMPORT(rvh_progress) void rvh_progress(std::int64_t progress);
}

namespace {

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Lets a test make the start fail through a choice setting.
const int start_check = [] {
    if (rvh::config("setting:start") == std::optional<std::string>("fail")) __builtin_trap();
    return 0;
}();

int reply(const char* text) {
    rvh::output(text);
    return 0;
}

}  // namespace

RVH_EXPORT(search) {
    if (has(rvh::input(), R"("query":"bad")")) return reply(R"([{"id":"1","title":"A"}])");
    return reply(R"([{"id":"1","title":"A","originalTitle":"B","year":2001},{"id":"2","title":"C","originalTitle":"D","future":[1]}])");
}

RVH_EXPORT(details) {
    if (has(rvh::input(), R"("id":"bad")")) return reply(R"({"id":"1","kind":"Movie","originalTitle":"A","fields":[]})");
    return reply(R"({"id":"7","kind":"series","originalTitle":"T","year":1999,"seasons":[{"number":1,"title":"S1","episodes":[]}],"fields":["year","genres","seasons"]})");
}

RVH_EXPORT(find) {
    if (has(rvh::input(), "blank")) return reply(R"({"id":" \t "})");
    if (has(rvh::input(), "none")) return reply("{}");
    return reply(R"({"id":" x1 "})");
}

RVH_EXPORT(image) {
    rvh::output(std::string("\x89PNG\r\n\x1a\n\0", 9) + rvh::input());
    return 0;
}

RVH_EXPORT(links) { return reply(R"({"ids":[{"provider":"wikidata","value":"Q1"}]})"); }

RVH_EXPORT(status) {
    const std::string in = rvh::input();
    if (in != "null") return rvh::fail("status was given " + in);
    return reply(R"({"ready":true,"items":3})");
}

RVH_EXPORT(check) {
    if (has(rvh::input(), R"("token":"bad")")) return rvh::fail("the token is refused");
    return reply("not read");
}

RVH_EXPORT(config) {
    rvh::output(rvh::config(rvh::input()).value_or("<none>"));
    return 0;
}

RVH_EXPORT(files) {
    std::FILE* f = std::fopen("/files/marker.txt", "r");
    if (!f) return reply("no files");
    char buf[256];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    rvh::output(std::string(buf, n));
    return 0;
}

// The input is the payload of the host function, the output its answer.
RVH_EXPORT(db_execute) {
    rvh::output(rvh::take_block(rvh_db_execute(rvh::make_block(rvh::input()))));
    return 0;
}

RVH_EXPORT(db_query) {
    rvh::output(rvh::take_block(rvh_db_query(rvh::make_block(rvh::input()))));
    return 0;
}

RVH_EXPORT(progress) {
    rvh_progress(rvh::make_block(rvh::input()));
    return reply("reported");
}

// Logs its input and fails with it: what a plug-in that echoes a key does.
RVH_EXPORT(echo_fail) {
    const std::string in = rvh::input();
    rvh::log(rvh::Level::Warning, in);
    return rvh::fail(in);
}
