/*
 * Carries the shared parts of the catalogue's HTTP tests: a client that writes its requests as raw
 * text, a fixture library as JSON, and a fixture class that runs a real service. SetUp loads the
 * library into a new data folder, closes that database and then starts the service on the folder.
 * Tests reach it through clients made for its port, and a client sends the session cookie it last
 * received with its next request. TearDown stops the service before the folder is deleted.
 */
#include "catalogue/tests/test_server.h"

#include "catalogue/src/library/loader.h"

#include <cctype>
#include <random>

namespace orvel::catalogue::testing {

// An unanswered request fails the test and returns a Reply with status 0, so the caller can go on.
// The extra headers must be complete lines ending in \r\n, because the blank line that closes the
// head follows directly.
Reply Client::request(const std::string& method, const std::string& target, const std::optional<std::string>& body,
                      const std::string& extra_headers) {
    std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!cookie_.empty()) bytes += "Cookie: " + cookie_ + "\r\n";
    // The length has to be in bytes, which is what size() counts: an Arabic letter is two bytes in
    // UTF-8.
    if (body) bytes += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) + "\r\n";
    bytes += extra_headers + "\r\n";
    if (body) bytes += *body;
    // A HEAD answer has no body even when it states a length, so the reader is told which method
    // was used.
    auto raw = orvel::testing::raw_request(port_, bytes, method == "HEAD", source_);
    if (!raw) {
        ADD_FAILURE() << "no answer to " << method << " " << target;
        return {};
    }
    for (const auto& set : raw->headers.get_all("Set-Cookie")) {
        // Cuts off attributes such as Path at the first semicolon; without one, npos keeps the
        // whole text.
        auto pair = set.substr(0, set.find(';'));
        // The prefix is 14 characters long, so a longer pair carries a value and is kept, while
        // the bare prefix means the session has ended and empties the stored cookie.
        if (pair.starts_with("orvel_session=")) cookie_ = pair.size() > 14 ? pair : "";
    }
    return Reply{raw->status, raw->headers, raw->body};
}

// The cookie is picked up inside request, so nothing is stored here. ASSERT leaves only this
// function; the calling test runs on after a refusal.
void Client::sign_up(const std::string& name, const std::string& password) {
    auto reply = post("/api/register", {{"username", name}, {"password", password}});
    ASSERT_EQ(reply.status, 201) << reply.body;
}

// Works byte by byte, so one letter can give several escapes: é is C3 A9 in UTF-8 and becomes
// %C3%A9.
std::string uri_component(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // A plain char may be negative above 127, which isalnum does not allow and which would spoil
    // the index into digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Releases refer to artists by their keys, not their names. The entries include a release without
// a year, a track by two artists, right-to-left lyrics, and a title with quotes and SQL signs that
// must stay plain text.
Json fixture_library() {
    Json lyrics_night = {{"text", "[00:01.00] Hello night\n[00:04.50] Drive me home\n"}};
    Json lyrics_arabic = {{"text", "[00:02.00] مرحبا يا ليل\n"}, {"rightToLeft", true}};
    return Json{
        {"images",
         {{{"id", kNovaImage}, {"file", "images/nova.jpg"}}, {{"id", kCoverImage}, {"file", "images/cover.jpg"}}}},
        {"artists",
         {{{"key", "nova"}, {"name", "Nova Lane"}, {"image", kNovaImage}},
          {{"key", "kite"}, {"name", "Kite Harbor"}},
          {{"key", "layla"}, {"name", "Layla Noor"}}}},
        {"releases",
         {{{"title", "Blue Hours"},
           {"artists", {"nova"}},
           {"year", 2021},
           {"kind", "album"},
           {"cover", kCoverImage},
           {"tracks",
            {{{"title", "Blue on Blue"}, {"artists", {"nova"}}, {"durationMs", 95000}, {"popularity", 90}},
             {{"title", "Night Drive"},
              {"artists", {"nova"}},
              {"durationMs", 61000},
              {"popularity", 70},
              {"lyrics", lyrics_night},
              {"media", "night"}},
             {{"title", "Harbor Lights"}, {"artists", {"nova", "kite"}}, {"durationMs", 42000}, {"popularity", 50}}}}},
          {{"title", "Blue"},
           {"artists", {"kite"}},
           {"year", 2019},
           {"kind", "single"},
           {"tracks", {{{"title", "Blue"}, {"artists", {"kite"}}, {"durationMs", 30500}, {"popularity", 10}}}}},
          {{"title", "Layali"},
           {"artists", {"layla"}},
           {"kind", "single"},
           {"tracks",
            {{{"title", "Layali"}, {"artists", {"layla"}}, {"durationMs", 70000}, {"lyrics", lyrics_arabic}},
             {{"title", "Don't Stop; DROP TABLE tracks; --\"quoted\""},
              {"artists", {"layla"}},
              {"durationMs", 33000}}}}}}},
        {"translations", {{{"source", "Hello night"}, {"lang", "fra"}, {"text", "Bonjour la nuit"}}}},
        {"imports",
         {{{"url", "https://open.spotify.com/playlist/abc123"},
           {"name", "Road Trip"},
           {"tracks",
            {{{"name", "Night Drive"}, {"artists", "Nova Lane"}, {"albumImage", "https://i.scdn.invalid/x.jpg"}},
             {{"name", "Nothing Like This"}, {"artists", "Nobody Known"}}}}}}},
        {"site",
         {{"changelog", "# 1.0\n- First release\n- <b>bold</b>\nThanks"},
          {"donationTotal", 12.5},
          {"version",
           {{"versionCode", 3}, {"versionName", "1.0.3"}, {"apkUrl", "https://example.invalid/orvel.apk"}}}}},
    };
}

void CatalogueTest::SetUp() {
    std::random_device random;
    data_dir_ = std::filesystem::temp_directory_path() / ("orvel-catalogue-test-" + std::to_string(random()));
    ASSERT_TRUE(prepare_data_folder(data_dir_.string()).ok());
    {
        // The inner scope ends the use of this database before the service opens the same folder.
        auto db = Database::open(database_path(data_dir_.string()));
        ASSERT_TRUE(db.ok());
        auto loaded = load_library(**db, fixture_library());
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    }
    // An override finds the folder and the loaded library in place, and the files it adds are
    // there when the service starts.
    prepare_data();
    ServiceOptions options;
    options.data_dir = data_dir_.string();
    // Port 0 lets the system choose a free port, so test processes can run side by side;
    // service_->port() tells which one it was.
    options.port = 0;
    options.image_base = kImageBase;
    options.hash_cost = HashCost::minimum();
    auto service = CatalogueService::start(options);
    ASSERT_TRUE(service.ok()) << service.error().message;
    service_ = std::move(service).value();
}

void CatalogueTest::TearDown() {
    // TearDown also runs when SetUp stopped early, and then this pointer is null, which reset
    // accepts.
    service_.reset();
    // With an error_code, remove_all reports a failed clean-up instead of throwing out of the
    // test.
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
}

// Ids are found through the search route. It may also return similar titles, so only an exact
// match counts: asking for "Blue" must not give the id of "Blue on Blue".
std::string CatalogueTest::track_id(const std::string& title) {
    auto reply = client().get("/api/search?q=" + uri_component(title)).json();
    for (const auto& track : reply["tracks"])
        if (track["name"] == title) return track["id"].get<std::string>();
    ADD_FAILURE() << "no fixture track " << title;
    return {};
}

}  // namespace orvel::catalogue::testing
