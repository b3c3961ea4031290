/*
 * Fills an empty catalogue with invented genres, artists, releases and tracks, drawn from a seeded
 * generator. synthesize_library checks the options, opens the transaction and hands over to
 * Synthesizer, whose run inserts genres and artists first because releases refer to their ids,
 * then plans and inserts the releases, and builds the search, recommendation and browse data last
 * from the finished rows. The draws all come from one Random, passed by reference, so adding,
 * removing or moving a draw changes what later rows get for the same seed. Each database step
 * returns a Result, and the first error ends the run.
 */
#include "catalogue/src/library/synthetic_library.h"

#include "catalogue/src/catalogue/browse_index.h"
#include "catalogue/src/catalogue/browse_keys.h"
#include "catalogue/src/catalogue/search_index.h"
#include "catalogue/src/catalogue/suggestion_order.h"
#include "catalogue/src/library/loader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace orvel::catalogue {
namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // The state advances by an odd constant, so it passes through all 2^64 values before
    // repeating; the shifts and multiplications then mix each state into an output.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result is
    // at least 0 and below 1; plays() and Zipf::draw count on it staying below 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    // Both ends are included: between(1, 3) takes next() modulo 3, giving 0 to 2, and adds 1. hi
    // must not be below lo, since hi = lo - 1 would divide by zero.
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // Uses up one draw whatever the outcome.
    bool chance(double p) { return unit() < p; }
    // Gives each entry practically the same weight. The list must not be empty, as the size is the
    // divisor.
    template <typename T>
    const T& pick(const std::vector<T>& list) {
        return list[next() % list.size()];
    }

private:
    std::uint64_t state_;
};

// Draws ranks 0..n-1 with weight 1 / (rank + 1)^exponent.
class Zipf {
public:
    // Stores running sums of the weights. With n = 3 and exponent 1 the weights 1, 0.5 and 0.333
    // become 1, 1.5 and 1.833. n must be at least 1, because draw reads the last sum.
    Zipf(std::size_t n, double exponent) : cumulative_(n) {
        double total = 0;
        for (std::size_t i = 0; i < n; ++i)
            cumulative_[i] = total += 1.0 / std::pow(static_cast<double>(i + 1), exponent);
    }
    // Scales a unit draw to the total weight and finds the first running sum above it by binary
    // search. With sums 1, 1.5 and 1.833, a draw of 0.6 gives 1.1 and so rank 1. The min keeps the
    // rank inside the table should the target ever reach the last sum.
    std::size_t draw(Random& random) const {
        auto target = random.unit() * cumulative_.back();
        auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), target);
        return std::min(static_cast<std::size_t>(it - cumulative_.begin()), cumulative_.size() - 1);
    }

private:
    std::vector<double> cumulative_;
};

