/*
 * Finds a track's media in the database, maps download format names to files, and checks or builds
 * file names. The database lookups keep an error apart from finding nothing. attachment_name
 * cleans a title, and attachment_disposition then puts such a name into a header.
 */
#include "catalogue/src/media/media_files.h"

#include "catalogue/src/catalogue/browse.h"

#include <cctype>

namespace orvel::catalogue {

Result<std::optional<TrackMedia>> track_media(Database& db, const std::string& track_id) {
    auto id = parse_id(track_id);
    if (!id) return std::optional<TrackMedia>();
    auto q = db.query(
        "SELECT media_dir, title, artist_text, duration_ms, stream_codec FROM tracks WHERE id = ?1 AND media_dir IS "
        "NOT NULL");
    if (!q) return q.error();
    q->bind(1, *id);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<TrackMedia>();
    // A codec name that codec_from_name does not know is treated as FLAC.
    return std::optional<TrackMedia>(TrackMedia{q->text(0), q->text(1), q->text(2), q->int64(3),
                                                codec_from_name(q->text(4)).value_or(StreamCodec::flac)});
}

Result<bool> media_dir_exists(Database& db, const std::string& media_dir) {
    auto q = db.query("SELECT 1 FROM tracks WHERE media_dir = ?1 LIMIT 1");
    if (!q) return q.error();
    q->bind(1, media_dir);
    return q->step();
}

std::optional<DownloadFormat> download_format(std::string_view name) {
    if (name == "flac") return DownloadFormat{"flac", "audio.flac", "audio/flac", ".flac"};
    if (name == "mp3") return DownloadFormat{"mp3", "audio.mp3", "audio/mpeg", ".mp3"};
    if (name == "m4a") return DownloadFormat{"m4a", "audio.m4a", "audio/mp4", ".m4a"};
    if (name == "data_saver") return DownloadFormat{"data_saver", "audio.ogg", "audio/ogg", ".ogg"};
    return std::nullopt;
}

bool is_segment_name(std::string_view name) {
    if (name == "init.mp4") return true;
    if (!name.starts_with("seg-") || !name.ends_with(".m4s")) return false;
    // The 8 is the length of "seg-" and ".m4s" together: "seg-00012.m4s" has 13 characters, which
    // leaves the 5 digits "00012". The two parts cannot overlap, so the size is at least 8 and the
    // subtraction cannot wrap.
    auto digits = name.substr(4, name.size() - 8);
    if (digits.empty() || digits.size() > 9) return false;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string attachment_name(std::string_view title, std::string_view extension) {
    std::string name;
    for (char c : title) {
        auto u = static_cast<unsigned char>(c);
        // Bytes above 0x7f pass unchanged, which keeps UTF-8 sequences whole. "A/B: C?" becomes
        // "A_B_ C_".
        bool refused = u < 0x20 || u == 0x7f || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        name += refused ? '_' : c;
    }
    auto first = name.find_first_not_of(" .");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    // Keep names short, without cutting a UTF-8 sequence in half.
    if (name.size() > 150) {
        // name[cut] is the first byte to drop. If a three-byte character fills bytes 149 to 151,
        // byte 150 is a continuation byte, so the cut moves back to 149 and the whole character
        // goes. The extension is added later and does not count towards the 150.
        std::size_t cut = 150;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    if (name.empty()) name = "audio";
    return name + std::string(extension);
}

// Expects a name already free of double quotes and control characters, since those are not
// replaced in the quoted ASCII form. Each non-ASCII byte is handled alone: "é" is two bytes,
// giving "__" in the ASCII form and "%C3%A9" in the encoded one.
std::string attachment_disposition(const std::string& file_name) {
    std::string ascii, encoded;
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char c : file_name) {
        auto u = static_cast<unsigned char>(c);
        ascii += (u < 0x80 && c != '%' && c != ';') ? c : '_';
        if (std::isalnum(u) || std::string_view("-._~").find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[u >> 4];
            encoded += digits[u & 15];
        }
    }
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace orvel::catalogue
