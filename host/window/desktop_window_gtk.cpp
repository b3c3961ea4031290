// GTK 3 + WebKitGTK form of the desktop window.
#include "host/window/desktop_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace orvel::window {
namespace {

template <typename T>
struct GObjectUnref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no web view menu of its own; the page draws its own menus
}

gboolean grant_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_allow(request);
    return TRUE;
}

}  // namespace

Result<void> run_window(const WindowSettings& s) {
    if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to open the window: no display");

    GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", s.data_dir.c_str(), "base-cache-directory", s.cache_dir.c_str(), nullptr));
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), s.width, s.height);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);

    GdkRGBA background{s.red / 255.0, s.green / 255.0, s.blue / 255.0, s.alpha > 0 ? 1.0 : 0.0};
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    gchar* color = gdk_rgba_to_string(&background);
    std::string rule = std::string("window { background-color: ") + color + "; }";
    g_free(color);
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // A track starts when its stream has loaded, after the click's gesture has expired: the page may
    // start sound without one (WebKit's own default holds audible media back until a gesture).
    GObjectPtr<WebKitWebsitePolicies> policies(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "website-policies",
                                              policies.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    // No inspector; WebKitGTK binds no reload, find or print keys of its own, so the page gets them all.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
    g_signal_connect(view, "context-menu", G_CALLBACK(refuse_context_menu), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(grant_permission), nullptr);

    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    if (s.on_startup) s.on_startup(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), s.url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    return {};
}

}  // namespace orvel::window
