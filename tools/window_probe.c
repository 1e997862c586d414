/* Starts a program under X, reports how long until its main window is shown (a viewable window
   at least 1000 px wide with its corner on the screen), optionally asks it to close through the
   window manager's close request (WM_DELETE_WINDOW) or clicks a point, and reports the exit code.
   usage: window_probe [-close] [-click X Y] [-wait MS] -- program args... */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1e3 + t.tv_nsec / 1e6; }

static Window find_main(Display* d) {
    Window root = DefaultRootWindow(d), r, p, *kids = NULL; unsigned n = 0; Window found = 0;
    if (!XQueryTree(d, root, &r, &p, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && a.width >= 1000 && a.x > -100 && a.y > -100)
            found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
}

int main(int argc, char** argv) {
    int do_close = 0, click = 0, cx = 0, cy = 0, wait_ms = 1500, i = 1;
    for (; i < argc && strcmp(argv[i], "--"); ++i) {
        if (!strcmp(argv[i], "-close")) do_close = 1;
        else if (!strcmp(argv[i], "-click")) { click = 1; cx = atoi(argv[++i]); cy = atoi(argv[++i]); }
        else if (!strcmp(argv[i], "-wait")) wait_ms = atoi(argv[++i]);
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) { fprintf(stderr, "no display\n"); return 3; }
    double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) { execv(argv[i + 1], argv + i + 1); _exit(127); }
    Window w = 0; double shown = -1; int status = 0; int ended = 0;
    while (now_ms() - t0 < 20000) {
        if (waitpid(pid, &status, WNOHANG) == pid) { ended = 1; break; }
        if ((w = find_main(d))) { shown = now_ms() - t0; break; }
        usleep(1000);
    }
    if (shown >= 0) printf("main window shown after %.1f ms (window 0x%lx)\n", shown, w);
    else printf("main window not shown\n");
    fflush(stdout);
    if (!ended) {
        usleep(wait_ms * 1000);
        if (click) {
            char cmd[128]; snprintf(cmd, sizeof cmd, "xdotool mousemove %d %d click 1", cx, cy);
            if (system(cmd) != 0) fprintf(stderr, "click failed\n");
        }
        if (do_close) {
            Window target = w;
            if (!target) { /* the failure screen: any viewable top-level window of ours */
                Window r, p, *kids = NULL; unsigned n = 0;
                XQueryTree(d, DefaultRootWindow(d), &r, &p, &kids, &n);
                for (unsigned k = 0; k < n; ++k) { XWindowAttributes a; if (XGetWindowAttributes(d, kids[k], &a) && a.map_state == IsViewable && a.width > 100) target = kids[k]; }
                if (kids) XFree(kids);
            }
            XEvent e; memset(&e, 0, sizeof e);
            e.xclient.type = ClientMessage; e.xclient.window = target;
            e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False); e.xclient.format = 32;
            e.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False); e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, target, False, NoEventMask, &e); XFlush(d);
        }
        double deadline = now_ms() + 5000;
        while (now_ms() < deadline) { if (waitpid(pid, &status, WNOHANG) == pid) { ended = 1; break; } usleep(2000); }
        if (!ended) { kill(pid, SIGKILL); waitpid(pid, &status, 0); printf("still running; killed\n"); return 0; }
    }
    if (WIFEXITED(status)) printf("exit code %d\n", WEXITSTATUS(status));
    else printf("ended by signal %d\n", WTERMSIG(status));
    return 0;
}
