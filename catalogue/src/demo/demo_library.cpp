#include "catalogue/src/demo/demo_library.h"

#include "catalogue/src/catalogue/image_address.h"

#include <array>
#include <cstdio>

namespace orvel::catalogue {
namespace {

using Json = nlohmann::json;

struct Phrase {
    const char* text;
    const char* fra;
    const char* deu;
    const char* spa;
};

// Lyric lines with their translations into three languages of the page's language table.
constexpr std::array<Phrase, 16> kPhrases = {{
    {"Hello night", "Bonjour la nuit", "Hallo Nacht", "Hola noche"},
    {"Drive me home", "Ramène-moi chez moi", "Fahr mich nach Hause", "Llévame a casa"},
    {"The city lights are calling", "Les lumières de la ville appellent", "Die Lichter der Stadt rufen", "Las luces de la ciudad llaman"},
    {"We were young and fearless", "Nous étions jeunes et sans peur", "Wir waren jung und furchtlos", "Éramos jóvenes y valientes"},
    {"Hold on to the morning", "Accroche-toi au matin", "Halt dich am Morgen fest", "Aférrate a la mañana"},
    {"Every road leads back to you", "Chaque route me ramène à toi", "Jede Straße führt zu dir zurück", "Cada camino me lleva a ti"},
    {"Dancing in the silver rain", "Danser sous la pluie d'argent", "Tanzen im silbernen Regen", "Bailando bajo la lluvia plateada"},
    {"Don't let the music end", "Ne laisse pas la musique finir", "Lass die Musik nicht enden", "No dejes que termine la música"},
    {"Stars above the harbor", "Des étoiles au-dessus du port", "Sterne über dem Hafen", "Estrellas sobre el puerto"},
    {"I hear your voice again", "J'entends encore ta voix", "Ich höre deine Stimme wieder", "Escucho tu voz otra vez"},
    {"Paper boats on the river", "Des bateaux de papier sur la rivière", "Papierboote auf dem Fluss", "Barcos de papel en el río"},
    {"We'll find our way tonight", "Nous trouverons notre chemin ce soir", "Wir finden heute Nacht unseren Weg", "Encontraremos el camino esta noche"},
    {"Let the summer carry us", "Laisse l'été nous porter", "Lass den Sommer uns tragen", "Deja que el verano nos lleve"},
    {"Echoes in the empty hall", "Des échos dans la salle vide", "Echos in der leeren Halle", "Ecos en el salón vacío"},
    {"Running with the wind", "Courir avec le vent", "Mit dem Wind laufen", "Corriendo con el viento"},
    {"Golden hour, golden heart", "Heure dorée, cœur doré", "Goldene Stunde, goldenes Herz", "Hora dorada, corazón dorado"},
}};

struct ArabicPhrase {
    const char* text;
    const char* eng;
    const char* fra;
    const char* deu;
};

constexpr std::array<ArabicPhrase, 4> kArabicPhrases = {{
    {"يا ليل يا عين", "Oh night, oh eye", "Ô nuit, ô œil", "Oh Nacht, oh Auge"},
    {"القمر فوق البحر", "The moon above the sea", "La lune au-dessus de la mer", "Der Mond über dem Meer"},
    {"قلبي يغني لك", "My heart sings for you", "Mon cœur chante pour toi", "Mein Herz singt für dich"},
    {"نرقص حتى الصباح", "We dance until morning", "Nous dansons jusqu'au matin", "Wir tanzen bis zum Morgen"},
}};

constexpr std::array<const char*, 16> kAdjectives = {"Silver", "Paper", "Golden", "Quiet", "Electric", "Midnight", "Velvet", "Neon",
                                                     "Hollow", "Crimson", "Distant", "Falling", "Northern", "Glass", "Wild", "Secret"};
constexpr std::array<const char*, 16> kNouns = {"Harbor", "Lanterns", "Skyline", "Rivers", "Echoes", "Gardens", "Horizon", "Signals",
                                                "Tides", "Meadows", "Engines", "Letters", "Satellites", "Orchards", "Storms", "Mirrors"};

std::string timestamp(double seconds) {
    char tag[48];
    int minutes = static_cast<int>(seconds) / 60;
    std::snprintf(tag, sizeof tag, "[%02d:%05.2f]", minutes, seconds - minutes * 60);
    return tag;
}

enum class LyricsKind { timed, late_start, untimed, arabic, none };

std::string lyrics_text(LyricsKind kind, int seconds, std::uint32_t seed) {
    std::string text;
    double at = kind == LyricsKind::late_start ? 6.0 : 1.0 + seed % 3;
    double gap = seconds < 20 ? 2.0 : 3.5 + (seed % 3) * 0.5;
    for (int line = 0; at < seconds - 1.5; ++line, at += gap) {
        std::string words = kind == LyricsKind::arabic ? kArabicPhrases[(seed + line) % kArabicPhrases.size()].text
                                                       : kPhrases[(seed * 3 + line) % kPhrases.size()].text;
        text += (kind == LyricsKind::untimed ? "" : timestamp(at) + " ") + words + "\n";
    }
    return text;
}

// Pairs of demo artists share a genre, so that recommendations have kinds of music to follow.
std::string genre_of(const std::string& artist) {
    static const std::array<std::pair<const char*, const char*>, 8> genres = {{
        {"Aurora Vale", "Dream Pop"}, {"Solenne", "Dream Pop"}, {"The Tidewater Band", "Folk"}, {"Juniper Hollow", "Folk"},
        {"Kestrel & Finch", "Indie Rock"}, {"Dusk Radio", "Indie Rock"}, {"Mono Lisa", "Electronic"}, {"Nadia Karim", "Electronic"},
    }};
    for (auto [name, genre] : genres)
        if (artist == name) return genre;
    return "";
}

struct ReleaseSpec {
    int artist;
    const char* kind;
    int year;
    int tracks;
};

class PlanBuilder {
public:
    PlanBuilder(bool small, std::string image_base) : small_(small), image_base_(std::move(image_base)) {}

