// dragsource: a small window from which a file can be dragged, as from a file
// manager, for the window tests.
//
//   dragsource FILE     a 200 x 200 window titled "Vequora drag" at 1380, 20
//
// Dragging from anywhere in it offers FILE as a text/uri-list (what a file
// manager offers); it runs until it is closed.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

std::string uri;

void on_get(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer) {
  g_print("data given\n");
  const std::string list = uri + "\r\n";
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar *>(list.data()), static_cast<gint>(list.size()));
}

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("usage: dragsource FILE\n");
    return 2;
  }
  gchar *u = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (!u)
    return 1;
  uri = u;
  g_free(u);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Vequora drag");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 1380, 20);
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  static const GtkTargetEntry targets[] = {{const_cast<gchar *>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), nullptr);
  // Said on the output, so a test can tell a drag that never began from a drop refused.
  g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget *, GdkDragContext *, gpointer) {
                     g_print("drag began\n");
                   }),
                   nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget *, GdkDragContext *, gpointer) {
                     g_print("drag ended\n");
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  gtk_main();
  return 0;
}
