/*
 * Declares stream notifiers whose values are shared pointers to const data, so a snapshot can be
 * handed to several readers without copying the rows and none of them can alter it through the
 * pointer. A value may also outlive the query that produced it.
 */
#pragma once

// The index's device records, revocations and this device's notes about other devices, watched: the devices
// page joins them into its views.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/revocations.h"

namespace ombrel::settings {

using DeviceRows = std::shared_ptr<const std::vector<sync::db::DeviceRow>>;
using DeviceNotes = std::shared_ptr<const std::map<std::string, std::string>>;
using RevocationStateValue = std::shared_ptr<const sync::RevocationState>;

class DeviceRowsNotifier : public StreamNotifier<DeviceRows> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<DeviceRows> sink) override;
};

class RevocationStateNotifier : public StreamNotifier<RevocationStateValue> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<RevocationStateValue> sink) override;
};

// Keys are the stored ones, a note prefix followed by a device id, and values are unparsed text;
// deviceViews does the parsing and ignores a note it cannot read.
class DeviceNotesNotifier : public StreamNotifier<DeviceNotes> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<DeviceNotes> sink) override;
};

extern const NotifierProvider<DeviceRowsNotifier> deviceRowsProvider;
extern const NotifierProvider<RevocationStateNotifier> revocationStateProvider;
extern const NotifierProvider<DeviceNotesNotifier> deviceNotesProvider;

}  // namespace ombrel::settings