// The order sets the frequency, because Vocabulary puts these words first and draws them by rank:
// "love" has weight 1, "night" about 0.48.
const std::vector<std::string> kCommonWords = {
    "love",     "night",    "heart",  "time",     "day",       "life",      "world",    "dream",      "light",
    "blue",     "fire",     "home",   "rain",     "song",      "dance",     "sun",      "moon",       "star",
    "city",     "road",     "girl",   "boy",      "baby",      "soul",      "summer",   "winter",     "river",
    "ocean",    "sky",      "gold",   "black",    "white",     "red",       "wild",     "free",       "lost",
    "young",    "old",      "new",    "last",     "first",     "little",    "big",      "sweet",      "cold",
    "hot",      "dark",     "bright", "golden",   "silver",    "broken",    "midnight", "morning",    "evening",
    "forever",  "never",    "always", "tonight",  "tomorrow",  "yesterday", "away",     "back",       "down",
    "up",       "over",     "under",  "inside",   "outside",   "again",     "alone",    "together",   "run",
    "fall",     "rise",     "shine",  "burn",     "fly",       "walk",      "talk",     "call",       "cry",
    "smile",    "kiss",     "touch",  "feel",     "hold",      "stay",      "go",       "come",       "wait",
    "believe",  "remember", "forget", "hope",     "fear",      "truth",     "lies",     "angel",      "devil",
    "heaven",   "paradise", "desert", "mountain", "valley",    "garden",    "window",   "door",       "train",
    "car",      "highway",  "street", "avenue",   "boulevard", "station",   "radio",    "echo",       "shadow",
    "mirror",   "memory",   "story",  "letter",   "secret",    "promise",   "wonder",   "magic",      "fever",
    "honey",    "sugar",    "candy",  "cherry",   "rose",      "lily",      "violet",   "ruby",       "diamond",
    "crystal",  "stone",    "glass",  "paper",    "velvet",    "satin",     "thunder",  "lightning",  "storm",
    "wind",     "snow",     "ice",    "flame",    "smoke",     "ashes",     "dust",     "wave",       "tide",
    "harbor",   "island",   "north",  "south",    "east",      "west",      "electric", "neon",       "cosmic",
    "velocity", "gravity",  "motion", "machine",  "engine",    "signal",    "static",   "circuit",    "digital",
    "analog",   "future",   "past",   "modern",   "classic",   "royal",     "empire",   "kingdom",    "crown",
    "queen",    "king",     "prince", "soldier",  "hunter",    "stranger",  "lover",    "friend",     "brother",
    "sister",   "mother",   "father", "children", "people",    "nation",    "freedom",  "revolution", "rebel",
    "parade",   "carnival", "circus", "theatre",  "cinema",    "picture",   "colour",   "rhythm",     "melody",
    "harmony",  "blues",    "jazz",   "groove",   "funk",      "disco",     "party",    "holiday",    "weekend",
    "sunday",   "monday",   "friday", "saturday", "april",     "june",      "october",  "december",   "spring",
    "autumn",
};

// The empty onset lets a syllable start with its vowel.
const std::vector<std::string> kOnsets = {"b",  "br", "c",  "ch", "d", "dr", "f", "fl", "g",  "gr", "h",
                                          "j",  "k",  "kr", "l",  "m", "n",  "p", "pr", "r",  "s",  "sh",
                                          "st", "t",  "tr", "v",  "w", "z",  "",  "sl", "bl", "qu"};
const std::vector<std::string> kVowels = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "y", "io", "oo", "ei"};
// Used for the last syllable of a word; the empty coda lets the word end in a vowel.
const std::vector<std::string> kCodas = {"", "n", "r", "l", "s", "t", "m", "nd", "rk", "ng", "x", "sh", "th", "ck"};

const std::vector<std::string> kCyrillicSyllables = {"ка", "ли", "на", "ро", "ве", "ми", "да", "то", "ся", "ла",
                                                     "ра", "ны", "во", "зе", "бо", "ги", "лю", "ша", "ко", "ре"};
// Capitals have a list of their own because capitalised() changes ASCII letters and nothing else.
const std::vector<std::string> kCyrillicCapitals = {"А", "Б", "В", "Г", "Д", "Е", "Ж", "З", "И", "К",
                                                    "Л", "М", "Н", "О", "П", "Р", "С", "Т", "У", "Я"};

const std::vector<std::string> kFirstNames = {
    "Anna",   "James", "Maria",  "John",   "Elena",  "David",  "Sofia", "Michael", "Chloé",  "Lucas",
    "Émile",  "Nina",  "Oliver", "Amelia", "Jonas",  "Freya",  "Mateo", "Zoë",     "Henrik", "Ingrid",
    "Aurora", "Felix", "Björn",  "Léa",    "Marcus", "Yasmin", "Tomás", "Greta",   "Samuel", "Ottilie",
    "Ruben",  "Clara", "Dmitri", "Aïcha",  "Kenji",  "Priya",  "Noah",  "Iris",    "Hugo",   "Maja",
};

