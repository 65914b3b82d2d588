// The editor's painters without a window: the edited picture's cross-fade from one toned preview to the
// next (the harness's stepped animation clock runs the fade) and the crop overlay's partial repaints, in
// its own picture and on the window.
#include "features/edit/screens/edit_painters.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <memory>
#include <span>
#include <utility>

#include "core/ui/tests/ui_harness.h"

namespace ombrel::edit::painters_test {

QImage filled(QColor colour) {
  QImage image(8, 6, QImage::Format_RGBA8888);
  image.fill(colour);
  return image;
}

TEST(EditPictureFade, ANewGenerationFadesInOverTheImageShownBefore) {
  ombrel::testing::UiHarness ui;
  EditPicture picture;
  const QImage a = filled(Qt::red), b = filled(Qt::green), c = filled(Qt::blue);
  picture.setToned(a);
  picture.settle();
  EXPECT_FALSE(picture.fading()) << "the first generation is shown as it is";
  EXPECT_EQ(picture.shownToned().cacheKey(), a.cacheKey());

  // Bindings give the image before the generation here; the fade is chosen once both are in.
  picture.setToned(b);
  picture.setGeneration(1);
  picture.settle();
  ASSERT_TRUE(picture.fading());
  EXPECT_EQ(picture.previousToned().cacheKey(), a.cacheKey());
  EXPECT_EQ(picture.fadeValue(), 0);

  // A second change during the fade starts from the image shown at that change.
  picture.setGeneration(2);
  picture.setToned(c);
  picture.settle();
  ASSERT_TRUE(picture.fading());
  EXPECT_EQ(picture.previousToned().cacheKey(), b.cacheKey());
  EXPECT_TRUE(ui.settleUntil([&] { return !picture.fading(); }));
  EXPECT_EQ(picture.fadeValue(), 1);
  EXPECT_EQ(picture.shownToned().cacheKey(), c.cacheKey());
}

TEST(EditPictureFade, SwapsAtOnceWithoutANewGenerationOrWithReducedMotion) {
  EditPicture picture;
  const QImage a = filled(Qt::red), b = filled(Qt::green), c = filled(Qt::blue);
  picture.setToned(a);
  picture.settle();
  // A knob drag: same generation.
  picture.setToned(b);
  picture.settle();
  EXPECT_FALSE(picture.fading());
  EXPECT_EQ(picture.shownToned().cacheKey(), b.cacheKey());

  picture.setReducedMotion(true);
  picture.setGeneration(1);
  picture.setToned(c);
  picture.settle();
  EXPECT_FALSE(picture.fading());
  EXPECT_EQ(picture.fadeValue(), 1);
  EXPECT_EQ(picture.shownToned().cacheKey(), c.cacheKey());
}

TEST(EditPictureFade, ToneTakenOffFadesTheLastImageOut) {
  ombrel::testing::UiHarness ui;
  EditPicture picture;
  const QImage a = filled(Qt::red);
  picture.setToned(a);
  picture.settle();
  picture.setGeneration(1);
  picture.setToned(QImage());
  picture.settle();
  EXPECT_TRUE(picture.fading());
  EXPECT_TRUE(picture.shownToned().isNull());
  EXPECT_EQ(picture.previousToned().cacheKey(), a.cacheKey());
  // Changes queue their own settling: nothing needs calling it from outside.
  picture.setGeneration(2);
  picture.setToned(a);
  EXPECT_TRUE(ui.settleUntil([&] { return picture.shownToned().cacheKey() == a.cacheKey(); }));
}

TEST(EditPicturePaint, AToneMadeAtTheDrawnSizeGoesOnPixelForPixel) {
  EditPicture picture;
  picture.setImage(filled(Qt::red));
  // Opaque and a colour a pixel, so any scaling or shift shows as a blend.
  QImage toned(4, 3, QImage::Format_RGBX8888);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      toned.setPixelColor(x, y, QColor(x * 60, y * 100, 200));
  picture.setToned(toned);
  picture.settle();
  // The 8 x 6 picture drawn at half its size: 4 x 3 at (2, 1).
  picture.setFrame(QRectF(2, 1, 4, 3));
  auto paintAll = [&] {
    QImage out(8, 5, QImage::Format_RGBA8888);
    out.fill(Qt::black);
    QPainter painter(&out);
    picture.paint(&painter);
    return out;
  };
  const QImage out = paintAll();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(out.pixelColor(2 + x, 1 + y), toned.pixelColor(x, y)) << x << ", " << y;
  EXPECT_EQ(out.pixelColor(0, 0), QColor(Qt::black)) << "nothing outside the frame";
  EXPECT_EQ(out.pixelColor(6, 4), QColor(Qt::black));

  // Turned, it is scaled as before and still covers the frame without the untoned red.
  picture.setTurns(2);
  const QImage turned = paintAll();
  for (int y = 1; y < 4; ++y)
    for (int x = 2; x < 6; ++x)
      EXPECT_LT(turned.pixelColor(x, y).red(), 200) << x << ", " << y;
  EXPECT_EQ(turned.pixelColor(0, 0), QColor(Qt::black));
}

// Split, the picture is the original left of the split and the edited one (toned, brightened) from it on:
// the original untoned and at its own brightness, edge to edge with no column of neither, at whole and half
// pixels.
TEST(EditPicturePaint, SplitShowsTheOriginalLeftOfTheSplit) {
  EditPicture picture;
  picture.setImage(filled(QColor(100, 100, 100)));
  picture.setToned(filled(QColor(0, 0, 255)));
  picture.settle();
  picture.setBrightness(0.5);
  picture.setFrame(QRectF(2, 1, 8, 6));
  for (const double split : {0.0, 3.0, 3.5, 8.0}) {
    picture.setClipFrom(split);
    QImage out(12, 8, QImage::Format_RGBA8888);
    out.fill(Qt::black);
    QPainter painter(&out);
    picture.paint(&painter);
    painter.end();
    for (int x = 2; x < 10; ++x) {
      const QColor shown = out.pixelColor(x, 4);
      const double centre = x + 0.5 - 2;
      if (centre < split - 0.5)
        EXPECT_EQ(shown, QColor(100, 100, 100)) << "the original at " << x << ", split " << split;
      else if (centre > split + 0.5)
        EXPECT_TRUE(shown.blue() == 255 && shown.red() < 60)
            << "the edited picture at " << x << ", split " << split;
      else
        EXPECT_NE(shown, QColor(Qt::black)) << "the split's column at " << x << ", split " << split;
    }
    EXPECT_EQ(out.pixelColor(1, 4), QColor(Qt::black)) << "nothing outside the frame, split " << split;
    EXPECT_EQ(out.pixelColor(10, 4), QColor(Qt::black)) << "nothing outside the frame, split " << split;
  }
}

// The overlay's picture after a change, repainted only where changedArea says (as the scene graph repaints
// a painted item: that area cleared, then painted with a clip), is the picture painted whole.
// The overlay over `frame` with `crop`, painted whole (or only `lines`) on a transparent image.
QImage paintedOverlay(const QRectF& frame, const QRectF& crop, bool dragging,
                      int lines = CropOverlay::allLines) {
  CropOverlay overlay;
  overlay.setFrame(frame);
  overlay.setCrop(crop);
  overlay.setDragging(dragging);
  QImage out(440, 320, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  if (lines == CropOverlay::allLines)
    overlay.paint(&painter);
  else
    overlay.paintLines(&painter, lines);
  return out;
}

TEST(CropOverlayPaint, AChangeRepaintsOnlyItsAreaAndGivesTheWholePicture) {
  const QRectF frame(20, 10, 400, 300);
  struct Case {
    const char* name;
    QRectF before, after;
    bool draggingBefore, draggingAfter;
    bool partial;  // the area leaves part of the frame alone
  } cases[] = {
      {"a corner dragged in", frame, QRectF(20, 10, 300.4, 210.7), true, true, false},
      {"dragged in further", QRectF(20, 10, 300.4, 210.7), QRectF(20, 10, 250, 180), true, true, true},
      {"dragged out again", QRectF(20, 10, 250, 180), QRectF(20, 10, 281.5, 190.25), true, true, true},
      {"the whole crop moved", QRectF(80, 60, 120, 90), QRectF(95.5, 71, 120, 90), true, true, true},
      {"the drag ends, the thirds go", QRectF(80, 60, 120, 90), QRectF(80, 60, 120, 90), true, false, true},
      {"a small crop at the far edge", QRectF(300, 200, 100, 100), QRectF(330, 230, 90, 80), false, false,
       true},
  };
  for (const Case& c : cases) {
    CropOverlay overlay;
    overlay.setFrame(frame);
    overlay.setCrop(c.before);
    overlay.setDragging(c.draggingBefore);
    QImage shown = paintedOverlay(frame, c.before, c.draggingBefore);
    overlay.setCrop(c.after);
    overlay.setDragging(c.draggingAfter);
    const QRect area = CropOverlay::changedArea(c.before, c.after);
    {
      QPainter painter(&shown);
      painter.setClipRect(area);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(area, Qt::transparent);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      overlay.paint(&painter);
    }
    const QImage whole = paintedOverlay(frame, c.after, c.draggingAfter);
    int wrong = 0;
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x)
        wrong += shown.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(wrong, 0) << c.name;
    EXPECT_EQ(!area.contains(frame.toAlignedRect()), c.partial) << c.name;
  }
}

// The bands a step marks on the window: every pixel the overlay (with its dimming) changes lies in what a
// marked line's node covers, its band before and after and all between, and each line paints only inside its
// own band. Each step also leaves alone the lines it does not move, where only their length changed at a
// moved side.
TEST(CropOverlayPaint, AStepMarksTheBandsOfTheLinesItMovesAndTheyCoverEveryChangedPixel) {
  const QRectF frame(20, 10, 400, 300);
  using L = CropOverlay::Line;
  struct Case {
    const char* name;
    QRectF before, after;
    bool draggingBefore, draggingAfter;
    int unmarked;
  } cases[] = {
      {"one side, a whole pixel", QRectF(60, 40, 300, 200), QRectF(60, 40, 301, 200), true, true,
       L::topEdge | L::bottomEdge | L::leftEdge | L::thirdX1 | L::thirdY1 | L::thirdY2},
      {"a part of a pixel down", QRectF(60, 40, 300, 200.1), QRectF(60, 40, 300, 200.6), true, true,
       L::topEdge | L::leftEdge | L::rightEdge | L::thirdX1 | L::thirdX2 | L::thirdY1},
      {"the left side a part of a pixel", QRectF(60.25, 40, 300, 200), QRectF(60.75, 40, 299.5, 200), false,
       false, L::topEdge | L::bottomEdge | L::rightEdge},
      {"a corner, a step of the drag", QRectF(20, 10, 398, 298.67), QRectF(20, 10, 396, 297.33), true, true,
       L::topEdge | L::leftEdge},
      {"the far corner", QRectF(60, 40, 300, 200), QRectF(62, 41.5, 298, 198.5), true, true,
       L::bottomEdge | L::rightEdge},
      {"a small crop, the marks shorten", QRectF(100, 100, 60, 45), QRectF(100, 100, 60, 42), true, true,
       L::thirdX1 | L::thirdX2},
      {"a small crop's side, the marks shorten at the other", QRectF(100, 100, 45, 60),
       QRectF(100, 100, 44.7, 60), false, false, L::leftEdge},
      {"the whole crop moved", QRectF(80, 60, 120, 90), QRectF(95.5, 71, 120, 90), true, true, 0},
      {"the thirds show", QRectF(80, 60, 120, 90), QRectF(80, 60, 120, 90), false, true,
       L::topEdge | L::bottomEdge | L::leftEdge | L::rightEdge},
  };
  for (const Case& c : cases) {
    const int marked = CropOverlay::linesToMark(frame, c.before, c.draggingBefore, c.after, c.draggingAfter);
    EXPECT_EQ(marked & c.unmarked, 0) << c.name;
    QRegion covered;
    for (int i = 0; i < CropOverlay::lineCount; ++i)
      if (marked & (1 << i))
        covered += CropOverlay::bandOf(i, frame, c.before, c.draggingBefore)
                       .united(CropOverlay::bandOf(i, frame, c.after, c.draggingAfter));
    const QImage before = paintedOverlay(frame, c.before, c.draggingBefore);
    const QImage after = paintedOverlay(frame, c.after, c.draggingAfter);
    int changed = 0, outside = 0;
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x)
        if (before.pixel(x, y) != after.pixel(x, y)) {
          ++changed;
          outside += !covered.contains(QPoint(x, y));
        }
    EXPECT_GT(changed, 0) << c.name;
    EXPECT_EQ(outside, 0) << "changed pixels outside the marked bands: " << c.name;
    for (const auto& [crop, dragging] :
         {std::pair(c.before, c.draggingBefore), std::pair(c.after, c.draggingAfter)})
      for (int i = 0; i < CropOverlay::lineCount; ++i) {
        const QImage line = paintedOverlay(frame, crop, dragging, 1 << i);
        const QRect band = CropOverlay::bandOf(i, frame, crop, dragging);
        int stray = 0;
        for (int y = 0; y < line.height(); ++y)
          for (int x = 0; x < line.width(); ++x)
            stray += qAlpha(line.pixel(x, y)) != 0 && !band.contains(QPoint(x, y));
        EXPECT_EQ(stray, 0) << "line " << i << " paints outside its band: " << c.name;
      }
  }
}

