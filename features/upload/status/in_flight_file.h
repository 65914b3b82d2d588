#pragma once

#include "features/upload/pipeline/upload_file_progress.h"

namespace ombrel {

// The status and the byte estimate read the worker's own record of each running or waiting file.
using InFlightFile = UploadFileProgress;
using InFlightPhase = UploadPhase;

}  // namespace ombrel