// Genres are drawn by rank, so the order decides how common each one is: "Rock" weighs 1, "Pop"
// about 0.54. Positions here also match those in genre_ids_.
const std::vector<std::string> kGenres = {
    "Rock",        "Pop",         "Electronic", "Hip-Hop", "Jazz",       "Classical", "Folk",     "Indie",
    "Metal",       "Soul",        "R&B",        "Country", "Blues",      "Reggae",    "Punk",     "Ambient",
    "House",       "Techno",      "Soundtrack", "Latin",   "Funk",       "Disco",     "World",    "Singer-Songwriter",
    "Alternative", "Drum & Bass", "Dubstep",    "Gospel",  "Bossa Nova", "Chanson",   "K-Pop",    "J-Pop",
    "Trip Hop",    "Shoegaze",    "Post-Rock",  "Grunge",  "Ska",        "Afrobeat",  "Flamenco", "Opera",
};

// Works on the first byte, so a word that starts with a multi-byte UTF-8 letter comes back
// unchanged, as does an empty one.
std::string capitalised(std::string word) {
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

// A fixed list of words, common ones first and invented ones after, from which names and titles
// are drawn by Zipf rank. Building it takes draws from the shared generator, before any row is
// made.
class Vocabulary {
public:
    explicit Vocabulary(Random& random) : zipf_(kWords, 1.05) {
        std::set<std::string> seen(kCommonWords.begin(), kCommonWords.end());
        words_ = kCommonWords;
        // Goes on until the list has exactly kWords entries, the size zipf_ was built for, so each
        // rank it draws has a word.
        while (words_.size() < kWords) {
            std::string word;
            auto syllables = random.between(1, 3);
            // Each syllable is an onset and a vowel, and the last also takes a coda: "br" + "ea",
            // then "t" + "o" + "nd", gives "breatond".
            for (std::int64_t i = 0; i < syllables; ++i)
                word += random.pick(kOnsets) + random.pick(kVowels) + (i + 1 == syllables ? random.pick(kCodas) : "");
            // Words under three bytes and repeats are thrown away and drawn again. The length is
            // tested first, so short words do not enter the set.
            if (word.size() >= 3 && seen.insert(word).second) words_.push_back(word);
        }
    }
    const std::string& word(Random& random) const { return words_[zipf_.draw(random)]; }
    // Joins fewest to most words with single spaces, each capitalised. Words are drawn
    // independently, so one can occur twice in a title.
    std::string title(Random& random, int fewest, int most) const {
        std::string text;
        auto count = random.between(fewest, most);
        for (std::int64_t i = 0; i < count; ++i) text += (i ? " " : "") + capitalised(word(random));
        return text;
    }

private:
    static constexpr std::size_t kWords = 5000;
    std::vector<std::string> words_;
    Zipf zipf_;
};

// Builds the 36-character UUID form, 8-4-4-4-12, from 32 draws of four bits each. The dashes go in
// before digits 8, 12, 16 and 20, counted from 0.
std::string musicbrainz_id(Random& random) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
        id += digits[random.next() & 15];
    }
    return id;
}

// What add_release needs to know about an artist already inserted, kept in memory so that it need
// not query for it.
struct SyntheticArtist {
    std::int64_t id = 0;
    std::string name;
    // An index into kGenres and genre_ids_, not a database id.
    std::size_t genre = 0;
    // Filled in even when two_genres is false, and it may equal genre; add_release checks both
    // before using it.
    std::size_t second_genre = 0;
    bool two_genres = false;
    int first_year = 0;
    // Unix seconds; the artist's releases are added at this time or later.
    std::int64_t first_added = 0;
};

// A compilation is not a kind of its own in the albums table: it is stored as "album" with the
// compilation flag set.
enum class ReleaseKind { album, ep, single, compilation };

// One release before it is inserted. Planning them all first lets plan_releases adjust track
// counts before any album row exists.
struct PlannedRelease {
    std::size_t artist = 0;  // index into artists; compilations name Various Artists
    ReleaseKind kind = ReleaseKind::album;
    int tracks = 0;
};

constexpr std::int64_t kLibraryStarted = 1609459200;  // 2021-01-01, when the oldest rows were added
// A fixed end instead of the system clock, so the dates do not depend on the day of the run.
constexpr std::int64_t kLibraryNow = 1798761600;      // 2027-01-01

