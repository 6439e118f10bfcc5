// Kestro desktop: start-up sequence.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/app_context.h"
#include "host/commands.h"
#include "platform/large_stack.h"
#include "platform/shell.h"

int main(int argc, char** argv) {
  try {
    // The generated context is large; build it off the main thread's stack.
    std::optional<kestro::app::AppContext> context;
    kestro::platform::runOnLargeStack([&] { context = kestro::app::buildAppContext(); });

    const std::unique_ptr<kestro::platform::Shell> shell =
        kestro::platform::createShell(context->identity, argc, argv);
    // A second start only brings the running window forward: one engine per profile.
    if (!shell->claimSingleInstance()) return 0;
    kestro::host::registerCommands(*shell, *context);
    kestro::host::registerLaunchCheck(*shell, *context);
    return shell->run(context->window);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Kestro desktop: %s\n", e.what());
    return 1;
  }
}
