// Addresses of the images in the catalogue's own store. Every image has an id (hexadecimal groups
// joined by "-"); on the image host its address is BASE/images/<groups as path>/<W>x<H>.jpg, and the
// page loads it through the same-origin relay /api/proxy-image?url=<that address>.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::catalogue {

bool is_image_id(std::string_view id);

// A fresh random image id, 8-4-4-4-12 hexadecimal digits.
std::string new_image_id();

// The image host address of an image (empty for an empty id).
std::string image_host_address(std::string_view image_base, std::string_view image_id, int size = 640);

// The same-origin relay address of an image, usable directly as an image source.
std::string relayed_image_address(std::string_view image_base, std::string_view image_id, int size = 640);

// The image id that an address names, when it is one of ours: an image host address under
// `image_base` (any size), a relay address wrapping one, or a bare image id. Nothing for anything else.
std::optional<std::string> image_id_from_address(std::string_view image_base, std::string_view address);

}  // namespace orvel::catalogue