// Holds the state of one run: the generator, the vocabulary, and the ids of inserted genres and
// artists that later rows refer to. It opens no transaction itself, so the caller must hold one
// for the rows to be stored as a whole.
class Synthesizer {
public:
    Synthesizer(Database& db, const SyntheticOptions& options)
        : db_(db), options_(options), random_(options.seed), vocabulary_(random_) {}

    // The order matters: add_release reads genre_ids_, artists_ and various_artists_, and the
    // three rebuilds come after the last track is inserted.
    Result<SyntheticSummary> run(const std::function<void(const char*)>& progress) {
        auto say = [&](const char* stage) {
            // An empty std::function throws when called, so it is tested first.
            if (progress) progress(stage);
        };
        say("artists");
        if (auto r = make_genres(); !r) return r.error();
        if (auto r = make_artists(); !r) return r.error();
        say("releases and tracks");
        auto plan = plan_releases();
        for (const auto& release : plan)
            if (auto r = add_release(release); !r) return r.error();
        say("search index");
        if (auto r = rebuild_search_index(db_); !r) return r.error();
        say("opening selection");
        if (auto r = rebuild_recommendation_order(db_); !r) return r.error();
        say("browse index");
        if (auto r = rebuild_browse_index(db_); !r) return r.error();
        // Genres no release drew are gone again.
        auto genres = db_.query("SELECT COUNT(*) FROM genres");
        if (!genres) return genres.error();
        if (auto row = genres->step(); !row) return row.error();
        // Replaces the number set by make_genres with the number of rows still present.
        summary_.genres = genres->int64(0);
        return summary_;
    }

private:
    Result<void> make_genres() {
        for (const auto& name : kGenres) {
            auto q = db_.query("INSERT INTO genres (name) VALUES (?1)");
            if (!q) return q.error();
            q->bind(1, name);
            if (auto r = q->run(); !r) return r.error();
            // Appended in the order of kGenres, so genre_ids_[i] is the row of kGenres[i].
            // add_track relies on this to get from an id back to a name.
            genre_ids_.push_back(db_.last_insert_id());
        }
        summary_.genres = static_cast<std::int64_t>(genre_ids_.size());
        return {};
    }

    // A name and, where a reader files it otherwise, its sort name.
    std::pair<std::string, std::string> artist_name() {
        // One draw picks the shape of the name: 8% are "The" bands, 37% people, 3% Cyrillic, 2%
        // start with a number, 2% contain a comma, and the other 48% are plain titles of one to
        // three words. The limits are cumulative, so the tests must stay in rising order.
        auto shape = random_.unit();
        if (shape < 0.08) {
            // "River" becomes "The Rivers", filed as "Rivers, The"; 40% of these bands get another
            // word in front.
            auto band = capitalised(vocabulary_.word(random_)) + "s";
            if (random_.chance(0.4)) band = capitalised(vocabulary_.word(random_)) + " " + band;
            return {"The " + band, band + ", The"};
        }
        if (shape < 0.45) {
            auto first = random_.pick(kFirstNames), last = capitalised(vocabulary_.word(random_));
            // Half of the people are filed by last name, such as "Rain, Anna"; an empty sort name
            // means there is none of its own.
            return {first + " " + last, random_.chance(0.5) ? last + ", " + first : std::string()};
        }
        if (shape < 0.48) {
            std::string word = random_.pick(kCyrillicCapitals);
            for (std::int64_t i = random_.between(1, 3); i > 0; --i) word += random_.pick(kCyrillicSyllables);
            return {word, {}};
        }
        if (shape < 0.50) return {std::to_string(random_.between(2, 99)) + " " + vocabulary_.title(random_, 1, 2), {}};
        if (shape < 0.52) {
            // Names with a comma of their own, which stay one artist.
            return {capitalised(vocabulary_.word(random_)) + ", " + capitalised(vocabulary_.word(random_)) + " & " +
                        capitalised(vocabulary_.word(random_)),
                    {}};
        }
        return {vocabulary_.title(random_, 1, 3), {}};
    }

