// Track notices through org.freedesktop.Notifications. A worker thread fetches the artwork from the
// page's own server, scales it and sends the notice, so the window's thread never waits on either.
#include "host/media/track_notice.h"
#include "host/media/track_notifier.h"

#include <curl/curl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orvel::media {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;
constexpr long kArtworkTimeoutMs = 5000;
constexpr std::size_t kMaxArtworkBytes = 8 * 1024 * 1024;  // as the catalogue's bound on a picture
constexpr int kArtworkPixels = 256;                        // the longer side of the notice's image

// libcurl hands over the body piece by piece, and a return smaller than the piece makes the
// transfer fail, so fetch() then drops what it had. A body of exactly 8 MiB passes; one more byte
// does not.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* sink) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(sink);
    if (bytes->size() + size * count > kMaxArtworkBytes) return 0;  // ends the transfer
    bytes->insert(bytes->end(), data, data + size * count);
    return size * count;
}

// The artwork's bytes, or nothing when it cannot be had in time.
std::optional<std::vector<unsigned char>> fetch(const std::string& url) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return std::nullopt;
    std::vector<unsigned char> bytes;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
    // A redirect is not followed, so an address that passed send()'s origin check cannot lead on
    // to another server; the 3xx status fails the test for 200 below.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kArtworkTimeoutMs);
    // Keeps libcurl from using signals for its timeouts: they act on the whole process and do not
    // suit a worker thread.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &bytes);
    if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 || bytes.empty()) return std::nullopt;
    return bytes;
}

// Runs once the loader has read the picture's size. 1000x500 becomes 256x128; 3000x5 would round
// down to 256x0, so each side is kept at 1 or more. A picture within 256 both ways keeps its size.
void scale_on_load(GdkPixbufLoader* loader, int width, int height, gpointer) {
    int longer = std::max(width, height);
    if (longer > kArtworkPixels)
        gdk_pixbuf_loader_set_size(loader, std::max(1, width * kArtworkPixels / longer),
                                   std::max(1, height * kArtworkPixels / longer));
}

// The artwork as the protocol's "image-data" hint (iiibiiay), or nothing when it is not an image.
GVariant* image_hint(const std::vector<unsigned char>& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(scale_on_load), nullptr);
    bool loaded = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    GVariant* hint = nullptr;
    if (pixbuf) {
        int height = gdk_pixbuf_get_height(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
        int channels = gdk_pixbuf_get_n_channels(pixbuf), bits = gdk_pixbuf_get_bits_per_sample(pixbuf);
        int width = gdk_pixbuf_get_width(pixbuf);
        // The last row holds only its pixels, not a whole stride.
        gsize size =
            static_cast<gsize>(stride) * (height - 1) + static_cast<gsize>(width) * ((channels * bits + 7) / 8);
        // Rows 5 pixels wide with 3 channels of 8 bits and a stride of 16, 4 rows high, give 16 *
        // 3 + 5 * 3 = 63 bytes; reading 64 could pass the end of the buffer. The array is a copy,
        // so the loader, which owns the pixbuf, can be released below.
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(pixbuf), size, 1);
        hint =
            g_variant_new("(iiibii@ay)", width, height, stride, gdk_pixbuf_get_has_alpha(pixbuf), bits, channels, data);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return hint;
}

// One worker thread does the slow work, fed through a slot for a single track. mu_ guards next_
// and stopping_, which the worker shares with its callers; body_markup_ and replaces_ are used by
// the worker alone and need no lock.
class FreedesktopNotifier final : public TrackNotifier {
public:
    FreedesktopNotifier(GDBusConnection* connection, std::string page_origin, std::string desktop_entry)
        : connection_(connection), page_origin_(std::move(page_origin)), desktop_entry_(std::move(desktop_entry)) {
        // Started in the body, when the members that work() uses already exist.
        worker_ = std::thread([this] { work(); });
    }

