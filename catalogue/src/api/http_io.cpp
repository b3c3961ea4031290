/*
 * Turns handler results into JSON answers, and request bodies, cookies and sessions into checked
 * values. The error helpers end in send_json, so content type and caching are settled in one
 * place. read_json_object and acting_user have already sent the refusal when they return nothing,
 * so their callers must return without sending again. cookie_value reads back the token that
 * session_cookie wrote, and acting_user resolves it to a user through Accounts.
 */
#include "catalogue/src/api/http_io.h"

#include <cstdio>

namespace orvel::catalogue {

// `headers` is taken by value, so the additions stay in this call. Content-Type is always
// overwritten, while a Cache-Control set by the caller is kept; the default keeps answers out of
// caches.
void send_json(http::ResponseWriter& out, int status, const Json& body, http::Headers headers) {
    headers.set("Content-Type", "application/json; charset=utf-8");
    if (!headers.has("Cache-Control")) headers.set("Cache-Control", "no-store");
    // Invalid UTF-8 in stored text is replaced rather than failing the whole answer.
    out.send(status, headers, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void send_error(http::ResponseWriter& out, int status, std::string_view message) {
    send_json(out, status, Json{{"error", message}});
}

void send_internal_error(http::ResponseWriter& out, const Error& error) {
    std::string line = "error: " + error.message + "\n";
    std::fputs(line.c_str(), stderr);
    // Once the head is out the status can no longer change, so a late failure is only logged.
    if (!out.head_sent()) send_error(out, 500, "Internal server error");
}

// "application/json; charset=utf-8" is cut at the ';' and matches, in any letter case. An empty
// field does not match, so a missing header leads to 415.
bool is_json_content_type(std::string_view field) {
    auto media_type = trimmed(field.substr(0, field.find(';')));
    return http::iequals(media_type, "application/json");
}

std::optional<Json> read_json_object(http::Request& request, http::ResponseWriter& out) {
    // A JSON body must say so: a form or plain-text body is what a page of another site can send
    // without asking first.
    if (!is_json_content_type(request.headers.get("Content-Type").value_or(""))) {
        send_error(out, 415, "Content-Type must be application/json");
        return std::nullopt;
    }
    // A declared length over the limit is refused without reading the body. A body may come
    // without a length, so the read below is bounded as well.
    auto declared = request.body->content_length();
    if (declared && *declared > kMaxBodyBytes) {
        send_error(out, 413, "Request body is larger than 1 MiB");
        return std::nullopt;
    }
    auto text = http::read_all(*request.body, kMaxBodyBytes);
    if (!text) {
        // A declared length has passed the check above, so a failed read is taken as a body cut
        // short; without one, it is taken as over the limit.
        if (declared)
            send_error(out, 400, "Request body ended early");
        else
            send_error(out, 413, "Request body is larger than 1 MiB");
        return std::nullopt;
    }
    // The `false` turns exceptions off: bad JSON comes back as a discarded value.
    auto parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) {
        send_error(out, 400, "Request body is not valid JSON");
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        send_error(out, 400, "Request body must be a JSON object");
        return std::nullopt;
    }
    return parsed;
}

// `value` is written only when the result is `present`, so otherwise the caller's initial text
// stays. 42 gives "42"; 1.5, true, arrays and objects are `wrong_type`.
FieldState text_field(const Json& body, const char* key, std::string& value) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return FieldState::absent;
    if (it->is_string()) {
        value = it->get<std::string>();
        return FieldState::present;
    }
    if (it->is_number_integer()) {
        value = std::to_string(it->get<std::int64_t>());
        return FieldState::present;
    }
    return FieldState::wrong_type;
}

// For "a=1; orvel_session=xyz" the first pair is passed over, the second loses its leading space
// and "xyz" is returned. The name must match exactly, the first match wins, and a value may itself
// contain '=', since the split is at the first one.
std::optional<std::string> cookie_value(const http::Request& request, std::string_view name) {
    for (const auto& header : request.headers.get_all("Cookie")) {
        std::string_view rest = header;
        while (!rest.empty()) {
            auto end = rest.find(';');
            auto pair = rest.substr(0, end);
            // `rest` moves on before the pair is examined, so the `continue` below cannot loop on
            // the same piece.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            auto eq = pair.find('=');
            if (eq == std::string_view::npos) continue;
            if (pair.substr(0, eq) == name) return trimmed(pair.substr(eq + 1));
        }
    }
    return std::nullopt;
}

std::string session_cookie(const std::string& token) {
    return std::string(kSessionCookie) + "=" + token + "; Max-Age=" + std::to_string(kSessionDays * 24 * 3600) +
           "; Path=/; HttpOnly; SameSite=Lax";
}

// Name and Path must equal those in session_cookie, or the browser would keep the old cookie;
// Max-Age=0 makes it drop it.
std::string expired_session_cookie() {
    return std::string(kSessionCookie) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Lax";
}

std::optional<User> acting_user(http::Request& request, http::ResponseWriter& out, Accounts& accounts,
                                const std::optional<std::string>& claimed) {
    auto token = cookie_value(request, kSessionCookie);
    std::optional<User> user;
    if (token) {
        auto found = accounts.user_for_session(*token);
        if (!found) {
            send_internal_error(out, found.error());
            return std::nullopt;
        }
        // May still be empty: the lookup worked but no live session has this token, which ends in
        // the same 401 as no cookie.
        user = found.value();
    }
    if (!user) {
        send_error(out, 401, "Not logged in");
        return std::nullopt;
    }
    // A blank claim counts as none, and letter case is ignored. The result is the session's user,
    // never one built from the claimed name.
    if (claimed && !trimmed(*claimed).empty() && !http::iequals(trimmed(*claimed), user->name)) {
        send_error(out, 403, "Not allowed to act for another user");
        return std::nullopt;
    }
    return user;
}

}  // namespace orvel::catalogue
