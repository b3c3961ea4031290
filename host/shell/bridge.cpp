/*
 * Generates the page's two scripts and answers the calls they post. The secret given to the
 * constructor is written into the runtime script, comes back from the page in a request header,
 * and is compared before the body is read. A call that passes is parsed, matched by object and
 * method name, decoded into typed arguments and run, and its outcome goes back as JSON. The
 * members are set at construction and the serving methods are const, so concurrent requests only
 * read them.
 */
#include "host/shell/bridge.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <random>

namespace orvel::shell {

using nlohmann::json;

// Turns 32 random bytes into 64 lowercase hex digits, which need no escaping in a header or a
// script. A failed read refills the whole array from std::random_device, one call per byte. Byte
// 0xa7 becomes 'a' (0xa7 >> 4 is 10) and then '7' (0xa7 & 15 is 7).
std::string make_call_secret() {
    unsigned char bytes[32];
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    if (!urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        std::random_device rd;  // the kernel's source through another door
        for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string bridge_script_tags() {
    return "<script src=\"" + std::string(kIpcScriptPath) + "\"></script><script src=\"" +
           std::string(kRuntimeScriptPath) + "\"></script>";
}

// The raw string is closed and reopened around the C++ constants, so script and server share one
// call path and header name. An error text in the reply rejects the promise even when the status
// is 200, which is how serve_call reports a method that ran and failed. A plain success carries no
// result, so the promise resolves to undefined.
std::string ipc_script() {
    return R"JS((() => {
  // Message passing to the host: one POST per call, answered with {ok} or {error}.
  if (window.__orvelIpc) return;
  const invoke = async (secret, object, method, args) => {
    let response;
    try {
      response = await fetch(')JS" +
           std::string(kCallPath) + R"JS(', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ')JS" +
           std::string(kSecretHeader) + R"JS(': secret },
        body: JSON.stringify({ object, method, args }),
        cache: 'no-store',
        credentials: 'same-origin',
      });
    } catch (err) {
      throw `failed to reach the host: ${err && err.message ? err.message : err}`;
    }
    let reply = {};
    try { reply = await response.json(); } catch { reply = {}; }
    if (!response.ok || typeof reply.error === 'string') {
      // The rejection value is the host's error text itself, unwrapped.
      throw typeof reply.error === 'string' ? reply.error : `host refused the call (${response.status})`;
    }
    return reply.result ?? undefined;
  };
  Object.defineProperty(window, '__orvelIpc', { value: Object.freeze({ invoke }) });
})();
)JS";
}

// Needs ipc_script to have run first: without window.__orvelIpc the script returns and publishes
// nothing. Dumping through json quotes and escapes the secret and the names, giving literals such
// as {"App":["Update","Clear"]}.
std::string runtime_script(const std::vector<BoundObject>& objects, const std::string& secret) {
    json bindings = json::object();
    for (const auto& o : objects) {
        json names = json::array();
        for (const auto& m : o.methods) names.push_back(m.name);
        bindings[o.name] = names;
    }
    return "(() => {\n  // Publishes the host's bound objects; each method returns a promise.\n"
           "  const ipc = window.__orvelIpc;\n  if (!ipc) return;\n  const secret = " +
           json(secret).dump() + ";\n  const bindings = " + bindings.dump() +
           R"JS(;
  for (const [object, methods] of Object.entries(bindings)) {
    if (window[object] && window[object].__orvelBound) continue;
    const bound = { __orvelBound: true };
    for (const method of methods) bound[method] = (...args) => ipc.invoke(secret, object, method, args);
    Object.defineProperty(window, object, { value: Object.freeze(bound), configurable: false, writable: false });
  }
})();
)JS";
}

Result<std::vector<Argument>> decode_arguments(const BoundMethod& method, const json& args) {
    if (!args.is_array()) return make_error(method.name + ": arguments must be a list");
    if (args.size() != method.params.size())
        return make_error(method.name + " expects " + std::to_string(method.params.size()) + " arguments, got " +
                          std::to_string(args.size()));
    std::vector<Argument> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const json& a = args[i];
        std::string position = method.name + " argument " + std::to_string(i + 1);
        switch (method.params[i]) {
            case ParamType::Text:
                if (!a.is_string())
                    return make_error(position + ": cannot decode " + std::string(a.type_name()) + " into text");
                out.emplace_back(a.get<std::string>());
                break;
            case ParamType::WholeNumber:
                // This test comes first because is_number_integer is also true for unsigned
                // values, and converting a large one to int64_t would change it:
                // 18446744073709551615 would turn into -1. 9223372036854775807 still fits.
                if (a.is_number_unsigned() && a.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                    return make_error(position + ": number out of range for a whole number");
                // The stored kind of the JSON number decides, not its value, so 1.0 is refused as
                // a fraction just like 1.5.
                if (!a.is_number_integer())
                    return make_error(position + ": cannot decode " +
                                      (a.is_number() ? std::string("a fraction") : std::string(a.type_name())) +
                                      " into a whole number");
                out.emplace_back(a.get<std::int64_t>());
                break;
        }
    }
    return out;
}

