// The edit screen's controller without a window: saving, the tone operations, levelling, grey points, the
// preview's renders and the hold that compares with the original, over fakes whose workers wait at gates.
#include <gtest/gtest.h>

#include "core_media/src/edit/photo_detail.h"
#include "features/edit/screens/tests/edit_fakes.h"

namespace ombrel::edit::controller_test {

using screen_fakes::filled;
using screen_fakes::Gate;
using screen_fakes::Rig;

// Every other field keeps its default, so a test that reads 0.2 or 0.5 back can put it down to
// exposure alone.
media::PhotoTone withExposure(double v) {
  media::PhotoTone t;
  t.exposure = v;
  return t;
}

TEST(EditScreenSaving, NothingChangedClosesWithoutWriting) {
  Rig rig;
  auto c = rig.open();
  ASSERT_EQ(c->phase(), "ready");
  // Done weighs the state against the stored photo, so an untouched photo closes the screen at
  // once with no save recorded.
  c->done();
  EXPECT_EQ(rig.closes, 1);
  EXPECT_TRUE(rig.saves.empty());

  auto turned = rig.open();
  // Turns wrap after the fourth, back to the stored count of 0. What counts is the state at the
  // end, not whether a button was pressed.
  for (int i = 0; i < 4; ++i)
    turned->rotate();
  turned->done();
  EXPECT_EQ(rig.closes, 2) << "four turns come back to the stored photo";
  EXPECT_TRUE(rig.saves.empty());
}

TEST(EditScreenSaving, ResetStoresNoEditAndNoTurns) {
  Rig rig;
  // Opened with a crop, a tone and one turn stored, so that reset has something of each kind to
  // take away.
  auto c = rig.open(media::PhotoEdit({0.1, 0, 1, 1}, 3, 0.2, withExposure(0.4)), 1);
  c->reset();
  c->done();
  ASSERT_EQ(rig.saves.size(), 1u);
  // An empty optional is how "no edit" is saved. The turns must come out as 0 and not as the 1 the
  // photo was opened with.
  EXPECT_FALSE(rig.saves[0].edit.has_value());
  EXPECT_EQ(rig.saves[0].turns, 0);
  EXPECT_EQ(rig.saves[0].label, "Edit");
  EXPECT_EQ(rig.closes, 1);
}

TEST(EditScreenSaving, ACropAtTheEdgesStoresTheFullFrame) {
  Rig rig;
  auto c = rig.open();
  // Drag the left edge in by a hair, then turn: the stored crop is back on the unturned picture.
  const QRectF crop = c->cropRect();
  // The press is halfway down the left side, away from the corners, so the drag concerns the left
  // edge.
  c->press(crop.left(), crop.center().y(), true, false);
  c->move(crop.left() + 0.00001, crop.center().y());
  c->release(crop.left() + 0.00001, crop.center().y());
  // These two checks show that the drag did move the crop, by less than 0.0001. Without them the
  // missing edit below could just as well come from a drag that never took hold.
  EXPECT_GT(c->state().step().crop.left, 0);
  EXPECT_LT(c->state().step().crop.left, 0.0001);
  c->rotate();
  c->done();
  ASSERT_EQ(rig.saves.size(), 1u);
  EXPECT_FALSE(rig.saves[0].edit.has_value()) << "the crop snaps to the frame: no edit is left";
  EXPECT_EQ(rig.saves[0].turns, 1) << "the turn is stored";
}

TEST(EditScreenSaving, TwoPressesStoreOnceAndARefusalKeepsTheState) {
  Rig rig;
  // With a gate in place the save waits until it is released, so the time in between can be
  // examined. The tests above leave the gate out and see done() finish at once.
  rig.saveGate.emplace();
  auto c = rig.open();
  c->beginRow("brightness");
  c->setRow("brightness", 0.3);
  c->done();
  // The second press comes while the first save still waits at the gate, and must not start
  // another.
  c->done();
  EXPECT_TRUE(c->saving());
  EXPECT_EQ(rig.saves.size(), 1u);
  // False is the refusal. The screen has to stay open with the brightness and its undo step
  // intact, since closing here would lose the user's work.
  rig.saveGate->release(false);
  ASSERT_TRUE(testing::spinUntil([&] { return !c->saving(); }));
  EXPECT_EQ(rig.closes, 0);
  EXPECT_DOUBLE_EQ(c->state().step().brightness, 0.3);
  EXPECT_TRUE(c->canUndo());
  c->done();
  rig.saveGate->release(true);
  ASSERT_TRUE(testing::spinUntil([&] { return rig.closes == 1; }));
  // One refused save and one accepted save make two entries, and the second carries the same 0.3
  // as the first. Only the accepted one closed the screen.
  ASSERT_EQ(rig.saves.size(), 2u);
  EXPECT_DOUBLE_EQ(rig.saves[1].edit->brightness(), 0.3);
}

TEST(EditScreenTone, EscapeWhilePickingOnlyStopsPicking) {
  Rig rig;
  auto c = rig.open();
  c->togglePicking();
  ASSERT_TRUE(c->picking());
  EXPECT_EQ(c->badge(), "Pick a spot that should be grey");
  EXPECT_EQ(c->cursor(), -1);
  // Escape peels off one layer at a time: the first press ends picking and leaves the screen open,
  // the second closes it without saving.
  c->escape();
  EXPECT_FALSE(c->picking());
  EXPECT_EQ(rig.closes, 0);
  c->escape();
  EXPECT_EQ(rig.closes, 1);
  EXPECT_TRUE(rig.saves.empty());
}

TEST(EditScreenTone, EnhanceWithNothingToDoSaysSo) {
  Rig rig;
  auto c = rig.open();
  c->toggleEnhance();
  // From the press until the proposal arrives the controller is busy and the button is off, so a
  // second proposal cannot be asked for meanwhile.
  EXPECT_TRUE(c->autoBusy());
  EXPECT_FALSE(c->enhanceEnabled());
  // Sharpening by itself does not count as an enhancement. A proposal with nothing else in it is
  // dropped with a message, and neither the tone nor the undo history changes.
  media::PhotoTone sharpenOnly;
  sharpenOnly.sharpen = 0.3;
  rig.autoTones.release(sharpenOnly);
  ASSERT_TRUE(testing::spinUntil([&] { return !c->autoBusy(); }));
  EXPECT_EQ(rig.toasts, std::vector<std::string>{"This photo needs no enhancing."});
  EXPECT_FALSE(c->autoTone());
  EXPECT_FALSE(c->canUndo());
}

TEST(EditScreenTone, EnhanceGoesByTheOriginalsDetailAndTheKnownFaces) {
  Rig rig;
  rig.faces = {media::FaceBox{0.2, 0.2, 0.3, 0.3}};
  rig.detail = filled(24, 16, 90);
  auto c = rig.open();
  c->toggleEnhance();
  // An empty proposal leaves no automatic tone on, so the second toggle below asks for a proposal
  // again.
  rig.autoTones.release(media::PhotoTone{});
  ASSERT_TRUE(testing::spinUntil([&] { return !c->autoBusy(); }));
  // The fakes are emptied between the two presses, so the second result shows that the detail and
  // the faces are fetched anew for each press and not remembered from the first.
  rig.detail.reset();
  rig.faces.clear();
  c->toggleEnhance();
  rig.autoTones.release(media::PhotoTone{});
  ASSERT_TRUE(testing::spinUntil([&] { return !c->autoBusy(); }));
  ASSERT_EQ(rig.autoInputs.size(), 2u);
  EXPECT_EQ(rig.autoInputs[0].first, 24);
  EXPECT_EQ(rig.autoInputs[0].second, (std::vector<media::FaceBox>{{0.2, 0.2, 0.3, 0.3}}));
  EXPECT_EQ(rig.autoInputs[1].first, 0) << "no cached original: the preview alone";
  EXPECT_TRUE(rig.autoInputs[1].second.empty());
}

TEST(EditScreenTone, StrengthContrastAndLooksOnAnAutomaticTone) {
  Rig rig;
  // At strength 1 the proposal is applied whole, so exposure starts out at 0.5.
  rig.settings.strength = 1;
  auto c = rig.open();
  c->toggleEnhance();
  media::PhotoTone full = withExposure(0.5);
  full.contrast = 0.2;
  // The flag marks the values as Enhance's own. The checks on autoTone() and on the Strength row
  // at the top of the list follow it.
  full.autoTone = true;
  rig.autoTones.release(full);
  ASSERT_TRUE(testing::spinUntil([&] { return c->autoTone(); }));
  EXPECT_TRUE(c->autoBusy()) << "applying until its preview shows";
  // Two gates are passed in turn, first the proposal and then the render of its preview. Busy ends
  // only after the second.
  rig.renders.release(TonedRender{});
  ASSERT_TRUE(testing::spinUntil([&] { return !c->autoBusy(); }));
  EXPECT_EQ(c->adjustRows().front().toMap()["key"], "strength");

  c->beginRow("strength");
  c->setRow("strength", 0.4);
  c->endRow("strength", 0.4);
  EXPECT_TRUE(c->autoTone());
  // The proposal's 0.5 times the strength 0.4 gives 0.2.
  EXPECT_DOUBLE_EQ(c->state().step().tone.exposure, 0.2);
  // setRow and endRow both carry 0.4, yet the strength is stored once for the whole drag.
  EXPECT_EQ(rig.strengths, std::vector<double>{0.4});

  // A look and then None bring the automatic tone and its Strength row back.
  c->pickLook(0);
  // A look takes the place of the automatic tone, and -1 picks None. The proposal has to be
  // remembered under the look, or None could not bring it back.
  EXPECT_FALSE(c->autoTone());
  c->pickLook(-1);
  EXPECT_TRUE(c->autoTone());
  EXPECT_EQ(c->adjustRows().front().toMap()["key"], "strength");

  c->beginRow("contrast");
  c->setRow("contrast", 0.5);
  // Moving contrast by hand ends the automatic state, so the Strength row goes as well. The
  // exposure stays at 0.2 and does not jump back to the full 0.5.
  EXPECT_FALSE(c->autoTone());
  EXPECT_DOUBLE_EQ(c->state().step().tone.exposure, 0.2) << "the scaled values stay, set by hand";
  EXPECT_NE(c->adjustRows().front().toMap()["key"], "strength");
}

TEST(EditScreenGeometry, Levelling) {
  Rig rig;
  auto c = rig.open();
  c->level();
  EXPECT_TRUE(c->levelling());
  // The first call is still waiting at its gate, so this one must be ignored. The started count of
  // 1 confirms it.
  c->level();
  EXPECT_EQ(rig.levels.started(), 1) << "one levelling at a time";
  // An empty result means that no angle was found. It ends the levelling with a message and leaves
  // the angle alone.
  rig.levels.release(std::optional<double>());
  ASSERT_TRUE(testing::spinUntil([&] { return !c->levelling(); }));
  EXPECT_EQ(rig.toasts.back(), "This photo looks level, or has no horizon or upright lines to go by.");

  c->level();
  rig.levels.release(std::optional<double>(2.5));
  ASSERT_TRUE(testing::spinUntil([&] { return !c->levelling(); }));
  EXPECT_DOUBLE_EQ(c->angle(), 2.5);
  EXPECT_EQ(c->angleText(), "+2.5°");
  // Levelling is a single step in the history, so one undo takes the whole angle back.
  EXPECT_EQ(c->state().history().pastSize(), 1u);

  c->level();
  // 2.53 lies only 0.03 from the 2.5 already set, too little to be a change. The history therefore
  // stays at one step and a message is shown instead.
  rig.levels.release(std::optional<double>(2.53));
  ASSERT_TRUE(testing::spinUntil([&] { return !c->levelling(); }));
  EXPECT_EQ(rig.toasts.back(), "This photo is level already.");
  EXPECT_EQ(c->state().history().pastSize(), 1u);
}

TEST(EditScreenTone, GreyPointsOnWhiteAndBlackRecordNothing) {
  struct Case {
    uint8_t value;
    const char* toast;
  };
  for (const Case& k : {Case{255, "That spot is white already. Pick a light grey instead."},
                        Case{4, "That spot is too dark to read its colour."}}) {
    // Each case gets its own rig, so the toast count starts from zero and one toast means one for
    // this spot.
    Rig rig;
    // The picture is one flat value, so the result does not hang on which pixel the press lands
    // on.
    rig.decoded = filled(40, 30, k.value);
    auto c = rig.open();
    c->togglePicking();
    // Presses are given in the view's coordinates, so the spot is taken from where the controller
    // has placed the frame.
    const QRectF f = c->frameRect();
    c->press(f.center().x(), f.center().y(), true, false);
    c->release(f.center().x(), f.center().y());
    // Picking ends even when the spot is turned down, and another try needs the button again.
    EXPECT_FALSE(c->picking());
    ASSERT_EQ(rig.toasts.size(), 1u);
    EXPECT_EQ(rig.toasts[0], k.toast);
    EXPECT_FALSE(c->canUndo());
  }
  Rig rig;
  rig.decoded = filled(40, 30, 120);
  // Each pixel takes 4 bytes with red first, so red becomes 150 while green and blue stay at 120.
  for (size_t i = 0; i < rig.decoded.rgba.size(); i += 4)
    rig.decoded.rgba[i] = 150;  // reddish
  auto c = rig.open(std::nullopt, 1);
  c->togglePicking();
  const QRectF f = c->frameRect();
  // The photo is opened with one turn and pressed 3 pixels in from the corner of the turned frame.
  // The point has to be carried back to the unturned pixels and still fall inside them.
  c->press(f.left() + 3, f.top() + 3, true, false);
  c->release(f.left() + 3, f.top() + 3);
  EXPECT_TRUE(rig.toasts.empty());
  EXPECT_LT(c->state().step().tone.warmth, 0) << "a reddish spot cools the photo";
  EXPECT_EQ(c->state().history().pastSize(), 1u);
}

TEST(EditScreenPreview, FastDragsRenderOneAtATimeAndEndOnTheLastValue) {
  Rig rig;
  auto c = rig.open();
  c->beginRow("exposure");
  for (double v : {0.1, 0.2, 0.3, 0.4})
    c->setRow("exposure", v);
  // The value 0.1 starts a render at once. The three that follow find it running and only change
  // what is wanted next, so a single render waits at the gate.
  EXPECT_EQ(rig.renders.waiting(), 1u);
  rig.renders.release(TonedRender{});
  // When the first render ends the controller starts another for the newest value, 0.4, without a
  // further call. 0.2 and 0.3 are never rendered.
  ASSERT_TRUE(testing::spinUntil([&] { return rig.renders.waiting() == 1 && rig.rendered.size() == 2; }));
  rig.renders.release(TonedRender{});
  ASSERT_TRUE(testing::spinUntil([&] { return !c->toneBusy(); }));
  EXPECT_FALSE(c->toned().isNull());
  // The peak over the whole drag, so it would also show two renders that overlapped only briefly.
  EXPECT_EQ(rig.renders.most(), 1u);
  ASSERT_EQ(rig.rendered.size(), 2u) << "the values passed meanwhile are skipped";
  EXPECT_DOUBLE_EQ(rig.rendered.back().exposure, 0.4);
  EXPECT_EQ(c->toneGeneration(), 0) << "a drag swaps images without a fade";
  EXPECT_EQ(c->state().history().pastSize(), 1u) << "the drag is one step";

  c->undo();
  // Checked without waiting: the toned image has to go in the same call as the undo, or the old
  // tone would stay on screen.
  ASSERT_EQ(c->toned().isNull(), true) << "back to no tone: nothing to render";
  c->redo();
  EXPECT_EQ(rig.renders.waiting(), 1u);
  rig.renders.release(TonedRender{});
  ASSERT_TRUE(testing::spinUntil([&] { return c->toneGeneration() == 1; })) << "redo fades its preview in";
}

TEST(EditScreenPreview, ADragChangesItsRowInPlaceAndLeavesTheOtherListsAlone) {
  Rig rig;
  auto c = rig.open();
  // The same rows are offered twice, as an item model for the view and as a plain list. Their
  // sizes must agree, because positions in one are used on the other below.
  auto* rows = qobject_cast<QAbstractItemModel*>(c->adjustRowModel());
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->rowCount(), int(c->adjustRows().size()));
  int remade = 0, rowsChanged = 0, chips = 0, tiles = 0;
  // A reset, an insertion or a removal makes a view build its delegates again, and the slider
  // under the user's finger would be replaced in the middle of a drag. The three are counted
  // together and must stay at zero.
  QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { ++remade; });
  QObject::connect(rows, &QAbstractItemModel::rowsInserted, [&] { ++remade; });
  QObject::connect(rows, &QAbstractItemModel::rowsRemoved, [&] { ++remade; });
  QObject::connect(rows, &QAbstractItemModel::dataChanged, [&] { ++rowsChanged; });
  QObject::connect(c.get(), &EditScreenController::chipsChanged, [&] { ++chips; });
  QObject::connect(c.get(), &EditScreenController::tilesChanged, [&] { ++tiles; });
  const QHash<int, QByteArray> roles = rows->roleNames();
  // Roles are looked up by name, since their numbers are the model's own affair. An unknown name
  // gives role -1, no row matches, and the assertion on the row stops the test.
  auto rowOf = [&](const QString& key) {
    for (int i = 0; i < rows->rowCount(); ++i)
      if (rows->data(rows->index(i, 0), roles.key("key", -1)).toString() == key) return i;
    return -1;
  };
  const int exposure = rowOf("exposure");
  ASSERT_GE(exposure, 0);

  c->beginRow("exposure");
  for (double v : {0.1, 0.2, 0.3})
    c->setRow("exposure", v);
  EXPECT_EQ(remade, 0) << "no row is made again";
  // One notice for each setRow, so three values make three. beginRow adds none.
  EXPECT_EQ(rowsChanged, 3);
  EXPECT_EQ(rows->data(rows->index(exposure, 0), roles.key("value", -1)).toDouble(), 0.3);
  EXPECT_EQ(rows->data(rows->index(exposure, 0), roles.key("valueText", -1)).toString(),
            c->adjustRows()[exposure].toMap()["valueText"].toString());
  EXPECT_EQ(chips, 0) << "the crop shapes did not change";

  // A change that touches none of the lists tells none of them.
  int histograms = 0;
  QObject::connect(c.get(), &EditScreenController::histogramChanged, [&] { ++histograms; });
  // The drag has already run up these counters, so the checks that follow compare with the counts
  // at this point and not with zero.
  const int tilesBefore = tiles, rowsBefore = rowsChanged;
  c->setTool("adjust");
  EXPECT_EQ(tiles, tilesBefore);
  EXPECT_EQ(histograms, 0);
  EXPECT_EQ(rowsChanged, rowsBefore);
  c->pickLook(0);
  EXPECT_GT(tiles, tilesBefore) << "the chosen look's tile is marked";
}

