// The artwork of a presence activity. Discord fetches images itself, from the public network, and only
// over https: an address it cannot reach would show a broken image, so such artwork is replaced by the
// Discord application's own image key.
#pragma once

#include <string>
#include <string_view>

namespace orvel::discord {

// `artwork` as the page gives it: empty (no artwork, shown as the application's image), an absolute address, a path of
// the catalogue's image relay ("/api/proxy-image?..."), or an image key of the Discord application (no scheme).
// `catalogue_base` is the catalogue's base address
// ("https://catalogue.example"). Gives what the activity's large image should be.
std::string presence_artwork(std::string_view artwork, std::string_view catalogue_base, std::string_view image_key);

// An https address whose host Discord can reach: not loopback, not a private or link-local network,
// not a single-label or local name.
bool is_public_https(std::string_view address);

}  // namespace orvel::discord