    DemoPlan build() {
        const std::vector<std::string> artists = small_ ? std::vector<std::string>{"Aurora Vale", "Kestrel & Finch", "Nadia Karim"}
                                                        : std::vector<std::string>{"Aurora Vale", "The Tidewater Band", "Kestrel & Finch",
                                                                                   "Mono Lisa", "Juniper Hollow", "Nadia Karim", "Solenne",
                                                                                   "Dusk Radio"};
        arabic_artist_ = small_ ? 2 : 5;
        for (std::size_t i = 0; i < artists.size(); ++i)
            plan_.library["artists"].push_back({{"key", "a" + std::to_string(i)}, {"name", artists[i]}, {"image", new_image(100 + i)}});
        std::vector<ReleaseSpec> releases;
        if (small_) {
            releases = {{0, "album", 2022, 3}, {1, "single", 2023, 1}, {2, "single", 2021, 2}, {1, "album", 2020, 2}};
        } else {
            for (int a = 0; a < 8; ++a) {
                releases.push_back({a, "album", 2016 + a, a % 2 ? 7 : 6});
                releases.push_back({a, a % 3 == 0 ? "ep" : "single", 2018 + (a * 3) % 7, a % 2 ? 1 : 2});
            }
        }
        for (const auto& r : releases) add_release(r);
        add_translations();
        add_imports();
        plan_.library["site"] = {
            {"changelog",
             "# Orvel 1.0\n- Search tracks, artists and albums\n- Playlists with Liked Songs\n- Synchronised lyrics with translations\n\n"
             "## 0.9\n- Offline downloads\n- Themes & keyboard shortcuts\nThanks to everyone who tested the preview!"},
            {"donationTotal", 12.5},
            {"version", {{"versionCode", 10}, {"versionName", "1.0.0"}, {"apkUrl", "https://orvel.invalid/download/orvel.apk"}}}};
        return std::move(plan_);
    }

private:
    std::string new_image(std::uint32_t seed) {
        auto id = new_image_id();
        auto file = "images/" + id + ".jpg";
        plan_.library["images"].push_back({{"id", id}, {"file", file}, {"contentType", "image/jpeg"}});
        plan_.images.push_back({file, seed});
        return id;
    }

    std::string next_title() {
        auto n = title_counter_++;
        return std::string(kAdjectives[(n * 5) % kAdjectives.size()]) + " " + kNouns[(n * 7 + n / 16) % kNouns.size()];
    }

    LyricsKind lyrics_kind(int track_number, int artist) {
        if (track_number == 5) return LyricsKind::none;
        if (artist == arabic_artist_) return LyricsKind::arabic;
        switch (track_number) {
            case 1: return LyricsKind::late_start;
            case 3: return LyricsKind::untimed;
            default: return LyricsKind::timed;
        }
    }

