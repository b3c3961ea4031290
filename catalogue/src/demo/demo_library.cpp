/*
 * Makes up the demo library as a plan: one JSON document for the catalogue, a list of pictures to
 * draw and a list of tracks to build. PlanBuilder fills all three side by side, so that file
 * names, folder names and positions agree between them. Variety comes from arithmetic on running
 * counters and not from random numbers, so titles, lengths, popularity and lyrics are the same on
 * each build. Loudness isn't known at this stage; set_track_loudness writes it into the finished
 * plan once the audio has been measured.
 */
#include "catalogue/src/demo/demo_library.h"

#include "catalogue/src/catalogue/image_address.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace orvel::catalogue {
namespace {

using Json = nlohmann::json;

// `text` is the English line. The table below fills the members by position, so a new language
// must go in the same place in both.
struct Phrase {
    const char* text;
    const char* fra;
    const char* deu;
    const char* spa;
    const char* por;
};

// Lyric lines with their translations into four languages of the page's language table.
constexpr std::array<Phrase, 16> kPhrases = {{
    {"Hello night", "Bonjour la nuit", "Hallo Nacht", "Hola noche", "Olá noite"},
    {"Drive me home", "Ramène-moi chez moi", "Fahr mich nach Hause", "Llévame a casa", "Leva-me para casa"},
    {"The city lights are calling", "Les lumières de la ville appellent", "Die Lichter der Stadt rufen",
     "Las luces de la ciudad llaman", "As luzes da cidade estão chamando"},
    {"We were young and fearless", "Nous étions jeunes et sans peur", "Wir waren jung und furchtlos",
     "Éramos jóvenes y valientes", "Éramos jovens e sem medo"},
    {"Hold on to the morning", "Accroche-toi au matin", "Halt dich am Morgen fest", "Aférrate a la mañana",
     "Segura-te à manhã"},
    {"Every road leads back to you", "Chaque route me ramène à toi", "Jede Straße führt zu dir zurück",
     "Cada camino me lleva a ti", "Todas as estradas me levam de volta a ti"},
    {"Dancing in the silver rain", "Danser sous la pluie d'argent", "Tanzen im silbernen Regen",
     "Bailando bajo la lluvia plateada", "Dançando na chuva prateada"},
    {"Don't let the music end", "Ne laisse pas la musique finir", "Lass die Musik nicht enden",
     "No dejes que termine la música", "Não deixes a música acabar"},
    {"Stars above the harbor", "Des étoiles au-dessus du port", "Sterne über dem Hafen", "Estrellas sobre el puerto",
     "Estrelas sobre o porto"},
    {"I hear your voice again", "J'entends encore ta voix", "Ich höre deine Stimme wieder", "Escucho tu voz otra vez",
     "Ouço a tua voz outra vez"},
    {"Paper boats on the river", "Des bateaux de papier sur la rivière", "Papierboote auf dem Fluss",
     "Barcos de papel en el río", "Barcos de papel no rio"},
    {"We'll find our way tonight", "Nous trouverons notre chemin ce soir", "Wir finden heute Nacht unseren Weg",
     "Encontraremos el camino esta noche", "Vamos encontrar o caminho esta noite"},
    {"Let the summer carry us", "Laisse l'été nous porter", "Lass den Sommer uns tragen",
     "Deja que el verano nos lleve", "Deixa o verão levar-nos"},
    {"Echoes in the empty hall", "Des échos dans la salle vide", "Echos in der leeren Halle", "Ecos en el salón vacío",
     "Ecos no salão vazio"},
    {"Running with the wind", "Courir avec le vent", "Mit dem Wind laufen", "Corriendo con el viento",
     "Correndo com o vento"},
    {"Golden hour, golden heart", "Heure dorée, cœur doré", "Goldene Stunde, goldenes Herz",
     "Hora dorada, corazón dorado", "Hora dourada, coração dourado"},
}};

// Arabic lines have their own table because they aren't translations of kPhrases; it holds no
// Spanish or Portuguese version.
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

// next_title relies on both word lists having 16 entries: its steps of 5 and 7 reach every word
// only because they share no factor with 16.
constexpr std::array<const char*, 16> kAdjectives = {"Silver",   "Paper", "Golden", "Quiet",   "Electric", "Midnight",
                                                     "Velvet",   "Neon",  "Hollow", "Crimson", "Distant",  "Falling",
                                                     "Northern", "Glass", "Wild",   "Secret"};
constexpr std::array<const char*, 16> kNouns = {"Harbor",     "Lanterns", "Skyline", "Rivers",  "Echoes",  "Gardens",
                                                "Horizon",    "Signals",  "Tides",   "Meadows", "Engines", "Letters",
                                                "Satellites", "Orchards", "Storms",  "Mirrors"};

// Formats a line's start as in LRC lyrics: 65.5 seconds become "[01:05.50]". The seconds are
// padded to five characters, point included.
std::string timestamp(double seconds) {
    char tag[48];
    int minutes = static_cast<int>(seconds) / 60;
    std::snprintf(tag, sizeof tag, "[%02d:%05.2f]", minutes, seconds - minutes * 60);
    return tag;
}

// The language lyric lines are written in (ISO 639-3, as the page's language identifier names them).
enum class Language { eng, spa, fra, por, ara };

// English leaves the switch and meets the final return. With no default label, a compiler can warn
// about a language added without a case.
const char* language_code(Language language) {
    switch (language) {
        case Language::spa:
            return "spa";
        case Language::fra:
            return "fra";
        case Language::por:
            return "por";
        case Language::ara:
            return "ara";
        case Language::eng:
            break;
    }
    return "eng";
}

// The index may be any size, since it wraps around the table. Arabic wraps after 4 lines, the
// other languages after 16.
const char* phrase_in(Language language, std::size_t index) {
    const auto& p = kPhrases[index % kPhrases.size()];
    switch (language) {
        case Language::spa:
            return p.spa;
        case Language::fra:
            return p.fra;
        case Language::por:
            return p.por;
        case Language::ara:
            return kArabicPhrases[index % kArabicPhrases.size()].text;
        case Language::eng:
            break;
    }
    return p.text;
}

// late_start is timed but its first line comes at six seconds; untimed has no stamps. lyrics_text
// has no branch for none, so the caller must skip it.
enum class LyricsKind { timed, word_timed, late_start, untimed, none };

// `words` with a stamp before each word, spread over the first `span` seconds from `at`, and one at the end
// of the last word: "<00:01.00>one <00:01.40>two<00:01.80>".
std::string timed_words(const std::string& words, double at, double span) {
    // Splits at spaces; the length check drops the empty pieces that doubled spaces would make.
    std::vector<std::string> list;
    for (std::size_t start = 0; start < words.size();) {
        auto end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        if (end > start) list.push_back(words.substr(start, end - start));
        start = end + 1;
    }
    // Reuses the line stamp and swaps its brackets: "[00:01.40]" becomes "<00:01.40>".
    auto stamp = [](double seconds) {
        auto tag = timestamp(seconds);
        return "<" + tag.substr(1, tag.size() - 2) + ">";
    };
    std::string text;
    // The lower bound of 1 avoids dividing by zero when there are no words. "Hello night" from 1.0
    // over 2.8 seconds has a step of 1.4, so its stamps are 1.00, 2.40 and 3.80.
    const double step = span / static_cast<double>(std::max<std::size_t>(list.size(), 1));
    for (std::size_t i = 0; i < list.size(); ++i)
        text += stamp(at + step * static_cast<double>(i)) + list[i] + (i + 1 < list.size() ? " " : "");
    return text + stamp(at + span);
}

// Writes one lyric line per gap until the track is nearly over; the seed decides the first line,
// the start and the spacing, so tracks differ but each comes out the same every time.
std::string lyrics_text(LyricsKind kind, Language language, int seconds, std::uint32_t seed) {
    std::string text;
    double at = kind == LyricsKind::late_start ? 6.0 : 1.0 + seed % 3;
    // Tracks under 20 seconds, as in the small library, get closer lines so that they still hold
    // several.
    double gap = seconds < 20 ? 2.0 : 3.5 + (seed % 3) * 0.5;
    // No line starts in the last 1.5 seconds. A 10-second track starting at 1.0 with a gap of 2.0
    // gets lines at 1, 3, 5 and 7; 9 is past the limit of 8.5.
    for (int line = 0; at < seconds - 1.5; ++line, at += gap) {
        // Seeds that differ by one start three phrases apart. Seed 5 begins at phrase 15 and wraps
        // to phrase 0 for its second line. The Arabic table is too short for that and moves by
        // one.
        std::string words =
            language == Language::ara ? phrase_in(language, seed + line) : phrase_in(language, seed * 3 + line);
        // Word stamps fill only 80% of the gap, so the last word ends before the next line begins.
        if (kind == LyricsKind::untimed)
            text += words + "\n";
        else if (kind == LyricsKind::word_timed)
            text += timestamp(at) + timed_words(words, at, gap * 0.8) + "\n";
        else
            text += timestamp(at) + " " + words + "\n";
    }
    return text;
}

// Pairs of demo artists share a genre, so that recommendations have kinds of music to follow.
std::string genre_of(const std::string& artist) {
    static const std::array<std::pair<const char*, const char*>, 8> genres = {{
        {"Aurora Vale", "Dream Pop"},
        {"Solenne", "Dream Pop"},
        {"The Tidewater Band", "Folk"},
        {"Juniper Hollow", "Folk"},
        {"Kestrel & Finch", "Indie Rock"},
        {"Dusk Radio", "Indie Rock"},
        {"Mono Lisa", "Electronic"},
        {"Nadia Karim", "Electronic"},
    }};
    // The comparison is exact, so a name changed in kArtists must be changed in this table too, or
    // the artist's releases get an empty genre.
    for (auto [name, genre] : genres)
        if (artist == name) return genre;
    return "";
}

// The language decides which table column the artist's lyrics come from and the language code
// stored with them.
struct ArtistSpec {
    const char* name;
    Language language;
    const char* biography;
};

// The order matters: kSmallArtists picks entries by index, and duets join neighbours in the chosen
// list.
constexpr std::array<ArtistSpec, 8> kArtists = {{
    {"Aurora Vale", Language::eng,
     "Aurora Vale writes bright synth-pop about night drives and early mornings. She started out recording on a "
     "borrowed laptop in "
     "her parents' garage and still sings every harmony herself."},
    {"The Tidewater Band", Language::eng,
     "Five friends from a harbour town who play warm, unhurried folk-rock. Their live shows are known for long "
     "instrumental "
     "endings and the whole crowd singing the last chorus."},
    {"Kestrel & Finch", Language::spa,
     "A duo from Valencia who sing in Spanish over chiming guitars and drum machines. They met in a choir and never "
     "stopped "
     "trading melodies."},
    {"Mono Lisa", Language::eng,
     "Mono Lisa is a one-person electronic project: tape loops, small synthesizers and a love of pop hooks, recorded "
     "in a single "
     "room above a bakery."},
    {"Juniper Hollow", Language::fra,
     "Juniper Hollow blends French chanson with soft electronics. Their songs are short stories about trains, rivers "
     "and letters "
     "never sent."},
    {"Nadia Karim", Language::ara,
     "Nadia Karim sings in Arabic over modern production, drawing on the songs her grandmother taught her. Her voice "
     "leads every "
     "track; the beats stay out of its way."},
    {"Solenne", Language::por,
     "Solenne grew up between Lisbon and Porto and writes saudade for the dance floor: Portuguese lyrics, slow-burning "
     "grooves."},
    {"Dusk Radio", Language::eng,
     "Dusk Radio play instrumental-heavy indie with a radio presenter's warmth: every record sounds like a late-night "
     "broadcast."},
}};

// Indexes into kArtists: Aurora Vale, Kestrel & Finch and Nadia Karim, which gives the small
// library English, Spanish and right-to-left Arabic lyrics.
constexpr std::array<int, 3> kSmallArtists = {0, 2, 5};

// `artist` counts within the artists chosen for this build, not within kArtists: in the small
// library, 1 is Kestrel & Finch.
struct ReleaseSpec {
    int artist;
    const char* kind;
    int year;
    int tracks;
};

// Gathers one plan in its members. Artists come first because add_release looks them up, and
// imports after the releases because they quote tracks already added. build moves the plan out, so
// a builder serves for one call.
class PlanBuilder {
public:
    PlanBuilder(bool small, std::string image_base) : small_(small), image_base_(std::move(image_base)) {}