TEST(EditScreenPreview, ACropDragStepTellsTheViewsOnlyOfTheCrop) {
  Rig rig;
  auto c = rig.open();
  // The controller has separate signals for separate parts of the view, so bindings that have
  // nothing to do with the crop are not worked out again on each mouse move. One counter stands
  // for each.
  int changed = 0, crops = 0, rows = 0, histograms = 0;
  QObject::connect(c.get(), &EditScreenController::changed, [&] { ++changed; });
  QObject::connect(c.get(), &EditScreenController::cropChanged, [&] { ++crops; });
  QObject::connect(c.get(), &EditScreenController::rowsChanged, [&] { ++rows; });
  QObject::connect(c.get(), &EditScreenController::histogramChanged, [&] { ++histograms; });
  const QRectF start = c->cropRect();
  // The bottom right corner is taken, so both the right and the bottom side can follow the pointer
  // inwards.
  c->press(start.right(), start.bottom(), true, false);
  EXPECT_EQ(crops, 1) << "the drag's cursor and thirds";
  c->move(start.right() - 10, start.bottom() - 10);
  ASSERT_LT(c->cropRect().right(), start.right());
  EXPECT_GE(changed, 1) << "the drag's step (undo) and the edit no longer pristine (reset)";
  EXPECT_FALSE(c->pristine());
  // Counted after the first move, which opens the undo step and ends the pristine state. The later
  // moves change neither, so this number must stand still.
  const int before = changed;
  for (int i = 2; i <= 4; ++i)
    c->move(start.right() - 10 * i, start.bottom() - 10 * i);
  EXPECT_EQ(changed, before) << "nothing but the crop moved";
  // One for the press, one for the first move and one for each of the three later moves make five.
  // The release adds the sixth.
  EXPECT_EQ(crops, 5);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(histograms, 0);
  // Released where the last move ended, 40 pixels in, so letting go changes the drag state and not
  // the crop.
  c->release(start.right() - 40, start.bottom() - 40);
  EXPECT_EQ(crops, 6);
  EXPECT_FALSE(c->dragging());
}

