// The bridge between the page and the host's bound objects. Two scripts go into every page: the
// message-passing script (posts a call to the call path and turns the answer into a promise) and the
// runtime script (publishes each bound object on window, carrying this process's call secret).
#pragma once

#include "common/http/message.h"
#include "common/result.h"
#include "host/shell/bound_object.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace orvel::shell {

inline constexpr std::string_view kIpcScriptPath = "/_orvel/ipc.js";
inline constexpr std::string_view kRuntimeScriptPath = "/_orvel/runtime.js";
inline constexpr std::string_view kCallPath = "/_orvel/call";
inline constexpr std::string_view kSecretHeader = "X-Orvel-Call-Secret";

// A fresh random secret for this process (hex).
std::string make_call_secret();

// The <script> tags inserted into pages: message passing first, then the runtime.
std::string bridge_script_tags();

std::string ipc_script();
std::string runtime_script(const std::vector<BoundObject>& objects, const std::string& secret);

// Decodes JSON arguments against a method's parameters; the error text says what did not fit.
Result<std::vector<Argument>> decode_arguments(const BoundMethod& method, const nlohmann::json& args);

class Bridge {
public:
    Bridge(std::vector<BoundObject> objects, std::string secret);

    // Answers GET of the two scripts and POST of the call path; `own_origin` is "http://127.0.0.1:PORT"
    // or "http://localhost:PORT" as the request came.
    void serve_ipc_script(http::ResponseWriter& out) const;
    void serve_runtime_script(const http::Request& req, http::ResponseWriter& out) const;
    void serve_call(http::Request& req, http::ResponseWriter& out, const std::vector<std::string>& own_origins) const;

private:
    std::vector<BoundObject> objects_;
    std::string secret_;
    std::string runtime_;
};

}  // namespace orvel::shell
