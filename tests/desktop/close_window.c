/* Asks a top-level window to close the way a window manager's close button does: a WM_DELETE_WINDOW
 * message. Used by the desktop smoke test under Xvfb, where no window manager runs.
 *
 *   orvel-close-window TITLE      exit 0 when a window titled TITLE was asked, 1 when none was found */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

static Window find_titled(Display* d, Window w, const char* title) {
    char* name = NULL;
    XWindowAttributes attributes;
    if (XFetchName(d, w, &name) && name) {
        /* GTK also titles its hidden group leader window; only the mapped one is the real window. */
        int same =
            strcmp(name, title) == 0 && XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
        XFree(name);
        if (same) return w;
    }
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = find_titled(d, children[i], title);
    if (children) XFree(children);
    return found;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: orvel-close-window TITLE\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "orvel-close-window: cannot open display\n");
        return 2;
    }
    Window w = find_titled(d, DefaultRootWindow(d), argv[1]);
    if (!w) {
        XCloseDisplay(d);
        return 1;
    }
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    return 0;
}
