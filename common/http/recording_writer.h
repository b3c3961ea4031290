// Passes a response through while noting its status and body size, for request logs.
#pragma once

#include "common/http/message.h"

#include <cstdint>

namespace orvel::http {

// Decorates another ResponseWriter: calls go on to the inner one and its results come back
// unchanged, with the status and a running byte total noted on the way. The inner writer is held
// by reference, so it must outlive this object.
class RecordingWriter : public ResponseWriter {
public:
    explicit RecordingWriter(ResponseWriter& inner) : inner_(inner) {}
    bool send_head(int status, const Headers& headers, std::optional<std::uint64_t> length) override {
        status_ = status;
        return inner_.send_head(status, headers, length);
    }
    bool write(std::string_view data) override {
        // Added before the inner write, so a piece that the inner writer turns down is counted
        // too.
        bytes_ += data.size();
        return inner_.write(data);
    }
    bool finish() override { return inner_.finish(); }
    bool head_sent() const override { return inner_.head_sent(); }
    void abort() override { inner_.abort(); }

    int status() const { return status_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    ResponseWriter& inner_;
    int status_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace orvel::http