    // Inserts one artist and returns the new row's id. The index letter is taken from the sort
    // key, so the two agree. An empty sort name is stored as NULL, and about 60% of artists get an
    // id from musicbrainz_id.
    Result<std::int64_t> insert_artist(const std::string& name, const std::string& sort_name) {
        auto q = db_.query(
            "INSERT INTO artists (name, sort_name, sort_key, index_letter, musicbrainz_id) VALUES (?1, ?2, ?3, ?4, "
            "?5)");
        if (!q) return q.error();
        auto key = sort_key_of(name, sort_name);
        q->bind(1, name)
            .bind(2, sort_name.empty() ? std::nullopt : std::optional<std::string>(sort_name))
            .bind(3, key)
            .bind(4, index_letter_of(key))
            .bind(5, random_.chance(0.6) ? std::optional<std::string>(musicbrainz_id(random_)) : std::nullopt);
        if (auto r = q->run(); !r) return r.error();
        ++summary_.artists;
        return db_.last_insert_id();
    }

    Result<void> make_artists() {
        // One artist for every four albums and at least one, so 100,000 albums give 25,000
        // artists. This also means there are no more artists than releases, which plan_releases
        // needs to give each artist one.
        auto count = std::max<std::int64_t>(1, options_.albums / 4);
        std::set<std::string> seen;
        Zipf genre_spread(kGenres.size(), 0.9);
        while (static_cast<std::int64_t>(artists_.size()) < count) {
            auto [name, sort_name] = artist_name();
            // Names are compared by sort key, so two that differ in spelling but share a key count
            // as the same; the second is dropped before it reaches the database and another is
            // drawn.
            auto folded = sort_key_of(name);
            if (!seen.insert(folded).second) continue;
            auto id = insert_artist(name, sort_name);
            if (!id) return id.error();
            SyntheticArtist artist;
            artist.id = id.value();
            artist.name = name;
            artist.genre = genre_spread.draw(random_);
            artist.two_genres = random_.chance(0.25);
            artist.second_genre = genre_spread.draw(random_);
            // Careers start from 1950 on, more of them lately.
            artist.first_year = 1950 + static_cast<int>(std::sqrt(random_.unit()) * 72);
            artist.first_added = random_.between(kLibraryStarted, kLibraryNow);
            artists_.push_back(std::move(artist));
        }
        // Inserted apart from the loop and left out of artists_, so it is not drawn as an owner,
        // performer or guest. It does count in summary_.artists.
        auto various = insert_artist(std::string(kVariousArtists), {});
        if (!various) return various.error();
        various_artists_ = various.value();
        return {};
    }

