#include "features/geotag/screens/geotag_launcher.h"

#include "core/startup/foreground_hold.h"
#include "core/ui/feature_screens.h"

namespace ombrel::geotag {
namespace {

QCoro::Task<ChannelReply> askForFiles(std::shared_ptr<MethodChannel> files) {
  ChannelMap arguments;
  arguments.emplace(std::string("title"), ChannelValue(std::string("Open GPX files")));
  arguments.emplace(std::string("multiple"), ChannelValue(true));
  arguments.emplace(std::string("filterName"), ChannelValue(std::string("GPX files")));
  arguments.emplace(std::string("patterns"), ChannelValue(ChannelList{ChannelValue(std::string("*.gpx")),
                                                                      ChannelValue(std::string("*.GPX"))}));
  auto asking = files->call(std::string("chooseFiles"), ChannelValue(std::move(arguments)));
  co_return co_await asking;
}

}  // namespace

void registerGeotagScreen(GeotagLauncher* launcher) {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("GeotagScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Geotag/qml/GeotagScreen.qml"));
  screens.setModel(QStringLiteral("GeotagScreen"), launcher);
}

QCoro::Task<std::vector<std::string>> pickGpxFiles(std::shared_ptr<MethodChannel> files) {
  std::vector<std::string> paths;
  if (!files) co_return paths;
  auto held = ForegroundHold::instance().run([files] { return askForFiles(files); });
  ChannelReply reply = co_await std::move(held);
  if (reply.error() || reply.isNotImplemented()) co_return paths;
  if (const auto* list = reply.value().list())
    for (const auto& item : *list)
      if (const std::string* text = item.text(); text && !text->empty() && text->front() == '/')
        paths.push_back(*text);
  co_return paths;
}

}  // namespace ombrel::geotag
