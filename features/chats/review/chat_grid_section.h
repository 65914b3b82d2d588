#pragma once

// One block of a chat's grid as the views show it: its header's texts and its tiles, in plain values.

#include <QString>
#include <QVariantList>
#include <vector>

namespace ombrel::chats {

struct ChatGridTile {
  QString path;
  bool video = false;
  bool selected = false;
  bool copyAdded = false;
  // Maps of icon and label.
  QVariantList badges;
  QString accessibleName;

  bool operator==(const ChatGridTile&) const = default;
};

struct ChatGridSection {
  QString title;
  QString count;
  bool ownAlbum = false;
  QString tip;
  bool canRename = false;
  bool library = false;
  QString note;
  QString tickLabel;
  std::vector<ChatGridTile> tiles;

  bool operator==(const ChatGridSection&) const = default;
};

}  // namespace ombrel::chats