// A crop drag as the window shows it: after each step the window's picture (on the software renderer the
// overlay paints onto it within the frame, and the renderer repaints only what the overlay covers) is the
// one a new window with the same crop shows. Over stripes of colour, so a pixel dimmed twice or missed shows;
// a faded step draws the overlay through a layer.
TEST(CropOverlayScene, EachStepShowsWhatANewOverlayShows) {
  ombrel::testing::UiHarness ui;
  const QRectF frame(20, 10, 400, 300);
  // A window of stripes with an overlay over it.
  struct Shown {
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    CropOverlay* overlay = nullptr;
  };
  auto show = [&](const QRectF& frameShown, const QRectF& crop, bool dragging, double opacity,
                  const QColor& under) {
    Shown out;
    QQmlComponent component(&ui.engine());
    component.setData(R"(
import QtQuick
Window {
  width: 440; height: 320; visible: true
  Row {
    Repeater {
      model: ["#3080c0", "#e0c040", "#40a060", "#c04050", "#f0f0f0", "#808080", "#202020", "#a060e0"]
      Rectangle { width: 55; height: 320; color: modelData }
    }
  }
  Rectangle { objectName: "under"; x: 100; y: 50; width: 200; height: 200 }
})",
                      QUrl(QStringLiteral("qrc:/test/Overlay.qml")));
    out.root.reset(component.create());
    out.window = qobject_cast<QQuickWindow*>(out.root.get());
    if (!out.window) return out;
    out.root->findChild<QObject*>(QStringLiteral("under"))->setProperty("color", under);
    out.overlay = new CropOverlay(out.window->contentItem());
    out.overlay->setSize(QSizeF(440, 320));
    out.overlay->setOpacity(opacity);
    out.overlay->setFrame(frameShown);
    out.overlay->setCrop(crop);
    out.overlay->setDragging(dragging);
    return out;
  };
  auto grab = [](QQuickWindow* window) {
    QCoreApplication::processEvents();
    return window->grabWindow().convertToFormat(QImage::Format_ARGB32);
  };
  const QRectF turned(95, 10, 250, 300);
  struct Step {
    const char* name;
    QRectF frame, crop;
    bool dragging;
    double opacity;
    QColor under = QColor(0x30, 0x60, 0x90);
  } steps[] = {
      {"the drag begins, the thirds show", frame, frame, true, 1},
      {"a corner dragged in", frame, QRectF(20, 10, 398, 298.67), true, 1},
      {"further", frame, QRectF(20, 10, 300.4, 210.7), true, 1},
      {"out again", frame, QRectF(20, 10, 281.5, 190.25), true, 1},
      {"the whole crop moved", frame, QRectF(95.5, 71, 120, 90), true, 1},
      {"moved to the far corner", frame, QRectF(300, 200, 120, 110), true, 1},
      {"the drag ends, the thirds go", frame, QRectF(300, 200, 120, 110), false, 1},
      {"the picture under it changes", frame, QRectF(300, 200, 120, 110), false, 1, QColor(0xe0, 0x80, 0x20)},
      {"and the crop with it", frame, QRectF(150, 100, 120, 110), false, 1, QColor(0x20, 0xa0, 0x80)},
      {"a narrower frame (the picture turned)", turned, QRectF(120, 40, 200, 240), false, 1},
      {"the whole frame again", frame, frame, false, 1},
      {"faded in", frame, QRectF(60, 40, 300, 200), false, 0.5},
      {"faded, dragged", frame, QRectF(60, 40, 250, 180), true, 0.5},
  };
  Shown stepped = show(frame, frame, false, 1, steps[0].under);
  ASSERT_TRUE(stepped.overlay);
  QImage before = grab(stepped.window);
  for (const Step& step : steps) {
    stepped.root->findChild<QObject*>(QStringLiteral("under"))->setProperty("color", step.under);
    stepped.overlay->setOpacity(step.opacity);
    stepped.overlay->setFrame(step.frame);
    stepped.overlay->setCrop(step.crop);
    stepped.overlay->setDragging(step.dragging);
    const QImage after = grab(stepped.window);
    const Shown fresh = show(step.frame, step.crop, step.dragging, step.opacity, step.under);
    ASSERT_TRUE(fresh.overlay);
    const QImage whole = grab(fresh.window);
    ASSERT_EQ(after.size(), whole.size());
    int wrong = 0;
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x)
        wrong += after.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(wrong, 0) << step.name;
    EXPECT_NE(after, before) << "each step shows a change: " << step.name;
    before = after;
  }
}

