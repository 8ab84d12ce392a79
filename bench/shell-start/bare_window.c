/* A bare GTK + WebKitGTK window, the floor the shell's start is measured
 * against: one web view loading one small page, nothing else. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "bare");
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<html><body style='font:16px sans-serif;background:#f4f4f8'>"
                            "<h1>Bare window</h1><p>One web view, one page.</p><button>Button</button></body></html>",
                            NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
