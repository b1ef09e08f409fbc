/* XvfbProbe: connects to the X server named by DISPLAY (with the
 * cookie XAUTHORITY names) and prints its first screen's size as WxH.
 * Exit status 0 when connected, 1 when the server refused or is absent. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "XvfbProbe: cannot open the display\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  printf("%dx%d\n", DisplayWidth(display, screen), DisplayHeight(display, screen));
  XCloseDisplay(display);
  return 0;
}
