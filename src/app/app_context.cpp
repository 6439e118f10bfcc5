#include "app/app_context.h"

#include <stdexcept>

#include "assets/asset_table.h"
#include "build_config.h"

namespace kestro::app {

AppContext buildAppContext() {
  if (!assets::findAsset("/index.html"))
    throw std::runtime_error("the built-in files lack the root document");
  AppContext ctx;
  ctx.identity = {build::kProductName, build::kVersion, build::kPublisher, build::kDescription,
                  build::kAppId};
  ctx.window.label = "main";
  ctx.window.title = build::kProductName;
  ctx.window.width = 980;
  ctx.window.height = 720;
  ctx.window.minWidth = 360;
  ctx.window.minHeight = 480;
  ctx.window.firstPage = "/index.html";
  ctx.updater = {build::kUpdateEndpoint, build::kUpdatePubkey, build::kTestCaFile};
  return ctx;
}

}  // namespace kestro::app
