#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "core_sync/src/oplog/hlc.h"

namespace ombrel::sync {

class Op;
using OpPtr = std::shared_ptr<const Op>;

// Where an op's text holds the text of its stamp as it stands; empty (size 0) when it does not.
struct StampSpan {
  size_t at = 0;
  size_t size = 0;
};

// One change to a library. Ops are immutable once shared; the writer stamps a copy (copyWithHlc), or the op
// itself when it holds the only reference (stamped).
class Op {
 public:
  virtual ~Op() = default;

  Hlc hlc = Hlc::zero();

  virtual std::string kind() const = 0;
  // The kind's own members in their format order; optional members only when present.
  virtual Json payload() const = 0;
  virtual OpPtr copyWithHlc(const Hlc& stamp) const = 0;
  // The op with `stamp`: `op` itself, stamped in place, when it is the op's only holder (nobody can see
  // it change), leaving `op` empty; a stamped copy otherwise. Ops are made mutable (make_shared<Kind>).
  static OpPtr stamped(OpPtr&& op, const Hlc& stamp);
  // {"t", "h", payload...}.
  virtual Json toJson() const;
  // The compact text of toJson(); the known kinds write it without building the JSON value.
  virtual std::string jsonText() const;
  // The same text appended to `out`, with where in `out` the stamp's text lies: the known kinds hold it
  // unless its node needs escaping, so the outbox keeps one text of it for both uses.
  virtual StampSpan appendJsonText(std::string& out) const;
  // "kind@stamp", for logs.
  std::string toString() const;