TEST(EditScreenPreview, TheTonedPreviewIsMadeAtTheSizeItIsDrawnAt) {
  struct Case {
    double width, height, ratio;
    int turns;
    QSize fit;
  };
  // A 400 x 300 preview; the size is unstraightened and in the picture's own orientation.
  for (const Case& k : {Case{200, 150, 1, 0, QSize(200, 150)}, Case{200, 150, 2, 0, QSize()},
                        Case{400, 300, 1, 0, QSize()}, Case{100, 150, 1, 1, QSize(133, 100)}}) {
    SCOPED_TRACE(::testing::Message() << k.width << " x " << k.height << " at " << k.ratio);
    Rig rig;
    rig.decoded = filled(400, 300, 128);
    // These renders do not wait at a gate, so the test only has to wait for the controller to
    // settle.
    rig.instantRenders = true;
    auto c = rig.open();
    // The area and the ratio are set before the tone, so that the first render already has the
    // final size.
    c->setArea(k.width, k.height);
    c->setPixelRatio(k.ratio);
    for (int i = 0; i < k.turns; ++i)
      c->rotate();
    c->beginRow("exposure");
    c->setRow("exposure", 0.2);
    c->endRow("exposure", 0.2);
    ASSERT_TRUE(testing::spinUntil([&] { return !c->toneBusy() && !c->toned().isNull(); }));
    EXPECT_EQ(rig.fits.back(), k.fit);
    EXPECT_EQ(c->toneFit(), k.fit);
    const size_t renders = rig.fits.size();
    c->beginRow("straighten");
    c->setRow("straighten", 10);
    c->endRow("straighten", 10);
    // The size leaves the straightening angle out, so the toned image can be used again at any
    // angle. Otherwise a drag on that row would render at every step.
    EXPECT_EQ(rig.fits.size(), renders) << "straightening renders nothing again";
  }

  // A new size renders again, at that size.
  Rig rig;
  rig.decoded = filled(400, 300, 128);
  rig.instantRenders = true;
  auto c = rig.open();
  c->setArea(200, 150);
  c->beginRow("exposure");
  c->setRow("exposure", 0.2);
  ASSERT_TRUE(testing::spinUntil([&] { return !c->toneBusy(); }));
  // Nothing but the area changes, and that alone must start the second render, with the tone kept
  // at 0.2.
  c->setArea(100, 75);
  ASSERT_TRUE(testing::spinUntil([&] { return !c->toneBusy(); }));
  ASSERT_EQ(rig.fits.size(), 2u);
  EXPECT_EQ(rig.fits.back(), QSize(100, 75));
  EXPECT_DOUBLE_EQ(rig.rendered.back().exposure, 0.2);
}

