#include "front/window/link_file_check.h"

#include <utility>

#include <QFileInfo>
#include <QMetaObject>

#include "batch/link_file.h"
#include "batch/link_hints.h"
#include "batch/stop.h"
#include "front/window/text.h"

namespace vantorel::front {
namespace {

// Reads and checks the file at `path`, as the run would.
link_file_check::found check_now(const QString& path) {
  link_file_check::found result;
  result.path = path;
  const std::string name = path.toStdString();
  result.version = platform::version_of(name);
  try {
    result.lines = batch::read_link_file(name);
  } catch (const link_file_failure& failure) {
    result.refusal = text_of(failure.reason) + u'。';
    return result;
  }
  result.warning = text_of(batch::link_file_warning(*result.lines));
  return result;
}

}  // namespace

link_file_check::link_file_check(QObject* parent) : QObject(parent) {}

link_file_check::~link_file_check() {
  ++generation_;
  join();
}

void link_file_check::join() {
  if (worker_.joinable()) worker_.join();
}

void link_file_check::check(const QString& path) {
  if (!QFileInfo(path).isFile() || (busy_ ? busy_path_ == path : standing_for(path) != nullptr)) {
    return;
  }
  const unsigned generation = ++generation_;
  // A check under way takes at most the time it takes to read a file of the largest size.
  join();
  last_.reset();
  busy_ = true;
  busy_path_ = path;
  emit started(path);
  worker_ = std::thread([this, path, generation] {
    auto result = std::make_shared<found>(check_now(path));
    // The check of a big file made and let go of as much again as the lines it keeps: the
    // system's again, from here rather than from the GUI thread, since giving back some
    // hundred thousand pages takes a while.
    platform::give_back_free_memory();
    QMetaObject::invokeMethod(
        this, [this, result, generation] { take(result, generation); }, Qt::QueuedConnection);
  });
}

void link_file_check::take(std::shared_ptr<found> result, unsigned generation) {
  if (generation != generation_.load()) return;
  join();
  busy_ = false;
  last_ = std::move(*result);
  emit finished(last_->path);
}

const link_file_check::found* link_file_check::standing_for(const QString& path) const {
  if (busy_ || !last_ || last_->path != path) return nullptr;
  // What was read stands while the file is as it was then.
  if (last_->version && platform::version_of(path.toStdString()) != last_->version) return nullptr;
  return &*last_;
}

}  // namespace vantorel::front
