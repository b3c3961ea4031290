/*
 * Sends one JSON body by HTTP POST through libcurl and returns the status with the start of the
 * answer. post_json blocks in curl_easy_perform while curl passes each piece received to
 * keep_answer. A failed transfer is an error, but a status such as 500 is an ordinary answer that
 * the caller must check.
 */
#include "catalogue/src/listens/http_post.h"

#include <curl/curl.h>

#include <memory>

namespace orvel::catalogue {
namespace {

constexpr std::size_t kLongestAnswer = 64 * 1024;

// Reports all bytes as taken even when some are dropped, because curl aborts the transfer on a
// smaller count.
std::size_t keep_answer(char* data, std::size_t size, std::size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    auto bytes = size * count;
    if (out->size() < kLongestAnswer) out->append(data, std::min(bytes, kLongestAnswer - out->size()));
    return bytes;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<PostAnswer> post_json(const std::string& url, const std::string& authorization, const std::string& body) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return make_error("failed to start libcurl");
    curl_slist* list = nullptr;
    list = curl_slist_append(list, "Content-Type: application/json");
    list = curl_slist_append(list, ("Authorization: " + authorization).c_str());
    std::unique_ptr<curl_slist, ListDeleter> headers(list);
    PostAnswer answer;
    auto* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // curl does not copy the body, so it must live until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_answer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 15L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    // Keeps curl from using signals for timeouts, which matters in programs with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only the web's own protocols: the address is a setting, never a file or another scheme.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "orvel-catalogue");
    auto rc = curl_easy_perform(c);
    if (rc != CURLE_OK) return make_error(curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace orvel::catalogue
