/*
 * Lets a test run the editor's controller without real workers and decide when, and with what
 * result, the slow ones answer. `Rig::open` builds a controller on lambdas that point back into
 * the rig: several log what they were asked in its vectors, then answer from its fields or suspend
 * in a `Gate`. The test calls `release` on that gate to resume the waiting coroutine. As the
 * lambdas hold the rig's address, the rig must outlive the controllers it opened.
 */
#pragma once

// The editor's services as fakes: workers wait at gates the test opens, or answer at once.
#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include <QPromise>
#include <deque>

#include "features/edit/screens/edit_screen_controller.h"
#include "testing/src/spin_until.h"

namespace ombrel::edit::screen_fakes {

// A worker that waits until the test lets it go, with a value or a failure.
template <class T>
class Gate {
 public:
  Gate() = default;
  // With copying deleted there is no move either: a suspended `wait` still uses this gate's
  // address when it resumes.
  Gate(const Gate&) = delete;
  // Workers still waiting fail, and their callers finish, so no coroutine is left suspended.
  ~Gate() {
    while (!waiting_.empty())
      release(std::nullopt);
    // A finished promise does not mean that its coroutine has run on yet. It still writes
    // `resumed_`, so the members must live until the two counts meet.
    testing::spinUntil([this] { return resumed_ == started_; });
  }
  QCoro::Task<T> wait() {
    auto promise = std::make_shared<QPromise<std::optional<T>>>();
    promise->start();
    waiting_.push_back(promise);
    most_ = std::max(most_, waiting_.size());
    ++started_;
    auto future = promise->future();
    std::optional<T> value = co_await future;
    // Counted before the throw, so failed waits count too; otherwise the destructor would wait for
    // a count that is never reached.
    ++resumed_;
    if (!value) throw std::runtime_error("worker failed");
    co_return std::move(*value);
  }
  // Answers the call that has waited longest; `std::nullopt` makes it throw. Where T is itself
  // optional, as for `levels`, an empty T is a real answer of "none" and not a failure. With
  // nobody waiting it fails the test and returns.
  void release(std::optional<T> value) {
    ASSERT_FALSE(waiting_.empty());
    auto promise = waiting_.front();
    waiting_.pop_front();
    promise->addResult(std::move(value));
    promise->finish();
  }
  size_t waiting() const { return waiting_.size(); }
  // The peak of calls waiting at once, which never falls: two waits, one release and another wait
  // give `most` 2 and `started` 3.
  size_t most() const { return most_; }
  int started() const { return started_; }

 private:
  std::deque<std::shared_ptr<QPromise<std::optional<T>>>> waiting_;
  size_t most_ = 0;
  int started_ = 0;
  int resumed_ = 0;
};

Picture filled(int width, int height, uint8_t value) {
  Picture p{height, Bytes(size_t(width) * size_t(height) * 4, value), width};
  // The fill also wrote the alpha bytes (3, 7, 11 and so on), so they are set to 255 to keep the
  // picture opaque whatever `value` is.
  for (size_t i = 3; i < p.rgba.size(); i += 4)
    p.rgba[i] = 255;
  return p;
}

struct Rig {
  Gate<TonedRender> renders;
  Gate<std::optional<double>> levels;
  Gate<media::PhotoTone> autoTones;
  std::vector<media::PhotoTone> rendered;
  // The size each render was asked to fit.
  std::vector<QSize> fits;
  std::vector<std::string> toasts;
  struct Save {
    std::optional<media::PhotoEdit> edit;
    std::string label;
    int turns = 0;
  };
  std::vector<Save> saves;
  std::optional<Gate<bool>> saveGate;
  bool saveAnswer = true;
  std::vector<double> strengths;
  std::vector<bool> denoises;
  EnhanceSettings settings;
  Picture decoded = filled(40, 30, 128);
  bool decodes = true;
  bool instantRenders = false;
  std::vector<media::FaceBox> faces;
  std::optional<Picture> detail;
  // What each automatic tone was asked with: the detail crop's width (0 without one) and the faces.
  std::vector<std::pair<int, std::vector<media::FaceBox>>> autoInputs;
  int closes = 0;
  std::shared_ptr<CopiedLookStore> clipboard = std::make_shared<CopiedLookStore>();

