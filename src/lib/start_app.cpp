#include "lib/start_app.hpp"

#include <gtk/gtk.h>

#include <cstdio>

#include "lib/arguments.hpp"
#include "lib/gtk/shell.hpp"
#include "model/state_file.hpp"

namespace vorna {

int start_app(std::span<char*> argv) {
  shell::CommandLine line = shell::read_command_line(argv);
  // GTK 3 would end the process with status 1 without a display; say so and end with 101.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Vorna: cannot open the display\n", stderr);
    return 101;
  }
  const std::filesystem::path data_dir = model::data_dir();
  (void)model::create_data_dir(data_dir);

  shell::gtk::ShellOptions options;
  options.args = std::move(line.args);
  options.automation = line.automation;
  options.data_dir = data_dir;
  // Until the command dispatcher is wired in, no name is known.
  options.invoke = [](commands::Invocation) { return false; };
  shell::gtk::Shell app(std::move(options));
  return app.run();
}

}  // namespace vorna