 protected:
  // Only on an op nobody else holds.
  virtual void restamp(const Hlc& stamp) { hlc = stamp; }
};

// The kinds that act on one file and carry fileId first.
class FileOp : public Op {
 public:
  std::string fileId;
};

// A store list: sorted, without duplicates, never empty (absent instead).
using StoreList = std::optional<std::vector<std::string>>;
StoreList normaliseStores(const StoreList& storeIds);

namespace detail {

template <class C, class M>
struct OpMember {
  const char* name;
  size_t size;  // of the name, known when the kind is compiled
  M C::*field;
};
template <class C, class M, size_t N>
constexpr OpMember<C, M> member(const char (&name)[N], M C::*field) {
  return {name, N - 1, field};
}

void writeMember(Json& out, const char* name, const std::string& value);
void writeMember(Json& out, const char* name, const std::optional<std::string>& value);
void writeMember(Json& out, const char* name, bool value);
void writeMember(Json& out, const char* name, const std::optional<bool>& value);
void writeMember(Json& out, const char* name, int64_t value);
void writeMember(Json& out, const char* name, const std::optional<int64_t>& value);
void writeMember(Json& out, const char* name, const Json& value);
void writeMember(Json& out, const char* name, const StoreList& value);

// The same members appended to compact JSON text: a comma, the quoted name, a colon and the value; absent
// optionals write nothing.
void appendMember(std::string& out, std::string_view name, const std::string& value);
void appendMember(std::string& out, std::string_view name, const std::optional<std::string>& value);
void appendMember(std::string& out, std::string_view name, bool value);
void appendMember(std::string& out, std::string_view name, const std::optional<bool>& value);
void appendMember(std::string& out, std::string_view name, int64_t value);
void appendMember(std::string& out, std::string_view name, const std::optional<int64_t>& value);
void appendMember(std::string& out, std::string_view name, const Json& value);
void appendMember(std::string& out, std::string_view name, const StoreList& value);
// {"t":kind,"h":stamp, without the closing brace; answers where the stamp's text lies in `out`.
StampSpan appendHead(std::string& out, std::string_view kind, const Hlc& stamp);

void readMember(const Json& in, const char* name, std::string& value);
void readMember(const Json& in, const char* name, std::optional<std::string>& value);
void readMember(const Json& in, const char* name, bool& value);
void readMember(const Json& in, const char* name, std::optional<bool>& value);
void readMember(const Json& in, const char* name, int64_t& value);
void readMember(const Json& in, const char* name, std::optional<int64_t>& value);
void readMember(const Json& in, const char* name, Json& value);
void readMember(const Json& in, const char* name, StoreList& value);

}  // namespace detail

// A concrete kind: D lists its members (name and field, in format order) in a static `members()`. The
// members and those lists are defined once, in op.cpp, for every kind listed there: most of the program's
// files include this header, and each one compiling every kind's members again (the lists' tuples too)
// was a large share of its compile time.
template <class D, class Base = Op>
class OpKind : public Base {
 public:
  std::string kind() const override;
  Json payload() const override;
  std::string jsonText() const override;
  StampSpan appendJsonText(std::string& out) const override;
  OpPtr copyWithHlc(const Hlc& stamp) const override;
  static std::shared_ptr<D> decode(const Json& in, const Hlc& stamp);
};

struct FileAdded final : OpKind<FileAdded, FileOp> {
  static constexpr const char* kKind = "fileAdded";
  std::string collectionId;
  Json fileKeyByCollectionKey = Json::object();
  std::string meta;
  int64_t fileEncVersion = 1;
  int64_t blobEncVersion = 1;
  int64_t originalBytes = 0;
  int64_t thumbSBytes = 0;
  int64_t thumbLBytes = 0;
  static auto members();
};

struct FileMetaUpdated final : OpKind<FileMetaUpdated, FileOp> {
  static constexpr const char* kKind = "fileMetaUpdated";
  std::string meta;
  static auto members();
};

struct FilePrivateUpdated final : OpKind<FilePrivateUpdated, FileOp> {
  static constexpr const char* kKind = "filePrivateUpdated";
  std::optional<bool> favorite;
  std::optional<bool> archived;
  std::optional<bool> hidden;
  static auto members();
};

struct FileTrashed final : OpKind<FileTrashed, FileOp> {
  static constexpr const char* kKind = "fileTrashed";
  static auto members();
};

struct FileRestored final : OpKind<FileRestored, FileOp> {
  static constexpr const char* kKind = "fileRestored";
  static auto members();
};

struct FileDeleted final : OpKind<FileDeleted, FileOp> {
  static constexpr const char* kKind = "fileDeleted";
  static auto members();
};

struct FileAddedToCollection final : OpKind<FileAddedToCollection, FileOp> {
  static constexpr const char* kKind = "fileAddedToCollection";
  std::string collectionId;
  Json fileKeyByCollectionKey = Json::object();
  static auto members();
};

struct FileRemovedFromCollection final : OpKind<FileRemovedFromCollection, FileOp> {
  static constexpr const char* kKind = "fileRemovedFromCollection";
  std::string collectionId;
  static auto members();
};

struct CollectionCreated final : OpKind<CollectionCreated> {
  static constexpr const char* kKind = "collectionCreated";
  std::string collectionId;
  std::string collectionKind;  // JSON member "kind"
  Json collectionKeyByMasterKey = Json::object();
  std::string name;
  std::optional<std::string> sourceDeviceId;
  static auto members();
};

struct CollectionRenamed final : OpKind<CollectionRenamed> {
  static constexpr const char* kKind = "collectionRenamed";
  std::string collectionId;
  std::string name;
  static auto members();
};

struct CollectionDeleted final : OpKind<CollectionDeleted> {
  static constexpr const char* kKind = "collectionDeleted";
  std::string collectionId;
  static auto members();
};

struct CollectionMoved final : OpKind<CollectionMoved> {
  static constexpr const char* kKind = "collectionMoved";
  std::string collectionId;
  std::optional<std::string> parentId;
  static auto members();
};

struct CollectionCoverSet final : OpKind<CollectionCoverSet> {
  static constexpr const char* kKind = "collectionCoverSet";
  std::string collectionId;
  std::string fileId;
  static auto members();
};

struct LibrarySettingUpdated final : OpKind<LibrarySettingUpdated> {
  static constexpr const char* kKind = "librarySettingUpdated";
  std::string key;
  std::string value;
  static auto members();
};

struct PersonCreated final : OpKind<PersonCreated> {
  static constexpr const char* kKind = "personCreated";
  std::string personId;
  std::string name;
  static auto members();
};

struct PersonRenamed final : OpKind<PersonRenamed> {
  static constexpr const char* kKind = "personRenamed";
  std::string personId;
  std::string name;
  static auto members();
};

struct PersonMerged final : OpKind<PersonMerged> {
  static constexpr const char* kKind = "personMerged";
  std::string fromPersonId;
  std::string intoPersonId;
  static auto members();
};

struct PersonHidden final : OpKind<PersonHidden> {
  static constexpr const char* kKind = "personHidden";
  std::string personId;
  bool hidden = false;
  static auto members();
};

struct PersonCoverSet final : OpKind<PersonCoverSet> {
  static constexpr const char* kKind = "personCoverSet";
  std::string personId;
  std::string faceId;
  static auto members();
};

struct FaceAssigned final : OpKind<FaceAssigned> {
  static constexpr const char* kKind = "faceAssigned";
  std::string faceId;
  std::string personId;
  static auto members();
};

struct FaceUnassigned final : OpKind<FaceUnassigned> {
  static constexpr const char* kKind = "faceUnassigned";
  std::string faceId;
  static auto members();
};

struct FileStored final : OpKind<FileStored> {
  static constexpr const char* kKind = "fileStored";
  std::string fileId;
  std::string storeId;
  bool present = false;
  static auto members();
};

struct CollectionPlacementSet final : OpKind<CollectionPlacementSet> {
  static constexpr const char* kKind = "collectionPlacementSet";
  std::string collectionId;
  StoreList stores;
  static auto members();
};

struct FilePlacementSet final : OpKind<FilePlacementSet> {
  static constexpr const char* kKind = "filePlacementSet";
  std::string fileId;
  StoreList stores;
  static auto members();
};

struct DeletedContentSet final : OpKind<DeletedContentSet> {
  static constexpr const char* kKind = "deletedContentSet";
  std::string fingerprint;
  bool deleted = false;
  static auto members();
};

struct FileLeaving final : OpKind<FileLeaving> {
  static constexpr const char* kKind = "fileLeaving";
  std::string fileId;
  std::string storeId;
  std::optional<int64_t> sinceMs;
  static auto members();
};

struct DeviceRevoked final : OpKind<DeviceRevoked> {
  static constexpr const char* kKind = "deviceRevoked";
  std::string deviceId;
  int64_t seenSeq = 0;
  std::optional<std::string> targetKey;
  std::optional<int64_t> targetSignedFrom;
  // What the op claims; a reader takes the revoker from the verified batch or snapshot instead.
  std::optional<std::string> by;
  std::optional<int64_t> batchSeq;
  static auto members();
};

// An op of a kind this version does not know, kept word for word so a later version can apply it.
class UnknownOp final : public Op {
 public:
  UnknownOp(Json raw, const Hlc& stamp);
  const Json& raw() const { return raw_; }
  std::string kind() const override;
  Json payload() const override;
  OpPtr copyWithHlc(const Hlc& stamp) const override;
  Json toJson() const override;

 protected:
  void restamp(const Hlc& stamp) override;

 private:
  Json raw_;
};

struct OpCodec {
  // Throws storage::FormatError ("op without hlc", "malformed hlc").
  static OpPtr decode(const Json& map);
};

// The op's JSON text as the outbox keeps it.
std::string opJsonText(const Op& op);

// Days of the trash retention setting: 7, 14, 30, 60 or 90; 30 for anything else.
int parseTrashRetentionDays(const std::optional<std::string>& value);

}  // namespace ombrel::sync
