#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <string>

#include "features/viewer/info/metadata_editor.h"
#include "features/viewer/screen/viewer_services.h"

namespace ombrel::viewer {

// The caption, stars and tags of the file the panel shows, for its QML.
class MetadataEditorModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the info panel")
  Q_PROPERTY(QString fileId READ fileId CONSTANT)
  Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
  Q_PROPERTY(int rating READ rating NOTIFY detailsChanged)
  Q_PROPERTY(int hoveredStar READ hoveredStar NOTIFY starsChanged)
  // The stars drawn filled: the hovered one, else the rating.
  Q_PROPERTY(int shownStars READ shownStars NOTIFY starsChanged)
  Q_PROPERTY(QStringList tags READ tags NOTIFY detailsChanged)
  Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
  Q_PROPERTY(bool tagFocused READ tagFocused NOTIFY suggestionsChanged)
  Q_PROPERTY(int captionMaxChars READ captionMaxChars CONSTANT)
  Q_PROPERTY(int tagMaxChars READ tagMaxChars CONSTANT)

 public:
  MetadataEditorModel(std::string fileId, const sync::db::FileDetails& details, MetadataEditor::Deps deps,
                      std::function<std::vector<std::string>()> libraryTags, QObject* parent = nullptr);
  // Saves what is still typed.
  ~MetadataEditorModel() override;

  QString fileId() const { return QString::fromStdString(editor_->fileId()); }
  QString caption() const { return QString::fromStdString(editor_->caption()); }
  int rating() const { return static_cast<int>(editor_->rating().value_or(0)); }
  int hoveredStar() const { return hovered_; }
  int shownStars() const { return hovered_ > 0 ? hovered_ : rating(); }
  QStringList tags() const;
  QStringList suggestions() const;
  bool tagFocused() const { return tagFocused_; }
  int captionMaxChars() const { return kCaptionMaxChars; }
  int tagMaxChars() const { return kTagMaxChars; }
  MetadataEditor& editor() { return *editor_; }

  void setDetails(const sync::db::FileDetails& details);

  Q_INVOKABLE void setCaption(const QString& text);
  Q_INVOKABLE void leaveCaption();
  Q_INVOKABLE void hoverStar(int star);
  Q_INVOKABLE void clickStar(int star);
  Q_INVOKABLE QString starTooltip(int star) const;
  Q_INVOKABLE void removeTag(const QString& tag);
  Q_INVOKABLE void setTagText(const QString& text);
  // Enter in the tag field.
  Q_INVOKABLE void submitTag();
  Q_INVOKABLE void setTagFocused(bool focused);
  // Tab in the tag field; true when a suggestion was taken.
  Q_INVOKABLE bool tabTag();
  Q_INVOKABLE void pickSuggestion(const QString& tag);

 Q_SIGNALS:
  void captionChanged();
  void detailsChanged();
  void starsChanged();
  void suggestionsChanged();
  // The tag field's text went into tags.
  void tagFieldCleared();

 private:
  std::unique_ptr<MetadataEditor> editor_;
  std::function<std::vector<std::string>()> libraryTags_;
  QString tagText_;
  bool tagFocused_ = false;
  int hovered_ = 0;
};

// Everything the library knows of the file shown in the viewer, as rows for the inspector and the sheet,
// with the editor of a file this app may write. It follows one file at a time; while the next file's
// details load it keeps showing the last ones.
class InfoPanel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the viewer")
  Q_PROPERTY(QString fileId READ fileId NOTIFY contentChanged)
  // Details were read for the file followed (false while they load).
  Q_PROPERTY(bool loaded READ loaded NOTIFY contentChanged)
  // The file has no details to show.
  Q_PROPERTY(bool missing READ missing NOTIFY contentChanged)
  Q_PROPERTY(QVariantList notice READ notice NOTIFY contentChanged)
  Q_PROPERTY(QVariantList facts READ facts NOTIFY contentChanged)
  Q_PROPERTY(QVariantList technical READ technical NOTIFY contentChanged)
  Q_PROPERTY(QVariantList right READ right NOTIFY contentChanged)
  Q_PROPERTY(bool showRight READ showRight NOTIFY contentChanged)
  Q_PROPERTY(QObject* editor READ editorObject NOTIFY editorChanged)
  Q_PROPERTY(QObject* people READ peopleObject CONSTANT)

 public:
  InfoPanel(ViewerServices services, bool canLeave, QObject* parent = nullptr);
  ~InfoPanel() override;

  QString fileId() const { return QString::fromStdString(fileId_); }
  bool loaded() const { return details_.has_value(); }
  bool missing() const { return missing_; }
  QVariantList notice() const;
  QVariantList facts() const;
  QVariantList technical() const;
  QVariantList right() const;
  bool showRight() const { return layout_.showRight; }
  QObject* editorObject() const { return editor_; }
  // The people row of the file shown; none without one.
  QObject* peopleObject() const { return people_.get(); }
  MetadataEditorModel* editor() const { return editor_; }
  const InfoLayout& layout() const { return layout_; }

  // Shows this file from now on.
  void follow(const std::string& id);
  // The frames of the file's burst, newest first (none outside one), which of them are merged photos, and
  // the merge its row offers.
  void setBurst(std::optional<std::vector<std::string>> frames, std::vector<std::string> merged,
                std::shared_ptr<BurstMerger> merger);
  // A row's button by its action name ("copyCoordinates", "setDate", "resetEdit").
  Q_INVOKABLE void runAction(const QString& name);
  // A chip of a row: the places row's chips leave the viewer for their place.
  Q_INVOKABLE void openChip(const QString& rowKind, const QString& chipId);

 Q_SIGNALS:
  void contentChanged();
  void editorChanged();

 private:
  void take(uint64_t generation, std::optional<sync::db::FileDetails> details);
  void rebuild();
  QCoro::Task<> loadCollections(uint64_t generation, std::vector<std::string> ids);
  QCoro::Task<> loadPlaces(uint64_t generation);
  QCoro::Task<> act(std::string name, std::string id);

  ViewerServices services_;
  bool canLeave_ = false;
  std::string fileId_;
  uint64_t generation_ = 0;
  StreamHandle watch_;
  bool missing_ = false;
  std::optional<sync::db::FileDetails> details_;
  std::vector<std::string> collectionIds_;
  std::vector<InfoCollection> collections_;
  // The other places shown, and the capture time they were found for.
  std::vector<PhotoPlace> places_;
  uint64_t placesGeneration_ = 0;
  std::optional<std::pair<int64_t, std::optional<int64_t>>> placesFor_;
  std::optional<std::vector<std::string>> burstFrames_;
  std::vector<std::string> burstMerged_;
  std::shared_ptr<BurstMerger> merger_;
  InfoLayout layout_;
  MetadataEditorModel* editor_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The town names' arrival: the place row names the town once they are there.
  std::shared_ptr<void> placesWatch_;
  std::unique_ptr<QObject> people_;
};

}  // namespace ombrel::viewer
