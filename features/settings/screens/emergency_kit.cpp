/*
 * Draws the emergency kit on one page with QPainter and encodes it as a PNG or a PDF. Both
 * renderers call drawEmergencyKit, which works in fixed page units, so each first sets up its own
 * surface to match them. The drawing runs from top to bottom through a Pen, whose y carries the
 * position from one block to the next. The wording and the storage rows are chosen by store kind.
 */
#include "features/settings/screens/emergency_kit.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <stdexcept>

#include "core/ui/qt_text.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_config.h"

namespace ombrel::settings {
namespace {

using storage::StoreKind;

constexpr QRgb kInk = 0xFF111111;
constexpr QRgb kGrey = 0xFF5F6368;
constexpr QRgb kRule = 0xFFDADCE0;

// A key that is missing or holds something other than a string reads as empty, so its row prints
// blank instead of throwing.
std::string textOf(const Json& config, const char* key) {
  auto found = config.find(key);
  return found != config.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// One text at x and y, wrapped at a width; its height.
struct Pen {
  QPainter& painter;
  double y = 110;

  // Draws at the current y and leaves y alone unless moveDown is set, so a label and its value can
  // share a line. A caller that adds the result to y itself must leave moveDown false, or the
  // height counts twice.
  double text(const QString& text, double x, double maxWidth = 1020, int size = 22, int weight = 400,
              QRgb colour = kInk, bool moveDown = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // Pixels, not points, so the text keeps its proportion to the page units whatever the
    // surface's resolution.
    font.setPixelSize(size);
    font.setWeight(static_cast<QFont::Weight>(weight));
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(colour));
    // Far taller than the page, so only the width limits the text and the measured rectangle gives
    // its full height.
    const QRectF box(x, y, maxWidth, 10'000);
    const QRectF used = painter.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    painter.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    // Stretches the measured height by about a fifth: a text 26 high takes about 31.
    const double height = used.height() * 1.4 / 1.17;
    if (moveDown) y += height;
    return height;
  }
  void section(const QString& heading) {
    y += 34;
    painter.setPen(QPen(QColor::fromRgba(kRule), 1.5));
    painter.drawLine(QPointF(110, y), QPointF(1130, y));
    y += 22;
    y += text(heading.toUpper(), 110, 1020, 17, 700) + 14;
  }
};

}  // namespace

std::string kitAddress(std::string_view text) {
  std::string printable;
  // Without the cast, bytes from 0x80 up are negative where char is signed, and UTF-8 letters
  // would be dropped as control characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) printable.push_back(c);
  const auto url = storage::parseUrl(printable);
  // Text that does not parse prints as nothing, not as it was typed.
  if (!url) return {};
  const std::string plain = url->toString();
  // When decoding gives no value, the address is printed with its escapes.
  std::string decoded = storage::percentDecode(plain).value_or(plain);
  std::string out;
  // Filtered a second time because decoding can bring control characters back: "%0A" passes the
  // first loop as three plain characters and is a line break here.
  for (char c : decoded)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out.push_back(c);
  return out;
}

// The phrase has to read well in both places where the opening paragraph puts it: "With this page
// and ..." and "Anyone who holds it and ... can see every photo".
std::string kitCredential(StoreKind kind) {
  switch (kind) {
    case StoreKind::s3:
      return "new keys to your bucket";
    case StoreKind::webdav:
      return "the password of the folder";
    case StoreKind::dropbox:
      return "the sign-in to your Dropbox";
    case StoreKind::onedrive:
      return "the sign-in to your OneDrive";
  }
  return "";
}

std::string kitSection(StoreKind kind) {
  switch (kind) {
    case StoreKind::s3:
      return "Bucket";
    case StoreKind::webdav:
      return "WebDAV folder";
    case StoreKind::dropbox:
      return "Dropbox";
    case StoreKind::onedrive:
      return "OneDrive";
  }
  return "";
}

std::string kitNote(StoreKind kind) {
  switch (kind) {
    case StoreKind::s3:
      return "The keys to the bucket are not on this page. Make new ones in your provider's console when you "
             "need "
             "them.";
    case StoreKind::webdav:
      return "The password is not on this page. Make a new app password at your provider when you need it.";
    case StoreKind::dropbox:
    case StoreKind::onedrive:
      return "Nothing to sign in with is on this page. You sign in to your account in the browser.";
  }
  return "";
}

// Printed as the third step on a new device. "Above" holds because the storage rows are drawn
// before the steps, and the names used here must match the labels in kitFacts.
std::string kitStep(StoreKind kind) {
  switch (kind) {
    case StoreKind::s3:
      return "Enter the address, region and bucket above, with new keys.";
    case StoreKind::webdav:
      return "Choose WebDAV and enter the address and user above, with the password.";
    case StoreKind::dropbox:
      return "Choose Dropbox and sign in to your account.";
    case StoreKind::onedrive:
      return "Choose OneDrive and sign in to your account.";
  }
  return "";
}

// Picks named keys from the configuration instead of walking through it, so a setting added to a
// store later does not reach the page by itself.
std::vector<KitFact> kitFacts(const EmergencyKitFacts& facts) {
  std::vector<KitFact> rows;
  // A configuration that is not an object is read as an empty one. The conditional yields a
  // temporary, which this reference keeps alive until the function returns.
  const Json& c = facts.config.is_object() ? facts.config : Json::object();
  switch (facts.kind) {
    case StoreKind::s3: {
      bool pathStyle = false;
      try {
        pathStyle = storage::S3Config::fromJson(c).pathStyle();
      } catch (const std::exception&) {
        // A configuration that does not read prints what it has.
      }
      rows = {{"Address", kitAddress(textOf(c, "endpoint"))},
              {"Region", textOf(c, "region")},
              {"Bucket", textOf(c, "bucket")},
              {"Style", pathStyle ? "Path" : "Virtual host"}};
      break;
    }
    case StoreKind::webdav:
      rows = {{"Address", kitAddress(textOf(c, "baseUrl"))}, {"User", textOf(c, "user")}};
      break;
    case StoreKind::dropbox:
    case StoreKind::onedrive:
      rows = {{"Folder", "Apps, in the folder Ombrel made there"}};
      break;
  }
  // Region, bucket and user come straight from the configuration, so control characters are taken
  // out here; a line break in a user name cannot start a new line on the page.
  for (KitFact& row : rows) {
    std::string clean;
    for (char ch : row.value)
      if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) clean.push_back(ch);
    row.value = std::move(clean);
  }
  if (facts.libraryId) rows.push_back({"Library", *facts.libraryId});
  return rows;
}

void drawEmergencyKit(QPainter& painter, const EmergencyKitFacts& facts) {
  // A new QImage holds uninitialised pixels, so the whole page has to be painted before anything
  // else.
  painter.fillRect(QRectF(0, 0, 1240, 1754), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  Pen pen{painter};
  pen.y += pen.text(QStringLiteral("Ombrel emergency kit"), 110, 1020, 46, 700) + 6;
  const QString date = QLocale().toString(facts.made.date(), QStringLiteral("d MMMM yyyy"));
  // Both values go in with one arg call, so a percent sign in the device name is not taken for a
  // placeholder.
  pen.y += pen.text(QStringLiteral("Made %1 on %2").arg(date, qtext(facts.deviceName)), 110, 1020, 22, 400,
                    kGrey) +
           22;
  const QString credential = qtext(kitCredential(facts.kind));
  pen.text(QStringLiteral(
               "With this page and %1, the library opens on any device, also when every device you have is "
               "lost. Anyone who holds it and %1 can see every photo. Keep it where you keep your passport, "
               "and nowhere digital.")
               .arg(credential),
           110, 1020, 22, 400, kInk, true);

  pen.section(QStringLiteral("Recovery phrase"));
  const int count = int(facts.words.size());
  // Rounds up to fill four columns: 24 words give 6 rows, 25 give 7.
  const int rows = (count + 3) / 4;
  const double top = pen.y;
  double lowest = pen.y;
  for (int i = 0; i < count; ++i) {
    // Words run down the columns. With 6 rows, the eighth word (i = 7) lands in column 1, row 1: x
    // = 365, y = top + 46.
    const double left = 110 + (i / std::max(rows, 1)) * 255;
    pen.y = top + (i % std::max(rows, 1)) * 46;
    pen.text(QString::number(i + 1), left, 40, 18, 400, kGrey);
    const double height = pen.text(facts.words[i], left + 42, 209, 26, 600);
    // y jumps back to the top with each column, and the last word may stand high: of 5 words in 2
    // rows, the fifth is in the top row. The next section therefore starts from the lowest bottom
    // edge seen.
    lowest = std::max(lowest, pen.y + height);
  }
  pen.y = lowest;

  pen.section(qtext(kitSection(facts.kind)));
  for (const KitFact& fact : kitFacts(facts)) {
    pen.text(qtext(fact.label), 110, 200, 22, 400, kGrey);
    // Only the value moves y, so a long address that wraps pushes the next row down.
    pen.y += pen.text(qtext(fact.value), 310, 820) + 4;
  }
  pen.y += 8;
  pen.text(qtext(kitNote(facts.kind)), 110, 1020, 20, 400, kGrey, true);

  pen.section(QStringLiteral("On a new device"));
  const std::string steps[] = {"Install Ombrel.", "Choose Join existing library.", kitStep(facts.kind),
                               "Choose Use recovery phrase and enter the 24 words."};
  int number = 1;
  for (const std::string& step : steps) {
    pen.text(QStringLiteral("%1.").arg(number++), 110, 40);
    pen.y += pen.text(qtext(step), 150, 980) + 4;
  }
  pen.y += 12;
  pen.text(QStringLiteral("Your passphrase opens the library as well. It is not on this page."), 110, 1020,
           20, 400, kGrey);
}

Bytes renderEmergencyKitPng(const EmergencyKitFacts& facts) {
  QImage image(2480, 3508, QImage::Format_RGB32);
  {
    // The painter has to end before the image is saved, which the inner scope sees to. Scaling by
    // two fits the 1240 wide drawing to the 2480 pixels.
    QPainter painter(&image);
    painter.scale(2, 2);
    drawEmergencyKit(painter, facts);
  }
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw std::runtime_error("the kit could not be encoded");
  return Bytes(encoded.begin(), encoded.end());
}

Bytes renderEmergencyKitPdf(const EmergencyKitFacts& facts) {
  QByteArray encoded;
  {
    // Destruction runs backwards from painter to writer to buffer. The PDF is finished when the
    // painter ends, so the bytes are complete only after this block.
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 150 per inch an A4 page is 1240 by 1754 units, so the drawing needs no scaling; the zero
    // margins put its origin at the corner of the paper.
    writer.setResolution(150);
    writer.setTitle(QStringLiteral("Ombrel emergency kit"));
    QPainter painter(&writer);
    drawEmergencyKit(painter, facts);
  }
  if (encoded.isEmpty()) throw std::runtime_error("the kit could not be written as a page");
  return Bytes(encoded.begin(), encoded.end());
}

}  // namespace ombrel::settings