TEST(TonedPreviewRender, AFitGivesAReadyImageOfThatSizeThatKnowsItCoversThePicture) {
  Picture opaque = filled(8, 6, 100);
  Picture seeThrough = opaque;
  // Byte 3 is the alpha of the first pixel. One see-through pixel among the 48 is enough for the
  // result to need an alpha channel.
  seeThrough.rgba[3] = 128;
  media::PhotoTone tone = withExposure(0.3);
  // The expected pixels come from the tone function applied directly at full size, and the renders
  // below are measured against them.
  const Bytes toned = media::applyToneAndDetail(opaque.rgba, 8, 6, tone, 1);

  const TonedRender whole = renderTonedPreview(opaque, tone, 1, QSize());
  EXPECT_TRUE(whole.image.isNull()) << "drawn at its own size: the pixels are handed over";
  EXPECT_EQ(whole.picture.rgba, toned);
  EXPECT_EQ(whole.histogram.luma, Histogram::of(toned, 8, 6).luma);
  // A size equal to the picture's own is treated like no size at all: there is nothing to scale
  // and no image is made.
  EXPECT_TRUE(renderTonedPreview(opaque, tone, 1, QSize(8, 6)).image.isNull());

  const TonedRender fitted = renderTonedPreview(opaque, tone, 1, QSize(4, 3));
  EXPECT_EQ(fitted.image.size(), QSize(4, 3));
  EXPECT_FALSE(fitted.image.hasAlphaChannel()) << "opaque: the view skips the picture under it";
  // The picture is flat, so the first toned red value holds for all its pixels and can be compared
  // with any pixel of the scaled image.
  EXPECT_EQ(QColor(fitted.image.pixel(1, 1)).red(), toned[0]) << "a flat picture scales to itself";
  EXPECT_TRUE(fitted.picture.rgba.empty()) << "the full-size pixels are not kept";
  EXPECT_EQ(fitted.histogram.luma, whole.histogram.luma) << "the histogram is of the full-size result";

  EXPECT_TRUE(renderTonedPreview(seeThrough, tone, 1, QSize(4, 3)).image.hasAlphaChannel());
}

