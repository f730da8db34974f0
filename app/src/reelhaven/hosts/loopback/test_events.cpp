/*
 * Enabling stores a route installer with the server module; a server bound afterwards with test
 * events on runs it against its own event hub.
 */
#include "reelhaven/hosts/loopback/test_events.hpp"

#include <httplib.h>

#include "reelhaven/dispatch/command_table.hpp"
#include "reelhaven/hosts/loopback/server.hpp"

namespace reelhaven::hosts::loopback {

namespace {

void install(httplib::Server& http, web::EventHub& events) {
    http.Post(R"(/__test/emit/([a-z-]+))", [&events](const httplib::Request& req, httplib::Response& res) {
        const auto name = req.matches[1].str();
        if (!dispatch::is_event_name(name)) {
            res.status = 404;
            return;
        }
        // An empty body becomes the JSON literal null; other bodies are published as received,
        // unparsed here.
        events.publish(name, req.body.empty() ? std::string("null") : req.body);
        res.status = 204;
    });
}

} // namespace

void enable_test_events() { set_test_routes(&install); }

} // namespace reelhaven::hosts::loopback
