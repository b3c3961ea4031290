// Small helpers shared by the route handlers: JSON answers, JSON request bodies, cookies and the
// session-user check of every user-scoped path.
#pragma once

#include "catalogue/src/accounts/accounts.h"
#include "common/http/message.h"
#include "common/text/ascii.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvel::catalogue {

using Json = nlohmann::json;

inline constexpr std::size_t kMaxBodyBytes = 1 << 20;
inline constexpr std::string_view kSessionCookie = "orvel_session";

void send_json(http::ResponseWriter& out, int status, const Json& body, http::Headers headers = {});
void send_error(http::ResponseWriter& out, int status, std::string_view message);
// Logs the cause on standard error and answers 500 without it.
void send_internal_error(http::ResponseWriter& out, const Error& error);

bool is_json_content_type(std::string_view field);
// The request body as a JSON object, sent as application/json; on failure answers 400, 413 or 415
// itself and returns nothing.
std::optional<Json> read_json_object(http::Request& request, http::ResponseWriter& out);

enum class FieldState { absent, present, wrong_type };
// A text field of a body; numbers count as their decimal text. `null` counts as absent.
FieldState text_field(const Json& body, const char* key, std::string& value);

std::optional<std::string> cookie_value(const http::Request& request, std::string_view name);

std::string session_cookie(const std::string& token);
std::string expired_session_cookie();

// The user a user-scoped request acts for: the session's user, refusing (401) a request without a
// live session and (403) a `claimed` user name that is someone else. Answers the refusal itself.
std::optional<User> acting_user(http::Request& request, http::ResponseWriter& out, Accounts& accounts,
                                const std::optional<std::string>& claimed);

}  // namespace orvel::catalogue
