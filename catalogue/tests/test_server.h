// A catalogue server on a free loopback port, with a small fixture library loaded through the
// server's own loader into a fresh data folder, and a client that keeps the session cookie.
#pragma once

#include "catalogue/src/service.h"
#include "common/testing/raw_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvel::catalogue::testing {

using Json = nlohmann::json;

struct Reply {
    int status = 0;
    http::Headers headers;
    std::string body;
    Json json() const { return Json::parse(body, nullptr, false); }
};

class Client {
public:
    // `source`: the loopback address (host order) the requests come from; 0 for the usual one.
    explicit Client(std::uint16_t port, std::uint32_t source = 0) : port_(port), source_(source) {}

    Reply get(const std::string& target) { return request("GET", target, std::nullopt); }
    Reply post(const std::string& target, const Json& body) { return request("POST", target, body.dump()); }
    Reply put(const std::string& target, const Json& body) { return request("PUT", target, body.dump()); }
    Reply del(const std::string& target) { return request("DELETE", target, std::nullopt); }
    Reply request(const std::string& method, const std::string& target, const std::optional<std::string>& body,
                  const std::string& extra_headers = "");

    // Signs up and keeps the session; fails the test when refused.
    void sign_up(const std::string& name, const std::string& password = "correct horse");
    const std::string& cookie() const { return cookie_; }
    void forget_cookie() { cookie_.clear(); }

private:
    std::uint16_t port_;
    std::uint32_t source_;
    std::string cookie_;
};

// Percent-encodes like the page's encodeURIComponent (a blank becomes %20).
std::string uri_component(std::string_view text);

// The fixture library: artists, releases, tracks, lyrics, translations, imports and site records.
Json fixture_library();

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Client client() { return Client(service_->port()); }
    std::uint16_t port() const { return service_->port(); }
    const std::filesystem::path& data_dir() const { return data_dir_; }
    // The id of the fixture track with this title.
    std::string track_id(const std::string& title);

    // Hook for suites that add files to the data folder before the server starts.
    virtual void prepare_data() {}

    std::filesystem::path data_dir_;
    std::unique_ptr<CatalogueService> service_;
};

inline const std::string kImageBase = "https://images.test.invalid";
inline const std::string kNovaImage = "0a1b2c3d-4e5f";
inline const std::string kCoverImage = "abcdef01-2345-6789";

}  // namespace orvel::catalogue::testing
