/* Times a window's start as a user sees it: starts a program, then watches the X display until a
 * window with the given title is visible (mapped) and until its contents are first not all one colour
 * (the first painted frame), looking once per frame (16 ms). Prints "mapped_ms=M painted_ms=P blank_ms=B" (from the
 * start of the program) and stops the program.
 *
 *   first-paint-probe TITLE TIMEOUT_MS PROGRAM [ARGS...] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static Window find_visible(Display* d, Window w, const char* title) {
    char* name = NULL;
    XWindowAttributes a;
    if (XFetchName(d, w, &name) && name) {
        int same = strcmp(name, title) == 0 && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
        XFree(name);
        if (same) return w;
    }
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = find_visible(d, children[i], title);
    if (children) XFree(children);
    return found;
}

/* True when the window shows more than one colour (every 4th pixel of every 4th row is looked at). */
static int painted(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return 0;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long first = XGetPixel(image, 0, 0);
    int differs = 0;
    for (int y = 0; y < a.height && !differs; y += 4)
        for (int x = 0; x < a.width; x += 4)
            if (XGetPixel(image, x, y) != first) {
                differs = 1;
                break;
            }
    XDestroyImage(image);
    return differs;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0; /* a window that vanished between two calls */
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: first-paint-probe TITLE TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* title = argv[1];
    double timeout = atof(argv[2]);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "first-paint-probe: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        perror("first-paint-probe: exec");
        _exit(127);
    }
    double mapped = -1, shown = -1;
    Window w = 0;
    while (now_ms() - start < timeout) {
        if (!w) {
            w = find_visible(d, DefaultRootWindow(d), title);
            if (w) mapped = now_ms() - start;
        }
        if (w && painted(d, w)) {
            shown = now_ms() - start;
            break;
        }
        if (waitpid(child, NULL, WNOHANG) == child) break;
        usleep(16000); /* a frame: often enough, without keeping the X server busy copying images */
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XCloseDisplay(d);
    if (shown < 0) {
        fprintf(stderr, "first-paint-probe: no painted window titled %s within %.0f ms\n", title, timeout);
        return 1;
    }
    printf("mapped_ms=%.1f painted_ms=%.1f blank_ms=%.1f\n", mapped, shown, shown - mapped);
    return 0;
}
