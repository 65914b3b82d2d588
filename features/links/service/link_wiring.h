#pragma once
// The link components in the service container: the store that hosts links, the link service over it,
// and the note of each ended sync round that drives its passes.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/links/service/link_service.h"
#include "features/stores/records/library_stores.h"

namespace ombrel {

// The entry that hosts links: the home when it is an S3 bucket that opened and is not leaving, else the
// first other such bucket that keeps everything; none when there is none.
const stores::StoreEntry* pickLinkHost(const stores::LibraryStores& stores);
// The publishing side of the store links go to (the host, else the home), or none when it has none.
storage::PublicAccess* linkPublicAccess(const stores::LibraryStores& stores,
                                        const std::shared_ptr<storage::ObjectStore>& home);

class AppLinkLibrary;
// What a link over the target would share, from the library's rows; blocking.
ShareSummary shareSummaryIn(AppLinkLibrary& library, const LinkTarget& target, bool subAlbums);

// The link service of the unlocked library; none while it is locked.
extern const FutureProvider<std::shared_ptr<LinkService>> linkServiceProvider;

// What waits for review under each link, read from the contribution inbox; invalidating it reads the
// inbox again, as every settle and every contribution round does.
using ContribPending = std::shared_ptr<const std::map<std::string, ContribBatch>>;
extern const FutureProvider<ContribPending> contribPendingProvider;

// Off the UI thread: the link service as it stands at the call; none while there is none, or once the
// container has gone.
std::shared_ptr<LinkService> linkServiceOffUi(ContainerHandle container);

// Off the UI thread: the keys of a file's copies in every link, with a pass asked for when there are
// links, so a deleted file's copies go now rather than at the next pass.
std::vector<std::string> linkCopiesOffUi(ContainerHandle container, const std::string& fileId);

// The sync rounds' note to the link service, and what moving the home asks of links.
std::vector<ProviderOverride> linkRootOverrides();

}  // namespace ombrel
