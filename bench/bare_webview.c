/* The floor of the first-paint benchmark: a bare GTK window with a WebKitGTK view loading a one-line
 * page, shown at once, with WebKit's defaults otherwise; with --no-compositing it draws without GPU
 * compositing, as the Orvel window does.
 *
 *   bare-webview [--no-compositing] URL      exits when the window is closed */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gboolean no_compositing = argc == 3 && g_strcmp0(argv[1], "--no-compositing") == 0;
    if (argc != 2 && !no_compositing) {
        g_printerr("usage: bare-webview [--no-compositing] URL\n");
        return 2;
    }
    const char* url = argv[argc - 1];
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    GtkWidget* view = webkit_web_view_new();
    if (no_compositing)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
