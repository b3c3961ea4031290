// Files the page downloads land in the user's Downloads folder under the name the server or the page
// gives, never overwriting a file: "name.ext", then "name (1).ext", "name (2).ext"... The bytes go into
// a hidden temporary file first and get their final name only once complete, so a failed download
// leaves no partial file under that name.
#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace orvel::desktop {

// A file name from what the server or the page suggests: no folders, no control characters, no
// leading dots, at most 200 bytes (kept whole UTF-8 sequences); "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// One download in progress: a hidden temporary file in `folder`, removed when the download is
// dropped without finishing.
class PendingDownload {
public:
    // Creates `folder` if needed and a new empty temporary file in it.
    static Result<PendingDownload> begin(const std::string& folder, std::string_view suggested_name);
    PendingDownload(PendingDownload&& other) noexcept;
    PendingDownload& operator=(PendingDownload&& other) noexcept;
    PendingDownload(const PendingDownload&) = delete;
    PendingDownload& operator=(const PendingDownload&) = delete;
    ~PendingDownload();

    const std::string& temporary_path() const { return temporary_; }
    const std::string& name() const { return name_; }

    // Gives the complete file its final, unused name in the folder; returns that path.
    Result<std::string> finish();
    // Removes the temporary file (a failed or cancelled download).
    void discard();

private:
    PendingDownload(std::string folder, std::string name, std::string temporary);

    std::string folder_;
    std::string name_;
    std::string temporary_;  // empty once finished or discarded
};

}  // namespace orvel::desktop