    DemoPlan build() {
        std::vector<int> artists;
        if (small_)
            artists.assign(kSmallArtists.begin(), kSmallArtists.end());
        else
            for (int i = 0; i < static_cast<int>(kArtists.size()); ++i) artists.push_back(i);
        for (std::size_t i = 0; i < artists.size(); ++i) {
            const auto& spec = kArtists[static_cast<std::size_t>(artists[i])];
            artist_specs_.push_back(&spec);
            // The key "a" plus position is how releases and tracks refer to an artist, and
            // add_release forms it the same way.
            plan_.library["artists"].push_back({{"key", "a" + std::to_string(i)},
                                                {"name", spec.name},
                                                {"image", new_image(100 + static_cast<std::uint32_t>(i), true)},
                                                {"biography", spec.biography}});
        }
        std::vector<ReleaseSpec> releases;
        if (small_) {
            // These add up to eight tracks, just enough for the indexes 0 to 7 that add_imports
            // uses without wrapping.
            releases = {{0, "album", 2022, 3}, {1, "single", 2023, 1}, {2, "single", 2021, 2}, {1, "album", 2020, 2}};
        } else {
            // Every artist has an album, an EP and a single (the page tells them apart by track count).
            for (int a = 0; a < static_cast<int>(artists.size()); ++a) {
                // Odd artists have six album tracks, even ones five. Artist 3 gets a six-track
                // album in 2019, an EP in 2020 (9 % 7 = 2) and a single in 2023.
                releases.push_back({a, "album", 2016 + a, a % 2 ? 6 : 5});
                releases.push_back({a, "ep", 2018 + (a * 3) % 7, 2});
                releases.push_back({a, "single", 2020 + a % 5, 1});
            }
        }
        for (const auto& r : releases) add_release(r);
        add_translations();
        add_imports();
        plan_.library["site"] = {
            {"changelog",
             "# Orvel 1.2\n"
             "- Import your own music folder into the catalogue\n"
             "- Loudness levelling between tracks\n"
             "- Artist portraits and biographies\n"
             "\n"
             "## 1.1\n"
             "- Lyrics translation between English, Spanish, French and Portuguese\n"
             "- Discography view with albums, EPs and singles\n"
             "- Downloads in MP3, M4A and data-saver Ogg, made when first asked for\n"
             "\n"
             "## 1.0\n"
             "- Search tracks, artists and albums\n"
             "- Playlists with Liked Songs\n"
             "- Synchronised lyrics with translations\n"
             "\n"
             "### 0.9\n"
             "- Offline downloads\n"
             "- Themes & keyboard shortcuts\n"
             "Thanks to everyone who tested the preview!"},
            {"donationTotal", 12.5},
            {"version",
             {{"versionCode", 12}, {"versionName", "1.2.0"}, {"apkUrl", "https://orvel.invalid/download/orvel.apk"}}}};
        // plan_ is a member, so without std::move the return would copy the whole plan.
        return std::move(plan_);
    }

private:
    // Records a picture twice under one path: in the library, which refers to it by id, and in the
    // drawing jobs, which create the file. Returns the id for the artist or release to store.
    std::string new_image(std::uint32_t seed, bool portrait) {
        auto id = new_image_id();
        auto file = "images/" + id + ".jpg";
        plan_.library["images"].push_back({{"id", id}, {"file", file}, {"contentType", "image/jpeg"}});
        plan_.images.push_back({file, seed, portrait});
        return id;
    }

