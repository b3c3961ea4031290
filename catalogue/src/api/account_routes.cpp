/*
 * Turns the register, login and logout requests into calls on ctx.accounts and the results into
 * JSON and cookies. Register and login share one path: read_credentials parses the body or answers
 * 400 itself, then answer_auth writes the refusal, or the success with its session cookie. Logout
 * ends the session in the database and then expires the cookie.
 */
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/api/routes.h"

namespace orvel::catalogue {
namespace {

struct Credentials {
    std::string username;
    std::string password;
};

// Nothing returned means a response has already been sent, so the caller must just stop.
std::optional<Credentials> read_credentials(http::Request& req, http::ResponseWriter& out) {
    auto body = read_json_object(req, out);
    if (!body) return std::nullopt;
    Credentials c;
    auto password = body->find("password");
    // A missing or null password passes as an empty one, which register_user answers with 400 and
    // log_in with 401.
    bool password_ok = password == body->end() || password->is_null() || password->is_string();
    if (password_ok && password != body->end() && password->is_string()) c.password = password->get<std::string>();
    if (text_field(*body, "username", c.username) == FieldState::wrong_type || !password_ok) {
        send_error(out, 400, "username and password must be strings");
        return std::nullopt;
    }
    // Only the name is trimmed; spaces in a password count.
    c.username = trimmed(c.username);
    return c;
}

void answer_auth(http::Request& req, http::ResponseWriter& out, ServiceContext& ctx, const Result<AuthReply>& reply) {
    if (!reply) return send_internal_error(out, reply.error());
    // Returns before the old session is touched, so a failed log-in leaves the client signed in as
    // before.
    if (!reply->user) {
        http::Headers headers;
        if (reply->retry_after > 0) headers.set("Retry-After", std::to_string(reply->retry_after));
        return send_json(out, reply->status, Json{{"error", reply->error}}, headers);
    }
    // A new session replaces the one this client held.
    if (auto old = cookie_value(req, kSessionCookie)) {
        if (auto r = ctx.accounts.end_session(*old); !r) return send_internal_error(out, r.error());
    }
    http::Headers headers;
    headers.add("Set-Cookie", session_cookie(reply->session_token));
    send_json(out, reply->status, Json{{"username", reply->user->name}, {"success", true}}, headers);
}

}  // namespace

void add_account_routes(Router& router, ServiceContext& ctx) {
    router.add("POST", "/api/register", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        auto c = read_credentials(req, out);
        if (!c) return;
        answer_auth(req, out, ctx, ctx.accounts.register_user(c->username, c->password));
    });
    router.add("POST", "/api/login", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        auto c = read_credentials(req, out);
        if (!c) return;
        answer_auth(req, out, ctx, ctx.accounts.log_in(c->username, c->password, req.client_address));
    });
    router.add("POST", "/api/logout", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        // Without a cookie there is no session to end, yet the reply is the same success.
        if (auto token = cookie_value(req, kSessionCookie)) {
            if (auto r = ctx.accounts.end_session(*token); !r) return send_internal_error(out, r.error());
        }
        http::Headers headers;
        headers.add("Set-Cookie", expired_session_cookie());
        send_json(out, 200, Json{{"success", true}}, headers);
    });
}

}  // namespace orvel::catalogue
