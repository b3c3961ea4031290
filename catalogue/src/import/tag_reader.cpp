#include "catalogue/src/import/tag_reader.h"
#include "common/text/ascii.h"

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

std::string first_value(const TagLib::PropertyMap& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty()) return {};
    return trimmed(it->second.front().to8Bit(true));
}

std::string bytes_of(const TagLib::ByteVector& data) { return std::string(data.data(), data.size()); }

// The front cover when one is marked so, else the first picture.
template <typename List>
std::string pick_picture(const List& pictures) {
    std::string first;
    for (auto* picture : pictures) {
        if (picture->type() == std::remove_pointer_t<decltype(picture)>::FrontCover) return bytes_of(picture->data());
        if (first.empty()) first = bytes_of(picture->data());
    }
    return first;
}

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

bool is_lossless(SourceCodec codec) {
    return codec == SourceCodec::flac || codec == SourceCodec::wav || codec == SourceCodec::alac;
}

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

int leading_number(const std::string& text) {
    auto s = trimmed(text);
    int value = 0;
    std::size_t i = 0;
    for (; i < s.size() && i < 6 && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        value = value * 10 + (s[i] - '0');
    return i == 0 ? 0 : value;
}

std::vector<std::string> split_artists(const std::string& text) {
    std::vector<std::string> names;
    std::string rest = text;
    for (;;) {
        std::size_t cut = std::string::npos, skip = 0;
        for (const char* separator : {";", " feat. ", " ft. ", " featuring ", " Feat. ", " Ft. "}) {
            auto at = rest.find(separator);
            if (at != std::string::npos && at < cut) {
                cut = at;
                skip = std::char_traits<char>::length(separator);
            }
        }
        auto name = trimmed(rest.substr(0, cut));
        if (!name.empty()) names.push_back(name);
        if (cut == std::string::npos) break;
        rest = rest.substr(cut + skip);
    }
    return names;
}

Result<SourceTags> read_tags(const std::string& path) {
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.file()->isValid()) return make_error("not a readable audio file");
    auto* properties = ref.audioProperties();
    if (!properties || properties->lengthInMilliseconds() <= 0) return make_error("no audio stream of any length");
    SourceTags tags;
    tags.duration_ms = properties->lengthInMilliseconds();
    tags.bitrate_kbps = properties->bitrate();
    auto* file = ref.file();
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
        tags.codec = mp4_properties->codec() == TagLib::MP4::Properties::ALAC ? SourceCodec::alac : SourceCodec::aac;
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

    auto map = file->properties();
    tags.title = first_value(map, "TITLE");
    if (auto it = map.find("ARTIST"); it != map.end())
        for (const auto& value : it->second)
            for (auto& name : split_artists(value.to8Bit(true))) tags.artists.push_back(name);
    tags.album = first_value(map, "ALBUM");
    tags.album_artist = first_value(map, "ALBUMARTIST");
    tags.track_number = leading_number(first_value(map, "TRACKNUMBER"));
    tags.disc_number = leading_number(first_value(map, "DISCNUMBER"));
    if (auto year = leading_number(first_value(map, "DATE")); year > 0) tags.year = year;
    tags.genre = first_value(map, "GENRE");
    tags.lyrics = first_value(map, "LYRICS");
    return tags;
}

}  // namespace orvel::catalogue