    // Pairs don't repeat within 256 titles: the adjective cycles every 16, and n / 16 moves the
    // noun on by one each round. Title 0 is "Silver Harbor", title 1 "Midnight Signals" and title
    // 16 "Silver Lanterns".
    std::string next_title() {
        auto n = title_counter_++;
        return std::string(kAdjectives[(n * 5) % kAdjectives.size()]) + " " + kNouns[(n * 7 + n / 16) % kNouns.size()];
    }

    // Spreads the kinds by track number: 1 and 9 start late, 3 and 11 are untimed, 6 and 22 time
    // each word, and 14 is plainly timed.
    static LyricsKind lyrics_kind(int track_number) {
        // Tested before the remainder, so track 5 alone goes without lyrics; track 13, with the
        // same remainder, is timed.
        if (track_number == 5) return LyricsKind::none;
        switch (track_number % 8) {
            case 1:
                return LyricsKind::late_start;
            case 3:
                return LyricsKind::untimed;
            case 6:
                // A few tracks time every word, as karaoke lyrics do.
                return track_number % 16 == 6 ? LyricsKind::word_timed : LyricsKind::timed;
            default:
                return LyricsKind::timed;
        }
    }

    // Adds a release with its tracks to the JSON and, for each track, an entry in plan_.tracks for
    // the media build and one in catalogue_tracks_ for the imports.
    void add_release(const ReleaseSpec& r) {
        auto artist_key = "a" + std::to_string(r.artist);
        const auto& artist = *artist_specs_[static_cast<std::size_t>(r.artist)];
        // The seed follows the number of pictures planned so far. In the full library eight
        // portraits come first, so the first cover gets 8 * 31 + 7 = 255 and the next one 286.
        auto cover = new_image(static_cast<std::uint32_t>(plan_.images.size() * 31 + 7), false);
        // Read before the release is appended, so it is the index the release will have.
        auto release_index = plan_.library["releases"].size();
        Json release{{"title", next_title()},  {"artists", {artist_key}}, {"year", r.year},
                     {"kind", r.kind},         {"cover", cover},          {"genre", genre_of(artist.name)},
                     {"tracks", Json::array()}};
        for (int i = 0; i < r.tracks; ++i) {
            auto number = track_counter_++;
            // The product wraps at 32 bits before the remainder is taken, so seeds stay below
            // 1000003; track 1 gets 427799.
            auto seed = static_cast<std::uint32_t>(number * 2654435761u % 1000003u);
            // Small libraries get tracks of 10 to 12 seconds, full ones 30 to 60; track 1 of the
            // full library lasts 30 + 17 = 47.
            int seconds = small_ ? 10 + number % 3 : 30 + (number * 17) % 31;
            // A one-track release shares its name with the track and takes no second title from
            // the counter.
            auto title = r.tracks == 1 ? release["title"].get<std::string>() : next_title();
            char dir[16];
            std::snprintf(dir, sizeof dir, "t%03d", number);
            // Popularity is 0 to 96 from the seed plus 3 for each place counted from the end, so a
            // six-track album gives its opener 18 extra and its last track 3. "media" must be the
            // same folder name as in plan_.tracks.
            Json track{{"title", title},
                       {"artists", {artist_key}},
                       {"durationMs", seconds * 1000},
                       {"popularity", static_cast<int>((seed % 97) + (r.tracks - i) * 3)},
                       {"media", dir}};
            // The second track of an album is a duet with the next artist (in the small library, only the first
            // artist's).
            const auto artist_count = static_cast<int>(artist_specs_.size());
            // The std::string makes this compare text and not pointers. In the full library the
            // even artists lead the duets: 0 with 1, 2 with 3, 4 with 5 and 6 with 7.
            if (std::string(r.kind) == "album" && i == 1 && (small_ ? r.artist == 0 : r.artist % 2 == 0))
                track["artists"].push_back("a" + std::to_string((r.artist + 1) % artist_count));
            // Track 46 of the full library is Nadia Karim's: 46 % 16 is 14, so lyrics_kind answers
            // timed, and the test below turns it into word_timed.
            auto kind = lyrics_kind(number);
            // One right-to-left track times its words too.
            if (kind == LyricsKind::timed && artist.language == Language::ara && number % 8 == 6)
                kind = LyricsKind::word_timed;
            // A track without lyrics gets no "lyrics" key at all, not an empty text.
            if (kind != LyricsKind::none) {
                track["lyrics"] = {{"text", lyrics_text(kind, artist.language, seconds, seed)},
                                   {"language", language_code(artist.language)}};
                if (artist.language == Language::ara) track["lyrics"]["rightToLeft"] = true;
            }
            release["tracks"].push_back(track);
            // The release index and the track's position let set_track_loudness find this track's
            // JSON again later.
            plan_.tracks.push_back({dir, title, seconds, seed, release_index, static_cast<std::size_t>(i)});
            catalogue_tracks_.push_back(
                {title, r.artist, track["artists"].size() > 1 ? (r.artist + 1) % artist_count : -1});
        }
        plan_.library["releases"].push_back(std::move(release));
    }

