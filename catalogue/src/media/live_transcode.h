// A transcoded stream made while it is sent: ffmpeg writes to a pipe and its output goes to the client
// as it comes (chunked). The encoder is stopped when the client leaves or the server stops.
#pragma once

#include "common/http/message.h"
#include "common/result.h"

#include <string>
#include <vector>

namespace orvel::catalogue {

struct LiveTranscode {
    std::string source;                // the file to read
    double start_seconds = 0;          // where to begin
    std::vector<std::string> encoder;  // ffmpeg's codec and container arguments
    std::string content_type;
};

// Fails before the head is sent when ffmpeg cannot be started; after that, a failure cuts the answer.
Result<void> send_live_transcode(const LiveTranscode& job, http::Request& req, http::ResponseWriter& out);

}  // namespace orvel::catalogue