  // Takes its inputs by value, so they live in the coroutine's frame while it waits at the gate.
  static QCoro::Task<TonedRender> render(Rig* rig, Picture p, media::PhotoTone tone) {
    rig->rendered.push_back(tone);
    if (rig->instantRenders) {
      Histogram h = Histogram::of(p.rgba, p.width, p.height);
      co_return TonedRender{std::move(p), h, {}};
    }
    TonedRender out = co_await rig->renders.wait();
    // A test that does not care about the pixels can release a render with an empty picture: the
    // caller gets its own preview back, untoned.
    if (out.picture.rgba.empty()) out.picture = std::move(p);
    co_return out;
  }
  static QCoro::Task<bool> save(Rig* rig, std::optional<media::PhotoEdit> edit, std::string label,
                                int turns) {
    // Logged before the wait, so a test can check what was asked while the save is still held at
    // the gate.
    rig->saves.push_back({std::move(edit), std::move(label), turns});
    if (rig->saveGate) co_return co_await rig->saveGate->wait();
    co_return rig->saveAnswer;
  }

  EditServices services() {
    EditServices s;
    s.toast = [this](const std::string& m, bool) { toasts.push_back(m); };
    s.saveEdit = [this](std::string, std::optional<media::PhotoEdit> e, std::string l, int t) {
      return save(this, std::move(e), std::move(l), t);
    };
    s.settings = [this] { return std::optional(settings); };
    s.storeStrength = [this](double v) -> QCoro::Task<> {
      strengths.push_back(v);
      co_return;
    };
    s.storeDenoise = [this](bool v) -> QCoro::Task<> {
      denoises.push_back(v);
      co_return;
    };
    s.thumbnail = [](std::string) -> QCoro::Task<std::shared_ptr<const Bytes>> {
      co_return std::make_shared<const Bytes>(Bytes{1, 2, 3});
    };
    s.decode = [this](std::shared_ptr<const Bytes>) -> QCoro::Task<std::optional<Picture>> {
      if (!decodes) co_return std::nullopt;
      co_return decoded;
    };
    s.renderTone = [this](std::shared_ptr<const Picture> p, media::PhotoTone t, double, QSize fit) {
      fits.push_back(fit);
      return render(this, *p, t);
    };
    s.levels = [](Picture p) -> QCoro::Task<Histogram> {
      co_return Histogram::of(p.rgba, p.width, p.height);
    };
    s.level = [this](Picture) { return levels.wait(); };
    s.autoTone = [this](Picture, std::optional<Picture> crop, std::vector<media::FaceBox> boxes,
                        std::optional<int64_t>) {
      autoInputs.emplace_back(crop ? crop->width : 0, std::move(boxes));
      return autoTones.wait();
    };
    s.detailCrop = [this](std::string) -> QCoro::Task<std::optional<Picture>> {
      co_return std::optional<Picture>(detail);
    };
    // Copies: a task's co_return of a member would move it away.
    s.faceBoxes = [this](std::string) -> QCoro::Task<std::vector<media::FaceBox>> {
      co_return std::vector<media::FaceBox>(faces);
    };
    s.lookTiles = [](LookPixels picture, media::PhotoTone base) -> QCoro::Task<std::array<LookPixels, 8>> {
      co_return renderLookTiles(picture, base);
    };
    // Controllers opened from one rig share this store, so a look copied in one is there for the
    // next.
    s.clipboard = clipboard;
    s.close = [this] { ++closes; };
    return s;
  }

  EditArgs args(std::optional<media::PhotoEdit> edit = std::nullopt, int turns = 0) {
    sync::db::FileDetails details;
    details.mime = "image/jpeg";
    details.storedWidth = 400;
    details.storedHeight = 300;
    details.width = 400;
    details.height = 300;
    details.metaWritable = true;
    details.edit = std::move(edit);
    details.quarterTurns = turns;
    return EditArgs{"f1", details};
  }

  std::unique_ptr<EditScreenController> open(std::optional<media::PhotoEdit> edit = std::nullopt,
                                             int turns = 0) {
    auto c = std::make_unique<EditScreenController>(services(), args(std::move(edit), turns));
    c->setArea(400, 300);
    return c;
  }
};

}  // namespace ombrel::edit::screen_fakes
