#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/people/providers/people_providers.h"
#include "features/people/screens/open_models.h"
#include "features/people/screens/people_dialogs.h"
#include "features/people/screens/people_screen_model.h"
#include "features/timeline/bars/grid_menu_model.h"

namespace ombrel {

class TimelineScreenController;

// What the person screen passes along with the push of its faces screen: the faces screen reports each
// new key of the person through it.
struct FacesKeyFollow {
  std::function<void(const std::string& key)> follow;
};

// What the person screen opens; the app's go through the router.
struct PersonScreenRoutes {
  // The location of the page on top, to tell "/person/..." from "/people/...".
  std::function<std::string()> currentLocation;
  std::function<void(const std::string& location, FacesKeyFollow follow)> openFaces;
};

// One person's photos in the photo grid, with the person's own controls: rename or add a name, merge
// with someone, manage faces, hide or show again. Follows the person's key as changes give it a new one;
// a person that leaves the index keeps its last grid.
class PersonScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString key READ key NOTIFY changed)
  // "loading", "gone" or "grid".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  // Whether the person is found: the edit action and the person's menu entries show only then.
  Q_PROPERTY(bool found READ found NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString editTooltip READ editTooltip NOTIFY changed)
  // The photo grid's page: a new one only when the person's photos change.
  Q_PROPERTY(QVariantMap gridPage READ gridPage NOTIFY gridPageChanged)
  Q_PROPERTY(QObject* dialogs READ dialogsObject CONSTANT)

 public:
  PersonScreenModel(ProviderContainer& container, std::shared_ptr<PeopleDialogs> dialogs,
                    PeopleScreenChanges changes, PersonScreenRoutes routes, std::string key,
                    QObject* parent = nullptr);
  ~PersonScreenModel() override;

  QString key() const { return QString::fromStdString(key_); }
  QString phase() const;
  bool found() const { return entry_.has_value(); }
  QString title() const { return QString::fromStdString(title_); }
  QString editTooltip() const;
  QVariantMap gridPage() const { return gridPage_; }
  QObject* dialogsObject() const { return dynamic_cast<QObject*>(dialogs_.get()); }
  // The grid's "More" entries for the person; none while the person is not found.
  std::vector<GridMenuItem> menuItems();

  // The grid page's controller, once it is made: it gets the person's title and menu entries.
  Q_INVOKABLE void attachGrid(QObject* controller);
  Q_INVOKABLE void rename() { (void)renameFlow(); }
  Q_INVOKABLE void mergeWithSomeone() { (void)mergeFlow(); }
  Q_INVOKABLE void hideOrShow() { (void)hideFlow(); }
  Q_INVOKABLE void manageFaces();
  // A key-down that reached the screen; true when it was taken.
  Q_INVOKABLE bool keyPressed(int key, int modifiers, bool inTextField);
  // The faces screen above gave the person a new key.
  void follow(const std::string& key);

  QCoro::Task<> renameFlow();
  QCoro::Task<> mergeFlow();
  QCoro::Task<> hideFlow();

 Q_SIGNALS:
  void changed();
  void gridPageChanged();
  // The person left the people list: the screen closes.
  void leave();

 private:
  void rebuild();
  void updateGrid();

  std::shared_ptr<PeopleDialogs> dialogs_;
  PeopleScreenChanges changes_;
  PersonScreenRoutes routes_;
  std::string key_;
  PeopleIndexPtr index_;
  std::optional<people::PersonEntry> entry_;
  std::vector<std::string> fileIds_;
  std::string title_;
  QVariantMap gridPage_;
  int gridPages_ = 0;
  QPointer<TimelineScreenController> grid_;
  Subscription indexHeld_;
};

// Makes one model per open person screen; the screen gives it back when it goes.
class PersonScreenLauncher : public QObject {
  Q_OBJECT
 public:
  using Make = std::function<std::unique_ptr<PersonScreenModel>(std::string key)>;
  explicit PersonScreenLauncher(Make make, QObject* parent = nullptr)
      : QObject(parent), make_(std::move(make)) {}
  Q_INVOKABLE QObject* open(const QString& key);
  Q_INVOKABLE void close(QObject* model);
  size_t openCount() const { return open_.size(); }

 private:
  Make make_;
  OpenModels<PersonScreenModel> open_;
};

}  // namespace ombrel
