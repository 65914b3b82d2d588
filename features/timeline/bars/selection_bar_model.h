#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

#include "features/timeline/bars/later_actions.h"
#include "features/timeline/bars/selection_actions.h"
#include "features/timeline/commands/grid_commands.h"

namespace ombrel {

// The selection bar's view object: the title, the close button's tooltip and the action lists of the
// top bar and the touch layouts' bottom bar, recomputed on every change of the selection; `trigger` runs
// an action. Each action is a map of kind, icon, label, shortLabel, hint, enabled and smaller.
class SelectionBarModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool counting READ counting NOTIFY changed)
  Q_PROPERTY(QString clearTooltip READ clearTooltip NOTIFY changed)
  Q_PROPERTY(QVariantMap selectAllAction READ selectAllAction NOTIFY changed)
  Q_PROPERTY(QVariantList mainActions READ mainActions NOTIFY changed)
  Q_PROPERTY(QVariantList moreActions READ moreActions NOTIFY changed)
  Q_PROPERTY(QVariantList bottomMainActions READ bottomMainActions NOTIFY changed)
  Q_PROPERTY(QVariantList bottomMoreActions READ bottomMoreActions NOTIFY changed)
  Q_PROPERTY(bool bottomMoreEnabled READ bottomMoreEnabled NOTIFY changed)
  Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)

 public:
  // `keyHints`: desktop layouts show each action's key chord.
  SelectionBarModel(GridCommands& commands, GridCommandHost& host, TimelineSelection& selection,
                    std::shared_ptr<FileActions> files, std::shared_ptr<PendingActions> pending,
                    LaterActions later, bool keyHints = true, QObject* parent = nullptr);

  bool active() const { return selection_.isActive(); }
  int count() const { return selection_.count(); }
  QString title() const;
  // The title shows a count rather than "Select photos".
  bool counting() const { return selection_.count() > 0; }
  QString clearTooltip() const { return QString::fromStdString(actions_.clearTooltip); }
  QVariantMap selectAllAction() const;
  QVariantList mainActions() const;
  QVariantList moreActions() const;
  QVariantList bottomMainActions() const;
  QVariantList bottomMoreActions() const;
  bool bottomMoreEnabled() const;
  double windowWidth() const { return windowWidth_; }
  void setWindowWidth(double width);

  const BarActions& actions() const { return actions_; }
  const SelectionFacts& facts() const { return facts_; }

  // Whether `width` holds the main actions as labelled buttons.
  Q_INVOKABLE bool labelled(double width, double textScale) const;
  // Runs the action of that kind when the current lists offer it enabled; `smaller` for its "Smaller" pill.
  Q_INVOKABLE void trigger(int kind, bool smaller = false);
  Q_INVOKABLE void clear();
  // The snapshot or the later owners changed: recompute.
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void changed();

 private:
  BarOffers offers() const;
  const BarAction* offered(BarActionKind kind) const;
  // Clears the selection, tells how many waiting files were left out and acts on the uploaded ones.
  void run(const std::function<void(const std::vector<std::string>& uploaded)>& action);
  std::vector<std::string> uploadedPhotos(bool byCaptureTime) const;

  GridCommands& commands_;
  GridCommandHost& host_;
  TimelineSelection& selection_;
  std::shared_ptr<FileActions> files_;
  std::shared_ptr<PendingActions> pending_;
  LaterActions later_;
  bool keyHints_;
  double windowWidth_ = 1024;
  SelectionFacts facts_;
  BarActions actions_;
  // The selection's state when the bar was last told of a change.
  std::optional<bool> shownActive_;
  std::shared_ptr<void> listening_;
};

}  // namespace ombrel
