#include "host/host_settings.h"

#include <gtest/gtest.h>

#include <map>

using namespace orvel;

TEST(CatalogueAddress, HttpsAnywhereHttpOnlyOnLoopback) {
    struct Case {
        const char* url;
        const char* host;  // nullptr: refused
    } cases[] = {
        {"https://catalogue.example", "catalogue.example"},
        {"https://catalogue.example:8443/", "catalogue.example:8443"},
        {"http://127.0.0.1:43118", "127.0.0.1:43118"},
        {"http://localhost:1", "localhost:1"},
        {"http://[::1]:5", "[::1]:5"},
        {"http://catalogue.example", nullptr},
        {"http://127.0.0.1.evil.example", nullptr},
        {"ftp://catalogue.example", nullptr},
        {"https://catalogue.example/api", nullptr},
        {"https://catalogue.example?x=1", nullptr},
        {"https://user@catalogue.example", nullptr},
        {"catalogue.example", nullptr},
        {"https://", nullptr},
        {"https://host:port", nullptr},
    };
    for (const auto& c : cases) {
        auto a = proxy::parse_catalogue_address(c.url);
        if (c.host) {
            ASSERT_TRUE(a) << c.url << ": " << a.error().message;
            EXPECT_EQ(a->host, c.host);
        } else {
            EXPECT_FALSE(a) << c.url;
        }
    }
}

TEST(HostSettings, EnvironmentOverridesAndPortRules) {
    struct Case {
        std::map<std::string, std::string> env;
        bool ok;
        int port;
        int attempts;
    } cases[] = {
        {{}, true, 43117, host::kPortFallbackRange}, {{{"ORVEL_PORT", "0"}}, true, 0, 1},
        {{{"ORVEL_PORT", "5000"}}, true, 5000, 1},   {{{"ORVEL_PORT", "70000"}}, false, 0, 0},
        {{{"ORVEL_PORT", "12a"}}, false, 0, 0},      {{{"ORVEL_CATALOGUE_URL", "http://example.org"}}, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto s = host::load_host_settings([&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        ASSERT_EQ(s.ok(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(s->port, c.port);
        EXPECT_EQ(s->port_attempts, c.attempts);
    }
}

TEST(HostSettings, AnswerTimeLimitFromTheEnvironment) {
    const std::pair<const char*, long> cases[] = {{nullptr, 15000}, {"250", 250}, {"0", -1},      {"-5", -1},
                                                  {"2s", -1},       {"", -1},     {"3600001", -1}};
    for (const auto& [value, expected] : cases) {
        auto s = host::load_host_settings([&value = value](const char* name) -> std::optional<std::string> {
            if (value && std::string(name) == "ORVEL_ANSWER_TIMEOUT_MS") return value;
            return std::nullopt;
        });
        std::string label = value ? value : "(unset)";
        ASSERT_EQ(s.ok(), expected > 0) << label;
        if (s) {
            EXPECT_EQ(s->answer_timeout.count(), expected) << label;
        }
    }
}
