// Hostile requests against the real program, `reelhaven --serve`: bodies nested past the limit or
// cut by a NUL, a crowd of half-open sockets, and the browser tests' event endpoint, which only
// their own program has.
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "loopback_test_support.hpp"

namespace {

using rvh_test::ServedProgram;

// The status line and the body of an answer from raw_exchange.
std::pair<std::string, std::string> split(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return {answer, ""};
    return {answer.substr(0, answer.find("\r\n")), answer.substr(end + 4)};
}

TEST(LoopbackProgram, HostileBodiesAreRefusedAndTheServerKeepsAnswering) {
    ServedProgram served("reelhaven");
    if (!served.built()) GTEST_SKIP() << served.program() << " is not built";
    ASSERT_TRUE(served.serving());
    // A tag whose ignored member nests so that the whole body has `depth` levels.
    const auto tag = [](std::size_t depth) {
        return R"({"tag":{"id":"0190f2a4-7b3c-7def-8123-456789abcdef","name":"x","zz":)" +
               std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
    };
    const std::string deep = R"("invalid args: the request body nests deeper than 128 levels")";
    const std::string malformed = R"("invalid args: the request body is not valid JSON")";
    struct Case {
        std::string body;
        std::string status, answer;
    };
    const Case cases[] = {
        {tag(129), "HTTP/1.1 400 Bad Request", deep},
        {tag(10'000), "HTTP/1.1 400 Bad Request", deep},
        {tag(1'000'000), "HTTP/1.1 400 Bad Request", deep},
        // Without what follows the NUL, or the trailing text, each would save the tag.
        {tag(3) + std::string(1, '\0') + "{junk", "HTTP/1.1 400 Bad Request", malformed},
        {tag(3) + " {junk", "HTTP/1.1 400 Bad Request", malformed},
    };
    for (const auto& c : cases) {
        const auto [status, body] = split(rvh_test::raw_exchange(served.port(), served.post("/invoke/save_tag", c.body)));
        EXPECT_EQ(status, c.status) << c.body.size();
        EXPECT_EQ(body, c.answer) << c.body.size();
        // Still serving.
        const auto [after, settings] = split(rvh_test::raw_exchange(served.port(), served.post("/invoke/get_settings", "{}")));
        EXPECT_EQ(after, "HTTP/1.1 200 OK") << c.body.size();
        EXPECT_EQ(settings.front(), '{');
    }
    // Nested as deep as the limit allows, the tag is read and saved.
    const auto [saved, record] = split(rvh_test::raw_exchange(served.port(), served.post("/invoke/save_tag", tag(128))));
    EXPECT_EQ(saved, "HTTP/1.1 200 OK") << record;
    served.child().signal(SIGTERM);
    EXPECT_EQ(served.child().finish().second, 0);
}

TEST(LoopbackProgram, ThePagesRequestsAreServedWhileHalfOpenSocketsWait) {
    ServedProgram served("reelhaven");
    if (!served.built()) GTEST_SKIP() << served.program() << " is not built";
    ASSERT_TRUE(served.serving());
    std::vector<int> half_open;
    const std::string started = served.head("GET", "/");
    for (int i = 0; i < 200; ++i) {
        const int fd = rvh_test::open_socket(served.port());
        ASSERT_GE(fd, 0);
        if (i % 2) send(fd, started.data(), started.size(), MSG_NOSIGNAL); // headers never finished
        half_open.push_back(fd);
    }
    for (int i = 0; i < 10; ++i) {
        const auto [status, body] = split(rvh_test::raw_exchange(served.port(), served.post("/invoke/get_settings", "{}")));
        EXPECT_EQ(status, "HTTP/1.1 200 OK");
    }
    // Served before the header deadline let any of them go: they all still wait.
    int waiting = 0;
    for (int fd : half_open) {
        pollfd p{fd, POLLIN, 0};
        waiting += poll(&p, 1, 0) == 0;
        close(fd);
    }
    EXPECT_EQ(waiting, 200);
    served.child().signal(SIGTERM);
    EXPECT_EQ(served.child().finish().second, 0);
}

TEST(LoopbackProgram, TheEventEndpointIsOnlyInTheBrowserTestsProgram) {
    struct Case {
        std::string program;
        std::string status;
    };
    const Case cases[] = {
        {"reelhaven", "HTTP/1.1 404 Not Found"},
        {"reelhaven_test_host", "HTTP/1.1 204 No Content"},
    };
    for (const auto& c : cases) {
        ServedProgram served(c.program, {"RVH_TEST_EVENTS=1"});
        if (!served.built()) GTEST_SKIP() << served.program() << " is not built";
        ASSERT_TRUE(served.serving()) << c.program;
        const auto [status, body] =
            split(rvh_test::raw_exchange(served.port(), served.post("/__test/emit/sync-status", R"({"syncs":false})")));
        EXPECT_EQ(status, c.status) << c.program;
        served.child().signal(SIGTERM);
        EXPECT_EQ(served.child().finish().second, 0) << c.program;
    }
    // The shipped program holds no code for it at all.
    std::ifstream in(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "reelhaven", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("/__test/emit"), std::string::npos);
}

TEST(LoopbackProgram, ARequestWithTwoHostHeadersIsRefused) {
    ServedProgram served("reelhaven");
    if (!served.built()) GTEST_SKIP() << served.program() << " is not built";
    ASSERT_TRUE(served.serving());
    const std::string ours = "Host: 127.0.0.1:" + std::to_string(served.port()) + "\r\n";
    const std::string token = "X-Reelhaven-Token: " + served.token() + "\r\n";
    struct Case {
        std::string hosts;
        std::string status;
    };
    const Case cases[] = {
        {ours, "HTTP/1.1 200 OK"},
        {ours + "Host: evil.example\r\n", "HTTP/1.1 400 Bad Request"},
        {"Host: evil.example\r\n" + ours, "HTTP/1.1 400 Bad Request"},
        {ours + ours, "HTTP/1.1 400 Bad Request"},
        {"", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        const std::string request = "POST /invoke/get_settings HTTP/1.1\r\n" + c.hosts + token +
                                    "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        EXPECT_EQ(split(rvh_test::raw_exchange(served.port(), request)).first, c.status) << c.hosts;
    }
    served.child().signal(SIGTERM);
    EXPECT_EQ(served.child().finish().second, 0);
}

TEST(LoopbackProgram, ManyOpenEventStreamsLeaveThePagesCallsServed) {
    ServedProgram served("reelhaven");
    if (!served.built()) GTEST_SKIP() << served.program() << " is not built";
    ASSERT_TRUE(served.serving());
    const std::string request = served.head("GET", "/events") + "\r\n";
    std::vector<int> streams;
    for (int i = 0; i < 100; ++i) {
        const int fd = rvh_test::open_socket(served.port());
        ASSERT_GE(fd, 0);
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        streams.push_back(fd);
    }
    // The first twelve bytes of the answer on a socket, within ten seconds.
    const auto status_of = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10'000) != 1) return std::string("(no answer)");
        char head[12] = {};
        std::size_t got = 0;
        while (got < sizeof head) {
            const auto n = recv(fd, head + got, sizeof head - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return std::string(head, got);
    };
    // Each stream is answered at once, opened or refused; none is left waiting for a worker.
    int open = 0, refused = 0;
    for (int fd : streams) {
        const auto status = status_of(fd);
        ASSERT_NE(status, "(no answer)");
        open += status == "HTTP/1.1 200";
        refused += status == "HTTP/1.1 429";
    }
    EXPECT_EQ(open, 16);
    EXPECT_EQ(refused, 84);
    for (int i = 0; i < 20; ++i) {
        const auto [status, body] = split(rvh_test::raw_exchange(served.port(), served.post("/invoke/get_settings", "{}")));
        ASSERT_EQ(status, "HTTP/1.1 200 OK") << i;
    }
    // A stream given up frees its place.
    for (int fd : streams) close(fd);
    bool reopened = false;
    for (int i = 0; i < 100 && !reopened; ++i) {
        const int fd = rvh_test::open_socket(served.port());
        ASSERT_GE(fd, 0);
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        reopened = status_of(fd) == "HTTP/1.1 200";
        close(fd);
        if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(reopened);
    served.child().signal(SIGTERM);
    EXPECT_EQ(served.child().finish().second, 0);
}

} // namespace
