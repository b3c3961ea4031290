// ping, getLicense, getOpenSubsonicExtensions, tokenInfo, getUser, getMusicFolders.
#include "catalogue/src/subsonic/methods.h"

#include "common/http/message.h"

namespace orvel::catalogue::subsonic {

// The cause goes to stderr only; the returned message is the same for every error.
Failure internal_failure(const Error& error) {
    std::fputs(("error: " + error.message + "\n").c_str(), stderr);
    return Failure{kGeneric, "The server could not answer this call"};
}

// The text is put into a sentence: "Song 12" becomes "Song 12 not found", with code 70.
Failure not_found(std::string_view what) { return Failure{kNotFound, std::string(what) + " not found"}; }

void add_system_methods(MethodTable& table) {
    // An empty object adds nothing to the envelope, so the answer is the bare "ok" status.
    table["ping"] = [](Call&) -> Outcome { return Json::object(); };
    table["getLicense"] = [](Call&) -> Outcome { return Json{{"license", {{"valid", true}}}}; };
    // This method runs without authentication, so call.user is a default User here and must not be
    // relied on.
    table["getOpenSubsonicExtensions"] = [](Call&) -> Outcome {
        Json list = Json::array();
        for (const char* name : {"apiKeyAuthentication", "formPost", "songLyrics", "transcodeOffset"})
            list.push_back(Json{{"name", name}, {"versions", Json::array({1})}});
        return Json{{"openSubsonicExtensions", list}};
    };
    table["tokenInfo"] = [](Call& call) -> Outcome { return Json{{"tokenInfo", {{"username", call.user.name}}}}; };
    table["getUser"] = [](Call& call) -> Outcome {
        // Without a username the caller's own record is meant. Letter case is ignored, but the
        // answer carries the name as the account has it.
        auto name = call.args.get("username").value_or(call.user.name);
        if (!http::iequals(name, call.user.name))
            return Failure{kNotAuthorised, "Only your own user record can be read"};
        // The roles are fixed and the same for each user. Folder 1 is the single folder that
        // getMusicFolders lists, so the two ids must stay equal.
        Json user{{"username", call.user.name}, {"scrobblingEnabled", true},    {"adminRole", false},
                  {"settingsRole", true},       {"downloadRole", true},         {"uploadRole", false},
                  {"playlistRole", true},       {"coverArtRole", true},         {"commentRole", false},
                  {"podcastRole", false},       {"streamRole", true},           {"jukeboxRole", false},
                  {"shareRole", false},         {"videoConversionRole", false}, {"folder", Json::array({1})}};
        return Json{{"user", user}};
    };
    table["getMusicFolders"] = [](Call&) -> Outcome {
        return Json{{"musicFolders", {{"musicFolder", Json::array({Json{{"id", 1}, {"name", "Music"}}})}}}};
    };
}

}  // namespace orvel::catalogue::subsonic
