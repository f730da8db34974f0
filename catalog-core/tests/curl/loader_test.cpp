#include "catalog_core/curl/loader.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

size_t collect(char* data, size_t size, size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

struct Easy {
    CURL* handle = curl_easy_init();
    ~Easy() { curl_easy_cleanup(handle); }
};

} // namespace

// First in this file: the library comes into the process with the first curl call, not before.
TEST(CurlLoader, LoadsOnTheFirstCallOnly) {
    EXPECT_FALSE(curl::loaded());
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    EXPECT_TRUE(curl::loaded());
    EXPECT_EQ(curl::unavailable(), std::nullopt);
}

// Each kind of option value (long, pointer, function, 64-bit offset) and of answer reaches libcurl as
// what it is: transfers of a local file that use all of them, whole, resumed near its end, and bodiless.
TEST(CurlLoader, ForwardsEveryKindOfOptionAndAnswer) {
    const fs::path file = fs::temp_directory_path() / ("rvh-curl-loader-" + std::to_string(::getpid()));
    const std::string content(5000, 'x');
    std::ofstream(file, std::ios::binary) << content;
    const std::string address = "file://" + file.string();

    struct Case {
        curl_off_t from; // where the transfer resumes
        long nobody;
        std::string expected;
    };
    for (const Case& c : {Case{0, 0, content}, Case{4990, 0, content.substr(4990)}, Case{0, 1, ""}}) {
        SCOPED_TRACE(c.from);
        Easy easy;
        ASSERT_NE(easy.handle, nullptr);
        std::string got;
        curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
        ASSERT_NE(headers, nullptr);
        EXPECT_EQ(curl_easy_setopt(easy.handle, CURLOPT_URL, address.c_str()), CURLE_OK);
        EXPECT_EQ(curl_easy_setopt(easy.handle, CURLOPT_HTTPHEADER, headers), CURLE_OK);
        EXPECT_EQ(curl_easy_setopt(easy.handle, CURLOPT_NOBODY, c.nobody), CURLE_OK);
        EXPECT_EQ(curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
        EXPECT_EQ(curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &got), CURLE_OK);
        EXPECT_EQ(curl_easy_setopt(easy.handle, CURLOPT_RESUME_FROM_LARGE, c.from), CURLE_OK);
        const CURLcode rc = curl_easy_perform(easy.handle);
        EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
        curl_slist_free_all(headers);
        EXPECT_EQ(got.size(), c.expected.size());
        EXPECT_EQ(got, c.expected);
        curl_off_t size = -1;
        EXPECT_EQ(curl_easy_getinfo(easy.handle, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
        EXPECT_EQ(size, static_cast<curl_off_t>(c.expected.size()));
        char* scheme = nullptr;
        EXPECT_EQ(curl_easy_getinfo(easy.handle, CURLINFO_SCHEME, &scheme), CURLE_OK);
        ASSERT_NE(scheme, nullptr);
        EXPECT_STRCASEEQ(scheme, "file");
    }
    // an option number of no kind is refused, not read
    Easy easy;
    EXPECT_EQ(curl_easy_setopt(easy.handle, static_cast<CURLoption>(60001), 1L), CURLE_UNKNOWN_OPTION);

    CURLU* url = curl_url();
    ASSERT_NE(url, nullptr);
    ASSERT_EQ(curl_url_set(url, CURLUPART_URL, "https://example.org:8443/a/b?c=d", 0), CURLUE_OK);
    char* host = nullptr;
    ASSERT_EQ(curl_url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
    EXPECT_STREQ(host, "example.org");
    curl_free(host);
    curl_url_cleanup(url);
    CURLU* fresh = curl_url(); // no address to resolve against
    EXPECT_NE(curl_url_set(fresh, CURLUPART_URL, "no address", 0), CURLUE_OK);
    curl_url_cleanup(fresh);

    CURLSH* share = curl_share_init();
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS), CURLSHE_OK);
    EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_USERDATA, &easy), CURLSHE_OK);
    EXPECT_EQ(curl_share_cleanup(share), CURLSHE_OK);
    fs::remove(file);
}

// A machine without the library: the reason names it and what needs it, instead of a crash.
TEST(CurlLoader, MissingLibraryIsSaid) {
    const auto why = curl::check_library("libcurl-absent-rvh.so.4");
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("libcurl-absent-rvh.so.4"), std::string::npos) << *why;
    EXPECT_NE(why->find("cannot be loaded"), std::string::npos) << *why;
    // a library that is there but is no libcurl
    const auto other = curl::check_library("libm.so.6");
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->find("curl_global_init is missing"), std::string::npos) << *other;
    EXPECT_EQ(curl::check_library(curl::kLibrary), std::nullopt);
}
