/*
 * Turns a cleanup reason into the texts a screen shows, and a reason's name back into the reason.
 * Both directions use one constant table whose row number equals the enumerator's value, so there
 * is no second mapping to keep in step. The header's nameOf goes through textsOf, and FreeRefusal
 * calls nameOf while it is being built, so a thrown refusal carries the row's name in its message.
 * The table never changes, so lookups share no mutable state.
 */
#include "features/library/cleanup/free_reason.h"

#include <array>

namespace ombrel::library {
namespace {

// Row n must hold the texts of the enumerator with value n, so a reason added in the middle of
// FreeReason needs its row at the same place, and kFreeReasonCount has to grow with both. Too many
// rows do not compile; too few do, and leave the last reasons with empty texts. For example,
// changedLocally is the tenth enumerator, value 9, and finds the tenth row, "Changed since the
// upload". The first column is what freeReasonNamed matches, so it must stay unique. An empty last
// column means the phone has no sentence of its own.
const std::array<FreeReasonTexts, kFreeReasonCount> kReasonTexts{{
    {"notBackedUp", "Not backed up",
     "No upload of this file has finished. Rescan the folder and let the queue finish.",
     "No upload of this photo has finished. Let the backup run first."},
    {"notInLibrary", "Not in the library",
     "Nothing in the library has this content, whatever its name. Import it first if you want to keep it.",
     ""},
    {"uploadQueued", "Still in the upload queue", "It is waiting to be uploaded or being uploaded right now.",
     ""},
    {"uploadFailed", "Upload failed", "Its last upload failed. Retry it from the failed uploads list.", ""},
    {"deletedFromLibrary", "Deleted from the library",
     "You deleted it from the library for good, so this is the only copy. Re-import removed files uploads it "
     "again.",
     ""},
    {"inLibraryTrash", "In the library trash",
     "The bucket copy goes when the library trash is purged, which would leave nothing. Restore it in the "
     "library first.",
     ""},
    {"incomplete", "Not finished in the library",
     "The library has no complete record of this file yet, so there is nothing to compare it with.", ""},
    {"recordsDisagree", "Records disagree",
     "The import record and the library entry name different content. A rescan sorts this out.",
     "The backup record and the library entry name different content."},
    {"notPushed", "Not synced yet",
     "A change to this file has not reached the bucket, so another device could not see it. Wait for the "
     "next sync.",
     ""},
    {"changedLocally", "Changed since the upload",
     "The file on this computer is not what was uploaded. A rescan uploads this version; check again after "
     "that.",
     "The photo on this phone is not what was uploaded, so it stays."},
    {"notRegularFile", "Not a plain file", "It is a link or a folder by now.", ""},
    {"outsideFolder", "Outside this folder",
     "A folder on its way is a link by now, so its real location is not inside the watched folder.", ""},
    {"localUnreadable", "Could not read the file",
     "The system would not let the app read it, so it could not be compared.",
     "Android would not let the app read it, so it could not be compared."},
    {"goneLocally", "No longer in the folder", "It disappeared from this folder after the review.",
     "It is no longer on this phone."},
    {"objectMissing", "Missing from the bucket",
     "The bucket has no object for this file, so this may be the only copy. Delete it from the library for "
     "good, then Re-import removed files uploads it again.",
     ""},
    {"objectWrongSize", "Wrong size in the bucket",
     "The object in the bucket does not have the size recorded at upload. Delete it from the library for "
     "good, then Re-import removed files uploads it again.",
     ""},
    {"readBackFailed", "Bucket copy cannot be decrypted",
     "The object in the bucket did not decrypt with the key the library holds. Delete it from the library "
     "for good, then Re-import removed files uploads it again.",
     ""},
    {"readBackMismatch", "Bucket copy is different",
     "The object decrypted, but its content is not what was recorded at upload. Delete it from the library "
     "for good, then Re-import removed files uploads it again.",
     ""},
    {"bucketUnreachable", "Bucket not reachable",
     "The request failed. Check the connection and run the check again.", ""},
    {"trashRefused", "The system refused the move", "The file stayed where it was.", ""},
    {"movedUnconfirmed", "Moved, size not confirmed",
     "The file left the folder, but the Trash could not confirm it arrived with the same size. Look for it "
     "in the Trash before you empty it.",
     ""},
    {"backInLibrary", "Back in the library", "It was restored, so this copy stays.", ""},
    {"noLibraryRecord", "No library record",
     "No stored record links it to a file in the library. A similar name or picture is never enough, so it "
     "stays.",
     ""},
    {"noFolderAccess", "Not in a watched folder",
     "The app has no way to reach this place any more, so it stays. Add its folder under Watched folders to "
     "clean it up here.",
     ""},
    {"partnerStays", "Its other half stays",
     "The two parts of a Live Photo go together or not at all, and the other part cannot go.", ""},
    {"liveCopyAppeared", "A live copy appeared",
     "Another file with this content is in the library since the review, so this copy may still be wanted. "
     "Review it again.",
     ""},
    {"declined", "You said no", "Android asked and you declined, so it stayed.", ""},
    {"removalFailed", "Android did not remove it", "Android reported it as still there after the request.",
     ""},
    {"removalUnknown", "Not confirmed", "Android did not say whether it went. Look for it in your gallery.",
     ""},
    {"notReached", "Not reached", "The run stopped before this file. It stayed where it was.", ""},
    {"newerFormat", "Needs a newer app",
     "Its bucket copy was written by a newer version of Ombrel, which this one cannot read. Update the app "
     "here and check again.",
     ""},
    {"unexpected", "Unexpected error", "Something failed while checking this file. It stayed where it was.",
     ""},
}};

}  // namespace

// The reference points into the constant table, so it and its string_views stay valid for the rest
// of the program and callers need not copy the texts.
const FreeReasonTexts& textsOf(FreeReason reason) {
  // A value outside the enum makes at() throw std::out_of_range instead of reading past the table;
  // a negative one becomes a huge size_t and ends the same way. A FreeRefusal built with such a
  // value would fail with that exception in its place.
  return kReasonTexts.at(static_cast<size_t>(reason));
}

// The inverse of nameOf. The comparison is exact, case included: "uploadFailed" stops at index 3
// and gives uploadFailed, while "UploadFailed", the label "Upload failed" or an empty text gives
// nothing.
std::optional<FreeReason> freeReasonNamed(std::string_view name) {
  // The index found is the enumerator's value only because the rows follow the enum. If two rows
  // had the same name, the lower one would win.
  for (size_t i = 0; i < kReasonTexts.size(); ++i)
    if (kReasonTexts[i].name == name) return static_cast<FreeReason>(i);
  // An unknown name is an ordinary answer and not an exception, so the caller decides what to do
  // with it.
  return std::nullopt;
}

}  // namespace ombrel::library
