#pragma once
// The browser tests' event endpoint: POST /__test/emit/<event>, its body the payload, sends one of
// the ten named events to the page. Linked only into test programs (reelhaven_test_host and the
// unit tests), never into `reelhaven`; a server opens it when asked (Options::test_events).
namespace reelhaven::hosts::loopback {

void enable_test_events();

} // namespace reelhaven::hosts::loopback
