/* A notification service for tests: owns org.freedesktop.Notifications on the session bus and writes
 * one JSON line per Notify call on standard output (the summary, body, icon, replaced id, and the
 * hints the tests look at), answering with a new id. Its capabilities are its arguments. Prints
 * "ready" once it owns the name. */
#include <gio/gio.h>

#include <stdio.h>
#include <stdlib.h>

/* Answers desktop notification calls over D-Bus and reports what arrived, so a test can read
   standard output instead of looking at a screen. The XML below declares the interface that main
   registers, and GDBus checks incoming arguments against it before on_method sees them. For
   Notify, on_method has print_notice write and flush the JSON line, then replies with the next id.
   Everything after setup runs from callbacks in the main loop, and the process stays up until it
   loses the name or is ended from outside. */
static const char introspection[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "</interface></node>";

static char** capabilities;
/* Incremented before use, so the first id is 1; a call that replaces a notice also gets a new one. */
static guint32 last_id;

/* `text` as a JSON string: quotes, backslashes and control characters escaped, UTF-8 kept. */
static void json_string(GString* out, const char* text) {
    g_string_append_c(out, '"');
    /* Bytes are read unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative
       and fall into the control character branch. */
    for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            g_string_append_printf(out, "\\%c", *c);
        else if (*c < 0x20)
            g_string_append_printf(out, "\\u%04x", *c);
        else
            g_string_append_c(out, (char)*c);
    }
    g_string_append_c(out, '"');
}

/* Writes the comma first, so the object must already hold a field, and puts the name in unescaped. */
static void member(GString* out, const char* name, const char* value) {
    g_string_append_printf(out, ",\"%s\":", name);
    json_string(out, value);
}

static void print_notice(GVariant* parameters) {
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    gint32 timeout;
    GVariant *actions, *hints;
    /* The "&s" strings point into parameters and are not freed; "@as" and "@a{sv}" give new
       references, released at the end. */
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    GString* out = g_string_new(NULL);
    g_string_append_printf(out, "{\"replaces\":%u", replaces);
    member(out, "app", app);
    member(out, "icon", icon);
    member(out, "summary", summary);
    member(out, "body", body);
    const char* entry = NULL;
    /* A hint that is absent or not a string leaves the field out of the line. */
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) member(out, "desktopEntry", entry);
    GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"));
    if (image) {
        gint32 width, height, stride, bits, channels;
        gboolean alpha;
        GVariant* data;
        g_variant_get(image, "(iiibii@ay)", &width, &height, &stride, &alpha, &bits, &channels, &data);
        /* "complete": the pixels fill the rows the header announces */
        gsize needed = (gsize)stride * (gsize)(height - 1) + (gsize)width * (gsize)(channels * bits / 8);
        g_string_append_printf(out, ",\"image\":{\"width\":%d,\"height\":%d,\"complete\":%s}", width, height,
                               g_variant_get_size(data) >= needed ? "true" : "false");
        g_variant_unref(data);
        g_variant_unref(image);
    }
    g_string_append(out, "}\n");
    fputs(out->str, stdout);
    /* Output to a pipe is buffered in blocks, so without the flush a waiting test would not see
       the line. */
    fflush(stdout);
    g_string_free(out, TRUE);
    g_variant_unref(actions);
    g_variant_unref(hints);
}

static void on_method(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    (void)connection, (void)sender, (void)path, (void)interface, (void)data;
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@as)", g_variant_new_strv((const char* const*)capabilities, -1)));
    } else if (g_strcmp0(method, "Notify") == 0) {
        print_notice(parameters);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++last_id));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "orvel-tests", "1", "1.2"));
    } else {
        /* CloseNotification ends here with an empty reply, matching its lack of out arguments, and
           prints nothing. */
        g_dbus_method_invocation_return_value(invocation, NULL);
    }
}

static void on_name(GDBusConnection* connection, const gchar* name, gpointer data) {
    (void)connection, (void)name, (void)data;
    printf("ready\n");
    fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
    (void)connection, (void)data;
    fprintf(stderr, "fake-notifications: could not own %s\n", name);
    exit(1);
}

int main(int argc, char** argv) {
    /* argc slots hold the argc - 1 arguments and the NULL that g_variant_new_strv stops at when
       given length -1. */
    capabilities = g_new0(char*, argc);
    for (int i = 1; i < argc; ++i) capabilities[i - 1] = argv[i];
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) {
        fprintf(stderr, "fake-notifications: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, NULL);
    static const GDBusInterfaceVTable vtable = {on_method, NULL, NULL, {0}};
    /* Registered before the name is requested, so calls can be answered by the time "ready" is
       printed. */
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, NULL, NULL,
                                      NULL);
    /* Without the replace flag, a name that another service already holds leads to on_lost and
       exit code 1. */
    g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, on_lost,
                                 NULL, NULL);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
