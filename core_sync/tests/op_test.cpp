/*
 * Checks how ops turn into JSON text and back. OpCodec::decode picks the type from "t", requires a
 * stamp in "h" and mends other defects with defaults; kinds it does not know become an UnknownOp
 * that keeps its members as they were. On the way out, jsonText and appendJsonText must give
 * exactly the text of toJson, and appendJsonText also reports where the stamp lies. The remaining
 * tests cover restamping, where an op that others hold must stay as it is, and the reading of the
 * trash retention setting.
 */
#include "core_sync/src/oplog/op.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core_storage/src/common/store_errors.h"

namespace ombrel::sync {
namespace {

// The wall time in milliseconds with fourteen digits, a counter with four hexadecimal digits, then
// the node.
const char* kStamp = "01700000000000-0001-d1";

// Reads the result without checking it, so it is only for texts known to be valid JSON.
Json parse(const std::string& text) {
  return *parseJson(text);
}

// One written op of every kind, with every optional member present; decoding gives the same text back.
TEST(OpCodec, EveryKindRoundTrips) {
  const std::string wrapped = R"({"n":"bm9uY2U=","c":"Y2lwaGVy"})";
  // The stamp is the second member, right after "t", in each text below. The comparison is by
  // text, so the order of members counts.
  const std::string h = std::string(R"("h":")") + kStamp + "\"";
  for (
      const std::string& body : {
          R"("t":"fileAdded",)" + h + R"(,"fileId":"f","collectionId":"c","fileKeyByCollectionKey":)" +
              wrapped +
              R"(,"meta":"bWV0YQ==","fileEncVersion":2,"blobEncVersion":1,"originalBytes":10,"thumbSBytes":2,"thumbLBytes":3)",
          R"("t":"fileMetaUpdated",)" + h + R"(,"fileId":"f","meta":"bQ==")",
          R"("t":"filePrivateUpdated",)" + h +
              R"(,"fileId":"f","favorite":true,"archived":false,"hidden":true)",
          R"("t":"fileTrashed",)" + h + R"(,"fileId":"f")",
          R"("t":"fileRestored",)" + h + R"(,"fileId":"f")",
          R"("t":"fileDeleted",)" + h + R"(,"fileId":"f")",
          R"("t":"fileAddedToCollection",)" + h +
              R"(,"fileId":"f","collectionId":"c","fileKeyByCollectionKey":)" + wrapped,
          R"("t":"fileRemovedFromCollection",)" + h + R"(,"fileId":"f","collectionId":"c")",
          R"("t":"collectionCreated",)" + h +
              R"(,"collectionId":"c","kind":"album","collectionKeyByMasterKey":)" + wrapped +
              R"(,"name":"bg==","sourceDeviceId":"d2")",
          R"("t":"collectionRenamed",)" + h + R"(,"collectionId":"c","name":"bg==")",
          R"("t":"collectionDeleted",)" + h + R"(,"collectionId":"c")",
          R"("t":"collectionMoved",)" + h + R"(,"collectionId":"c","parentId":"p")",
          R"("t":"collectionCoverSet",)" + h + R"(,"collectionId":"c","fileId":"f")",
          R"("t":"librarySettingUpdated",)" + h + R"(,"key":"trash.retentionDays","value":"14")",
          R"("t":"personCreated",)" + h + R"(,"personId":"p","name":"bg==")",
          R"("t":"personRenamed",)" + h + R"(,"personId":"p","name":"bg==")",
          R"("t":"personMerged",)" + h + R"(,"fromPersonId":"a","intoPersonId":"b")",
          R"("t":"personHidden",)" + h + R"(,"personId":"p","hidden":true)",
          R"("t":"personCoverSet",)" + h + R"(,"personId":"p","faceId":"x")",
          R"("t":"faceAssigned",)" + h + R"(,"faceId":"x","personId":"p")",
          R"("t":"faceUnassigned",)" + h + R"(,"faceId":"x")",
          R"("t":"fileStored",)" + h + R"(,"fileId":"f","storeId":"s","present":true)",
          R"("t":"collectionPlacementSet",)" + h + R"(,"collectionId":"c","stores":["s1","s2"])",
          R"("t":"filePlacementSet",)" + h + R"(,"fileId":"f","stores":["s1"])",
          R"("t":"deletedContentSet",)" + h + R"(,"fingerprint":"fp","deleted":true)",
          R"("t":"fileLeaving",)" + h + R"(,"fileId":"f","storeId":"s","sinceMs":5)",
          R"("t":"deviceRevoked",)" + h +
              R"(,"deviceId":"d9","seenSeq":4,"targetKey":"a2V5","targetSignedFrom":2,"by":"d1","batchSeq":7)",
      }) {
    std::string text = "{" + body + "}";
    auto op = OpCodec::decode(parse(text));
    // An unknown kind also gives its text back unchanged. Without this check a kind missing from
    // the decoder would pass the round trip unnoticed.
    EXPECT_FALSE(dynamic_cast<const UnknownOp*>(op.get())) << text;
    EXPECT_EQ(opJsonText(*op), text);
    EXPECT_EQ(op->jsonText(), compactJson(op->toJson())) << text;
    EXPECT_EQ(op->toString(), op->kind() + "@" + kStamp);
  }
}

// The text is written without the JSON value, but must be exactly the value's text whatever the members
// hold: escapes, UTF-8, numbers at their limits, nested keys and a stamp beyond the fixed widths.
TEST(OpCodec, TheWrittenTextIsTheJsonValuesText) {
  // The values cover nothing at all, quotes and backslashes, control characters, UTF-8 of two and
  // four bytes, a slash that stays as it is, and lengths from short to 400.
  for (const std::string& value :
       {std::string(), std::string("plain"), std::string("quote \" and back\\slash"),
        std::string("tab\tnew\nline\x01\x1f\x7f"), std::string("caf\xc3\xa9 \xf0\x9f\x93\xb7"),
        std::string("slash / <tag>"), std::string(116, 'v'), std::string(117, 'v'), std::string(400, 'v')}) {
    // The first stamp carries the value as its node, so escapes reach the stamp too. The second
    // has a negative time and a counter of five hexadecimal digits, neither of which fits the
    // fixed form.
    for (const Hlc& stamp : {Hlc(1'700'000'000'000, 0xbeef, value), Hlc(-5, 0x12345, "n")}) {
      auto added = std::make_shared<FileAdded>();
      added->hlc = stamp;
      added->fileId = value;
      added->collectionId = "c";
      added->fileKeyByCollectionKey = Json{{"n", value}, {"z", Json::array({1, value})}};
      added->meta = value;
      // The longest numbers a 64-bit member can hold: 19 digits here, and 19 digits with a minus
      // sign below.
      added->originalBytes = std::numeric_limits<int64_t>::max();
      added->thumbSBytes = std::numeric_limits<int64_t>::min();
      auto leaving = std::make_shared<FileLeaving>();
      leaving->hlc = stamp;
      leaving->fileId = value;
      leaving->sinceMs = -1;
      auto placement = std::make_shared<CollectionPlacementSet>();
      placement->hlc = stamp;
      placement->collectionId = value;
      placement->stores = std::vector<std::string>{value, "b"};
      auto setting = std::make_shared<LibrarySettingUpdated>();
      setting->hlc = stamp;
      setting->key = value;
      for (const OpPtr& op : std::vector<OpPtr>{added, leaving, placement, setting})
        EXPECT_EQ(op->jsonText(), compactJson(op->toJson())) << value;
    }
  }
  auto bad = std::make_shared<FileTrashed>();
  bad->fileId = "\xff\xfe";
  // Bytes that are not UTF-8 must fail in both writers with the same exception, or the direct one
  // could let out text that no reader accepts.
  EXPECT_THROW(bad->jsonText(), Json::type_error);
  EXPECT_THROW(compactJson(bad->toJson()), Json::type_error);
}

// Appended after what the text already holds; the span finds the stamp's own text in it unless the node
// needs escaping, the stamp is wider than its fixed form or the kind is not known.
TEST(OpCodec, AppendedTextShowsWhereItsStampLies) {
  struct Case {
    OpPtr op;
    // Whether the span is expected to find the stamp, or to come back with size 0.
    bool holdsStamp;
  };
  auto stored = [](const Hlc& stamp) {
    auto op = std::make_shared<FileStored>();
    op->hlc = stamp;
    op->fileId = "f";
    op->storeId = "s";
    return op;
  };
  // An op of unknown kind keeps its members in their own order, here with "h" first, and reports
  // no span.
  auto unknown = OpCodec::decode(parse(R"({"h":"01700000000000-0001-d1","t":"laterKind"})"));
  const std::string longNode(70, 'n');
  // The head of a stored op with a node of 84 characters fills its buffer exactly; one more does not fit.
  const std::string fullNode(84, 'n'), widerNode(85, 'n');
  // An empty node still has a stamp to find, the zeros and dashes. Length alone does not lose the
  // span, as the widest node shows. A node with a quote does, and so does one with a character
  // outside ASCII.
  for (const auto& c : std::vector<Case>{
           {stored(Hlc(1'700'000'000'000, 0xbeef, "d1")), true},
           {stored(Hlc(0, 0, "")), true},
           {stored(Hlc(1, 2, longNode)), true},
           {stored(Hlc(1, 2, fullNode)), true},
           {stored(Hlc(1, 2, widerNode)), true},
           {stored(Hlc(1, 2, "quote\"")), false},
           {stored(Hlc(1, 2, "caf\xc3\xa9")), false},
           {stored(Hlc(-5, 0x12345, "n")), false},
           {unknown, false},
       }) {
    // Text already there shows that the span counts from the start of the whole string. For the
    // first case that gives 6 for the prefix plus 23 for the op's text up to the stamp, so 29,
    // with a size of 22.
    std::string out = "prefix";
    StampSpan span = c.op->appendJsonText(out);
    EXPECT_EQ(out, "prefix" + c.op->jsonText());
    if (c.holdsStamp) {
      EXPECT_EQ(out.substr(span.at, span.size), c.op->hlc.toString());
      // The span leaves out the quotes, which must stand directly on both sides of it.
      EXPECT_EQ(out.substr(span.at - 1, span.size + 2), "\"" + c.op->hlc.toString() + "\"");
    } else {
      EXPECT_EQ(span.size, 0u) << out;
    }
  }
}

TEST(OpCodec, FileOpsShareTheirBase) {
  auto trashed = OpCodec::decode(parse(R"({"t":"fileTrashed","h":"01700000000000-0001-d1","fileId":"f"})"));
  auto stored = OpCodec::decode(parse(R"({"t":"fileStored","h":"01700000000000-0001-d1","fileId":"f"})"));
  EXPECT_TRUE(dynamic_cast<const FileOp*>(trashed.get()));
  // A fileStored op has a fileId too, yet it does not derive from FileOp, so a cast to that base
  // does not find every op that names a file.
  EXPECT_FALSE(dynamic_cast<const FileOp*>(stored.get()));
}

TEST(OpCodec, OptionalMembersStayOut) {
  auto op = std::make_shared<FilePrivateUpdated>();
  op->fileId = "f";
  op->archived = true;
  // Members never set are left out, which is not the same as false: a false flag is written, as
  // the round trip above shows. An op never stamped writes the zero stamp with an empty node.
  EXPECT_EQ(opJsonText(*op),
            R"({"t":"filePrivateUpdated","h":"00000000000000-0000-","fileId":"f","archived":true})");
  auto placement = std::make_shared<FilePlacementSet>();
  placement->fileId = "f";
  // Normalising an empty list gives no value, so the member disappears instead of being written as
  // an empty array.
  placement->stores = normaliseStores(std::vector<std::string>{});
  EXPECT_EQ(opJsonText(*placement), R"({"t":"filePlacementSet","h":"00000000000000-0000-","fileId":"f"})");
}

TEST(OpCodec, DefectsAreMendedByDefaults) {
  auto added = OpCodec::decode(parse(R"({"t":"fileAdded","h":"01700000000000-0001-d1","originalBytes":12.9,
      "fileId":7,"fileKeyByCollectionKey":[1]})"));
  // A cast to a reference throws when the type is wrong, so decoding to another kind fails the
  // test here.
  const auto& file = dynamic_cast<const FileAdded&>(*added);
  EXPECT_EQ(file.fileEncVersion, 1);
  EXPECT_EQ(file.blobEncVersion, 1);
  // A fraction is cut off, not rounded: 12.9 becomes 12. The file id and the wrapped key have the
  // wrong type and become an empty string and an empty object.
  EXPECT_EQ(file.originalBytes, 12);
  EXPECT_EQ(file.fileId, "");
  EXPECT_EQ(file.fileKeyByCollectionKey, Json::object());

  // Answers a copy of the stores, as the op that holds them is gone when the lambda returns.
  auto stores = [](const std::string& list) {
    auto op = OpCodec::decode(
        parse(R"({"t":"filePlacementSet","h":"01700000000000-0001-d1","stores":)" + list + "}"));
    return dynamic_cast<const FilePlacementSet&>(*op).stores;
  };
  // Stores come out sorted, each one once, without empty names and without entries that are not
  // strings.
  EXPECT_EQ(stores(R"(["s2","s1","s2","",7])"), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(stores("[]"), std::nullopt);
  // Nothing usable is left after the filter, which counts the same as an empty list or no list: no
  // value.
  EXPECT_EQ(stores(R"(["",7])"), std::nullopt);
  EXPECT_EQ(stores(R"("s1")"), std::nullopt);

  auto hidden =
      OpCodec::decode(parse(R"({"t":"personHidden","h":"01700000000000-0001-d1","hidden":"true"})"));
  // The text "true" is not a boolean, so the flag stays false.
  EXPECT_FALSE(dynamic_cast<const PersonHidden&>(*hidden).hidden);
  auto moved = OpCodec::decode(parse(R"({"t":"collectionMoved","h":"01700000000000-0001-d1","parentId":5})"));
  EXPECT_EQ(dynamic_cast<const CollectionMoved&>(*moved).parentId, std::nullopt);
  auto revoked = OpCodec::decode(
      parse(R"({"t":"deviceRevoked","h":"01700000000000-0001-d1","seenSeq":"9","batchSeq":1e300})"));
  // A number given as text is not converted, and the plain member falls back to 0. The optional
  // one is left unset, since 1e300 does not fit 64 bits.
  EXPECT_EQ(dynamic_cast<const DeviceRevoked&>(*revoked).seenSeq, 0);
  EXPECT_EQ(dynamic_cast<const DeviceRevoked&>(*revoked).batchSeq, std::nullopt);
}

TEST(OpCodec, UnknownKindsAreKeptWordForWord) {
  std::string text = R"({"z":1,"t":5,"h":"01700000000000-0001-d1","nested":{"b":[1,2.5,null]},"a":"x"})";
  auto op = OpCodec::decode(parse(text));
  ASSERT_TRUE(dynamic_cast<const UnknownOp*>(op.get()));
  // "t" is a number here, so there is no kind to name, and the op is kept as unknown instead of
  // being refused.
  EXPECT_EQ(op->kind(), "");
  EXPECT_EQ(opJsonText(*op), text);
  // The payload is the op without "t" and "h"; the other members keep their order.
  EXPECT_EQ(compactJson(op->payload()), R"({"z":1,"nested":{"b":[1,2.5,null]},"a":"x"})");
  // The new stamp takes the place of the old one inside the text, after "t", and the first op
  // keeps its own.
  auto restamped = op->copyWithHlc(Hlc(1, 2, "n"));
  EXPECT_EQ(opJsonText(*restamped),
            R"({"z":1,"t":5,"h":"00000000000001-0002-n","nested":{"b":[1,2.5,null]},"a":"x"})");
  EXPECT_EQ(opJsonText(*op), text);
  EXPECT_EQ(OpCodec::decode(parse(R"({"t":"laterKind","h":"01700000000000-0001-d1"})"))->kind(), "laterKind");
}

TEST(OpCodec, StampIsRequiredForEveryKind) {
  auto failure = [](const std::string& text) {
    try {
      OpCodec::decode(parse(text));
    } catch (const storage::FormatError& error) {
      return std::string(error.what());
    }
    return std::string("decoded");
  };
  EXPECT_EQ(failure(R"({"t":"fileTrashed","fileId":"f"})"), "op without hlc");
  EXPECT_EQ(failure(R"({"t":"laterKind"})"), "op without hlc");
  // A stamp of the wrong type counts as missing. Only a string that cannot be read as a stamp is
  // called malformed, as the last case shows.
  EXPECT_EQ(failure(R"({"t":"fileTrashed","h":5})"), "op without hlc");
  EXPECT_EQ(failure(R"({"t":"laterKind","h":"yesterday"})"), "malformed hlc");
}

TEST(OpCodec, CopyWithHlcKeepsEveryMember) {
  auto op = std::make_shared<FileLeaving>();
  op->fileId = "f";
  op->storeId = "s";
  op->sinceMs = 9;
  auto stamped = op->copyWithHlc(Hlc(5, 1, "n"));
  EXPECT_EQ(opJsonText(*stamped),
            R"({"t":"fileLeaving","h":"00000000000005-0001-n","fileId":"f","storeId":"s","sinceMs":9})");
  // The copy got the stamp; the op it was made from still has the zero one.
  EXPECT_EQ(op->hlc, Hlc::zero());
}

// The stamp lands on the op itself only when nobody else holds it; a held op keeps its text and stamp.
TEST(OpCodec, StampedChangesOnlyAnOpNobodyElseHolds) {
  const Hlc stamp(5, 1, "n");
  auto known = [] {
    auto op = std::make_shared<FileLeaving>();
    op->fileId = "f";
    op->storeId = "s";
    return OpPtr(op);
  };
  auto unknown = [] {
    return OpCodec::decode(parse(R"({"t":"laterKind","h":"01700000000000-0001-d1","a":1})"));
  };
  const std::string knownText =
      R"({"t":"fileLeaving","h":"00000000000005-0001-n","fileId":"f","storeId":"s"})";
  const std::string unknownText = R"({"t":"laterKind","h":"00000000000005-0001-n","a":1})";
  struct Case {
    // A function and not an op, because an op stored in this table would have the table as a
    // second holder, and the cases without a holder could not be tested.
    std::function<OpPtr()> make;
    bool held;
    std::string text;
  };
  for (const auto& [make, held, text] : std::vector<Case>{{known, false, knownText},
                                                          {known, true, knownText},
                                                          {unknown, false, unknownText},
                                                          {unknown, true, unknownText}}) {
    OpPtr op = make();
    // A plain pointer does not count as a holder, so it can recognise the object later without
    // changing the outcome.
    const Op* object = op.get();
    const OpPtr holder = held ? op : nullptr;
    // Text and stamp are taken now, because the call below takes the op over and may change it in
    // place.
    const std::string before = opJsonText(*op);
    const Hlc beforeStamp = op->hlc;
    OpPtr stamped = Op::stamped(std::move(op), stamp);
    // The same object comes back exactly when nobody else held it; otherwise the answer is a copy.
    EXPECT_EQ(stamped.get() == object, !held) << text;
    EXPECT_EQ(stamped->hlc, stamp);
    EXPECT_EQ(opJsonText(*stamped), text);
    if (!holder) continue;
    EXPECT_EQ(opJsonText(*holder), before);
    EXPECT_EQ(holder->hlc, beforeStamp);
  }
}

TEST(TrashRetention, OnlyTheOfferedValues) {
  EXPECT_EQ(parseTrashRetentionDays("14"), 14);
  EXPECT_EQ(parseTrashRetentionDays("90"), 90);
  // A valid number that is not on offer gets 30 like unreadable text or no value; it is not moved
  // to the nearest offer.
  EXPECT_EQ(parseTrashRetentionDays("45"), 30);
  EXPECT_EQ(parseTrashRetentionDays("abc"), 30);
  EXPECT_EQ(parseTrashRetentionDays(std::nullopt), 30);
}

}  // namespace
}  // namespace ombrel::sync
