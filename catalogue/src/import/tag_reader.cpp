/*
 * Opens one audio file through TagLib and turns its embedded text, artwork and stream facts into a
 * SourceTags value, or into an error that says why the file is refused. read_tags first settles
 * the codec and picture from the file class TagLib chose, then reads text through TagLib's
 * property map, and last asks ID3v2 frames and MP4 items for what is still empty. Values are cut
 * to a byte bound before they are trimmed or split. Separately, strip_text_tags rewrites a file in
 * place, so it must be given a copy and not the source itself.
 */
#include "catalogue/src/import/tag_reader.h"
#include "common/text/ascii.h"

#include "catalogue/src/import/field_limits.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cctype>
#include <type_traits>

namespace orvel::catalogue {
namespace {

// A tag value may be of any size: each is cut to a little more than what the import keeps, before any
// work on it, so that the import still sees (and reports) that it was too long.
constexpr std::size_t kNameReadBytes = kMaxNameChars * 4 + 4;
// Room for kMaxArtists names, each at its own read bound. The same limit serves the other split
// keys, such as genres and ids.
constexpr std::size_t kArtistsReadBytes = kNameReadBytes * kMaxArtists;
constexpr std::size_t kLyricsReadBytes = kMaxLyricsBytes + 4;

// Takes the first value of a key; further ones are ignored. A missing key and an empty value list
// both give an empty string. The cut is made before trimming, so leading blanks count towards
// max_bytes.
std::string first_value(const TagLib::PropertyMap& map, const char* key, std::size_t max_bytes = kNameReadBytes) {
    auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty()) return {};
    auto text = it->second.front().to8Bit(true);
    if (text.size() > max_bytes) text.resize(cut_to_bytes(text, max_bytes).size());
    return trimmed(text);
}

// The size is passed along because image data holds zero bytes, at which a plain C string would
// end.
std::string bytes_of(const TagLib::ByteVector& data) { return std::string(data.data(), data.size()); }

// The front cover when one is marked so, else the first picture.
template <typename List>
std::string pick_picture(const List& pictures) {
    // Kept as the fallback while the search for a marked front cover goes on. A picture without
    // data leaves it empty, so the next one can still take its place.
    std::string first;
    for (auto* picture : pictures) {
        if (picture->type() == std::remove_pointer_t<decltype(picture)>::FrontCover) return bytes_of(picture->data());
        if (first.empty()) first = bytes_of(picture->data());
    }
    return first;
}

// Same choice as pick_picture, for ID3v2 tags. A null tag gives no picture, so callers may pass on
// what TagLib returned without testing it. The frames come as base class pointers, hence the cast,
// and a frame of another class is skipped.
std::string id3_picture(TagLib::ID3v2::Tag* tag) {
    if (!tag) return {};
    std::string first;
    for (auto* frame : tag->frameListMap()["APIC"]) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture) continue;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) return bytes_of(picture->picture());
        if (first.empty()) first = bytes_of(picture->picture());
    }
    return first;
}

}  // namespace

// Goes by codec and not by file name, since an .m4a may hold either ALAC or AAC.
bool is_lossless(SourceCodec codec) {
    return codec == SourceCodec::flac || codec == SourceCodec::wav || codec == SourceCodec::alac;
}

// The switch has no default, so a compiler can warn when a codec is added to the enum but not
// named here.
const char* source_codec_name(SourceCodec codec) {
    switch (codec) {
        case SourceCodec::flac:
            return "FLAC";
        case SourceCodec::wav:
            return "WAV";
        case SourceCodec::alac:
            return "ALAC";
        case SourceCodec::mp3:
            return "MP3";
        case SourceCodec::vorbis:
            return "Vorbis";
        case SourceCodec::opus:
            return "Opus";
        case SourceCodec::aac:
            return "AAC";
    }
    return "audio";
}

