/*
 * Turns the search text into the strip's chips. setText opens the subscription to the people index
 * when text appears and drops it when the text goes blank, while rebuild filters the held index
 * into chip maps. Both the text and a new index lead to rebuild, which signals only when the list
 * differs.
 */
#include "features/people/screens/people_search_strip_view.h"

#include <QPointer>
#include <QVariantMap>

#include "features/people/screens/people_texts.h"

namespace ombrel {

PeopleSearchStripView::PeopleSearchStripView(ProviderContainer& container, Push push, QObject* parent)
    : QObject(parent), container_(container), push_(std::move(push)) {}

void PeopleSearchStripView::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  Q_EMIT textChanged();
  if (text.trimmed().isEmpty()) {
    subscription_ = Subscription();
    // Without an index the rebuild below gives an empty list, so blank text clears the chips.
    index_.reset();
  } else if (!subscription_.isOpen()) {
    QPointer<PeopleSearchStripView> self(this);
    subscription_ = container_.listen(
        peopleIndexProvider,
        [self](const AsyncValue<PeopleIndexPtr>& value) {
          // An update that carries no index leaves the last one and its chips in place.
          if (!self || !value.value()) return;
          self->index_ = *value.value();
          self->rebuild();
        },
        true);
  }
  rebuild();
}

void PeopleSearchStripView::rebuild() {
  QVariantList chips;
  if (index_) {
    for (const auto* person : people::searchStripPeople(*index_, text_.toStdString())) {
      QVariantMap chip;
      chip.insert(QStringLiteral("key"), QString::fromStdString(person->key));
      chip.insert(QStringLiteral("faceId"), QString::fromStdString(person->cover.id));
      chip.insert(QStringLiteral("label"), QString::fromStdString(people::searchStripLabel(*person)));
      chips.push_back(chip);
    }
  }
  if (chips == chips_) return;
  chips_ = std::move(chips);
  Q_EMIT chipsChanged();
}

void PeopleSearchStripView::openPerson(const QString& key) {
  if (push_) push_(people::personLocation(key.toStdString()));
}

}  // namespace ombrel
