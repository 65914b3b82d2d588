#pragma once

// The library's people as face vectors, for chat sorting to look for in a chat's photos.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel {

class ChatPeople {
 public:
  // labels: per face vector, the 1-based number of its person; ids: per person number n at n - 1, the
  // person's key, none for a hidden person. Labels and vectors must pair up and name a person.
  ChatPeople(std::vector<int> labels, std::vector<std::vector<float>> vectors,
             std::vector<std::optional<std::string>> ids)
      : labels_(std::move(labels)), vectors_(std::move(vectors)), ids_(std::move(ids)) {
    if (labels_.size() != vectors_.size()) throw std::invalid_argument("every face vector needs one label");
    for (int label : labels_)
      if (label < 1 || static_cast<size_t>(label) > ids_.size())
        throw std::invalid_argument("a face label names no person");
  }

  static ChatPeople empty() { return ChatPeople({}, {}, {}); }

  const std::vector<int>& labels() const { return labels_; }
  const std::vector<std::vector<float>>& vectors() const { return vectors_; }
  const std::vector<std::optional<std::string>>& ids() const { return ids_; }
  bool isEmpty() const { return vectors_.empty(); }

 private:
  std::vector<int> labels_;
  std::vector<std::vector<float>> vectors_;
  std::vector<std::optional<std::string>> ids_;
};

}  // namespace ombrel