    // Every lyric line has its translations into the other languages of the demo.
    void add_translations() {
        auto& list = plan_.library["translations"];
        // Each phrase gives 4 source languages times 4 targets, 16 entries, so the table makes
        // 256.
        for (const auto& p : kPhrases) {
            const std::array<std::pair<const char*, const char*>, 5> versions = {
                {{"eng", p.text}, {"spa", p.spa}, {"fra", p.fra}, {"por", p.por}, {"deu", p.deu}}};
            for (const auto& [from_lang, source] : versions) {
                // German is only ever a target, since no demo artist sings in it.
                if (std::string_view(from_lang) == "deu") continue;
                for (const auto& [lang, text] : versions)
                    if (std::string_view(lang) != from_lang)
                        list.push_back({{"source", source}, {"lang", lang}, {"text", text}});
            }
        }
        // Arabic lines are translated one way only, which adds 4 * 3 = 12 entries.
        for (const auto& p : kArabicPhrases)
            for (auto [lang, text] : {std::pair{"eng", p.eng}, {"fra", p.fra}, {"deu", p.deu}})
                list.push_back({{"source", p.text}, {"lang", lang}, {"text", text}});
    }

    // Describes a catalogue track as an outside playlist would, by names and not by keys. The
    // index wraps, but at least one track must have been added, or the remainder would divide by
    // zero.
    Json source_track(std::size_t index) {
        const auto& t = catalogue_tracks_[index % catalogue_tracks_.size()];
        const auto& artists = plan_.library["artists"];
        std::string names = artists[t.artist]["name"];
        // A duet lists both names in one string, such as "Aurora Vale, The Tidewater Band".
        if (t.partner >= 0) names += ", " + artists[t.partner]["name"].get<std::string>();
        // Every entry shows image 0, the first artist's portrait, because the artists' pictures
        // are created before any cover.
        return {
            {"name", t.title},
            {"artists", names},
            {"albumImage", relayed_image_address(image_base_, plan_.library["images"][0]["id"].get<std::string>())}};
    }