    void add_release(const ReleaseSpec& r) {
        auto artist_key = "a" + std::to_string(r.artist);
        auto cover = new_image(static_cast<std::uint32_t>(plan_.images.size() * 31 + 7));
        Json release{{"title", next_title()}, {"artists", {artist_key}}, {"year", r.year}, {"kind", r.kind}, {"cover", cover},
                     {"genre", genre_of(plan_.library["artists"][r.artist]["name"].get<std::string>())}, {"tracks", Json::array()}};
        for (int i = 0; i < r.tracks; ++i) {
            auto number = track_counter_++;
            auto seed = static_cast<std::uint32_t>(number * 2654435761u % 1000003u);
            int seconds = small_ ? 10 + number % 3 : 30 + (number * 17) % 46;
            auto title = r.tracks == 1 ? release["title"].get<std::string>() : next_title();
            char dir[16];
            std::snprintf(dir, sizeof dir, "t%03d", number);
            Json track{{"title", title}, {"artists", {artist_key}}, {"durationMs", seconds * 1000},
                       {"popularity", static_cast<int>((seed % 97) + (r.tracks - i) * 3)}, {"media", dir}};
            // One track of the first artist's first album is a duet with the next artist.
            if (r.artist == 0 && i == 1) track["artists"].push_back("a1");
            auto kind = lyrics_kind(number, r.artist);
            if (kind != LyricsKind::none) {
                track["lyrics"] = {{"text", lyrics_text(kind, seconds, seed)}};
                if (kind == LyricsKind::arabic) track["lyrics"]["rightToLeft"] = true;
            }
            release["tracks"].push_back(track);
            plan_.tracks.push_back({dir, title, seconds, seed});
            catalogue_tracks_.push_back({title, r.artist, track["artists"].size() > 1});
        }
        plan_.library["releases"].push_back(std::move(release));
    }

    void add_translations() {
        auto& list = plan_.library["translations"];
        for (const auto& p : kPhrases)
            for (auto [lang, text] : {std::pair{"fra", p.fra}, {"deu", p.deu}, {"spa", p.spa}})
                list.push_back({{"source", p.text}, {"lang", lang}, {"text", text}});
        for (const auto& p : kArabicPhrases)
            for (auto [lang, text] : {std::pair{"eng", p.eng}, {"fra", p.fra}, {"deu", p.deu}})
                list.push_back({{"source", p.text}, {"lang", lang}, {"text", text}});
    }

    Json source_track(std::size_t index) {
        const auto& t = catalogue_tracks_[index % catalogue_tracks_.size()];
        const auto& artists = plan_.library["artists"];
        std::string names = artists[t.artist]["name"];
        if (t.duet) names += ", " + artists[t.artist + 1]["name"].get<std::string>();
        return {{"name", t.title}, {"artists", names}, {"albumImage", relayed_image_address(image_base_, plan_.library["images"][0]["id"].get<std::string>())}};
    }

    void add_imports() {
        Json road{{"url", "https://open.spotify.com/playlist/37i9dQZF1DemoRoadTrip"}, {"name", "Road Trip"}, {"tracks", Json::array()}};
        for (std::size_t i : {0u, 1u, 3u, 4u}) road["tracks"].push_back(source_track(i));
        road["tracks"].push_back({{"name", "A Song Nobody Has"}, {"artists", "The Unknowns"}});
        Json chill{{"url", "https://open.spotify.com/playlist/37i9dQZF1DemoChillMix"}, {"name", "Chill Mix"}, {"tracks", Json::array()}};
        for (std::size_t i : {2u, 5u, 6u, 7u}) chill["tracks"].push_back(source_track(i));
        plan_.library["imports"] = {road, chill};
    }

    struct CatalogueTrack {
        std::string title;
        int artist;
        bool duet;
    };

    bool small_;
    std::string image_base_;
    int arabic_artist_ = 0;
    int title_counter_ = 0;
    int track_counter_ = 1;
    std::vector<CatalogueTrack> catalogue_tracks_;
    DemoPlan plan_;
};

}  // namespace

DemoPlan demo_plan(bool small, const std::string& image_base) { return PlanBuilder(small, image_base).build(); }

}  // namespace orvel::catalogue