TEST(EditScreenPreview, AFailedRenderKeepsTheUntonedPictureAndTriesAgainOnTheNextChange) {
  Rig rig;
  auto c = rig.open();
  c->beginRow("exposure");
  c->setRow("exposure", 0.2);
  // An empty result stands for a render that failed.
  rig.renders.release(std::nullopt);
  ASSERT_TRUE(testing::spinUntil([&] { return !c->toneBusy(); }));
  EXPECT_TRUE(c->toned().isNull());
  EXPECT_FALSE(c->picture().isNull());
  // The controller has to remember that this request failed. If it asked again as soon as it was
  // idle, a picture that cannot be rendered would be tried without end.
  EXPECT_EQ(rig.renders.started(), 1) << "the same request is not rendered again";
  // Another value is a new request, so it starts at once although the one before it failed.
  c->setRow("exposure", 0.3);
  EXPECT_EQ(rig.renders.started(), 2);
  rig.renders.release(TonedRender{});
  ASSERT_TRUE(testing::spinUntil([&] { return !c->toned().isNull(); }));
}

TEST(EditScreenPreview, HoldingComparesUntilAMovePastEighteenPixels) {
  Rig rig;
  auto cropOnly = rig.open();
  cropOnly->rotate();
  // After a turn alone the picture looks the same with and without its tone, so the press must not
  // arm the comparison.
  cropOnly->press(200, 150, true, false);
  EXPECT_FALSE(cropOnly->holdPending()) << "a crop-only edit has nothing to compare";

  auto c = rig.open();
  c->beginRow("brightness");
  c->setRow("brightness", 0.5);
  c->press(200, 150, true, false);
  ASSERT_TRUE(c->holdPending());
  // Called in place of the timer, so the test does not have to wait for a real hold.
  c->holdElapsed();
  EXPECT_TRUE(c->holding());
  EXPECT_EQ(c->badge(), "Original");
  EXPECT_DOUBLE_EQ(c->shownBrightness(), 0) << "the original is drawn without brightness";
  // 219 is 19 pixels from the press at 200, the first whole pixel past the limit of eighteen.
  c->move(219, 150);
  EXPECT_FALSE(c->holding());
  EXPECT_DOUBLE_EQ(c->shownBrightness(), 0.5);
}

