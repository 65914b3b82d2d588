#pragma once

#include <QImage>
#include <QString>

namespace ombrel::testing {

// Compares with the reference image `name` in `folder`; OMBREL_UPDATE_SCREENSHOTS=1 writes it instead.
// Returns an empty string when they match within the tolerance. OMBREL_SCREENSHOT_DRIFT=<folder> lists
// every image that differs at all, with the new image and a picture of the difference, in that folder.
QString compareWithReferenceIn(const QString& folder, const QImage& image, const QString& name);

}  // namespace ombrel::testing