// Reads six digits at most, which keeps the value at 999999 or below and so within an int.
// "2004-05-17" gives 2004, and "-3" gives 0 because it does not start with a digit.
int leading_number(const std::string& text) {
    auto s = trimmed(text);
    int value = 0;
    std::size_t i = 0;
    for (; i < s.size() && i < 6 && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        value = value * 10 + (s[i] - '0');
    return i == 0 ? 0 : value;
}

// Cuts at whichever separator comes next. In "A; B feat. C" the ";" is at 1 and " feat. " at 4:
// the first cut gives "A" and goes on from 2, the second gives "B" and goes on from 11, and the
// rest is "C". Matching minds case, and the blanks around "ft." belong to the separator, so a word
// that merely ends in "ft." is not split.
std::vector<std::string> split_artists(const std::string& text) {
    static constexpr std::string_view separators[] = {";", " feat. ", " ft. ", " featuring ", " Feat. ", " Ft. "};
    std::vector<std::string> names;
    std::string_view rest = text;
    // Where each separator next occurs: found again only once passed, so a long text is read once.
    std::size_t next[std::size(separators)];
    for (std::size_t i = 0; i < std::size(separators); ++i) next[i] = rest.find(separators[i]);
    std::size_t from = 0;
    for (;;) {
        std::size_t cut = std::string_view::npos, skip = 0;
        for (std::size_t i = 0; i < std::size(separators); ++i) {
            // Only a position already passed is searched again. One that is npos stays so, as a
            // separator missing from the rest cannot turn up later.
            if (next[i] != std::string_view::npos && next[i] < from) next[i] = rest.find(separators[i], from);
            // npos is the largest value of its type, so a missing separator never wins this
            // comparison, and cut stays npos when none is left.
            if (next[i] < cut) {
                cut = next[i];
                skip = separators[i].size();
            }
        }
        auto name = trimmed(rest.substr(from, cut == std::string_view::npos ? cut : cut - from));
        if (!name.empty()) names.push_back(std::move(name));
        if (cut == std::string_view::npos) break;
        from = cut + skip;
    }
    return names;
}

// Splits at ";" alone, so a name holding " feat. " stays whole. Empty text gives an empty list,
// which read_tags relies on when a frame is absent.
std::vector<std::string> split_values(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(';', start);
        auto part = trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The order matters: the file kind is settled before the text, and the fallbacks at the end fill
// only what the property map left unset.
Result<SourceTags> read_tags(const std::string& path) {
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.file()->isValid()) return make_error("not a readable audio file");
    auto* properties = ref.audioProperties();
    // From here on duration_ms is above 0.
    if (!properties || properties->lengthInMilliseconds() <= 0) return make_error("no audio stream of any length");
    SourceTags tags;
    tags.duration_ms = properties->lengthInMilliseconds();
    tags.bitrate_kbps = properties->bitrate();
    auto* file = ref.file();
    // The codec follows from the class of the opened file, not from its name. An Ogg file with
    // another stream, such as Speex, matches no branch and is refused at the end.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        tags.codec = SourceCodec::flac;
        tags.picture = pick_picture(flac->pictureList());
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        tags.codec = SourceCodec::mp3;
        tags.picture = id3_picture(mpeg->ID3v2Tag());
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        tags.codec = SourceCodec::vorbis;
        if (vorbis->tag()) tags.picture = pick_picture(vorbis->tag()->pictureList());
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        tags.codec = SourceCodec::opus;
        if (opus->tag()) tags.picture = pick_picture(opus->tag()->pictureList());
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        auto* mp4_properties = mp4->audioProperties();
        if (!mp4_properties || mp4_properties->codec() == TagLib::MP4::Properties::Unknown)
            return make_error("an MP4 file without AAC or ALAC audio");
        // Unknown has been refused just above, so what is not ALAC here is AAC.
        tags.codec = mp4_properties->codec() == TagLib::MP4::Properties::ALAC ? SourceCodec::alac : SourceCodec::aac;
        // MP4 cover items carry no front or back mark, so the first one is taken.
        if (mp4->tag() && mp4->tag()->contains("covr")) {
            auto covers = mp4->tag()->item("covr").toCoverArtList();
            if (!covers.isEmpty()) tags.picture = bytes_of(covers.front().data());
        }
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        tags.codec = SourceCodec::wav;
        tags.picture = id3_picture(wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
    } else {
        return make_error("not one of the imported kinds (FLAC, MP3, Ogg Vorbis, Opus, M4A/AAC, WAV)");
    }

    // The oversize check goes over the whole map and the uncut values, because ffmpeg meets the
    // keys not read here as well. It counts characters: 65536 still pass, 65537 set the flag.
    auto map = file->properties();
    for (const auto& [key, values] : map)
        for (const auto& value : values) tags.oversized_text = tags.oversized_text || value.size() > kOversizedTagChars;
    // Every value of a key, each split by `split` (several frames, fields or "A; B" all count); each
    // cut before the split, and no more than one past what the import keeps.
    auto values = [&](const char* key, std::vector<std::string> (*split)(const std::string&)) {
        std::vector<std::string> list;
        if (auto it = map.find(key); it != map.end()) {
            for (const auto& value : it->second) {
                auto text = value.to8Bit(true);
                if (text.size() > kArtistsReadBytes) text.resize(cut_to_bytes(text, kArtistsReadBytes).size());
                for (auto& part : split(text)) list.push_back(std::move(part));
                // Tested with > and not >=, so that a list over the bound stays longer than
                // kMaxArtists and the excess can be noticed.
                if (list.size() > kMaxArtists) break;
            }
        }
        return list;
    };
    tags.title = first_value(map, "TITLE");
    // ARTISTS lists the performers one by one where ARTIST holds the credit as printed ("A feat. B").
    tags.artists = values("ARTISTS", split_values);
    // Used only when ARTISTS yields no name at all; the two are never merged, which would credit
    // performers twice.
    if (tags.artists.empty()) tags.artists = values("ARTIST", split_artists);
    tags.artist_sort_names = values("ARTISTSORT", split_values);
    tags.album = first_value(map, "ALBUM");
    tags.album_sort = first_value(map, "ALBUMSORT");
    tags.album_artists = values("ALBUMARTIST", split_artists);
    tags.album_artist_sort_names = values("ALBUMARTISTSORT", split_values);
    // ID3 writers keep the flag in a TCMP frame, or (ffmpeg) in a user text frame named so.
    auto compilation = first_value(map, "COMPILATION");
    if (compilation.empty()) compilation = first_value(map, "TCMP");
    // Any text other than these two sets the flag, "1" as well as "yes".
    tags.compilation = !compilation.empty() && compilation != "0" && compilation != "false";
    // The first known kind wins and the others are passed over: "Live; EP" gives "ep".
    for (const auto& type : values("RELEASETYPE", split_values)) {
        std::string kind;
        for (char c : type) kind += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tags.release_type.empty() && (kind == "album" || kind == "ep" || kind == "single"))
            tags.release_type = kind;
    }
    tags.musicbrainz_track_id = first_value(map, "MUSICBRAINZ_TRACKID");
    tags.musicbrainz_album_id = first_value(map, "MUSICBRAINZ_ALBUMID");
    tags.musicbrainz_artist_ids = values("MUSICBRAINZ_ARTISTID", split_values);
    tags.musicbrainz_album_artist_ids = values("MUSICBRAINZ_ALBUMARTISTID", split_values);
    tags.track_number = leading_number(first_value(map, "TRACKNUMBER"));
    tags.disc_number = leading_number(first_value(map, "DISCNUMBER"));
    tags.disc_subtitle = first_value(map, "DISCSUBTITLE");
    // A missing date or "0000" reads as 0 and leaves the year unset rather than storing year 0.
    if (auto year = leading_number(first_value(map, "DATE")); year > 0) tags.year = year;
    tags.genres = values("GENRE", split_values);
    // Frames this TagLib leaves out of its property map: the iTunes compilation flag and sort names.
    TagLib::ID3v2::Tag* id3 = nullptr;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) id3 = mpeg->ID3v2Tag();
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file); wav && wav->hasID3v2Tag()) id3 = wav->ID3v2Tag();
    // Each frame is used only where the property map gave nothing, so it never overrides a value
    // already read. An absent frame reads as empty text, which leaves the flag false and the lists
    // empty.
    if (id3) {
        auto frame_text = [&](const char* id) -> std::string {
            const auto& frames = id3->frameListMap()[id];
            return frames.isEmpty() ? std::string() : trimmed(frames.front()->toString().to8Bit(true));
        };
        if (!tags.compilation) tags.compilation = frame_text("TCMP") == "1";
        if (tags.album_artist_sort_names.empty()) tags.album_artist_sort_names = split_values(frame_text("TSO2"));
        if (tags.artist_sort_names.empty()) tags.artist_sort_names = split_values(frame_text("TSOP"));
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file); mp4 && mp4->tag() && !tags.compilation)
        tags.compilation = mp4->tag()->contains("cpil") && mp4->tag()->item("cpil").toBool();
    // Lyrics get their own, separate bound, as the default one is sized for names.
    tags.lyrics = first_value(map, "LYRICS", kLyricsReadBytes);
    return tags;
}

Result<void> strip_text_tags(const std::string& path) {
    // Audio properties are not read, since only the tags matter here.
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull() || !ref.file()->isValid()) return make_error("failed to open " + path + " to strip its tags");
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file())) {
        // FLAC keeps its pictures in blocks of their own: only the comment and ID3 tags go.
        flac->strip(TagLib::FLAC::File::XiphComment | TagLib::FLAC::File::ID3v1 | TagLib::FLAC::File::ID3v2);
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file())) {
        mpeg->strip(TagLib::MPEG::File::AllTags);
    } else {
        ref.file()->setProperties(TagLib::PropertyMap());
    }
    // The FLAC strip and the empty property map change only what TagLib holds in memory; the file
    // itself changes with this save.
    if (!ref.file()->save()) return make_error("failed to strip the tags of " + path);
    return {};
}

}  // namespace orvel::catalogue