    std::vector<PlannedRelease> plan_releases() {
        std::vector<PlannedRelease> plan(static_cast<std::size_t>(options_.albums));
        // Every artist has a release; the rest go to few artists often and to most rarely.
        Zipf owners(artists_.size(), 0.6);
        std::int64_t total = 0;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            auto& release = plan[i];
            // With 100,000 albums and 25,000 artists, releases 0 to 24,999 go one to each artist
            // and the other 75,000 are drawn by rank, which favours artists early in the list.
            release.artist = i < artists_.size() ? i : owners.draw(random_);
            // Cumulative limits again: 3% compilations, 18% singles, 10% EPs and 69% albums.
            auto kind = random_.unit();
            if (kind < 0.03) {
                release.kind = ReleaseKind::compilation;
                release.tracks = static_cast<int>(random_.between(14, 24));
            } else if (kind < 0.21) {
                release.kind = ReleaseKind::single;
                release.tracks = static_cast<int>(random_.between(1, 3));
            } else if (kind < 0.31) {
                release.kind = ReleaseKind::ep;
                release.tracks = static_cast<int>(random_.between(4, 6));
            } else {
                release.kind = ReleaseKind::album;
                release.tracks = static_cast<int>(random_.between(8, 15));
            }
            total += release.tracks;
        }
        // Albums and compilations take up the difference to the asked number of tracks.
        std::vector<std::size_t> flexible;
        for (std::size_t i = 0; i < plan.size(); ++i)
            if (plan[i].kind == ReleaseKind::album || plan[i].kind == ReleaseKind::compilation) flexible.push_back(i);
        // A small plan may hold nothing but singles and EPs. All releases are then open to change,
        // which also keeps the modulo below from dividing by zero.
        if (flexible.empty())
            for (std::size_t i = 0; i < plan.size(); ++i) flexible.push_back(i);
        for (std::size_t turn = 0; total != options_.tracks; ++turn) {
            auto& release = plan[flexible[turn % flexible.size()]];
            if (total < options_.tracks) {
                ++release.tracks;
                ++total;
            } else if (release.tracks > 1) {
                --release.tracks;
                --total;
            }
        }
        return plan;
    }

    // Compilations are named "... Hits Vol. n" in 40% of cases, "The Best of ..." in 20%, and
    // otherwise by a plain title. Titles are not checked for repeats.
    std::string release_title(ReleaseKind kind) {
        if (kind == ReleaseKind::compilation) {
            auto shape = random_.unit();
            if (shape < 0.4)
                return vocabulary_.title(random_, 1, 2) + " Hits Vol. " + std::to_string(random_.between(1, 40));
            if (shape < 0.6) return "The Best of " + vocabulary_.title(random_, 1, 2);
            return vocabulary_.title(random_, 2, 4);
        }
        auto title = vocabulary_.title(random_, 1, 4);
        // The two suffixes are drawn separately, so an album can carry both. For singles and EPs
        // the test on kind fails first and no draw is used.
        if (kind == ReleaseKind::album && random_.chance(0.04)) title += " (Live)";
        if (kind == ReleaseKind::album && random_.chance(0.03)) title += " (Deluxe Edition)";
        return title;
    }

    // Plays: most tracks are never played, a few very often.
    std::int64_t plays() {
        // Of the remaining 45%, most get one or two plays and a few get hundreds: a draw of 0.5
        // gives 1, 0.9 gives 7, and one close to 1 gives 501. The factor 0.999 keeps the base of
        // the power at 0.001 or more, which sets that ceiling.
        if (random_.chance(0.55)) return 0;
        return static_cast<std::int64_t>(std::floor(1.0 / std::pow(1.0 - random_.unit() * 0.999, 0.9)));
    }

    // Inserts the album, its artist link and its tracks, then writes the album's play count. A
    // compilation is credited to Various Artists, yet its year, date added and genres still come
    // from the planned owner.
    Result<void> add_release(const PlannedRelease& release) {
        const auto& owner = artists_[release.artist];
        bool compilation = release.kind == ReleaseKind::compilation;
        auto title = release_title(release.kind);
        std::optional<std::int64_t> year;
        // About 3% of releases have no year and store NULL. The others fall up to 30 years after
        // the artist's start, capped at 2026: 2010 + 25 becomes 2026.
        if (!random_.chance(0.03)) year = std::min<std::int64_t>(2026, owner.first_year + random_.between(0, 30));
        // Most of an artist's releases came into the library together, the rest later.
        auto added = random_.chance(0.6) ? owner.first_added + random_.between(0, 3600)
                                         : random_.between(owner.first_added, kLibraryNow);
        const char* kind = release.kind == ReleaseKind::single ? "single"
                           : release.kind == ReleaseKind::ep   ? "ep"
                                                               : "album";
        auto album_artist = compilation ? std::string(kVariousArtists) : owner.name;
        auto album_artist_id = compilation ? various_artists_ : owner.id;
        auto q = db_.query(
            "INSERT INTO albums (title, artist_text, year, kind, compilation, added_at, musicbrainz_id) VALUES (?1, "
            "?2, ?3, ?4, ?5, ?6, ?7)");
        if (!q) return q.error();
        q->bind(1, title).bind(2, album_artist).bind(3, year).bind(4, kind).bind(5, compilation ? 1 : 0);
        q->bind(6, added).bind(
            7, random_.chance(0.6) ? std::optional<std::string>(musicbrainz_id(random_)) : std::nullopt);
        if (auto r = q->run(); !r) return r.error();
        // Must be read before the next insert, which would replace it.
        auto album_id = db_.last_insert_id();
        ++summary_.albums;
        auto link = db_.query("INSERT INTO album_artists (album_id, artist_id, position) VALUES (?1, ?2, 0)");
        if (!link) return link.error();
        link->bind(1, album_id).bind(2, album_artist_id);
        if (auto r = link->run(); !r) return r.error();

        std::vector<std::int64_t> genres = {genre_ids_[owner.genre]};
        // The extra genre is drawn for half of the releases whose artist has two different ones;
        // the comparison keeps the same genre from being linked twice.
        if (owner.two_genres && owner.second_genre != owner.genre && random_.chance(0.5))
            genres.push_back(genre_ids_[owner.second_genre]);
        bool two_discs = release.tracks >= 16 && random_.chance(0.4);
        std::string second_subtitle = two_discs && random_.chance(0.25) ? "Bonus Tracks" : "";
        // The first disc takes the odd track: 17 tracks split into 9 and 8. Numbering restarts on
        // disc two, so i = 9 becomes 9 + 1 - 9 = track 1.
        int first_disc_tracks = two_discs ? (release.tracks + 1) / 2 : release.tracks;
        std::int64_t album_plays = 0;
        for (int i = 0; i < release.tracks; ++i) {
            int disc = i < first_disc_tracks ? 1 : 2;
            int number = disc == 1 ? i + 1 : i + 1 - first_disc_tracks;
            std::vector<std::int64_t> artists = {owner.id};
            std::vector<std::string> names = {owner.name};
            // Each compilation track gets a performer of its own, drawn evenly from all artists,
            // in place of the owner.
            if (compilation) {
                const auto& performer = artists_[static_cast<std::size_t>(random_.next() % artists_.size())];
                artists = {performer.id};
                names = {performer.name};
            }
            if (random_.chance(0.06)) {
                const auto& guest = artists_[static_cast<std::size_t>(random_.next() % artists_.size())];
                // A guest who is already the main artist is dropped, so no artist is linked twice
                // to a track.
                if (guest.id != artists.front()) {
                    artists.push_back(guest.id);
                    names.push_back(guest.name);
                }
            }
            auto track_plays = plays();
            album_plays += track_plays;
            // Tracks are added one second apart, which keeps their order when sorted by date.
            if (auto r = add_track(album_id, disc, number, disc == 2 ? second_subtitle : "", artists, names, added + i,
                                   track_plays, genres);
                !r)
                return r.error();
        }
        // Written last because the sum is known once all tracks have their plays.
        auto counted = db_.query("UPDATE albums SET play_count = ?2 WHERE id = ?1");
        if (!counted) return counted.error();
        counted->bind(1, album_id).bind(2, album_plays);
        return counted->run();
    }

    // Inserts one track with its artist and genre links. Both lists must hold at least one entry
    // in order of importance, since position 0 marks the main one.
    Result<void> add_track(std::int64_t album_id, int disc, int number, const std::string& disc_subtitle,
                           const std::vector<std::int64_t>& artists, const std::vector<std::string>& names,
                           std::int64_t added, std::int64_t track_plays, const std::vector<std::int64_t>& genres) {
        auto title = vocabulary_.title(random_, 1, 5);
        if (random_.chance(0.03)) title += " (Remastered)";
        std::string artist_text;
        for (const auto& name : names) artist_text += (artist_text.empty() ? "" : ", ") + name;
        auto q = db_.query(
            "INSERT INTO tracks (title, artist_text, album_id, track_number, disc_number, disc_subtitle, duration_ms, "
            "popularity, play_count, added_at, genre, musicbrainz_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
            "?10, ?11, ?12)");
        if (!q) return q.error();
        q->bind(1, title).bind(2, artist_text).bind(3, album_id).bind(4, number).bind(5, disc).bind(6, disc_subtitle);
        // Durations run from 1.5 to 8 minutes. Popularity is three times the plays plus 0 to 20,
        // so unplayed tracks still differ from each other.
        q->bind(7, random_.between(90'000, 480'000))
            .bind(8, track_plays * 3 + random_.between(0, 20))
            .bind(9, track_plays)
            .bind(10, added);
        // Turns the main genre's id back into its name through its position in genre_ids_: with
        // ids 1, 2, 3 an id of 2 is at index 1, "Pop". The id must come from genre_ids_, or the
        // index would run past kGenres.
        q->bind(11, kGenres[static_cast<std::size_t>(std::find(genre_ids_.begin(), genre_ids_.end(), genres.front()) -
                                                     genre_ids_.begin())]);
        q->bind(12, random_.chance(0.6) ? std::optional<std::string>(musicbrainz_id(random_)) : std::nullopt);
        if (auto r = q->run(); !r) return r.error();
        auto track_id = db_.last_insert_id();
        ++summary_.tracks;
        // The links keep artists apart where artist_text cannot, as some names contain a comma
        // themselves.
        for (std::size_t i = 0; i < artists.size(); ++i) {
            auto link = db_.query("INSERT INTO track_artists (track_id, artist_id, position) VALUES (?1, ?2, ?3)");
            if (!link) return link.error();
            link->bind(1, track_id).bind(2, artists[i]).bind(3, static_cast<std::int64_t>(i));
            if (auto r = link->run(); !r) return r.error();
        }
        for (std::size_t i = 0; i < genres.size(); ++i) {
            auto link = db_.query("INSERT INTO track_genres (track_id, genre_id, position) VALUES (?1, ?2, ?3)");
            if (!link) return link.error();
            link->bind(1, track_id).bind(2, genres[i]).bind(3, static_cast<std::int64_t>(i));
            if (auto r = link->run(); !r) return r.error();
        }
        return {};
    }

    Database& db_;
    // A reference, so the options must outlive this object.
    const SyntheticOptions& options_;
    // Must stay declared before vocabulary_, whose constructor draws from it; members are
    // initialised in the order of declaration.
    Random random_;
    Vocabulary vocabulary_;
    std::vector<std::int64_t> genre_ids_;
    std::vector<SyntheticArtist> artists_;
    // Stays 0 until make_artists has run, so no compilation may be inserted before that.
    std::int64_t various_artists_ = 0;
    SyntheticSummary summary_;
};

}  // namespace

