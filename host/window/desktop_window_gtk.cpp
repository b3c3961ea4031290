// GTK 3 + WebKitGTK form of the desktop window. A GtkApplication keeps one copy per session bus: a
// second start asks the running one to raise its window and ends.
#include "host/window/desktop_window.h"

#include "host/desktop/download_files.h"
#include "host/desktop/navigation_rules.h"
#include "host/window/session_bus_glib.h"
#include "host/window/web_process_memory.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <optional>

namespace orvel::window {
namespace {

// Page script: tells the host when the page has drawn its first frame with its document, styles and
// fonts, and its scripts' start done. The window stays hidden until then, so the user never sees it
// blank nor half built; the view meanwhile draws in an offscreen window (see create_window). The
// message goes out after the frame that follows (a task queued from the frame's animation callback),
// so the frame has reached the host before it.
// Until then the page's animations hold still: its entrance animations (the deck fading in) play when
// the window shows, as they would in a page that starts hidden, instead of repainting frames nobody
// sees while the page starts (each frame of the deck's fade repaints its blurred backdrop).
constexpr const char* kReadyChannel = "orvelReady";
constexpr const char* kReadyScript = R"JS((() => {
  const still = new CSSStyleSheet();
  still.replaceSync('*, *::before, *::after { animation-play-state: paused !important; }');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, still];
  window.__orvelShown = () => { document.adoptedStyleSheets = document.adoptedStyleSheets.filter((sheet) => sheet !== still); };
  document.addEventListener('DOMContentLoaded', () => {
    const ready = () => {
      window.__orvelShown();
      try { window.webkit.messageHandlers.orvelReady.postMessage(''); } catch (error) {}
    };
    const afterNextFrame = () => requestAnimationFrame(() => setTimeout(ready, 0));
    (document.fonts ? document.fonts.ready : Promise.resolve()).then(afterNextFrame, afterNextFrame);
  }, { once: true });
})();)JS";

// Event the page hears when a download it started fails (detail: address, name, reason).
constexpr const char* kDownloadFailedEvent = "orvel-download-failed";

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data_manager) {
    WebKitMemoryPressureSettings* pressure = new_memory_pressure_settings();
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    return context;
}

struct Download {
    desktop::PendingDownload file;
    std::string name;  // as the server or the page suggested it
    bool failed = false;
};

class GtkRun final : public WindowControl {
public:
    explicit GtkRun(const WindowSettings& s) : s_(s), geometry_(s.geometry) {}

    ~GtkRun() override {
        if (show_timer_) g_source_remove(show_timer_);
        if (stage_) gtk_widget_destroy(stage_);
        if (context_) g_signal_handlers_disconnect_by_data(context_, this);
        downloads_.clear();  // drops the temporary files of unfinished downloads
        if (context_) g_object_unref(context_);
        if (data_manager_) g_object_unref(data_manager_);
        if (app_) g_object_unref(app_);
    }