    void add_imports() {
        Json road{{"url", "https://open.spotify.com/playlist/37i9dQZF1DemoRoadTrip"},
                  {"name", "Road Trip"},
                  {"tracks", Json::array()}};
        // The two playlists take different indexes, so with eight tracks or more they share none.
        for (std::size_t i : {0u, 1u, 3u, 4u}) road["tracks"].push_back(source_track(i));
        // This entry matches no demo track and has no albumImage, unlike those from source_track.
        road["tracks"].push_back({{"name", "A Song Nobody Has"}, {"artists", "The Unknowns"}});
        Json chill{{"url", "https://open.spotify.com/playlist/37i9dQZF1DemoChillMix"},
                   {"name", "Chill Mix"},
                   {"tracks", Json::array()}};
        for (std::size_t i : {2u, 5u, 6u, 7u}) chill["tracks"].push_back(source_track(i));
        plan_.library["imports"] = {road, chill};
    }

    // `artist` and `partner` are positions in the library's "artists" array, where source_track
    // looks up the names.
    struct CatalogueTrack {
        std::string title;
        int artist;
        int partner;  // the second artist of a duet, or -1
    };

    bool small_;
    std::string image_base_;
    int title_counter_ = 0;
    // Starts at 1, so the first media folder is "t001"; lengths, seeds and lyric kinds all follow
    // from this number.
    int track_counter_ = 1;
    // The pointers go into kArtists, which lasts as long as the program, so they can't dangle.
    std::vector<const ArtistSpec*> artist_specs_;
    std::vector<CatalogueTrack> catalogue_tracks_;
    DemoPlan plan_;
};

}  // namespace

DemoPlan demo_plan(bool small, const std::string& image_base) { return PlanBuilder(small, image_base).build(); }

// Expects loudness in the order of plan.tracks. If the lists differ in length, the extra entries
// of the longer one are ignored.
void set_track_loudness(DemoPlan& plan, const std::vector<Loudness>& loudness) {
    for (std::size_t i = 0; i < plan.tracks.size() && i < loudness.size(); ++i) {
        auto& track = plan.library["releases"][plan.tracks[i].release]["tracks"][plan.tracks[i].position];
        // A track without a gain value gets no "gainDb" key, while "peak" is written for each
        // track covered.
        if (loudness[i].gain_db) track["gainDb"] = *loudness[i].gain_db;
        track["peak"] = loudness[i].peak;
    }
}

}  // namespace orvel::catalogue