// Refuses bad options before touching the database. There must be at least as many tracks as
// albums, because each release has one or more.
Result<SyntheticSummary> synthesize_library(Database& db, const SyntheticOptions& options,
                                            const std::function<void(const char* stage)>& progress) {
    if (options.albums < 1 || options.albums > kMostSyntheticAlbums)
        return make_error("the number of albums must be from 1 to " + std::to_string(kMostSyntheticAlbums));
    if (options.tracks < options.albums || options.tracks > kMostSyntheticTracks)
        return make_error("the number of tracks must be from the number of albums to " +
                          std::to_string(kMostSyntheticTracks));
    // An immediate transaction takes SQLite's write lock at the start, so no other connection can
    // add a library between the check for an empty catalogue and the inserts.
    auto tx = Transaction::begin(db, TransactionKind::immediate);
    if (!tx) return tx.error();
    auto loaded = catalogue_loaded(db);
    if (!loaded) return loaded.error();
    if (loaded.value()) return make_error("the catalogue already holds a library");
    auto summary = Synthesizer(db, options).run(progress);
    if (!summary) return wrap_error("failed to synthesize the library", summary.error());
    if (auto r = tx->commit(); !r) return r.error();
    // Table statistics, so that the query planner knows which lists are long.
    if (auto r = db.exec("ANALYZE"); !r) return wrap_error("failed to analyze the library", r.error());
    return summary;
}

}  // namespace orvel::catalogue