// runtime_ is built from the members, not from the moved-from parameters, which relies on objects_
// and secret_ being declared before it.
Bridge::Bridge(std::vector<BoundObject> objects, std::string secret)
    : objects_(std::move(objects)), secret_(std::move(secret)), runtime_(runtime_script(objects_, secret_)) {}

namespace {

// A cached copy of the runtime script could carry the secret of an earlier process, and its calls
// would then be refused.
void no_store_script(http::ResponseWriter& out, const std::string& body) {
    http::Headers h;
    h.add("Content-Type", "text/javascript; charset=utf-8");
    h.add("Cache-Control", "no-store");
    out.send(200, h, body);
}

void call_reply(http::ResponseWriter& out, int status, const json& reply) {
    http::Headers h;
    h.add("Content-Type", "application/json");
    h.add("Cache-Control", "no-store");
    // An error text may carry bytes that are not UTF-8 (a path, another program's words): they are replaced
    // rather than fail the answer.
    out.send(status, h, reply.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Constant-time comparison so the secret cannot be guessed byte by byte from timings.
bool same_secret(std::string_view a, std::string_view b) {
    // Equal lengths keep the loop from reading past the end of b and keep a mere prefix of the
    // secret from matching.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

void Bridge::serve_ipc_script(http::ResponseWriter& out) const { no_store_script(out, ipc_script()); }

void Bridge::serve_runtime_script(const http::Request& req, http::ResponseWriter& out) const {
    // Another site may name this script in a <script> tag; browsers tell us so, and it gets nothing.
    if (auto site = req.headers.get("Sec-Fetch-Site"); site && *site != "same-origin" && *site != "none") {
        http::respond(out, 403, "", "");
        return;
    }
    no_store_script(out, runtime_);
}

void Bridge::serve_call(http::Request& req, http::ResponseWriter& out,
                        const std::vector<std::string>& own_origins) const {
    auto origin = req.headers.get("Origin");
    bool same_origin = origin && std::find(own_origins.begin(), own_origins.end(), *origin) != own_origins.end();
    auto secret = req.headers.get(kSecretHeader);
    if (!same_origin || !secret || !same_secret(*secret, secret_)) {
        call_reply(out, 403, {{"error", "call refused"}});
        return;
    }
    auto body = http::read_all(*req.body, 1 << 20);
    if (!body) {
        call_reply(out, 400, {{"error", "call too large or cut short"}});
        return;
    }
    // With exceptions off, text that is not JSON yields a discarded value; is_object is false for
    // it, so it ends as a malformed call. The contains tests must precede the lookups, since
    // operator[] on this non-const object would insert a missing key.
    json call = json::parse(*body, nullptr, false);
    if (!call.is_object() || !call.contains("object") || !call["object"].is_string() || !call.contains("method") ||
        !call["method"].is_string() || !call.contains("args")) {
        call_reply(out, 400, {{"error", "malformed call"}});
        return;
    }
    for (const auto& object : objects_) {
        if (object.name != call["object"].get<std::string>()) continue;
        for (const auto& method : object.methods) {
            if (method.name != call["method"].get<std::string>()) continue;
            auto args = decode_arguments(method, call["args"]);
            if (!args) {
                call_reply(out, 400, {{"error", args.error().message}});
                return;
            }
            auto result = method.call(*args);
            if (!result) {
                // Status 200 because the method was reached and ran; the page recognises the
                // failure by the error field.
                call_reply(out, 200, {{"error", result.error().message}});
                return;
            }
            call_reply(out, 200, {{"ok", true}});
            return;
        }
    }
    // Reached when no object has the name or those that do lack the method; the search goes on
    // past a match on the object name alone.
    call_reply(out, 404, {{"error", "no such method"}});
}

}  // namespace orvel::shell