// A crop drag over the edited picture as the window shows it: on the software renderer the picture dims for
// the overlay and a step repaints only the bands of the moved lines. After each step the window shows what a
// new window in that state shows, and (unfaded) what it showed with the overlay dimming over a picture that
// does not: the picture changing under the crop, the overlay hidden for the split and shown again, a new
// frame, a fade.
TEST(CropOverlayScene, OverThePictureEachStepShowsWhatANewWindowShows) {
  ombrel::testing::UiHarness ui;
  // Columns and rows of colour, so a band copied from the wrong place or dimmed twice shows.
  auto stripes = [](int shift) {
    QImage image(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, y,
                       qRgb((x * 37 + shift) % 256, (y * 23) % 256, ((x / 7 + y / 5) * 60 + shift) % 256));
    return image;
  };
  struct Shown {
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    QQuickItem* layer = nullptr;
    EditPicture* picture = nullptr;
    CropOverlay* overlay = nullptr;
  };
  struct State {
    const char* name;
    QRectF frame, crop;
    bool dragging = false;
    int tone = 0;
    double brightness = 0;
    bool overlayShown = true;
    double opacity = 1;
  };
  // `dims`: the picture opaque, dimming for the overlay; otherwise see-through, the overlay dimming over it.
  auto show = [&](bool dims) {
    Shown out;
    QQmlComponent component(&ui.engine());
    component.setData("import QtQuick\nWindow { width: 440; height: 320; visible: true; color: \"black\" }",
                      QUrl(QStringLiteral("qrc:/test/Picture.qml")));
    out.root.reset(component.create());
    out.window = qobject_cast<QQuickWindow*>(out.root.get());
    if (!out.window) return out;
    out.layer = new QQuickItem(out.window->contentItem());
    out.layer->setSize(QSizeF(440, 320));
    out.picture = new EditPicture(out.layer);
    out.picture->setSize(QSizeF(440, 320));
    out.picture->setFillColor(dims ? QColor(Qt::black) : QColor(Qt::transparent));
    out.picture->setImage(stripes(0));
    out.overlay = new CropOverlay(out.layer);
    out.overlay->setSize(QSizeF(440, 320));
    out.overlay->setPicture(out.picture);
    return out;
  };
  auto set = [](Shown& shown, const State& state) {
    shown.layer->setOpacity(state.opacity);
    shown.picture->setToned(state.tone ? [&] {
      QImage toned(200, 150, QImage::Format_RGB32);
      toned.fill(qRgb(40 * state.tone, 200, 90));
      return toned;
    }()
                                       : QImage());
    shown.picture->settle();
    shown.picture->setBrightness(state.brightness);
    shown.picture->setFrame(state.frame);
    shown.overlay->setFrame(state.frame);
    shown.overlay->setCrop(state.crop);
    shown.overlay->setDragging(state.dragging);
    shown.overlay->setVisible(state.overlayShown);
  };
  auto grab = [](QQuickWindow* window) {
    QCoreApplication::processEvents();
    return window->grabWindow().convertToFormat(QImage::Format_ARGB32);
  };
  auto differing = [](const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int wrong = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        wrong += a.pixel(x, y) != b.pixel(x, y);
    return wrong;
  };
  const QRectF frame(20, 10, 400, 300), narrower(95, 10, 250, 300);
  const State states[] = {
      {"the drag begins, the thirds show", frame, frame, true},
      {"a corner dragged in", frame, QRectF(20, 10, 398, 298.67), true},
      {"further", frame, QRectF(20, 10, 300.4, 210.7), true},
      {"a step of a pixel and a third", frame, QRectF(20, 10, 299.1, 209.4), true},
      {"one side alone", frame, QRectF(20, 10, 300.1, 209.4), true},
      {"a part of a pixel down", frame, QRectF(20, 10, 300.1, 209.9), true},
      {"out again", frame, QRectF(20, 10, 381.5, 290.25), true},
      {"the whole crop moved", frame, QRectF(95.5, 71, 120, 90), true},
      {"moved far in one step", frame, QRectF(290, 200, 120, 100), true},
      {"small, the marks shorten", frame, QRectF(290, 200, 60, 45), true},
      {"the top-left corner of a small crop", frame, QRectF(292, 203, 58, 42), true},
      {"its right side, the marks shorten on the left", frame, QRectF(292, 203, 41.7, 42), true},
      {"back out", frame, QRectF(290, 200, 120, 100), true},
      {"the drag ends, the thirds go", frame, QRectF(290, 200, 120, 100), false},
      {"a new tone under the crop", frame, QRectF(290, 200, 120, 100), false, 1},
      {"brighter, and the crop moved", frame, QRectF(150, 100, 120, 110), false, 1, 0.4},
      {"the overlay hidden for the split", frame, QRectF(150, 100, 120, 110), false, 1, 0.4, false},
      {"moved while hidden", frame, QRectF(60, 40, 220, 150), false, 2, 0.4, false},
      {"shown again", frame, QRectF(60, 40, 220, 150), false, 2, 0.4},
      {"a narrower frame (the picture turned)", narrower, QRectF(120, 40, 200, 240), true},
      {"the whole frame again", frame, frame, false},
      {"faded in", frame, QRectF(60, 40, 300, 200), false, 0, 0, true, 0.5},
      {"faded, dragged", frame, QRectF(60, 40, 250, 180), true, 0, 0, true, 0.5},
      {"shown in full", frame, QRectF(60, 40, 250, 180), true},
  };
  Shown stepped = show(true);
  ASSERT_TRUE(stepped.window);
  set(stepped, states[0]);
  ASSERT_TRUE(stepped.picture->composesOnWindow()) << "the software renderer";
  QImage before = grab(stepped.window);
  for (const State& state : std::span(states).subspan(1)) {
    set(stepped, state);
    const QImage after = grab(stepped.window);
    EXPECT_TRUE(stepped.picture->dimming() == state.overlayShown) << state.name;
    Shown fresh = show(true);
    ASSERT_TRUE(fresh.window);
    set(fresh, state);
    EXPECT_EQ(differing(after, grab(fresh.window)), 0) << "as a new window: " << state.name;
    if (state.opacity == 1) {
      Shown overlaid = show(false);
      ASSERT_TRUE(overlaid.window);
      set(overlaid, state);
      EXPECT_FALSE(overlaid.picture->composesOnWindow());
      EXPECT_EQ(differing(after, grab(overlaid.window)), 0) << "as the overlay's own dimming: " << state.name;
    }
    EXPECT_NE(after, before) << "each step shows a change: " << state.name;
    before = after;
  }
}

