/*
 * Turns one track job into playable media on disk: synthesised samples go into a temporary raw
 * file, the encoder reads that file, and the loudness it measured goes back to the caller.
 */
#include "catalogue/src/demo/media_builder.h"

#include "catalogue/src/demo/synth.h"

#include <filesystem>
#include <fstream>

namespace orvel::catalogue {

namespace fs = std::filesystem;

Result<Loudness> build_track_media(const std::string& data_dir, const TrackJob& job) {
    auto folder = fs::path(data_dir) / "media" / job.media_dir;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) return make_error("failed to create " + folder.string() + ": " + ec.message());
    auto pcm = fs::absolute(folder / "source.pcm");
    {
        // The block closes the file and frees the samples before the encoder starts.
        auto samples = render_melody(job.seed, job.seconds);
        std::ofstream out(pcm, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof samples[0]));
        if (!out.flush()) return make_error("failed to write " + pcm.string());
    }
    StreamInput input;
    // Raw PCM has no header, so ffmpeg must be told its format, rate and channel count.
    input.input_args = {"-f", "s16le", "-ar", std::to_string(kSynthRate), "-ac", "1", "-i", pcm.string()};
    input.codec = StreamCodec::flac;
    auto loudness = prepare_stream(input, folder.string(), job.media_dir);
    fs::remove(pcm, ec);
    if (!loudness) return wrap_error("failed to encode " + job.title, loudness.error());
    return loudness;
}

}  // namespace orvel::catalogue