    Result<WindowRun> run() {
        heap_.emplace(JavaScriptHeapSettings::apply());  // before any thread or web process starts
        g_set_prgname("orvel");
        gdk_set_program_class("Orvel");  // the window's class, as the desktop entry names it
        if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to open the window: no display");
        bus_.emplace(HostSessionBus::claim());  // before any web process starts
        app_ = gtk_application_new(s_.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
        g_signal_connect(app_, "activate",
                         G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<GtkRun*>(self)->activate(); }),
                         this);
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
            std::string cause = error ? error->message : "unknown error";
            g_clear_error(&error);
            return make_error("failed to register the program with the desktop: " + cause);
        }
        bool remote = g_application_get_is_remote(G_APPLICATION(app_));
        g_application_run(G_APPLICATION(app_), 0, nullptr);
        if (remote) return WindowRun::HandedOver;
        if (failure_) return *failure_;
        return WindowRun::Closed;
    }

    void run_script(const std::string& script) override {
        if (view_)
            webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    void raise() override {
        if (!window_) return;
        show();
        gtk_window_present(GTK_WINDOW(window_));
    }
    void close() override {
        if (window_) gtk_window_close(GTK_WINDOW(window_));
    }
    bool has_focus() const override { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }

private:
    // The first activation opens the window; every later one (another start of the program) raises it.
    void activate() {
        if (window_) {
            raise();
            return;
        }
        auto url = s_.serve_page ? s_.serve_page() : Result<std::string>(make_error("no page to show"));
        if (!url) {
            failure_ = url.error();
            return;  // no window: the application ends at once
        }
        page_origin_ = origin_of(*url);
        create_window();
        if (s_.on_window) s_.on_window(*this);
        webkit_web_view_load_uri(view_, url->c_str());
        show_timer_ = g_timeout_add(
            static_cast<guint>(s_.show_at_latest.count()),
            +[](gpointer self) {
                auto* run = static_cast<GtkRun*>(self);
                run->show_timer_ = 0;
                run->show();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    static std::string origin_of(const std::string& url) {
        auto start = url.find("://");
        auto end = url.find('/', start == std::string::npos ? 0 : start + 3);
        return url.substr(0, end);
    }

    void create_window() {
        data_manager_ = webkit_website_data_manager_new("base-data-directory", s_.data_dir.c_str(),
                                                        "base-cache-directory", s_.cache_dir.c_str(), nullptr);
        // Cookies (the current song, the queue) are kept on disk in the profile, not only in memory.
        std::string cookie_file = s_.data_dir + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager_),
                                                     cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        context_ = new_web_context(data_manager_);
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_WEB_BROWSER);
        g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_application(GTK_WINDOW(window_), app_);
        gtk_window_set_title(GTK_WINDOW(window_), s_.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), geometry_.width, geometry_.height);
        if (geometry_.position) gtk_window_move(GTK_WINDOW(window_), geometry_.position->x, geometry_.position->y);
        if (geometry_.maximized) gtk_window_maximize(GTK_WINDOW(window_));
        gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
        gtk_window_set_icon_name(GTK_WINDOW(window_), "orvel");

        GdkRGBA background{s_.red / 255.0, s_.green / 255.0, s_.blue / 255.0, s_.alpha > 0 ? 1.0 : 0.0};
        GtkCssProvider* css = gtk_css_provider_new();
        gchar* color = gdk_rgba_to_string(&background);
        std::string rule = std::string("window { background-color: ") + color + "; }";
        g_free(color);
        gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        add_page_script(content, kReadyScript);
        for (const std::string& script : s_.page_scripts) add_page_script(content, script.c_str());
        connect_channel(content, kReadyChannel,
                        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
                            static_cast<GtkRun*>(self)->show();
                        }));
        for (const PageChannel& channel : s_.page_channels)
            connect_channel(content, channel.name, G_CALLBACK(on_channel_message), &channel);

        // A track starts when its stream has loaded, after the click's gesture has expired: the page may
        // start sound without one (WebKit's own default holds audible media back until a gesture).
        WebKitWebsitePolicies* policies =
            webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                             content, "website-policies", policies, nullptr));
        g_object_unref(policies);
        g_object_unref(content);
        configure_view();
        // Until the window shows, the view draws the page in an offscreen window of the same size. A
        // view in a hidden window is a hidden page to WebKit: it would lay the page out at no size and
        // paint nothing, and only start once the window is mapped, leaving the window blank for some
        // 50 ms. Drawn offscreen, the page's frame is ready when the view moves into the window.
        stage_ = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(stage_), geometry_.width, geometry_.height);
        gtk_container_add(GTK_CONTAINER(stage_), GTK_WIDGET(view_));
        gtk_widget_show_all(stage_);

        g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             auto* run = static_cast<GtkRun*>(self);
                             run->window_ = nullptr;
                             run->view_ = nullptr;
                             if (run->stage_) {  // closed before it was shown: the view goes with it
                                 gtk_widget_destroy(run->stage_);
                                 run->stage_ = nullptr;
                             }
                         }),
                         this);
    }

    void configure_view() {
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        // No inspector; WebKitGTK binds no reload, find or print keys of its own, so the page gets them all.
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
        webkit_settings_set_enable_mediasource(settings, TRUE);
        // The page records nothing and calls no one: no camera, no microphone, no peer connections.
        webkit_settings_set_enable_media_stream(settings, FALSE);
        webkit_settings_set_enable_webrtc(settings, FALSE);
        // The page is drawn without GPU compositing. For a page of lists, text and one small deck this
        // costs nothing visible, and it spares the web process the compositor's GL buffers (about 120 MB
        // where GL is rendered in software, as on a machine without a GPU driver) and about a quarter of
        // a core while a track plays, and it paints the first frame sooner.
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        GdkRGBA background{s_.red / 255.0, s_.green / 255.0, s_.blue / 255.0, s_.alpha > 0 ? 1.0 : 0.0};
        webkit_web_view_set_background_color(view_, &background);

        g_signal_connect(view_, "context-menu",
                         G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
                             return TRUE;  // no web view menu of its own; the page draws its own menus
                         }),
                         nullptr);
        g_signal_connect(view_, "permission-request",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
                             webkit_permission_request_deny(request);  // the page asks for nothing it needs
                             return TRUE;
                         }),
                         nullptr);
        g_signal_connect(view_, "query-permission-state",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
                             webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
                             return TRUE;
                         }),
                         nullptr);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
        g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
    }

    // The web view hands the page no event for the mouse's back and forward side buttons (X buttons 8
    // and 9); the page steps through its view history on a mouseup of DOM buttons 3 and 4, so it gets one.
    static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
        if (event->button != 8 && event->button != 9) return FALSE;
        static_cast<GtkRun*>(self)->run_script(event->button == 8
                                                   ? "window.dispatchEvent(new MouseEvent('mouseup', { button: 3 }));"
                                                   : "window.dispatchEvent(new MouseEvent('mouseup', { button: 4 }));");
        return TRUE;
    }

    static void add_page_script(WebKitUserContentManager* content, const char* source) {
        WebKitUserScript* script =
            webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    void connect_channel(WebKitUserContentManager* content, const std::string& name, GCallback callback,
                         const void* data = nullptr) {
        std::string signal = "script-message-received::" + name;
        if (data) {
            g_signal_connect(content, signal.c_str(), callback, const_cast<void*>(data));
        } else {
            g_signal_connect(content, signal.c_str(), callback, this);
        }
        webkit_user_content_manager_register_script_message_handler(content, name.c_str());
    }

    static void on_channel_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        const auto* channel = static_cast<const PageChannel*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Anything but a string is dropped without a word, so the page has to turn objects into
        // text before posting them.
        if (!jsc_value_is_string(value) || !channel->on_message) return;
        gchar* text = jsc_value_to_string(value);
        channel->on_message(text);
        g_free(text);
    }

    void show() {
        if (shown_ || !window_) return;
        shown_ = true;
        if (show_timer_) {
            g_source_remove(show_timer_);
            show_timer_ = 0;
        }
        move_view_into_window();
        gtk_widget_show_all(window_);
        gtk_widget_grab_focus(GTK_WIDGET(view_));
        run_script("window.__orvelShown && window.__orvelShown();");  // shown at the latest: animations go on
    }

    void move_view_into_window() {
        if (!stage_) return;
        GtkWidget* view = GTK_WIDGET(view_);
        g_object_ref(view);
        gtk_container_remove(GTK_CONTAINER(stage_), view);
        gtk_container_add(GTK_CONTAINER(window_), view);
        g_object_unref(view);
        gtk_widget_destroy(stage_);
        stage_ = nullptr;
    }

    // ---- the window's geometry ----

    static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer self) {
        auto* run = static_cast<GtkRun*>(self);
        // The size of a maximised window is not the one to come back to.
        GdkWindow* surface = gtk_widget_get_window(widget);
        bool maximized = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_MAXIMIZED);
        // Both the surface's state and the remembered flag must say "not maximised". While the
        // window changes state the two can disagree, and a single test could store the full-screen
        // size as the normal one.
        if (!maximized && !run->geometry_.maximized) run->note_geometry(GTK_WINDOW(widget));
        return FALSE;
    }

    // Only the flag changes here, and the size stays the last normal one. A 900x700 window that is
    // maximised and closed reports 900x700 with maximized set, so the next start can return to
    // 900x700.
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
        static_cast<GtkRun*>(self)->geometry_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        return FALSE;
    }

    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
        auto* run = static_cast<GtkRun*>(self);
        // A last reading while the window still exists. If it was never shown or is maximised, the
        // geometry already held is reported instead.
        if (!run->geometry_.maximized && run->shown_) run->note_geometry(GTK_WINDOW(widget));
        if (run->s_.on_closed) run->s_.on_closed(run->geometry_);
        return FALSE;  // closing ends the program; the window is not kept hidden
    }

    void note_geometry(GtkWindow* window) {
        // A hidden window has no place on the screen yet, and reading it would overwrite the saved
        // position with a meaningless one.
        if (!gtk_widget_get_visible(GTK_WIDGET(window))) return;
        int x = 0, y = 0;
        gtk_window_get_size(window, &geometry_.width, &geometry_.height);
        gtk_window_get_position(window, &x, &y);
        geometry_.position = desktop::WindowPosition{x, y};
    }

    // ---- where navigations go ----

    void open_in_browser(const char* uri) {
        GdkAppLaunchContext* context =
            gdk_display_get_app_launch_context(window_ ? gtk_widget_get_display(window_) : gdk_display_get_default());
        gdk_app_launch_context_set_timestamp(context, GDK_CURRENT_TIME);
        if (bus_) bus_->share_with(G_APP_LAUNCH_CONTEXT(context));
        if (heap_) heap_->keep_from(G_APP_LAUNCH_CONTEXT(context));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(context), &error)) {
            std::cerr << "failed to open " << uri << " in the browser: " << (error ? error->message : "unknown error")
                      << "\n";
            g_clear_error(&error);
        }
        g_object_unref(context);
    }

    // A new window is never opened: the address goes to the browser or becomes a download.
    void hand_off_new_window(const char* uri) {
        switch (desktop::choose_navigation(page_origin_, uri)) {
            case desktop::NavigationChoice::OpenInBrowser:
                open_in_browser(uri);
                break;
            case desktop::NavigationChoice::Download:
                webkit_web_view_download_uri(view_, uri);
                break;
            default:
                break;
        }
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
        auto* run = static_cast<GtkRun*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return run->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            run->hand_off_new_window(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        switch (desktop::choose_navigation(run->page_origin_, uri)) {
            case desktop::NavigationChoice::Stay:
                webkit_policy_decision_use(decision);
                break;
            case desktop::NavigationChoice::Download:
                webkit_policy_decision_download(decision);
                break;
            case desktop::NavigationChoice::OpenInBrowser:
                run->open_in_browser(uri);
                webkit_policy_decision_ignore(decision);
                break;
            case desktop::NavigationChoice::Ignore:
                webkit_policy_decision_ignore(decision);
                break;
        }
        return TRUE;
    }

    gboolean decide_response(WebKitResponsePolicyDecision* decision) {
        if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
        if (desktop::choose_navigation(page_origin_, uri) == desktop::NavigationChoice::Stay) return FALSE;
        guint status = webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(decision));
        if (desktop::answer_is_a_file(status)) {
            webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
        } else {
            report_download_failure(uri, "", "the server answered " + std::to_string(status));
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        }
        return TRUE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
        static_cast<GtkRun*>(self)->hand_off_new_window(
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        return nullptr;
    }

    // ---- downloads ----

    // Written to standard error, and told to the page, which shows the user what went wrong.
    void report_download_failure(const char* uri, const std::string& name, const std::string& reason) {
        std::cerr << "failed to download " << uri << ": " << reason << "\n";
        nlohmann::json detail{{"address", uri}, {"name", name}, {"reason", reason}};
        run_script(std::string("window.dispatchEvent(new CustomEvent(") + nlohmann::json(kDownloadFailedEvent).dump() +
                   ", { detail: " + detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " }));");
    }

    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
        // One download passes through these in turn: a destination is chosen, "failed" comes only
        // on an error, and "finished" comes last in both cases.
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
        g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self);
        g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self);
    }

    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer self) {
        auto* run = static_cast<GtkRun*>(self);
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        if (WebKitURIResponse* response = webkit_download_get_response(download)) {
            guint status = webkit_uri_response_get_status_code(response);
            // Addresses of files (blob:, data:) carry no status; answers of a server must be a success.
            if (status != 0 && !desktop::answer_is_a_file(status)) {
                run->report_download_failure(uri, suggested_name ? suggested_name : "",
                                             "the server answered " + std::to_string(status));
                webkit_download_cancel(download);
                return TRUE;
            }
        }
        std::string name = suggested_name ? suggested_name : "";
        auto pending = desktop::PendingDownload::begin(run->s_.downloads_dir, name);
        if (!pending) {
            run->report_download_failure(uri, name, pending.error().message);
            webkit_download_cancel(download);
            return TRUE;
        }
        gchar* destination = g_filename_to_uri(pending->temporary_path().c_str(), nullptr, nullptr);
        webkit_download_set_allow_overwrite(download, TRUE);  // the temporary file was made empty for it
        webkit_download_set_destination(download, destination);
        g_free(destination);
        run->downloads_.insert_or_assign(download, Download{std::move(*pending), std::move(name)});
        return TRUE;
    }

    static void on_download_failed(WebKitDownload* download, GError* error, gpointer self) {
        auto* run = static_cast<GtkRun*>(self);
        auto found = run->downloads_.find(download);
        if (found == run->downloads_.end()) return;
        found->second.failed = true;
        found->second.file.discard();
        if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
            const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
            run->report_download_failure(uri, found->second.name, error ? error->message : "unknown error");
        }
    }

    static void on_download_finished(WebKitDownload* download, gpointer self) {
        auto* run = static_cast<GtkRun*>(self);
        auto found = run->downloads_.find(download);
        if (found == run->downloads_.end()) return;
        if (!found->second.failed) {
            if (auto saved = found->second.file.finish(); !saved) {
                const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
                run->report_download_failure(uri, found->second.name, saved.error().message);
            }
        }
        run->downloads_.erase(found);
    }

    const WindowSettings& s_;
    desktop::WindowGeometry geometry_;
    std::optional<HostSessionBus> bus_;
    std::optional<JavaScriptHeapSettings> heap_;
    GtkApplication* app_ = nullptr;
    WebKitWebsiteDataManager* data_manager_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    GtkWidget* window_ = nullptr;
    GtkWidget* stage_ = nullptr;  // offscreen window that holds the view until the window shows
    WebKitWebView* view_ = nullptr;
    std::string page_origin_;
    bool shown_ = false;
    // Zero means that no timer is pending; a source must not be removed twice, so whoever ends it
    // also resets this.
    guint show_timer_ = 0;
    std::optional<Error> failure_;
    std::map<WebKitDownload*, Download> downloads_;
};

}  // namespace

// The run lives on this stack frame for the whole main loop, and its clean-up is done before the
// caller sees the result.
Result<WindowRun> run_window(const WindowSettings& settings) {
    GtkRun run(settings);
    return run.run();
}

}  // namespace orvel::window