// The dimming's rectangles cover the pixels an aliased even-odd fill of the frame and the crop covers, each
// once: edges on whole, half and 1/128 pixels, a crop on the frame's edge, the whole frame and none.
TEST(CropOverlayPaint, TheDimmingCoversWhatTheEvenOddFillOfFrameAndCropCovers) {
  const QRectF frame(20.25, 10.5, 400.5, 300.4921875);
  const QRectF crops[] = {
      QRectF(40, 30, 200, 150),
      QRectF(40.5, 30.5, 200.5, 150.5),
      QRectF(40.4921875, 30.484375, 200.0078125, 150.015625),
      QRectF(40.49, 30.51, 199.999, 150.0001),
      frame,
      QRectF(20.25, 10.5, 123.75, 300.4921875),
      QRectF(300.3, 200.7, 0.2, 0.2),
      QRectF(100, 100, 0, 0),
  };
  for (const QRectF& crop : crops) {
    QImage expected(440, 320, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QImage dimmed = expected;
    {
      QPainter painter(&expected);
      QPainterPath outside;
      outside.setFillRule(Qt::OddEvenFill);
      outside.addRect(frame);
      outside.addRect(crop);
      painter.fillPath(outside, QColor(0, 0, 0, 153));
    }
    {
      QPainter painter(&dimmed);
      for (const QRect& rect : CropOverlay::dimmedPixels(frame, crop))
        painter.fillRect(rect, QColor(0, 0, 0, 153));
    }
    int wrong = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x)
        wrong += dimmed.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(wrong, 0) << crop.x() << "," << crop.y() << " " << crop.width() << "x" << crop.height();
  }
}

}  // namespace ombrel::edit::painters_test