TEST(EditScreenPreview, UnreadableThumbnailsOfferRetry) {
  Rig rig;
  rig.decodes = false;
  auto c = rig.open();
  EXPECT_EQ(c->phase(), "unavailable");
  rig.decodes = true;
  // The thumbnails can be read again by now, and retry has to fetch them anew. The phase is
  // checked straight afterwards, with no waiting.
  c->retry();
  EXPECT_EQ(c->phase(), "ready");
  EXPECT_FALSE(c->picture().isNull());
}

TEST(EditScreenTone, CopyAndPasteAdjustments) {
  Rig rig;
  auto c = rig.open();
  // Both refusals come first, while there is neither an adjustment to copy nor a copy to paste.
  c->copyLook();
  EXPECT_EQ(rig.toasts.back(), "There are no adjustments to copy yet.");
  c->pasteLook();
  EXPECT_EQ(rig.toasts.back(), "Copy the adjustments of a photo first.");
  c->beginRow("brightness");
  c->setRow("brightness", 0.25);
  c->copyLook();
  EXPECT_EQ(rig.toasts.back(), "Adjustments copied.");
  EXPECT_TRUE(c->lookCopied());
  // A second controller stands for another photo. The copy has to outlive the screen it was made
  // on, and pasting it is an edit that can be undone.
  auto other = rig.open();
  other->pasteLook();
  EXPECT_DOUBLE_EQ(other->state().step().brightness, 0.25);
  EXPECT_TRUE(other->canUndo());
  EXPECT_EQ(c->copyKeys(), "Ctrl+Shift+C");
  EXPECT_EQ(c->pasteKeys(), "Ctrl+Shift+V");
}

}  // namespace ombrel::edit::controller_test