    // The flag is set under the lock so that the worker cannot miss it between its test and its
    // wait. A track still in the slot is dropped, but a notice under way is finished first, which
    // can take three waits of up to 5 seconds: capabilities, artwork and Notify. The connection is
    // released last because the worker uses it until the join.
    ~FreedesktopNotifier() override {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        wake_.notify_one();
        worker_.join();
        g_object_unref(connection_);
    }

    void show(const NowPlaying& track) override {
        {
            std::lock_guard lock(mu_);
            // Overwrites a track the worker has not picked up: if B and C arrive while A is being
            // sent, only C follows.
            next_ = track;
        }
        wake_.notify_one();
    }

private:
    void work() {
        for (;;) {
            NowPlaying track;
            {
                std::unique_lock lock(mu_);
                wake_.wait(lock, [this] { return stopping_ || next_; });
                if (stopping_) return;
                track = std::move(*next_);
                // A moved-from optional still counts as full, so without the reset the loop would
                // send again. The lock is released before send(), so show() does not wait for the
                // network.
                next_.reset();
            }
            send(track);
        }
    }

    bool reads_body_markup() {
        if (body_markup_) return *body_markup_;
        GVariant* reply = g_dbus_connection_call_sync(connection_, kService, kPath, kService, "GetCapabilities",
                                                      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                                      kCallTimeoutMs, nullptr, nullptr);
        bool markup = false;
        if (reply) {
            GVariantIter* capabilities = nullptr;
            g_variant_get(reply, "(as)", &capabilities);
            const gchar* capability = nullptr;
            // The strings are borrowed from the reply, which is therefore released only after the
            // loop.
            while (g_variant_iter_next(capabilities, "&s", &capability))
                if (std::string_view(capability) == "body-markup") markup = true;
            g_variant_iter_free(capabilities);
            g_variant_unref(reply);
            body_markup_ = markup;  // asked again after a failure: the service may start later
        }
        return markup;
    }

    void send(const NowPlaying& track) {
        TrackNotice notice = track_notice(track, reads_body_markup());
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
        g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("x-orvel.track"));
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(0));  // low: news, not a warning
        g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(TRUE));
        // The added slash ends the port: without it, an origin ending in :80 would also match an
        // address on :8080. When the test or the fetch fails, the notice goes out without a
        // picture.
        if (notice.artwork_url.starts_with(page_origin_ + "/")) {
            if (auto bytes = fetch(notice.artwork_url))
                if (GVariant* image = image_hint(*bytes)) g_variant_builder_add(&hints, "{sv}", "image-data", image);
        }
        // g_variant_new uses up the hints builder, so it needs no clearing here; the null gives an
        // empty list of actions. If the service answers 7, the next call passes 7 and takes over
        // that notice. After a failed call the old number is kept.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, kService, kPath, kService, "Notify",
            g_variant_new("(susssasa{sv}i)", "Orvel", replaces_, "orvel", notice.summary.c_str(), notice.body.c_str(),
                          nullptr, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        // No notification service (or it failed): the track plays on; the next one tries again.
        if (reply) {
            g_variant_get(reply, "(u)", &replaces_);
            g_variant_unref(reply);
        }
    }

    GDBusConnection* connection_;
    std::string page_origin_;
    std::string desktop_entry_;
    std::optional<bool> body_markup_;
    guint32 replaces_ = 0;  // the notice on screen, which the next one replaces
    std::mutex mu_;
    std::condition_variable wake_;
    std::optional<NowPlaying> next_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace

// Fails only when the session bus cannot be reached; an absent notification service shows up
// later, in send(). The reference from g_bus_get_sync passes to the notifier, whose destructor
// gives it back.
Result<std::unique_ptr<TrackNotifier>> TrackNotifier::connect(std::string page_origin, std::string desktop_entry) {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        std::string cause = error ? error->message : "unknown error";
        g_clear_error(&error);
        return make_error("failed to reach the session bus for notifications: " + cause);
    }
    return std::unique_ptr<TrackNotifier>(
        std::make_unique<FreedesktopNotifier>(connection, std::move(page_origin), std::move(desktop_entry)));
}

}  // namespace orvel::media
